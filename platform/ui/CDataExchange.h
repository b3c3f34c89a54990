// SPDX-License-Identifier: GPL-3.0-or-later
// The state of one data exchange between a dialog's fields and its controls: the
// direction and the control last exchanged, which a failing check puts in front.
#pragma once

#include <exception>

class CDialog;
class QWidget;

// Thrown by CDataExchange::Fail to stop an exchange; CDialog::UpdateData catches it.
class DataExchangeFailure : public std::exception {
public:
    const char* what() const noexcept override { return "data exchange failed"; }
};

class CDataExchange {
public:
    CDataExchange(CDialog& dialog, bool saveAndValidate);

    // true: controls to fields, with the checks; false: fields to controls.
    bool SaveAndValidate() const { return m_saveAndValidate; }
    CDialog& GetDialog() const { return m_dialog; }

    // The control with this id in the dialog's window, remembered as the control a
    // later check refers to. A missing id is a fault of the layout or the code: the
    // program stops with a message naming the id.
    QWidget* PrepareCtrl(int id);

    // As PrepareCtrl; a failing check also selects the control's text.
    QWidget* PrepareEditCtrl(int id);

    QWidget* LastControl() const { return m_lastControl; }

    // Gives the last prepared control the focus (its text selected when it was
    // prepared as an edit) and stops the exchange by throwing DataExchangeFailure.
    [[noreturn]] void Fail();

private:
    CDialog& m_dialog;
    bool m_saveAndValidate;
    QWidget* m_lastControl = nullptr;
    bool m_lastIsEdit = false;
};
