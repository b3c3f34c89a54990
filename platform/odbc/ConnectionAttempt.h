// SPDX-License-Identifier: GPL-3.0-or-later
// One run of the connection helper (vestrel-odbc-connect) for one SQLConnect,
// watched without blocking: the caller waits for ReportDescriptor() to be
// readable and calls ReadReport() until it gives true, then Finish(). Cancel()
// ends the helper at once. The destructor ends a helper still running and
// reaps it, so no attempt outlives its object.
#pragma once

#include "platform/odbc/ConnectionTest.h"

#include <sys/types.h>

#include <chrono>
#include <string>

namespace platform {

class ConnectionAttempt {
public:
    // Starts the helper at helperPath and hands it the three texts on its
    // standard input.
    ConnectionAttempt(const std::string& helperPath, const std::string& dsn, const std::string& userId,
                      const std::string& password);
    ~ConnectionAttempt();
    ConnectionAttempt(const ConnectionAttempt&) = delete;
    ConnectionAttempt& operator=(const ConnectionAttempt&) = delete;

    // The read end of the helper's report; -1 once it is complete or when no
    // helper runs.
    int ReportDescriptor() const { return m_report; }
    // Takes what the helper has written so far, without waiting; true once
    // the report is complete (the helper closed its output) or no helper runs.
    bool ReadReport();
    // Waits at most timeout for the whole report; true when it is complete.
    bool WaitForReport(std::chrono::milliseconds timeout);
    // Ends a running helper and reaps it; Finish then tells the cancellation.
    void Cancel();
    bool Cancelled() const { return m_cancelled; }
    // Waits for the report, reaps the helper and gives its result; a helper
    // that gave no report, or was cancelled, gives SQL_ERROR with the reason
    // in failure.
    ConnectionResult Finish();

private:
    void CloseReport();
    void Reap();

    std::string m_helperPath;
    pid_t m_pid = -1;
    int m_report = -1;
    int m_status = 0;
    bool m_cancelled = false;
    std::string m_text;
    std::string m_failure;
};

}  // namespace platform
