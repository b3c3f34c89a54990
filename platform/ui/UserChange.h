// SPDX-License-Identifier: GPL-3.0-or-later
// Connecting a control's "changed by the user" notification. Filling a control from
// code (setText, setChecked, setCurrentIndex) does not notify, except for the
// multi-line text edits, whose only signal also fires for changes made by code.
#pragma once

#include <functional>

class QObject;
class QWidget;

// Calls handler when the operator changes control: QLineEdit textEdited,
// QAbstractButton clicked, QComboBox activated and textEdited of its line edit,
// QPlainTextEdit and QTextEdit textChanged (guard those with CDialog::IsFilling). The
// connection ends when context or the control is destroyed. Another
// kind of control is a fault of the code: the program stops with a message.
void ConnectUserChange(QWidget* control, QObject* context, std::function<void()> handler);
