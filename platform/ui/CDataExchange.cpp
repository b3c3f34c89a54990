// SPDX-License-Identifier: GPL-3.0-or-later
// Control lookup and the failure path of a data exchange.
#include "platform/ui/CDataExchange.h"

#include "platform/ui/CDialog.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

// Remembers which control an exchange touched last, so that a check that fails later needs no id
// to put the operator back in it. Each transfer prepares its control first; Fail then focuses it
// and leaves the whole exchange by an exception.
CDataExchange::CDataExchange(CDialog& dialog, bool saveAndValidate)
    : m_dialog(dialog), m_saveAndValidate(saveAndValidate) {}

QWidget* CDataExchange::PrepareCtrl(int id) {
    QWidget* control = m_dialog.GetDlgItem(id);
    if (!control) qFatal("data exchange: no control with id %d in the dialog's window", id);
    m_lastControl = control;
    // Cleared on each lookup; PrepareEditCtrl sets it again afterwards, so an earlier edit's mark
    // does not stick to a button.
    m_lastIsEdit = false;
    return control;
}

QWidget* CDataExchange::PrepareEditCtrl(int id) {
    QWidget* control = PrepareCtrl(id);
    m_lastIsEdit = true;
    return control;
}

namespace {

void SelectAllText(QWidget* control) {
    if (auto* edit = qobject_cast<QLineEdit*>(control)) return edit->selectAll();
    if (auto* edit = qobject_cast<QPlainTextEdit*>(control)) return edit->selectAll();
    if (auto* edit = qobject_cast<QTextEdit*>(control)) return edit->selectAll();
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(control)) return spin->selectAll();
    // A combo box has a line edit only while it is editable.
    if (auto* combo = qobject_cast<QComboBox*>(control); combo && combo->lineEdit()) combo->lineEdit()->selectAll();
}

}  // namespace

void CDataExchange::Fail() {
    if (m_lastControl) {
        m_lastControl->setFocus(Qt::OtherFocusReason);
        if (m_lastIsEdit) SelectAllText(m_lastControl);
    }
    throw DataExchangeFailure();
}
