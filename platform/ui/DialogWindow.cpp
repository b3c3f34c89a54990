// SPDX-License-Identifier: GPL-3.0-or-later
// Routing a dialog window's accept and reject to its CDialog.
#include "platform/ui/DialogWindow.h"

#include "platform/ui/CDialog.h"
#include "platform/ui/ModalRun.h"

DialogWindow::DialogWindow(CDialog& owner, QWidget* parent) : QDialog(parent), m_owner(owner) {}

void DialogWindow::accept() {
    ModalRun::Guard([this] { m_owner.OnOK(); });
}

void DialogWindow::reject() {
    ModalRun::Guard([this] { m_owner.OnCancel(); });
}
