// SPDX-License-Identifier: GPL-3.0-or-later
// The Mappings page: list, matching, button states, the entry check and the
// save of the section Templates.
#include "mappings/CTemplatePage.h"

#include "config/AdminContext.h"
#include "mappings/CSelectDirectoryDialog.h"
#include "mappings/MappingRules.h"
#include "platform/ui/CWaitCursor.h"
#include "platform/ui/DDX.h"
#include "platform/ui/DialogIds.h"
#include "platform/ui/ListBox.h"
#include "platform/ui/MessageBox.h"

#include "ui_TemplatePage.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>

#include <optional>
#include <vector>

namespace {

// Where the second column starts, in dialog units (a quarter of the average
// character width each).
constexpr int kSecondColumnUnits = 67;

// An entry's text split at its first tab.
Mapping SplitEntry(const QString& entry) {
    // Only the first tab divides, so a directory name may itself hold tabs: in "/images/", tab,
    // "/srv/img" the tab is at 8, the path is the 8 characters before it and the directory starts
    // at 9.
    const qsizetype tab = entry.indexOf(QLatin1Char('\t'));
    if (tab < 0) return {entry.toStdString(), std::string()};
    return {entry.left(tab).toStdString(), entry.mid(tab + 1).toStdString()};
}

// The inverse of SplitEntry as long as the logical path holds no tab; with one, the split would
// come too early.
QString EntryOf(const Mapping& mapping) {
    return QString::fromStdString(mapping.logicalPath) + QLatin1Char('\t') +
           QString::fromStdString(mapping.directoryName);
}

// The list's entries, split.
std::vector<Mapping> ShownMappings(const QListWidget* list) {
    std::vector<Mapping> shown;
    for (const QString& entry : ListEntries(list)) shown.push_back(SplitEntry(entry));
    return shown;
}

}  // namespace

// The mappings are loaded before there is a window, so Mappings and SaveSettings also work for a
// page that was never shown.
CTemplatePage::CTemplatePage()
    : CPropertyPage(UiForm<Ui::TemplatePage>(), QStringLiteral("Mappings")),
      m_mappings(LoadMappings(GetAdminContext().Settings())) {}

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
    // The list is read only when saving. In the other direction nothing is filled here; FillList
    // does that, from OnInitDialog and ReloadSettings.
    if (dx.SaveAndValidate()) m_mappings.SetShown(ShownMappings(m_mappingList));
}

void CTemplatePage::OnInitDialog() {
    // Stays first: the control pointers used below are null until DoDataExchange has bound them.
    CPropertyPage::OnInitDialog();
    const AdminContext& context = GetAdminContext();
    if (context.IsRemote()) {
        m_browseButton->setEnabled(false);
        m_directoryLabel->setText(m_directoryLabel->text() + QStringLiteral(" (on ") +
                                  QString::fromStdString(context.MachineName()) + QStringLiteral(")"));
    }
    // Multiplied before the division so that no fraction is lost early: an average width of 7
    // gives 469 / 4 = 117 pixels, where 7 / 4 taken first would give 67.
    const int stop = QFontMetrics(m_mappingList->font()).averageCharWidth() * kSecondColumnUnits / 4;
    SetListTabStops(m_mappingList, {stop});
    AlignColumns(stop);
    FillList();

    // Connected after FillList, so that filling the list runs none of the handlers. The handler
    // also runs when the code itself changes the text, not only when the operator types.
    QObject::connect(m_logicalPathEdit, &QLineEdit::textChanged, GetWindow(), [this] { MatchLogicalPath(); });
    ConnectSelectionChanged(IDC_MAPPINGS, [this] { SelectionChanged(); });
    ConnectClicked(IDC_ADD, [this] { AddMapping(); });
    ConnectClicked(IDC_DELETE, [this] { DeleteMapping(); });
    ConnectClicked(IDC_REPLACE, [this] { ReplaceMapping(); });
    ConnectClicked(IDC_BROWSE, [this] { BrowseDirectory(); });
}

// The captions start where the list's columns do, and the first grid column
// is as wide as the list's first column, so that the directory edit starts
// above the second column too.
void CTemplatePage::AlignColumns(int stop) {
    QWidget* window = GetWindow();
    auto* grid = window->findChild<QGridLayout*>(QStringLiteral("pageLayout"));
    auto* headers = window->findChild<QHBoxLayout*>(QStringLiteral("headerRow"));
    auto* firstHeader = window->findChild<QLabel*>(QStringLiteral("logicalPathHeader"));
    if (!grid || !headers || !firstHeader) return;
    const int textLeft = ListTextLeft(m_mappingList);
    headers->setContentsMargins(textLeft, 0, 0, 0);
    firstHeader->setFixedWidth(stop);
    // The grid adds its spacing after the first column, so it is taken off here: with a text start
    // of 3, a stop of 134 and a spacing of 6 the edit is 131 wide, and the second column starts at
    // 137 = 3 + 134.
    m_logicalPathEdit->setFixedWidth(textLeft + stop - grid->horizontalSpacing());
}

void CTemplatePage::OnOK() {
    CWaitCursor wait;
    // Has to come before SaveSettings, which writes m_mappings and not the list. When it fails
    // nothing is saved and the modified mark stays.
    if (!UpdateData(true)) return;
    SaveSettings();
    SetModified(false);
    CancelToClose();
}

