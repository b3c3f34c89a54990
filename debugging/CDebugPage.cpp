// SPDX-License-Identifier: GPL-3.0-or-later
// The Debugging page: its controls and data exchange over DebugSettings, the
// address list commands, Browse and the messages of the log directory check.
#include "debugging/CDebugPage.h"

#include "config/AdminContext.h"
#include "mappings/CSelectDirectoryDialog.h"
#include "platform/ui/CWaitCursor.h"
#include "platform/ui/DDX.h"
#include "platform/ui/DialogIds.h"
#include "platform/ui/ListBox.h"
#include "platform/ui/MessageBox.h"

#include "ui_DebugPage.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include <algorithm>

// Edits one DebugSettings value, m_settings, through the page's controls. The constructor fills it
// before the page is initialised, DoDataExchange carries the switches and texts both ways, and
// SaveSettings writes it out. The addresses take another path: the add and remove commands change
// the list box and the vector at once, without waiting for an exchange.
CDebugPage::CDebugPage() : CPropertyPage(UiForm<Ui::DebugPage>(), QStringLiteral("Debugging")) {
    CWaitCursor wait;
    m_settings.Read(GetAdminContext().Settings());
}

CDebugPage::~CDebugPage() = default;

void CDebugPage::DoDataExchange(CDataExchange& dx) {
    DDX_Control(dx, IDC_ADDRESSES, m_addressList);
    DDX_Control(dx, IDC_ADDRESS, m_addressEdit);
    DDX_Control(dx, IDC_LOG_DIRECTORY_LABEL, m_logDirectoryLabel);
    DDX_Control(dx, IDC_BROWSE, m_browseButton);
    DDX_Check(dx, IDC_WRITE_DEBUG_INFO, m_settings.writeDebugInfo);
    DDX_Check(dx, IDC_WRITE_BENCHMARKING_INFO, m_settings.writeBenchmarkingInfo);
    DDX_Text(dx, IDC_LOG_DIRECTORY, m_settings.logFilePath);
    // Trimming comes before the length check, so 255 characters followed by two blanks still pass.
    // It is done only when saving, so a stored path is shown as it was read.
    if (dx.SaveAndValidate()) m_settings.logFilePath = DebugSettings::TypedLogFilePath(m_settings.logFilePath);
    DDV_MaxChars(dx, m_settings.logFilePath, DebugSettings::kLogFilePathLimit);
    DDX_Text(dx, IDC_ADMIN_EMAIL, m_settings.adminEMail);
    if (dx.SaveAndValidate()) m_settings.adminEMail = DebugSettings::TypedAdminEMail(m_settings.adminEMail);
    DDX_Check(dx, IDC_WRITE_QUERY_INFO, m_settings.writeQueryInfo);
    DDX_Control(dx, IDC_LOG_DIRECTORY, m_logDirectoryEdit);
    DDX_Check(dx, IDC_WRITE_SQL_INFO, m_settings.writeSqlInfo);
}

void CDebugPage::OnInitDialog() {
    CPropertyPage::OnInitDialog();
    // Needs the base step first: the list, label and button pointers used from here on are bound
    // by DoDataExchange.
    ShowAddresses();
    const AdminContext& context = GetAdminContext();
    // The path belongs to the administered machine, so the label names that machine when it is a
    // remote one. The edit stays enabled, and the path can still be typed.
    if (context.IsRemote()) {
        m_browseButton->setEnabled(false);
        m_logDirectoryLabel->setText(m_logDirectoryLabel->text() + QStringLiteral(" (on ") +
                                     QString::fromStdString(context.MachineName()) + QStringLiteral(")"));
    }
    SetModifiedOnUserChange({IDC_WRITE_DEBUG_INFO, IDC_WRITE_BENCHMARKING_INFO, IDC_WRITE_QUERY_INFO,
                             IDC_WRITE_SQL_INFO, IDC_ADMIN_EMAIL, IDC_LOG_DIRECTORY});
    ConnectClicked(IDC_ADD, [this] { AddAddress(); });
    ConnectReturnPressed(IDC_ADDRESS, [this] { AddAddress(); });
    ConnectClicked(IDC_REMOVE, [this] { RemoveAddress(); });
    ConnectClicked(IDC_BROWSE, [this] { BrowseLogDirectory(); });
}

