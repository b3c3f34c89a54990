// SPDX-License-Identifier: GPL-3.0-or-later
// The "changed by the user" signal of each kind of control.
#include "platform/ui/UserChange.h"

#include "platform/ui/ControlId.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

// Picks the signal by trying the control's type in turn and connects the same handler to it, with
// context as the receiver. The first matching type wins and ends the function.
void ConnectUserChange(QWidget* control, QObject* context, std::function<void()> handler) {
    // Takes no arguments, so it fits signals that carry a text, a flag or an index alike.
    auto call = [handler = std::move(handler)] { handler(); };
    if (auto* edit = qobject_cast<QLineEdit*>(control)) {
        QObject::connect(edit, &QLineEdit::textEdited, context, call);
        return;
    }
    if (auto* button = qobject_cast<QAbstractButton*>(control)) {
        QObject::connect(button, &QAbstractButton::clicked, context, call);
        return;
    }
    if (auto* combo = qobject_cast<QComboBox*>(control)) {
        QObject::connect(combo, &QComboBox::activated, context, call);
        // Typing into an editable combo box does not raise activated. The line edit has to exist
        // by now: a box made editable later reports only its activations.
        if (combo->lineEdit()) QObject::connect(combo->lineEdit(), &QLineEdit::textEdited, context, call);
        return;
    }
    if (auto* edit = qobject_cast<QPlainTextEdit*>(control)) {
        QObject::connect(edit, &QPlainTextEdit::textChanged, context, call);
        return;
    }
    if (auto* edit = qobject_cast<QTextEdit*>(control)) {
        QObject::connect(edit, &QTextEdit::textChanged, context, call);
        return;
    }
    // A null control fails every cast and ends here too.
    qFatal("no user-change signal for control %d (%s)", ControlIdOf(control),
           control ? control->metaObject()->className() : "missing");
}
