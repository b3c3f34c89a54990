// SPDX-License-Identifier: GPL-3.0-or-later
// The data exchange and validation functions with the standard messages.
#include "platform/ui/DDX.h"

#include "platform/FieldText.h"
#include "platform/ui/CDialog.h"
#include "platform/ui/ListBox.h"
#include "platform/ui/MessageBox.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTextEdit>
#include <QVariant>

#include <optional>

namespace {

// The text over its limit that an edit was filled with, while it is shown whole.
const char kFilledOverLimit[] = "ddxFilledOverLimit";

// Shows the message before calling Fail, because nothing after Fail runs. Callers rely on this
// function not returning: they use the parsed number right after it without another test.
[[noreturn]] void FailWith(CDataExchange& dx, const std::string& text) {
    AfxMessageBox(dx.GetDialog().GetWindow(), QString::fromStdString(text), QString(), MessageIcon::Exclamation,
                  MessageButtons::Ok);
    dx.Fail();
}

// Tries each supported class in turn. A control of another kind is a mistake in the layout, not in
// the operator's input, so it ends the program instead of showing a message.
QString ReadText(int id, QWidget* control) {
    if (auto* edit = qobject_cast<QLineEdit*>(control)) return edit->text();
    if (auto* edit = qobject_cast<QPlainTextEdit*>(control)) return edit->toPlainText();
    if (auto* edit = qobject_cast<QTextEdit*>(control)) return edit->toPlainText();
    if (auto* combo = qobject_cast<QComboBox*>(control)) return combo->currentText();
    if (auto* label = qobject_cast<QLabel*>(control)) return label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(control)) return button->text();
    ui_detail::FailControlType(id, "text control");
}

// The writing counterpart of ReadText for the same control classes. Both must accept the same
// ones, or a field could be loaded but not saved.
void WriteText(int id, QWidget* control, const QString& text) {
    if (auto* edit = qobject_cast<QLineEdit*>(control)) {
        // Filling never cuts the text to an earlier limit (DDV_MaxChars sets the next).
        if (text.size() > edit->maxLength()) edit->setMaxLength(static_cast<int>(text.size()));
        return edit->setText(text);
    }
    if (auto* edit = qobject_cast<QPlainTextEdit*>(control)) return edit->setPlainText(text);
    if (auto* edit = qobject_cast<QTextEdit*>(control)) return edit->setPlainText(text);
    if (auto* combo = qobject_cast<QComboBox*>(control)) {
        if (combo->isEditable()) return combo->setEditText(text);
        // findText gives -1 when no item has exactly this text, and setting index -1 leaves the
        // combo box without a selection.
        return combo->setCurrentIndex(combo->findText(text));
    }
    if (auto* label = qobject_cast<QLabel*>(control)) return label->setText(text);
    if (auto* button = qobject_cast<QAbstractButton*>(control)) return button->setText(text);
    ui_detail::FailControlType(id, "text control");
}

// The radio buttons of the group that starts with first.
QList<QAbstractButton*> RadioGroup(QAbstractButton* first) {
    // The group lists its buttons in the order they were added, and DDX_Radio counts in that
    // order, wherever first stands in it.
    if (QButtonGroup* group = first->group()) return group->buttons();
    QList<QAbstractButton*> buttons;
    bool started = false;
    // Buttons before first are passed over, and other widgets in between do not end the run. With
    // siblings A, B, a label and C, and first being B, the result is B and C, so C has index 1.
    for (QObject* sibling : first->parent()->children()) {
        started = started || sibling == first;
        if (!started) continue;
        if (auto* radio = qobject_cast<QRadioButton*>(sibling)) buttons.append(radio);
    }
    return buttons;
}

// An exclusive group or auto-exclusive siblings would keep the checked button checked, so both
// settings are switched off while unchecking and put back afterwards as they were.
void UncheckAll(QAbstractButton* first, const QList<QAbstractButton*>& buttons) {
    QButtonGroup* group = first->group();
    const bool exclusive = group && group->exclusive();
    if (group) group->setExclusive(false);
    for (QAbstractButton* button : buttons) {
        const bool autoExclusive = button->autoExclusive();
        button->setAutoExclusive(false);
        button->setChecked(false);
        button->setAutoExclusive(autoExclusive);
    }
    if (group) group->setExclusive(exclusive);
}

