// SPDX-License-Identifier: GPL-3.0-or-later
// The Debugging page of the administrator sheet: the server's debug output
// switches and the client addresses that receive it (sections Debug and
// Debug\DebugIPList), the administrator's e-mail address and the log directory
// (section Logging). Read when the page is built, written on OK and Apply.
#pragma once

#include "debugging/DebugSettings.h"
#include "platform/ui/CPropertyPage.h"

#include <QPointer>

#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

class CDebugPage : public CPropertyPage {
public:
    static constexpr int IDD = 130;
    // The controls of the layout (resources/DebugPage.ui), by id.
    static constexpr int IDC_WRITE_DEBUG_INFO = 1005;
    static constexpr int IDC_WRITE_BENCHMARKING_INFO = 1006;
    static constexpr int IDC_WRITE_QUERY_INFO = 1007;
    static constexpr int IDC_WRITE_SQL_INFO = 1013;
    static constexpr int IDC_ADDRESS = 1044;
    static constexpr int IDC_ADD = 1027;
    static constexpr int IDC_ADDRESSES = 1043;
    static constexpr int IDC_REMOVE = 1014;
    static constexpr int IDC_ADMIN_EMAIL = 1010;
    static constexpr int IDC_LOG_DIRECTORY_LABEL = 1037;
    static constexpr int IDC_LOG_DIRECTORY = 1009;
    static constexpr int IDC_BROWSE = 1008;

    // Reads the four switches of Debug, LogFilePath and AdminEMail of Logging and
    // the addresses of Debug\DebugIPList (a missing address section is created
    // empty), each with its default.
    CDebugPage();
    ~CDebugPage() override;

    void DoDataExchange(CDataExchange& dx) override;
    void OnInitDialog() override;
    // The base step, then on the local machine a log directory that is not empty
    // must name a directory; else the "Invalid Directory" message, and the page
    // stays.
    bool OnKillActive() override;
    // Saves the values, clears the modified mark and turns Cancel into Close.
    void OnOK() override;

    // Writes the six values and rewrites Debug\DebugIPList from the addresses
    // (the sheet's save after OK). Write failures are not reported.
    void SaveSettings();
    // Reads the values again, shows them when the window exists and clears
    // the modified mark (the sheet, over values another program changed).
    void ReloadSettings();

    const std::vector<std::string>& DebugAddresses() const { return m_settings.debugAddresses; }

    // The page's commands.
    void AddAddress();
    void RemoveAddress();
    void BrowseLogDirectory();

private:
    // The list box holds the addresses, sorted.
    void ShowAddresses();

    QPointer<QListWidget> m_addressList;
    QPointer<QLineEdit> m_addressEdit;
    QPointer<QLabel> m_logDirectoryLabel;
    QPointer<QPushButton> m_browseButton;
    QPointer<QLineEdit> m_logDirectoryEdit;
    DebugSettings m_settings;
};
