// The data source settings dialog: exchange order, the password check and
// the rule that "Permit all SQL operations" disables the operation boxes.
#include "datasources/CDataSourceSettingsDialog.h"

#include "platform/ui/CDataExchange.h"
#include "platform/ui/DDX.h"
#include "platform/ui/MessageBox.h"

#include "ui_DataSourceSettingsDialog.h"

#include <QRadioButton>

namespace {

constexpr int kPermitAllRadio = 1029;
constexpr int kPermitSelectedRadio = 1030;
constexpr int kHelpButton = 57670;

}  // namespace

CDataSourceSettingsDialog::CDataSourceSettingsDialog(const std::string& dsn, QWidget* parent)
    : CDialog(UiForm<Ui::DataSourceSettingsDialog>(), parent), m_DataSourceName(dsn) {}

CDataSourceSettingsDialog::~CDataSourceSettingsDialog() = default;

void CDataSourceSettingsDialog::DoDataExchange(CDataExchange& dx) {
    DDX_Control(dx, 1008, m_StoredProceduresBox);
    DDX_Control(dx, 1006, m_UpdateBox);
    DDX_Control(dx, 1004, m_SelectBox);
    DDX_Control(dx, 1005, m_InsertBox);
    DDX_Control(dx, 1007, m_DeleteBox);
    DDX_Text(dx, 1001, m_UserId);
    DDX_Text(dx, 1002, m_Password);
    DDX_Text(dx, 1003, m_Confirmation);
    DDX_Check(dx, 1004, m_SelectAllowed);
    DDX_Check(dx, 1005, m_InsertAllowed);
    DDX_Check(dx, 1006, m_UpdateAllowed);
    DDX_Check(dx, 1007, m_DeleteAllowed);
    DDX_Radio(dx, kPermitAllRadio, m_SqlRestriction);
    DDX_Check(dx, 1008, m_StoredProceduresAllowed);
    DDX_Check(dx, 1039, m_AllowInsertUpdateActions);
    DDX_Check(dx, 1068, m_MaintainConnections);
    if (m_Password != m_Confirmation) {
        AfxMessageBox(GetWindow(), QStringLiteral("Password fields are not the same. Please try typing them again"),
                      QStringLiteral("Invalid Password Data"), MessageIcon::Exclamation, MessageButtons::Ok);
        dx.Fail();
    }
    if (!dx.SaveAndValidate()) EnableOperationBoxes(m_SqlRestriction != 0);
}

void CDataSourceSettingsDialog::OnInitDialog() {
    CDialog::OnInitDialog();
    QWidget* window = GetWindow();
    if (QWidget* owner = window->parentWidget()) {
        window->adjustSize();
        window->move(owner->window()->geometry().center() - window->rect().center());
    }
    window->setWindowTitle(QString::fromStdString("Settings for '" + m_DataSourceName + "'"));
    ConnectClicked(kPermitAllRadio, [this] { EnableOperationBoxes(false); });
    ConnectClicked(kPermitSelectedRadio, [this] { EnableOperationBoxes(true); });
    ConnectClicked(kHelpButton, [this] { OnHelp(); });
}

void CDataSourceSettingsDialog::EnableOperationBoxes(bool enable) {
    for (QCheckBox* box : {m_SelectBox.data(), m_InsertBox.data(), m_UpdateBox.data(), m_DeleteBox.data(),
                           m_StoredProceduresBox.data()}) {
        if (box) box->setEnabled(enable);
    }
}
