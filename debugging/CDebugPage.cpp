// SPDX-License-Identifier: GPL-3.0-or-later
// The Debugging page: switches, address list, error-message settings with the
// log directory check, and their save.
#include "debugging/CDebugPage.h"

#include "config/AdminContext.h"
#include "config/FileFunctions.h"
#include "config/ListedSection.h"
#include "config/TrimBlanks.h"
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
#include <cstdint>

namespace {

constexpr char kDebugSection[] = "Debug";
constexpr char kLoggingSection[] = "Logging";
constexpr char kAddressSection[] = "Debug\\DebugIPList";
constexpr char kInvalidDirectory[] = "The path specified for the log file directory is not a valid directory name";
constexpr char kInvalidDirectoryCaption[] = "Invalid Directory";

std::string DecimalText(int value) { return std::to_string(static_cast<std::int32_t>(value)); }

}  // namespace

CDebugPage::CDebugPage() : CPropertyPage(UiForm<Ui::DebugPage>(), QStringLiteral("Debugging")) {
    CWaitCursor wait;
    SettingsStore& settings = GetAdminContext().Settings();
    m_writeDebugInfo = static_cast<int>(settings.ReadNumber(kDebugSection, "WriteDebugInfo", 0));
    m_writeBenchmarkingInfo = static_cast<int>(settings.ReadNumber(kDebugSection, "WriteBenchmarkingInfo", 0));
    m_writeQueryInfo = static_cast<int>(settings.ReadNumber(kDebugSection, "WriteQueryInfo", 0));
    m_writeSqlInfo = static_cast<int>(settings.ReadNumber(kDebugSection, "WriteSQLInfo", 1));
    m_logFilePath = settings.ReadText(kLoggingSection, "LogFilePath", std::string());
    m_adminEMail = settings.ReadText(kLoggingSection, "AdminEMail", std::string());
    m_debugAddresses = ReadListedNames(settings, kAddressSection);
}

CDebugPage::~CDebugPage() = default;

void CDebugPage::DoDataExchange(CDataExchange& dx) {
    DDX_Control(dx, IDC_ADDRESSES, m_addressList);
    DDX_Control(dx, IDC_ADDRESS, m_addressEdit);
    DDX_Control(dx, IDC_LOG_DIRECTORY_LABEL, m_logDirectoryLabel);
    DDX_Control(dx, IDC_BROWSE, m_browseButton);
    DDX_Check(dx, IDC_WRITE_DEBUG_INFO, m_writeDebugInfo);
    DDX_Check(dx, IDC_WRITE_BENCHMARKING_INFO, m_writeBenchmarkingInfo);
    DDX_Text(dx, IDC_LOG_DIRECTORY, m_logFilePath);
    if (dx.SaveAndValidate()) m_logFilePath = TrimBlanks(m_logFilePath);
    DDV_MaxChars(dx, m_logFilePath, kLogFilePathLimit);
    DDX_Text(dx, IDC_ADMIN_EMAIL, m_adminEMail);
    if (dx.SaveAndValidate()) m_adminEMail = TrimBlanks(m_adminEMail);
    DDX_Check(dx, IDC_WRITE_QUERY_INFO, m_writeQueryInfo);
    DDX_Control(dx, IDC_LOG_DIRECTORY, m_logDirectoryEdit);
    DDX_Check(dx, IDC_WRITE_SQL_INFO, m_writeSqlInfo);
}

void CDebugPage::OnInitDialog() {
    CPropertyPage::OnInitDialog();
    for (const std::string& address : m_debugAddresses) ListInsertSorted(m_addressList, QString::fromStdString(address));
    const AdminContext& context = GetAdminContext();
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
    if (!CPropertyPage::OnKillActive()) return false;
    if (GetAdminContext().IsRemote() || m_logFilePath.empty()) return true;
    if (IsDirectory(m_logFilePath)) return true;
    AfxMessageBox(GetWindow(), QString::fromUtf8(kInvalidDirectory), kInvalidDirectoryCaption,
                  MessageIcon::Exclamation, MessageButtons::Ok);
    return false;
}

void CDebugPage::OnOK() {
    CWaitCursor wait;
    if (!UpdateData(true)) return;
    SaveSettings();
    SetModified(false);
    CancelToClose();
}

void CDebugPage::SaveSettings() {
    SettingsStore& settings = GetAdminContext().Settings();
    settings.WriteText(kDebugSection, "WriteDebugInfo", DecimalText(m_writeDebugInfo));
    settings.WriteText(kDebugSection, "WriteBenchmarkingInfo", DecimalText(m_writeBenchmarkingInfo));
    settings.WriteText(kDebugSection, "WriteQueryInfo", DecimalText(m_writeQueryInfo));
    settings.WriteText(kDebugSection, "WriteSQLInfo", DecimalText(m_writeSqlInfo));
    settings.WriteText(kLoggingSection, "LogFilePath", m_logFilePath);
    settings.WriteText(kLoggingSection, "AdminEMail", m_adminEMail);
    SectionValues addresses;
    for (const std::string& address : m_debugAddresses) addresses.emplace_back(address, std::string());
    RewriteListedSection(settings, kAddressSection, addresses);
}

void CDebugPage::AddAddress() {
    const std::string address = TrimBlanks(m_addressEdit->text().toStdString());
    m_addressEdit->clear();
    if (!address.empty()) {
        ListInsertSorted(m_addressList, QString::fromStdString(address));
        m_debugAddresses.push_back(address);
    }
    SetModified(true);
}

void CDebugPage::RemoveAddress() {
    const int selected = ListSelectedIndex(m_addressList);
    if (selected < 0) return;
    const std::string removed = ListText(m_addressList, selected).toStdString();
    ListDeleteEntry(m_addressList, selected);
    ListSelectSilently(m_addressList, std::min(selected, m_addressList->count() - 1));
    auto found = std::find(m_debugAddresses.begin(), m_debugAddresses.end(), removed);
    if (found != m_debugAddresses.end()) m_debugAddresses.erase(found);
    SetModified(true);
}

void CDebugPage::BrowseLogDirectory() {
    CSelectDirectoryDialog dialog(m_logDirectoryEdit->text(), GetWindow());
    if (dialog.DoModal() != IDOK) return;
    m_logDirectoryEdit->setText(dialog.GetPath());
    SetModified(true);  // a change of the edit's text, as typing it would be
}
