// SPDX-License-Identifier: GPL-3.0-or-later
// main() of the Qt UI tests: a QApplication on the offscreen platform (unless
// QT_QPA_PLATFORM names another), then GoogleTest. Without XDG_CONFIG_HOME the
// configuration home is a temporary directory, so that what Qt keeps there
// (the file dialog's history) stays out of the tester's home.
#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir configHome;
    if (qEnvironmentVariableIsEmpty("XDG_CONFIG_HOME")) {
        if (!configHome.isValid()) return 1;
        qputenv("XDG_CONFIG_HOME", configHome.path().toLocal8Bit());
    }
    QApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
