// SPDX-License-Identifier: GPL-3.0-or-later
// The application object and its run.
#include "platform/ui/CApplication.h"

#include "platform/ui/Help.h"
#include "platform/ui/MessageBox.h"

#include <QApplication>
#include <QScopeGuard>
#include <QStringList>

namespace {
// Keeps one process-wide pointer to the application object and takes a run through its fixed
// order: command line, QApplication, caption, InitInstance, then the event loop only if
// InitInstance returned true.
CApplication* gCurrent = nullptr;
}

CApplication::CApplication(const QString& appName) : m_appName(appName) { gCurrent = this; }

CApplication::~CApplication() {
    // A newer object may have taken over the pointer; then it stays.
    if (gCurrent == this) gCurrent = nullptr;
}

CApplication* CApplication::Current() { return gCurrent; }

QString CApplication::JoinArguments(int argc, char** argv) {
    QStringList arguments;
    for (int i = 1; i < argc; ++i) arguments.append(QString::fromLocal8Bit(argv[i]));
    return arguments.join(u' ');
}

int CApplication::Run(int argc, char** argv) {
    m_commandLine = JoinArguments(argc, argv);
    m_argc = argc;
    QApplication application(m_argc, argv);
    SetApplicationCaption(m_appName);
    // Declared after the QApplication, so it runs before that is destroyed, on both returns and
    // when InitInstance throws.
    const auto closeHelp = qScopeGuard([] { CloseHelpViewer(); });
    if (!InitInstance()) return m_exitCode;
    return QApplication::exec();
}

bool CApplication::InitInstance() { return false; }

void CApplication::SetMainWindow(QWidget* window) { m_mainWindow = window; }

QWidget* CApplication::GetMainWindow() const { return m_mainWindow; }

