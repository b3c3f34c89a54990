// SPDX-License-Identifier: GPL-3.0-or-later
// The setup dialog of a system data source, standing in for a driver's own:
// the driver (one of the installed drivers) and the attributes, written when
// OK is pressed in one step that takes effect only on the section as the
// dialog read it, then passed to the installer. DoModal gives IDOK when the data
// source was changed, IDCANCEL when the operator cancelled.
#pragma once

#include "datasources/DataSourceChanges.h"
#include "platform/ui/CDialog.h"

#include <string>

class CDataSourceSetupDialog : public CDialog {
public:
    // The controls of the layout (resources/DataSourceSetupDialog.ui), by id.
    static constexpr int IDC_NAME = 1101;
    static constexpr int IDC_DRIVER = 1102;
    static constexpr int IDC_ATTRIBUTES = 1103;
    static constexpr int IDC_ADD_ATTRIBUTE = 1104;
    static constexpr int IDC_REMOVE_ATTRIBUTE = 1105;

    CDataSourceSetupDialog(const std::string& dsn, const std::string& driver, QWidget* parent = nullptr);
    ~CDataSourceSetupDialog() override;

    void OnInitDialog() override;
    // Writes the driver and attributes; a refused write, or a section that
    // another program changed meanwhile, is shown and keeps the dialog open.
    void OnOK() override;

private:
    DataSourceSetup m_read;  // the data source as the dialog read it
};
