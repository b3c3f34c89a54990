// SPDX-License-Identifier: GPL-3.0-or-later
// The modal dialog with the server's settings for one data source: the
// credentials, the connection switch, the permitted SQL operations and the
// insert-and-update switch. It reads and writes only its controls; its one
// check is that the two password fields agree.
#pragma once

#include "platform/ui/CDialog.h"

#include <QCheckBox>
#include <QPointer>

#include <cstdint>
#include <string>

class CDataSourceSettingsDialog : public CDialog {
public:
    static constexpr int IDD = 129;
    // The controls of the layout (resources/DataSourceSettingsDialog.ui), by id.
    static constexpr int IDC_USER_ID = 1001;
    static constexpr int IDC_PASSWORD = 1002;
    static constexpr int IDC_CONFIRMATION = 1003;
    static constexpr int IDC_SELECT = 1004;
    static constexpr int IDC_INSERT = 1005;
    static constexpr int IDC_UPDATE = 1006;
    static constexpr int IDC_DELETE = 1007;
    static constexpr int IDC_STORED_PROCEDURES = 1008;
    static constexpr int IDC_PERMIT_ALL = 1029;
    static constexpr int IDC_PERMIT_SELECTED = 1030;
    static constexpr int IDC_INSERT_UPDATE_ACTIONS = 1039;
    static constexpr int IDC_MAINTAIN_CONNECTIONS = 1068;

    // Texts empty, numbers 0, the SQL restriction -1 (no radio button).
    explicit CDataSourceSettingsDialog(const std::string& dsn, QWidget* parent = nullptr);
    ~CDataSourceSettingsDialog() override;

    void DoDataExchange(CDataExchange& dx) override;
    // Centres the dialog over its owner and sets the title "Settings for '<name>'".
    void OnInitDialog() override;

    std::string m_userId;
    std::string m_password;
    std::string m_confirmation;
    int m_selectAllowed = 0;
    int m_insertAllowed = 0;
    int m_updateAllowed = 0;
    int m_deleteAllowed = 0;
    int m_sqlRestriction = -1;  // 0 permit all, 1 permit only selected
    int m_storedProceduresAllowed = 0;
    int m_allowInsertUpdateActions = 0;
    int m_maintainConnections = 0;

private:
    void EnableOperationBoxes(bool enable);

    QPointer<QCheckBox> m_storedProceduresBox;
    QPointer<QCheckBox> m_updateBox;
    QPointer<QCheckBox> m_selectBox;
    QPointer<QCheckBox> m_insertBox;
    QPointer<QCheckBox> m_deleteBox;
    std::string m_dataSourceName;
};
