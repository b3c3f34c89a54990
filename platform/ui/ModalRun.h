// SPDX-License-Identifier: GPL-3.0-or-later
// One modal run of a dialog or the property sheet. Handlers that the framework calls
// from inside Qt's event loop run under Guard: an exception they raise ends the
// innermost run and is raised again where the run was started (DoModal), so it never
// crosses Qt's event loop.
#pragma once

#include <exception>
#include <functional>

class QDialog;

class ModalRun {
public:
    explicit ModalRun(QDialog& window);
    ~ModalRun();
    ModalRun(const ModalRun&) = delete;
    ModalRun& operator=(const ModalRun&) = delete;

    // Runs the window modally; returns its result code, or raises the exception that
    // ended the run.
    int Exec();

    // Runs handler. An exception from it ends the innermost modal run and is raised
    // again by that run's Exec; outside any modal run it propagates to the caller.
    static void Guard(const std::function<void()>& handler);

private:
    QDialog& m_window;
    std::exception_ptr m_pending;
    ModalRun* m_outer;
};
