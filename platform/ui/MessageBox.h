// SPDX-License-Identifier: GPL-3.0-or-later
// The one message-box function of the program. Every message to the operator goes
// through AfxMessageBox; tests install a handler that answers and records each box
// instead of showing it.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

enum class MessageIcon { None, Exclamation, Information, Question, Stop };
// Named: the buttons of MessageBoxCall::buttonTexts, in that order.
enum class MessageButtons { Ok, OkCancel, YesNo, YesNoCancel, RetryCancel, Named };

// The answer of the first named button; the others follow it in order.
inline constexpr int kFirstNamedAnswer = 100;

// One box as it is shown: caption is the caption on screen (the application's
// caption when the caller gave none).
struct MessageBoxCall {
    QWidget* owner = nullptr;
    QString text;
    QString caption;
    MessageIcon icon = MessageIcon::None;
    MessageButtons buttons = MessageButtons::Ok;
    // Extra information for the operator behind the box's details button; empty
    // for none.
    QString detail;
    // The buttons' texts of a Named box; closing it answers as its last button.
    QStringList buttonTexts;
};

// Shows a modal message box and returns the button pressed: IDOK, IDCANCEL, IDYES,
// IDNO or IDRETRY (platform/ui/DialogIds.h). An empty caption gives the application's
// caption (SetApplicationCaption), which is what ownerless boxes without a caption of
// their own show. Closing the box without a button gives IDCANCEL, or IDOK / IDNO
// for boxes without a Cancel button. While a wait cursor is shown, the box shows the
// normal arrow. A non-empty detail is the box's detailed text (QMessageBox's details
// button); the text stays as given. An owner whose window is not shown yet (a page or
// dialog being built) has that window shown first, so the box appears over it.
// A Named box answers kFirstNamedAnswer plus the index of the button pressed.
int AfxMessageBox(QWidget* owner, const QString& text, const QString& caption, MessageIcon icon,
                  MessageButtons buttons, const QString& detail = QString(),
                  const QStringList& buttonTexts = QStringList());

// The caption of boxes that have none of their own.
void SetApplicationCaption(const QString& caption);
QString ApplicationCaption();

// The answer a box gives when its first button is pressed.
int FirstButtonAnswer(MessageButtons buttons);

// Test hook: with a handler installed, no box is shown; the handler gets every call
// and its return value is the box's answer. An empty function removes the handler.
void SetMessageBoxHandler(std::function<int(const MessageBoxCall&)> handler);
