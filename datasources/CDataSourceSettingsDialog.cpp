// SPDX-License-Identifier: GPL-3.0-or-later
// The data source settings dialog: exchange order, the password check and
// the rule that "Permit all SQL operations" disables the operation boxes.
#include "datasources/CDataSourceSettingsDialog.h"

#include "datasources/DataSourceSettings.h"
#include "platform/ui/CDataExchange.h"
#include "platform/ui/DDX.h"
#include "platform/ui/MessageBox.h"

#include "ui_DataSourceSettingsDialog.h"

#include <QRadioButton>

// Edits one data source's login and the SQL operations it permits. DoDataExchange carries the
// values between members and controls in either direction, checks the password against its
// confirmation and, when loading, brings the operation boxes into line with the chosen
// restriction. OnInitDialog places and titles the window and connects the two restriction buttons,
// so that a click changes the boxes at once through EnableOperationBoxes. The members hold the
// values between exchanges.
CDataSourceSettingsDialog::CDataSourceSettingsDialog(const std::string& dsn, QWidget* parent)
    : CDialog(UiForm<Ui::DataSourceSettingsDialog>(), parent), m_dataSourceName(dsn) {}

CDataSourceSettingsDialog::~CDataSourceSettingsDialog() = default;

void CDataSourceSettingsDialog::DoDataExchange(CDataExchange& dx) {
    // The boxes are bound before anything else because EnableOperationBoxes at the end of a load
    // works through these members.
    DDX_Control(dx, IDC_STORED_PROCEDURES, m_storedProceduresBox);
    DDX_Control(dx, IDC_UPDATE, m_updateBox);
    DDX_Control(dx, IDC_SELECT, m_selectBox);
    DDX_Control(dx, IDC_INSERT, m_insertBox);
    DDX_Control(dx, IDC_DELETE, m_deleteBox);
    DDX_Text(dx, IDC_USER_ID, m_userId);
    DDX_Text(dx, IDC_PASSWORD, m_password);
    DDX_Text(dx, IDC_CONFIRMATION, m_confirmation);
    DDX_Check(dx, IDC_SELECT, m_selectAllowed);
    DDX_Check(dx, IDC_INSERT, m_insertAllowed);
    DDX_Check(dx, IDC_UPDATE, m_updateAllowed);
    DDX_Check(dx, IDC_DELETE, m_deleteAllowed);
    // The member holds the position of the checked button in the group that starts at
    // IDC_PERMIT_ALL, so 0 means that all operations are permitted.
    DDX_Radio(dx, IDC_PERMIT_ALL, m_sqlRestriction);
    DDX_Check(dx, IDC_STORED_PROCEDURES, m_storedProceduresAllowed);
    DDX_Check(dx, IDC_INSERT_UPDATE_ACTIONS, m_allowInsertUpdateActions);
    DDX_Check(dx, IDC_MAINTAIN_CONNECTIONS, m_maintainConnections);
    // Comes after both texts have been exchanged, so a save compares what was just typed. It is
    // not limited to saving: values being loaded go through the same check.
    if (const std::optional<std::string> refused = CheckPasswordPair(m_password, m_confirmation)) {
        AfxMessageBox(GetWindow(), QString::fromStdString(*refused), kPasswordPairCaption, MessageIcon::Exclamation,
                      MessageButtons::Ok);
        dx.Fail();
    }
    // Needed only when loading, as clicks keep the boxes current afterwards. A restriction of 0
    // disables them, 1 enables them.
    if (!dx.SaveAndValidate()) EnableOperationBoxes(m_sqlRestriction != 0);
}

void CDataSourceSettingsDialog::OnInitDialog() {
    CDialog::OnInitDialog();
    QWidget* window = GetWindow();
    // Centred over the owner (the window in front when the dialog runs).
    if (QWidget* owner = window->parentWidget()) {
        // The size must be settled before the centre is computed. An owner centred at (500, 400)
        // and a window of 300 by 200, whose own centre is (149, 99), give the position (351, 301).
        window->adjustSize();
        window->move(owner->window()->geometry().center() - window->rect().center());
    }
    window->setWindowTitle(QString::fromStdString("Settings for '" + m_dataSourceName + "'"));
    ConnectClicked(IDC_PERMIT_ALL, [this] { EnableOperationBoxes(false); });
    ConnectClicked(IDC_PERMIT_SELECTED, [this] { EnableOperationBoxes(true); });
}

void CDataSourceSettingsDialog::EnableOperationBoxes(bool enable) {
    // Only the enabled state changes; the check marks stay, so going back to selected operations
    // shows the earlier choice. A box that is not bound is skipped.
    for (QCheckBox* box : {m_selectBox.data(), m_insertBox.data(), m_updateBox.data(), m_deleteBox.data(),
                           m_storedProceduresBox.data()}) {
        if (box) box->setEnabled(enable);
    }
}
