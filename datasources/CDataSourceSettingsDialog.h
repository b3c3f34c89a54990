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

    // Texts empty, numbers 0, the SQL restriction -1 (no radio button).
    explicit CDataSourceSettingsDialog(const std::string& dsn, QWidget* parent = nullptr);
    ~CDataSourceSettingsDialog() override;

    void DoDataExchange(CDataExchange& dx) override;
    // Centres the dialog over its owner and sets the title "Settings for '<name>'".
    void OnInitDialog() override;

    std::string m_UserId;
    std::string m_Password;
    std::string m_Confirmation;
    int m_SelectAllowed = 0;
    int m_InsertAllowed = 0;
    int m_UpdateAllowed = 0;
    int m_DeleteAllowed = 0;
    int m_SqlRestriction = -1;  // 0 permit all, 1 permit only selected
    int m_StoredProceduresAllowed = 0;
    int m_AllowInsertUpdateActions = 0;
    int m_MaintainConnections = 0;

private:
    void EnableOperationBoxes(bool enable);

    QPointer<QCheckBox> m_StoredProceduresBox;
    QPointer<QCheckBox> m_UpdateBox;
    QPointer<QCheckBox> m_SelectBox;
    QPointer<QCheckBox> m_InsertBox;
    QPointer<QCheckBox> m_DeleteBox;
    std::string m_DataSourceName;
};
