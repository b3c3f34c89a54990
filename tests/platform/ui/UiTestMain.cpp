// SPDX-License-Identifier: GPL-3.0-or-later
// main() of the Qt UI tests: a QApplication on the offscreen platform (unless
// QT_QPA_PLATFORM names another), then GoogleTest.
#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
