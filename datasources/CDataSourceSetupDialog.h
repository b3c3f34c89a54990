// The setup dialog of a system data source, standing in for a driver's own:
// the driver (one of the installed drivers) and the attributes, written
// through the installer when OK is pressed. DoModal gives IDOK when the data
// source was changed, IDCANCEL when the operator cancelled.
#pragma once

#include "platform/ui/CDialog.h"

#include <string>

class CDataSourceSetupDialog : public CDialog {
public:
    CDataSourceSetupDialog(const std::string& dsn, const std::string& driver, QWidget* parent = nullptr);
    ~CDataSourceSetupDialog() override;

    void OnInitDialog() override;
    // Writes the driver and attributes; a refused write is shown and keeps
    // the dialog open.
    void OnOK() override;

private:
    std::string m_DataSourceName;
    std::string m_Driver;
    std::vector<std::string> m_AttributesBefore;
};
