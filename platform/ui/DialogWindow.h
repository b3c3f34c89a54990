// SPDX-License-Identifier: GPL-3.0-or-later
// The window of a running CDialog: a QDialog whose accept and reject (OK, Cancel,
// Escape, closing, a button box) go to the dialog's OnOK and OnCancel.
#pragma once

#include <QDialog>

class CDialog;

class DialogWindow : public QDialog {
public:
    DialogWindow(CDialog& owner, QWidget* parent);

    void accept() override;
    void reject() override;

private:
    CDialog& m_owner;
};
