// SPDX-License-Identifier: GPL-3.0-or-later
// Helpers for the Qt UI tests of every folder (library vs_ui_testing): recording
// and answering message boxes and help requests, and acting on a modal window once
// it runs, so that no test blocks.
#pragma once

#include "platform/ui/FileDialog.h"
#include "platform/ui/Help.h"
#include "platform/ui/MessageBox.h"

#include <QString>
#include <QStringList>

#include <deque>
#include <ostream>
#include <functional>
#include <vector>

class QWidget;

// Installs the message-box handler for its lifetime: every box is recorded and
// answered with the next queued answer, else with the box's first button (IDOK,
// IDYES or IDRETRY).
class MessageBoxRecorder {
public:
    MessageBoxRecorder();
    ~MessageBoxRecorder();
    MessageBoxRecorder(const MessageBoxRecorder&) = delete;
    MessageBoxRecorder& operator=(const MessageBoxRecorder&) = delete;

    void QueueAnswer(int answer) { m_answers.push_back(answer); }
    // Runs action while the next box is "shown" (before it is answered).
    void OnNextBox(std::function<void(const MessageBoxCall&)> action) { m_actions.push_back(std::move(action)); }

    const std::vector<MessageBoxCall>& Calls() const { return m_calls; }
    QStringList Texts() const;
    void Clear() { m_calls.clear(); }

private:
    std::vector<MessageBoxCall> m_calls;
    std::deque<int> m_answers;
    std::deque<std::function<void(const MessageBoxCall&)>> m_actions;
};

// Installs the file-dialog handler for its lifetime: every file or directory
// chooser is recorded and answered with the next queued answer, else cancelled
// (an empty answer).
class FileDialogRecorder {
public:
    FileDialogRecorder();
    ~FileDialogRecorder();
    FileDialogRecorder(const FileDialogRecorder&) = delete;
    FileDialogRecorder& operator=(const FileDialogRecorder&) = delete;

    void QueueAnswer(const QString& answer) { m_answers.push_back(answer); }
    const std::vector<FileDialogCall>& Calls() const { return m_calls; }

private:
    std::vector<FileDialogCall> m_calls;
    std::deque<QString> m_answers;
};

// Installs the help handler for its lifetime and records every request.
class HelpRecorder {
public:
    HelpRecorder();
    ~HelpRecorder();
    HelpRecorder(const HelpRecorder&) = delete;
    HelpRecorder& operator=(const HelpRecorder&) = delete;

    const std::vector<HelpRequest>& Requests() const { return m_requests; }
    // The context numbers requested, -1 for each topics request.
    std::vector<int> Contexts() const;

private:
    std::vector<HelpRequest> m_requests;
};

// Call before the call that runs a modal window (DoModal, a click that opens a
// dialog): once a modal window other than the one in front now is running, action
// runs with it inside its event loop. After timeoutMs without one, the test fails.
void OnNextModal(std::function<void(QWidget* modal)> action, int timeoutMs = 5000);

// Clicks the button with this control id inside window (fails the test when there
// is none).
void ClickControl(QWidget* window, int id);

// Readable QString values in test failures.
void PrintTo(const QString& text, std::ostream* out);