// Fetches the control and casts it. The result is never null, since FailControlType does not
// return; kind only serves its message.
template <class Control>
Control* PrepareAs(CDataExchange& dx, int id, const char* kind) {
    auto* control = qobject_cast<Control*>(dx.PrepareCtrl(id));
    if (!control) ui_detail::FailControlType(id, kind);
    return control;
}

}  // namespace

// qFatal ends the program, which keeps the [[noreturn]] promise that the casts above and
// DDX_Control in the header depend on.
void ui_detail::FailControlType(int id, const char* expected) {
    qFatal("data exchange: control %d is not a %s", id, expected);
}

void DDX_Text(CDataExchange& dx, int id, QString& value) {
    QWidget* control = dx.PrepareEditCtrl(id);
    if (dx.SaveAndValidate()) {
        value = ReadText(id, control);
        return;
    }
    WriteText(id, control, value);
}

// Goes through the QString overload and copies back only when saving, so loading leaves the
// field's bytes as they were, even if they are not valid UTF-8.
void DDX_Text(CDataExchange& dx, int id, std::string& value) {
    QString text = QString::fromStdString(value);
    DDX_Text(dx, id, text);
    if (dx.SaveAndValidate()) value = text.toStdString();
}

void DDX_Text(CDataExchange& dx, int id, unsigned int& value) {
    QWidget* control = dx.PrepareEditCtrl(id);
    if (!dx.SaveAndValidate()) return WriteText(id, control, QString::number(value));
    const std::optional<unsigned int> number = platform::ParseUnsignedField(ReadText(id, control).toStdString());
    // When parsing fails, control leaves here and value keeps its old number; below this line the
    // optional is filled.
    if (!number) FailWith(dx, platform::PositiveIntegerText());
    value = *number;
}

// Works like the unsigned overload, with a parser that takes a sign: "-5" is stored here but
// refused there.
void DDX_Text(CDataExchange& dx, int id, int& value) {
    QWidget* control = dx.PrepareEditCtrl(id);
    if (!dx.SaveAndValidate()) return WriteText(id, control, QString::number(value));
    const std::optional<int> number = platform::ParseIntegerField(ReadText(id, control).toStdString());
    if (!number) FailWith(dx, platform::IntegerText());
    value = *number;
}

void DDX_Check(CDataExchange& dx, int id, int& value) {
    auto* button = PrepareAs<QAbstractButton>(dx, id, "check box");
    auto* box = qobject_cast<QCheckBox*>(button);
    if (dx.SaveAndValidate()) {
        // The partly checked state is tested first because isChecked is also true for it and would
        // turn a 2 into a 1.
        value = box && box->checkState() == Qt::PartiallyChecked ? 2 : (button->isChecked() ? 1 : 0);
        return;
    }
    // Setting the partly checked state would itself make a box tri-state, so a two-state box given
    // 2 goes on to the plain checked or unchecked case below.
    if (box && value == 2 && box->isTristate()) return box->setCheckState(Qt::PartiallyChecked);
    button->setChecked(platform::CheckBoxState(value) != 0);
}

void DDX_Radio(CDataExchange& dx, int id, int& value) {
    auto* first = PrepareAs<QAbstractButton>(dx, id, "radio button");
    const QList<QAbstractButton*> buttons = RadioGroup(first);
    if (dx.SaveAndValidate()) {
        // Stays -1 when no button is checked. The loop runs to the end, so in a group that is not
        // exclusive the last checked button counts.
        value = -1;
        for (qsizetype i = 0; i < buttons.size(); ++i) {
            if (buttons[i]->isChecked()) value = static_cast<int>(i);
        }
        return;
    }
    // An index past the end is treated like -1: with three buttons, 3 unchecks them all.
    if (value < 0 || value >= buttons.size()) return UncheckAll(first, buttons);
    buttons[value]->setChecked(true);
}

