// The dialog that creates a new data source, standing in for the ODBC
// wizard: one of the installed drivers whose library exists, user or system
// scope, the name, a description and the driver's attributes, created
// through the installer. Created() tells whether a data source was made.
#pragma once

#include "platform/ui/CDialog.h"

class CCreateDataSourceDialog : public CDialog {
public:
    static constexpr int kDriverList = 1201;
    static constexpr int kUserScopeRadio = 1202;
    static constexpr int kSystemScopeRadio = 1203;
    static constexpr int kNameEdit = 1204;
    static constexpr int kDescriptionEdit = 1205;
    static constexpr int kAttributeTable = 1206;
    static constexpr int kAddAttribute = 1207;
    static constexpr int kRemoveAttribute = 1208;

    explicit CCreateDataSourceDialog(QWidget* parent = nullptr);
    ~CCreateDataSourceDialog() override;

    void OnInitDialog() override;
    // Checks the choices (a message keeps the dialog open) and creates the
    // data source.
    void OnOK() override;
    bool Created() const { return m_Created; }

private:
    bool m_Created = false;
};
