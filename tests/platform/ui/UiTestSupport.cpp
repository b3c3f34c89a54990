// SPDX-License-Identifier: GPL-3.0-or-later
// Message-box and help recorders and the modal-window driver of the UI tests.
#include "UiTestSupport.h"

#include "platform/ui/ControlId.h"
#include "platform/ui/DialogIds.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

// Stands in for message boxes, file choosers and help requests with handlers that record each call
// and answer from queues, and acts on modal windows from a timer. Each recorder's handler captures
// this and is cleared by the destructor, so the recorder must live as long as calls can arrive,
// and two of one kind must not overlap. OnNextModal only arms its timer and returns; the polling
// happens in the event loop that the caller enters next.
MessageBoxRecorder::MessageBoxRecorder() {
    SetMessageBoxHandler([this](const MessageBoxCall& call) {
        m_calls.push_back(call);
        if (!m_actions.empty()) {
            // The action leaves the queue before it runs, so an action that queues another one or
            // opens a further box finds the queue already advanced.
            auto action = std::move(m_actions.front());
            m_actions.pop_front();
            action(call);
        }
        if (m_answers.empty()) return FirstButtonAnswer(call.buttons);
        const int answer = m_answers.front();
        m_answers.pop_front();
        return answer;
    });
}

MessageBoxRecorder::~MessageBoxRecorder() { SetMessageBoxHandler({}); }

QStringList MessageBoxRecorder::Texts() const {
    QStringList texts;
    for (const MessageBoxCall& call : m_calls) texts.append(call.text);
    return texts;
}

FileDialogRecorder::FileDialogRecorder() {
    SetFileDialogHandler([this](const FileDialogCall& call) {
        m_calls.push_back(call);
        if (m_answers.empty()) return QString();
        QString answer = m_answers.front();
        m_answers.pop_front();
        return answer;
    });
}

FileDialogRecorder::~FileDialogRecorder() { SetFileDialogHandler({}); }

HelpRecorder::HelpRecorder() {
    SetHelpRequestHandler([this](const HelpRequest& request) { m_requests.push_back(request); });
}

HelpRecorder::~HelpRecorder() { SetHelpRequestHandler({}); }

std::vector<int> HelpRecorder::Contexts() const {
    std::vector<int> contexts;
    for (const HelpRequest& request : m_requests) {
        contexts.push_back(request.kind == HelpRequest::Kind::Context ? request.context : -1);
    }
    return contexts;
}

void OnNextModal(std::function<void(QWidget* modal)> action, int timeoutMs) {
    // A QPointer turns null if that window is destroyed while waiting. With no modal window open
    // it starts null, and the first visible one counts.
    QPointer<QWidget> before = QApplication::activeModalWidget();
    auto* timer = new QTimer(qApp);
    // The lambda outlives this call and holds its captures as const copies, so the clock and the
    // time of first sight are shared through pointers.
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    timer->setInterval(5);
    auto shownAt = std::make_shared<qint64>(-1);
    QObject::connect(timer, &QTimer::timeout, timer, [=] {
        QWidget* modal = QApplication::activeModalWidget();
        const bool shown = modal && modal != before && modal->isVisible();
        if (shown && *shownAt < 0) {
            *shownAt = clock->elapsed();
            modal->activateWindow();
        }
        // Window systems activate a new window a little later; act once it is active
        // (or after a second, for window systems that do not activate it).
        if (shown && (modal->isActiveWindow() || clock->elapsed() - *shownAt > 1000)) {
            // Stopped before the action, which may run an event loop of its own in which this
            // timer would fire again and repeat the action. deleteLater is used because the timer
            // is still emitting.
            timer->stop();
            timer->deleteLater();
            action(modal);
            return;
        }
        if (clock->elapsed() > timeoutMs) {
            timer->stop();
            timer->deleteLater();
            ADD_FAILURE() << "no modal window appeared within " << timeoutMs << " ms";
        }
    });
    timer->start();
}

void ClickControl(QWidget* window, int id) {
    auto* button = qobject_cast<QAbstractButton*>(FindControl(window, id));
    if (!button) {
        ADD_FAILURE() << "no button with control id " << id;
        return;
    }
    button->click();
}

void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