void DDX_CBIndex(CDataExchange& dx, int id, int& index) {
    auto* combo = PrepareAs<QComboBox>(dx, id, "combo box");
    if (dx.SaveAndValidate()) {
        index = combo->currentIndex();
        return;
    }
    // An index of -1 clears the selection. Signals are not blocked here, so slots connected to the
    // combo box run during loading, unlike with the list functions below.
    combo->setCurrentIndex(index);
}

void DDX_LBIndex(CDataExchange& dx, int id, int& index) {
    auto* list = PrepareAs<QListWidget>(dx, id, "list widget");
    if (dx.SaveAndValidate()) {
        index = ListSelectedIndex(list);
        return;
    }
    ListSelectSilently(list, index);
}

void DDX_LBString(CDataExchange& dx, int id, QString& text) {
    auto* list = PrepareAs<QListWidget>(dx, id, "list widget");
    if (dx.SaveAndValidate()) {
        // Stores the entry's whole text, which can differ from what was loaded: "ab" selects the
        // entry "Abc", and saving gives "Abc".
        text = ListText(list, ListSelectedIndex(list));
        return;
    }
    // Empty text needs its own case, since each entry begins with an empty prefix and the search
    // would select the first one.
    ListSelectSilently(list, text.isEmpty() ? -1 : ListFindPrefix(list, text));
}

void DDX_LBString(CDataExchange& dx, int id, std::string& text) {
    QString value = QString::fromStdString(text);
    DDX_LBString(dx, id, value);
    if (dx.SaveAndValidate()) text = value.toStdString();
}

// Works on the last control of the exchange, so it has to follow the DDX_Text call of the same
// field directly. Controls other than QLineEdit get no limit while loading, but their text length
// is still checked when saving.
void DDV_MaxChars(CDataExchange& dx, const QString& value, int maxChars) {
    auto* edit = qobject_cast<QLineEdit*>(dx.LastControl());
    if (!dx.SaveAndValidate()) {
        if (!edit) return;
        // A longer text is never cut: the edit keeps it whole (and takes no more).
        const bool over = edit->text().size() > maxChars;
        // With a limit of 5 and a filled text of 8 characters, the property holds the text and the
        // edit's limit becomes 8. Saved untouched, the 8 characters pass; cut down to 7, they
        // fail. For a text within the limit, the invalid QVariant removes the property, so an
        // earlier exemption does not outlive a new filling.
        edit->setProperty(kFilledOverLimit, over ? QVariant(edit->text()) : QVariant());
        // setMaxLength cuts the text already in the edit, so the limit must not be below its
        // present length.
        edit->setMaxLength(over ? static_cast<int>(edit->text().size()) : maxChars);
        return;
    }
    if (value.size() <= maxChars) return;
    // Taken as it was filled in as long as the operator leaves the edit alone.
    const QVariant filled = edit ? edit->property(kFilledOverLimit) : QVariant();
    if (filled.isValid() && filled.toString() == edit->text()) return;
    FailWith(dx, platform::MaxCharsText(maxChars));
}

// Converting first makes the limit count UTF-16 units instead of bytes: "é" is two bytes in UTF-8
// but counts as one.
void DDV_MaxChars(CDataExchange& dx, const std::string& value, int maxChars) {
    DDV_MaxChars(dx, QString::fromStdString(value), maxChars);
}

void DDV_MinMaxUInt(CDataExchange& dx, unsigned int value, unsigned int minValue, unsigned int maxValue) {
    // Both limits are allowed values. Loading returns before the check, so a field that is out of
    // range is still shown and is refused only on saving.
    if (!dx.SaveAndValidate() || (value >= minValue && value <= maxValue)) return;
    FailWith(dx, platform::RangeText(minValue, maxValue));
}

void DDV_MinMaxInt(CDataExchange& dx, int value, int minValue, int maxValue) {
    if (!dx.SaveAndValidate() || (value >= minValue && value <= maxValue)) return;
    FailWith(dx, platform::RangeText(minValue, maxValue));
}
