// SPDX-License-Identifier: GPL-3.0-or-later
// Data exchange and validation functions: DDX_ moves a field to its control
// (loading) or the control's content to the field (saving); DDV_ checks the field
// just saved against a limit. A failure shows the standard message (owner the
// dialog's window, the application's caption, exclamation icon, OK), puts the
// control in front with its text selected and stops the exchange (CDataExchange::Fail).
//
// Text controls: QLineEdit, QPlainTextEdit, QTextEdit (plain text), QComboBox
// (editable: its text; otherwise the item with that text), QLabel, QAbstractButton.
#pragma once

#include "platform/ui/CDataExchange.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <string>

void DDX_Text(CDataExchange& dx, int id, QString& value);
void DDX_Text(CDataExchange& dx, int id, std::string& value);  // UTF-8

// Unsigned decimal number: digits, blanks allowed before and after. Anything else
// (empty, a sign, letters, a number above 4294967295) gives "Please enter a positive
// integer.".
void DDX_Text(CDataExchange& dx, int id, unsigned int& value);

// Signed decimal number: an optional + or - before the digits, blanks allowed before
// and after; anything else, or a number outside int, gives "Please enter an integer.".
void DDX_Text(CDataExchange& dx, int id, int& value);

// Check box state: 0 unchecked, 1 checked, 2 partly checked (tri-state boxes).
void DDX_Check(CDataExchange& dx, int id, int& value);

// Radio group: id names the group's first radio button; value is the index of the
// checked button, -1 for none. The group is the button's QButtonGroup when it has
// one, else the radio buttons that follow it among its siblings (same parent widget),
// so give each group its own container or QButtonGroup.
void DDX_Radio(CDataExchange& dx, int id, int& value);

// Index of the selected item of a QComboBox (-1 for none).
void DDX_CBIndex(CDataExchange& dx, int id, int& index);

// Index of the selected entry of a QListWidget (-1 for none). Loading selects
// without raising the selection event (ListBox.h).
void DDX_LBIndex(CDataExchange& dx, int id, int& index);

// Text of the selected entry of a QListWidget (empty for none). Loading selects the
// first entry beginning with text without regard to letter case (none when no entry
// does), without raising the selection event.
void DDX_LBString(CDataExchange& dx, int id, QString& text);
void DDX_LBString(CDataExchange& dx, int id, std::string& text);  // UTF-8

// Binds a field to a control: the field refers to the control while the window
// exists and becomes null when it is destroyed.
template <class Control>
void DDX_Control(CDataExchange& dx, int id, QPointer<Control>& control);

// More than maxChars characters (UTF-16 units) gives "Please enter no more than %1
// characters."; when loading, the last edit is limited to maxChars. A longer text
// that loading put into the edit is shown whole (the edit then takes no more than
// it) and accepted as long as the edit still holds exactly that text.
void DDV_MaxChars(CDataExchange& dx, const QString& value, int maxChars);
void DDV_MaxChars(CDataExchange& dx, const std::string& value, int maxChars);

// A value outside [minValue, maxValue] gives "Please enter an integer between %1
// and %2.". Checked only when saving.
void DDV_MinMaxUInt(CDataExchange& dx, unsigned int value, unsigned int minValue, unsigned int maxValue);
void DDV_MinMaxInt(CDataExchange& dx, int value, int minValue, int maxValue);

namespace ui_detail {
[[noreturn]] void FailControlType(int id, const char* expected);
}

template <class Control>
void DDX_Control(CDataExchange& dx, int id, QPointer<Control>& control) {
    auto* found = qobject_cast<Control*>(dx.PrepareCtrl(id));
    if (!found) ui_detail::FailControlType(id, Control::staticMetaObject.className());
    control = found;
}
