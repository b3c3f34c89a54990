// SPDX-License-Identifier: GPL-3.0-or-later
// The application object: one per process. Run makes the Qt application, takes the
// command line and calls InitInstance; a dialog-style program does all its work there
// and returns false, which ends the program.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

class CApplication {
public:
    // appName: the caption of message boxes without one of their own.
    explicit CApplication(const QString& appName);
    virtual ~CApplication();
    CApplication(const CApplication&) = delete;
    CApplication& operator=(const CApplication&) = delete;

    // The process's application object, nullptr when there is none.
    static CApplication* Current();

    // Creates the QApplication, sets the command line and the caption, calls
    // InitInstance and, if it returns true, runs the event loop. Returns the exit
    // code: the one set by SetExitCode (0 unless set) when InitInstance returned
    // false, else the event loop's. Exceptions from InitInstance propagate.
    int Run(int argc, char** argv);

    // The program's start-up; the base returns false.
    virtual bool InitInstance();

    // The program's arguments without the program name, joined by single blanks.
    const QString& GetCommandLine() const { return m_commandLine; }
    const QString& GetAppName() const { return m_appName; }

    // The exit code of a run whose InitInstance returns false.
    void SetExitCode(int code) { m_exitCode = code; }

    // The application's main window (the administrator's sheet), nullptr when none.
    void SetMainWindow(QWidget* window);
    QWidget* GetMainWindow() const;

    // Joins arguments 1 to argc-1 with single blanks.
    static QString JoinArguments(int argc, char** argv);

private:
    QString m_appName;
    QString m_commandLine;
    QPointer<QWidget> m_mainWindow;
    int m_argc = 0;
    int m_exitCode = 0;
};
