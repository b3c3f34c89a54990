// SPDX-License-Identifier: GPL-3.0-or-later
// The dialog that creates a new data source, standing in for the ODBC
// wizard: one of the installed drivers whose library exists, user or system
// scope, the name, a description and the driver's attributes, created
// through the installer. Created() tells whether a data source was made.
#pragma once

#include "platform/ui/CDialog.h"

class CCreateDataSourceDialog : public CDialog {
public:
    // The controls of the layout (resources/CreateDataSourceDialog.ui), by id.
    static constexpr int IDC_DRIVERS = 1201;
    static constexpr int IDC_USER_SCOPE = 1202;
    static constexpr int IDC_SYSTEM_SCOPE = 1203;
    static constexpr int IDC_NAME = 1204;
    static constexpr int IDC_DESCRIPTION = 1205;
    static constexpr int IDC_ATTRIBUTES = 1206;
    static constexpr int IDC_ADD_ATTRIBUTE = 1207;
    static constexpr int IDC_REMOVE_ATTRIBUTE = 1208;

    explicit CCreateDataSourceDialog(QWidget* parent = nullptr);
    ~CCreateDataSourceDialog() override;

    void OnInitDialog() override;
    // Checks the choices (a message keeps the dialog open) and creates the
    // data source.
    void OnOK() override;
    bool Created() const { return m_created; }

private:
    bool m_created = false;
};