void CTemplatePage::SaveSettings() { SaveMappings(GetAdminContext().Settings(), m_mappings.All()); }

void CTemplatePage::ReloadSettings() {
    m_mappings = MappingList(LoadMappings(GetAdminContext().Settings()));
    // Without a window the control pointers are not bound; the new mappings are then shown when
    // OnInitDialog fills the list.
    if (GetWindow()) {
        // Keeps the clearing from running MatchLogicalPath against the old entries; FillList sets
        // the state afterwards.
        const QSignalBlocker quiet(m_logicalPathEdit.data());
        m_logicalPathEdit->clear();
        m_directoryEdit->clear();
        FillList();
    }
    SetModified(false);
}

// The list shows the mappings it can hold, nothing selected.
void CTemplatePage::FillList() {
    ListClear(m_mappingList);
    for (const Mapping& mapping : m_mappings.Shown()) ListAppend(m_mappingList, EntryOf(mapping));
    EnterState(State::Empty);
}

// Searches the list and not m_mappings, which lags behind: entries added, replaced or deleted
// reach it only with the next UpdateData(true).
void CTemplatePage::MatchLogicalPath() {
    const LogicalPathMatch match =
        ::MatchLogicalPath(ShownMappings(m_mappingList), m_logicalPathEdit->text().toStdString());
    switch (match.kind) {
    case LogicalPathMatch::Kind::Empty: EnterState(State::Empty); break;
    case LogicalPathMatch::Kind::Matched: EnterState(State::Matched, static_cast<int>(match.index)); break;
    case LogicalPathMatch::Kind::New: EnterState(State::New); break;
    }
}

void CTemplatePage::SelectionChanged() {
    const int selected = ListSelectedIndex(m_mappingList);
    if (selected < 0) {
        EnterState(State::Empty);
        return;
    }
    const Mapping mapping = SplitEntry(ListText(m_mappingList, selected));
    // Setting the text runs MatchLogicalPath, which may select another entry whose path is the
    // same but for letter case. The EnterState at the end therefore selects the operator's own
    // choice again.
    m_logicalPathEdit->setText(QString::fromStdString(mapping.logicalPath));
    m_directoryEdit->setText(QString::fromStdString(mapping.directoryName));
    EnterState(State::Matched, selected);
}

bool CTemplatePage::ValidateMappingEntry() {
    Mapping entry{m_logicalPathEdit->text().toStdString(), m_directoryEdit->text().toStdString()};
    const std::optional<MappingRefusal> refusal = ::ValidateMappingEntry(entry, GetAdminContext().IsRemote());
    // Written back even when the entry is refused. A changed text runs MatchLogicalPath, so the
    // button states and the selection may differ after this call.
    m_logicalPathEdit->setText(QString::fromStdString(entry.logicalPath));
    const QString directory = QString::fromStdString(entry.directoryName);
    // Left alone when equal, because setText would move the cursor and drop the undo history.
    if (directory != m_directoryEdit->text()) m_directoryEdit->setText(directory);
    if (!refusal) return true;
    AfxMessageBox(GetWindow(), QString::fromStdString(refusal->message), QString::fromStdString(refusal->caption),
                  MessageIcon::Exclamation, MessageButtons::Ok);
    return false;
}

void CTemplatePage::AddMapping() {
    if (!ValidateMappingEntry()) return;
    ListAppend(m_mappingList, EntryText());
    m_logicalPathEdit->clear();
    m_directoryEdit->clear();
    // Stated outright, because clearing an edit that is already empty sends no textChanged and so
    // runs no matching.
    EnterState(State::Empty);
    SetModified(true);
}

void CTemplatePage::DeleteMapping() {
    // Relies on the Matched state, the only one in which Delete is enabled and an entry is
    // selected.
    ListDeleteEntry(m_mappingList, ListSelectedIndex(m_mappingList));
    m_logicalPathEdit->clear();
    m_directoryEdit->clear();
    EnterState(State::Empty);
    SetModified(true);
}

void CTemplatePage::ReplaceMapping() {
    // The entry selected now: normalising the logical path may make it match none.
    const int selected = ListSelectedIndex(m_mappingList);
    if (!ValidateMappingEntry()) {
        if (selected >= 0) EnterState(State::Matched, selected);  // still the entry to replace
        return;
    }
    if (selected < 0) return;
    // The new entry goes in at the index of the old one, so a replacement keeps its place in the
    // list and in the saved order.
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
    // Changes the edit alone; the mapping itself, and with it the modified mark, changes only
    // through Add or Replace.
    m_directoryEdit->setText(dialog.GetPath());
}

// The one place where the buttons and the selection are set together: Add works only in New,
// Delete and Replace only in Matched. Any state but Matched removes the selection, whatever
// matchedIndex is.
void CTemplatePage::EnterState(State state, int matchedIndex) {
    m_addButton->setEnabled(state == State::New);
    m_deleteButton->setEnabled(state == State::Matched);
    m_replaceButton->setEnabled(state == State::Matched);
    const int selection = state == State::Matched ? matchedIndex : -1;
    if (ListSelectedIndex(m_mappingList) != selection) ListSelectSilently(m_mappingList, selection);
}

// Takes the edits as they stand, so ValidateMappingEntry has to run first to have put the
// normalised texts into them.
QString CTemplatePage::EntryText() const { return m_logicalPathEdit->text() + QLatin1Char('\t') + m_directoryEdit->text(); }
