// SPDX-License-Identifier: GPL-3.0-or-later
// The Mappings page: list, matching, button states, the entry check and the
// save of the section Templates.
#include "mappings/CTemplatePage.h"

#include "app/AdminContext.h"
#include "config/FileFunctions.h"
#include "mappings/CSelectDirectoryDialog.h"
#include "mappings/LogicalPath.h"
#include "platform/ui/CWaitCursor.h"
#include "platform/ui/DDX.h"
#include "platform/ui/DialogIds.h"
#include "platform/ui/ListBox.h"
#include "platform/ui/MessageBox.h"

#include "ui_TemplatePage.h"

#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>

namespace {

constexpr char kInvalidDirectory[] = "The path you have specified is not a valid directory name.";
constexpr char kInvalidDirectoryCaption[] = "Invalid Directory";
// Where the second column starts, in dialog units (a quarter of the average
// character width each).
constexpr int kSecondColumnUnits = 67;

// An entry's text split at its first tab.
Mapping SplitEntry(const QString& entry) {
    const qsizetype tab = entry.indexOf(QLatin1Char('\t'));
    if (tab < 0) return {entry.toStdString(), std::string()};
    return {entry.left(tab).toStdString(), entry.mid(tab + 1).toStdString()};
}

QString EntryOf(const Mapping& mapping) {
    return QString::fromStdString(mapping.logicalPath) + QLatin1Char('\t') +
           QString::fromStdString(mapping.directoryName);
}

}  // namespace

CTemplatePage::CTemplatePage() : CPropertyPage(UiForm<Ui::TemplatePage>(), QStringLiteral("Mappings")) {
    m_mappings = LoadMappings();
}

CTemplatePage::~CTemplatePage() = default;

void CTemplatePage::DoDataExchange(CDataExchange& dx) {
    DDX_Control(dx, IDC_DIRECTORY_LABEL, m_directoryLabel);
    DDX_Control(dx, IDC_BROWSE, m_browseButton);
    DDX_Control(dx, IDC_DIRECTORY_HEADER, m_directoryHeader);
    DDX_Control(dx, IDC_DIRECTORY, m_directoryEdit);
    DDX_Control(dx, IDC_LOGICAL_PATH, m_logicalPathEdit);
    DDX_Control(dx, IDC_MAPPINGS, m_mappingList);
    DDX_Control(dx, IDC_REPLACE, m_replaceButton);
    DDX_Control(dx, IDC_DELETE, m_deleteButton);
    DDX_Control(dx, IDC_ADD, m_addButton);
    if (!dx.SaveAndValidate()) return;
    m_mappings.clear();
    for (const QString& entry : ListEntries(m_mappingList)) m_mappings.push_back(SplitEntry(entry));
}

void CTemplatePage::OnInitDialog() {
    CPropertyPage::OnInitDialog();
    const AdminContext& context = GetAdminContext();
    if (context.IsRemote()) {
        m_browseButton->setEnabled(false);
        m_directoryLabel->setText(m_directoryLabel->text() + QStringLiteral(" (on ") +
                                  QString::fromStdString(context.MachineName()) + QStringLiteral(")"));
    }
    const int stop = QFontMetrics(m_mappingList->font()).averageCharWidth() * kSecondColumnUnits / 4;
    SetListTabStops(m_mappingList, {stop});
    // The header of the second column starts where the column does.
    if (auto* firstHeader = GetWindow()->findChild<QLabel*>(QStringLiteral("logicalPathHeader")))
        firstHeader->setFixedWidth(stop + m_mappingList->frameWidth() + 3);
    for (const Mapping& mapping : m_mappings) ListAppend(m_mappingList, EntryOf(mapping));
    EnterState(State::Empty);

    QObject::connect(m_logicalPathEdit, &QLineEdit::textChanged, GetWindow(), [this] { MatchLogicalPath(); });
    ConnectSelectionChanged(IDC_MAPPINGS, [this] { SelectionChanged(); });
    ConnectClicked(IDC_ADD, [this] { AddMapping(); });
    ConnectClicked(IDC_DELETE, [this] { DeleteMapping(); });
    ConnectClicked(IDC_REPLACE, [this] { ReplaceMapping(); });
    ConnectClicked(IDC_BROWSE, [this] { BrowseDirectory(); });
}

