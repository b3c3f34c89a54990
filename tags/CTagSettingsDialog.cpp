// SPDX-License-Identifier: GPL-3.0-or-later
// The tag settings dialog: its title, the library browse and the ordered
// checks of the tag's name, library and procedure.
#include "tags/CTagSettingsDialog.h"

#include "config/AdminContext.h"
#include "config/FileFunctions.h"
#include "config/TrimBlanks.h"
#include "platform/SystemError.h"
#include "platform/library/SharedLibrary.h"
#include "platform/ui/CWaitCursor.h"
#include "platform/ui/DDX.h"
#include "platform/ui/FileDialog.h"
#include "platform/ui/MessageBox.h"
#include "tags/CustomTag.h"
#include "tags/TagText.h"

#include "ui_TagSettingsDialog.h"

#include <QLineEdit>
#include <QPushButton>

#include <string>

namespace {

constexpr char kCaption[] = "Vestrel Administrator";
constexpr char kPrefix[] = "VSX_";
constexpr char kLibraryFilter[] = "Libraries (*.so)";

constexpr char kPrefixMissing[] = "The name of your custom tag must begin with the prefix VSX_ (e.g. VSX_MYTAG) ";
constexpr char kBackslashInName[] = "The name of your custom tag must not contain a backslash (\\).";
constexpr char kNameTooLong[] = "The name of your custom tag is too long: at most %1 bytes can be stored.";
constexpr char kDuplicate[] = "The custom tag %1 already exists. Please choose a different tag name.";
constexpr char kLibraryMissing[] = "The Library DLL you have specified does not exist.";
constexpr char kLibraryInvalid[] =
    "The Library DLL you have specified is not a valid DLL (Windows NT error number %1 occurred while attempting "
    "to load the library).";
constexpr char kProcedureMissing[] =
    "The procedure you specified was not found in the library %1.\n\nNote: In order to export a procedure from a "
    "library you need to add an EXPORTS entry for it in the library module definition file (.DEF).";
constexpr char kDescriptionTooLong[] =
    "The description is too long: at most %1 bytes can be stored, each line break counting as two.";
constexpr char kProcedureFailed[] =
    "Windows NT error number %1 occurred while attempting to get address of procedure '%2' in library '%3'.";

// The longest text value the store reads back; a longer description would
// read as empty and be lost at the next save.
constexpr qsizetype kMaxStoredText = 4094;

// The file the existence check looked at: a path without a directory part is
// taken in the working directory, not searched for by the loader.
std::string LoadablePath(const std::string& path) {
    if (path.find('/') != std::string::npos) return path;
    return "./" + path;
}

}  // namespace

CTagSettingsDialog::CTagSettingsDialog(QWidget* parent)
    : CDialog(UiForm<Ui::TagSettingsDialog>(), parent) {}

CTagSettingsDialog::~CTagSettingsDialog() = default;

void CTagSettingsDialog::DoDataExchange(CDataExchange& dx) {
    DDX_Control(dx, IDC_LIBRARY_PATH, m_libraryEdit);
    DDX_Control(dx, IDC_BROWSE, m_browseButton);
    DDX_Text(dx, IDC_DESCRIPTION, m_description);
    DDX_Text(dx, IDC_LIBRARY_PATH, m_libraryPath);
    if (dx.SaveAndValidate()) m_libraryPath = QString::fromStdString(TrimBlanks(m_libraryPath.toStdString()));
    DDX_Text(dx, IDC_PROCEDURE_NAME, m_procedureName);
    DDX_Text(dx, IDC_TAG_NAME, m_tagName);
    DDX_Check(dx, IDC_CACHE_LIBRARY, m_cacheLibrary);
    if (dx.SaveAndValidate()) ValidateCustomTag(dx);
}

void CTagSettingsDialog::OnInitDialog() {
    CDialog::OnInitDialog();
    QWidget* window = GetWindow();
    window->setWindowTitle(m_tagName.isEmpty() ? QStringLiteral("Add Custom Tag")
                                               : QStringLiteral("Settings for '%1'").arg(m_tagName));
    ConnectClicked(IDC_BROWSE, [this] { BrowseForLibrary(); });
    if (GetAdminContext().IsRemote() && m_browseButton) m_browseButton->setEnabled(false);
}

void CTagSettingsDialog::BrowseForLibrary() {
    const QString path = BrowseForFile(GetWindow(), QStringLiteral("Open"), QString(), kLibraryFilter);
    if (path.isEmpty() || !m_libraryEdit) return;
    m_libraryEdit->setText(path);
}

void CTagSettingsDialog::ValidateCustomTag(CDataExchange& dx) {
    CWaitCursor wait;
    int focusId = 0;
    QString detail;
    const QString message = CheckTag(focusId, detail);
    if (message.isEmpty()) return;
    AfxMessageBox(GetWindow(), message, kCaption, MessageIcon::Exclamation, MessageButtons::Ok, detail);
    dx.PrepareEditCtrl(focusId);
    dx.Fail();
}

QString CTagSettingsDialog::CheckTag(int& focusId, QString& detail) const {
    // The checks of plain text come first, so that a library's start-up code
    // never runs for a tag that is refused anyway.
    focusId = IDC_TAG_NAME;
    if (!m_tagName.startsWith(kPrefix, Qt::CaseSensitive)) return kPrefixMissing;
    // A backslash would make the key name a path to a key further down.
    if (m_tagName.contains('\\')) return kBackslashInName;
    if (static_cast<std::size_t>(m_tagName.toUtf8().size()) > kMaxTagNameBytes)
        return QString(kNameTooLong).arg(kMaxTagNameBytes);
    if (m_tagName != m_previousName && CustomTagExists(m_tagName.toStdString()))
        return QString(kDuplicate).arg(m_tagName);
    focusId = IDC_DESCRIPTION;
    if (StoredLineBreaks(m_description).toUtf8().size() > kMaxStoredText)
        return QString(kDescriptionTooLong).arg(kMaxStoredText);
    if (!GetAdminContext().IsRemote()) return CheckLibrary(focusId, detail);
    return QString();
}

QString CTagSettingsDialog::CheckLibrary(int& focusId, QString& detail) const {
    focusId = IDC_LIBRARY_PATH;
    const std::string path = m_libraryPath.toStdString();
    if (!FileExists(path)) return kLibraryMissing;
    platform::SharedLibrary library;
    if (!library.Load(LoadablePath(path))) {
        detail = QString::fromStdString(library.ErrorDetail());
        return QString(kLibraryInvalid).arg(QString::number(platform::GetLastError()));
    }

    focusId = IDC_PROCEDURE_NAME;
    const std::string procedure = m_procedureName.toStdString();
    const bool found = library.FindProcedure(procedure.c_str()) != nullptr;
    const long code = platform::GetLastError();
    detail = QString::fromStdString(library.ErrorDetail());
    library.Free();
    if (found) return QString();
    if (code == platform::kErrorProcNotFound) return QString(kProcedureMissing).arg(m_libraryPath);
    return QString(kProcedureFailed).arg(QString::number(code), m_procedureName, m_libraryPath);
}
