// SPDX-License-Identifier: GPL-3.0-or-later
// The tag settings dialog: its title, the library browse, and the ordered
// checks of the typed tag (tags/CustomTagCheck) shown as its message box.
#include "tags/CTagSettingsDialog.h"

#include "config/AdminContext.h"
#include "platform/ui/CWaitCursor.h"
#include "platform/ui/DDX.h"
#include "platform/ui/FileDialog.h"
#include "platform/ui/MessageBox.h"
#include "tags/CustomTagCheck.h"

#include "ui_TagSettingsDialog.h"

#include <QLineEdit>
#include <QPushButton>

#include <optional>

namespace {

// Edits one custom tag in member fields that the caller fills beforehand and reads afterwards. The
// data exchange copies the fields to the controls and back; on the way back it also runs the tag
// check, and a failure stops the exchange. The check and the caller both obtain the tag from
// TypedTag, so the form that was checked is the form that gets saved.
constexpr char kCaption[] = "Vestrel Administrator";
constexpr char kLibraryFilter[] = "Libraries (*.so)";

}  // namespace

CTagSettingsDialog::CTagSettingsDialog(QWidget* parent)
    : CDialog(UiForm<Ui::TagSettingsDialog>(), parent) {}

CTagSettingsDialog::~CTagSettingsDialog() = default;

void CTagSettingsDialog::DoDataExchange(CDataExchange& dx) {
    DDX_Control(dx, IDC_LIBRARY_PATH, m_libraryEdit);
    DDX_Control(dx, IDC_BROWSE, m_browseButton);
    DDX_Text(dx, IDC_DESCRIPTION, m_description);
    DDX_Text(dx, IDC_LIBRARY_PATH, m_libraryPath);
    DDX_Text(dx, IDC_PROCEDURE_NAME, m_procedureName);
    DDX_Text(dx, IDC_TAG_NAME, m_tagName);
    DDX_Check(dx, IDC_CACHE_LIBRARY, m_cacheLibrary);
    // The check belongs only to the direction from controls to fields; when the dialog is being
    // filled there is nothing typed to judge.
    if (!dx.SaveAndValidate()) return;
    // The library path as it is checked and saved.
    m_libraryPath = QString::fromStdString(TypedTag().libraryPath);
    // Must follow all the DDX calls, because TypedTag reads the member fields and not the
    // controls.
    ValidateCustomTag(dx);
}

void CTagSettingsDialog::OnInitDialog() {
    CDialog::OnInitDialog();
    QWidget* window = GetWindow();
    window->setWindowTitle(m_tagName.isEmpty() ? QStringLiteral("Add Custom Tag")
                                               : QStringLiteral("Settings for '%1'").arg(m_tagName));
    ConnectClicked(IDC_BROWSE, [this] { BrowseForLibrary(); });
    // The file chooser works on this machine's files, so it is disabled for a remote
    // configuration; the path can still be typed.
    if (GetAdminContext().IsRemote() && m_browseButton) m_browseButton->setEnabled(false);
}

void CTagSettingsDialog::BrowseForLibrary() {
    const QString path = BrowseForFile(GetWindow(), QStringLiteral("Open"), QString(), kLibraryFilter);
    // The edit is tested after the chooser returns, as the QPointer turns null if the control has
    // been destroyed in the meantime. Only the control is changed here; m_libraryPath follows at
    // the next exchange.
    if (path.isEmpty() || !m_libraryEdit) return;
    m_libraryEdit->setText(path);
}

void CTagSettingsDialog::ValidateCustomTag(CDataExchange& dx) {
    CWaitCursor wait;
    const std::optional<CustomTagCheckFailure> failure = CheckCustomTag(TypedTag(), m_previousName.toStdString());
    if (!failure) return;
    AfxMessageBox(GetWindow(), QString::fromStdString(failure->message), kCaption, MessageIcon::Exclamation,
                  MessageButtons::Ok, QString::fromStdString(failure->detail));
    // The control is named before Fail so that the failing exchange knows where to put the focus.
    dx.PrepareEditCtrl(ControlOf(failure->field));
    dx.Fail();
}

CustomTag CTagSettingsDialog::TypedTag() const {
    CustomTag tag;
    tag.name = m_tagName.toStdString();
    tag.description = m_description.toStdString();
    tag.libraryPath = m_libraryPath.toStdString();
    tag.procedureName = m_procedureName.toStdString();
    tag.cacheLibrary = m_cacheLibrary;
    // Works on the local copy, so m_tagName and the other fields keep what was typed.
    NormaliseCustomTag(tag);
    return tag;
}

int CTagSettingsDialog::ControlOf(CustomTagField field) {
    switch (field) {
    case CustomTagField::Name: return IDC_TAG_NAME;
    case CustomTagField::LibraryPath: return IDC_LIBRARY_PATH;
    case CustomTagField::ProcedureName: return IDC_PROCEDURE_NAME;
    case CustomTagField::Description: return IDC_DESCRIPTION;
    }
    // Every enumerator returns above; a value outside the enumeration falls back to the tag name.
    return IDC_TAG_NAME;
}