void CTemplatePage::OnOK() {
    CWaitCursor wait;
    if (!UpdateData(true)) return;
    SaveSettings();
    SetModified(false);
    CancelToClose();
}

void CTemplatePage::SaveSettings() { SaveMappings(m_mappings); }

void CTemplatePage::MatchLogicalPath() {
    const QString text = m_logicalPathEdit->text();
    if (text.isEmpty()) {
        EnterState(State::Empty);
        return;
    }
    const QString prefix = QString::fromStdString(NormalizeLogicalPath(text.toStdString())) + QLatin1Char('\t');
    const int found = ListFindPrefix(m_mappingList, prefix);
    if (found >= 0) {
        EnterState(State::Matched, found);
        return;
    }
    EnterState(State::New);
}

void CTemplatePage::SelectionChanged() {
    const int selected = ListSelectedIndex(m_mappingList);
    if (selected < 0) {
        EnterState(State::Empty);
        return;
    }
    const Mapping mapping = SplitEntry(ListText(m_mappingList, selected));
    m_logicalPathEdit->setText(QString::fromStdString(mapping.logicalPath));
    m_directoryEdit->setText(QString::fromStdString(mapping.directoryName));
    EnterState(State::Matched, selected);
}

bool CTemplatePage::ValidateMappingEntry() {
    m_logicalPathEdit->setText(QString::fromStdString(NormalizeLogicalPath(m_logicalPathEdit->text().toStdString())));
    if (GetAdminContext().IsRemote()) return true;
    if (IsDirectory(m_directoryEdit->text().toStdString())) return true;
    AfxMessageBox(GetWindow(), QString::fromUtf8(kInvalidDirectory), kInvalidDirectoryCaption,
                  MessageIcon::Exclamation, MessageButtons::Ok);
    return false;
}

void CTemplatePage::AddMapping() {
    if (!ValidateMappingEntry()) return;
    ListAppend(m_mappingList, EntryText());
    m_logicalPathEdit->clear();
    m_directoryEdit->clear();
    EnterState(State::Empty);
    SetModified(true);
}

void CTemplatePage::DeleteMapping() {
    ListDeleteEntry(m_mappingList, ListSelectedIndex(m_mappingList));
    m_logicalPathEdit->clear();
    m_directoryEdit->clear();
    EnterState(State::Empty);
    SetModified(true);
}

void CTemplatePage::ReplaceMapping() {
    if (!ValidateMappingEntry()) return;
    const int selected = ListSelectedIndex(m_mappingList);
    if (selected < 0) return;
    ListDeleteEntry(m_mappingList, selected);
    const QSignalBlocker quiet(m_mappingList.data());
    m_mappingList->insertItem(selected, EntryText());
    ListSelectSilently(m_mappingList, selected);
    EnterState(State::Matched, selected);
    SetModified(true);
}

void CTemplatePage::BrowseDirectory() {
    CSelectDirectoryDialog dialog(m_directoryEdit->text(), GetWindow());
    if (dialog.DoModal() != IDOK) return;
    m_directoryEdit->setText(dialog.GetPath());
}

void CTemplatePage::EnterState(State state, int matchedIndex) {
    m_addButton->setEnabled(state == State::New);
    m_deleteButton->setEnabled(state == State::Matched);
    m_replaceButton->setEnabled(state == State::Matched);
    const int selection = state == State::Matched ? matchedIndex : -1;
    if (ListSelectedIndex(m_mappingList) != selection) ListSelectSilently(m_mappingList, selection);
}

QString CTemplatePage::EntryText() const { return m_logicalPathEdit->text() + QLatin1Char('\t') + m_directoryEdit->text(); }