bool CDebugPage::OnKillActive() {
    // Must come before the directory check, which reads m_settings and not the edit, so it judges
    // the path as last exchanged.
    if (!CPropertyPage::OnKillActive()) return false;
    const auto refused = DebugSettings::CheckLogDirectory(m_settings.logFilePath, GetAdminContext().IsRemote());
    if (!refused) return true;
    AfxMessageBox(GetWindow(), QString::fromStdString(*refused), DebugSettings::kInvalidDirectoryCaption,
                  MessageIcon::Exclamation, MessageButtons::Ok);
    return false;
}

void CDebugPage::OnOK() {
    CWaitCursor wait;
    // A refused exchange ends here: nothing is written, the modified mark stays and Cancel keeps
    // its meaning.
    if (!UpdateData(true)) return;
    SaveSettings();
    SetModified(false);
    CancelToClose();
}

// Makes no exchange of its own, so text still waiting in a control is not written unless
// UpdateData(true) ran before.
void CDebugPage::SaveSettings() { m_settings.Write(GetAdminContext().Settings()); }

void CDebugPage::ReloadSettings() {
    // Only reads: an address section removed meanwhile is not made again.
    m_settings.Read(GetAdminContext().Settings(), MissingSection::Leave);
    // Without a window only m_settings is refreshed, and OnInitDialog shows the new values later.
    if (GetWindow()) {
        UpdateData(false);
        ShowAddresses();
    }
    SetModified(false);
}

// Clearing first lets this run again without doubling entries. The box is sorted while the vector
// keeps its own order, so an index in one must not be used in the other.
void CDebugPage::ShowAddresses() {
    ListClear(m_addressList);
    for (const std::string& address : m_settings.debugAddresses)
        ListInsertSorted(m_addressList, QString::fromStdString(address));
}

void CDebugPage::AddAddress() {
    const std::string typed = m_addressEdit->text().toStdString();
    m_addressEdit->clear();
    // The entry shown is taken from the vector's end, not from the typed text, so the box gets the
    // trimmed form that RemoveAddress will later look up.
    if (DebugSettings::AddAddress(m_settings.debugAddresses, typed))
        ListInsertSorted(m_addressList, QString::fromStdString(m_settings.debugAddresses.back()));
    SetModified(true);
}

void CDebugPage::RemoveAddress() {
    const int selected = ListSelectedIndex(m_addressList);
    if (selected < 0) return;
    // The text has to be taken before the entry goes, as it is the key for the removal from the
    // vector.
    const std::string removed = ListText(m_addressList, selected).toStdString();
    ListDeleteEntry(m_addressList, selected);
    // The count is already the reduced one. Removing index 2 of three entries selects min(2, 1) =
    // 1, the new last one; removing the sole entry gives min(0, -1) = -1.
    ListSelectSilently(m_addressList, std::min(selected, m_addressList->count() - 1));
    DebugSettings::RemoveAddress(m_settings.debugAddresses, removed);
    SetModified(true);
}

void CDebugPage::BrowseLogDirectory() {
    CSelectDirectoryDialog dialog(m_logDirectoryEdit->text(), GetWindow());
    if (dialog.DoModal() != IDOK) return;
    // Changes the edit alone; m_settings.logFilePath follows at the next saving exchange, where
    // the path is trimmed and measured like a typed one.
    m_logDirectoryEdit->setText(dialog.GetPath());
    SetModified(true);  // a change of the edit's text, as typing it would be
}
