// SPDX-License-Identifier: GPL-3.0-or-later
// The VSX Tags page: listing, adding, editing and deleting custom tags
// through the tag store, each change at once.
#include "tags/CTagsPage.h"

#include "config/CRegistryException.h"
#include "config/RegistryMessage.h"
#include "platform/ui/CPropertySheet.h"
#include "platform/ui/CWaitCursor.h"
#include "platform/ui/DDX.h"
#include "platform/ui/DialogIds.h"
#include "platform/ui/ListBox.h"
#include "platform/ui/MessageBox.h"
#include "tags/CTagSettingsDialog.h"
#include "tags/CustomTag.h"

#include "ui_TagsPage.h"

#include <QListWidget>
#include <QPushButton>

#include <optional>
#include <string>
#include <vector>

namespace {

// Shows the tag names from the store in a list and uses the selected text as the key for every
// operation. No tag is cached: editing and deleting load it afresh, then hand the conditions seen
// at that load back to the store with the change. Store failures while listing, saving or deleting
// arrive as CRegistryException and end in one message box. The list and the buttons are brought up
// to date by explicit calls after a change.
constexpr char kCaption[] = "Vestrel Administrator";
constexpr char kDeleteQuestion[] = "Are you sure you want to delete the custom tag %1?";

}  // namespace

CTagsPage::CTagsPage() : CPropertyPage(UiForm<Ui::TagsPage>(), QStringLiteral("VSX Tags")) {}

CTagsPage::~CTagsPage() = default;

// Only binds the controls; no field is exchanged.
void CTagsPage::DoDataExchange(CDataExchange& dx) {
    DDX_Control(dx, IDC_SETTINGS, m_settingsButton);
    DDX_Control(dx, IDC_DELETE, m_deleteButton);
    DDX_Control(dx, IDC_ADD, m_addButton);
    DDX_Control(dx, IDC_TAG_LIST, m_tagList);
}

void CTagsPage::OnInitDialog() {
    CPropertyPage::OnInitDialog();
    ConnectSelectionChanged(IDC_TAG_LIST, [this] { UpdateTagButtons(); });
    ConnectDoubleClicked(IDC_TAG_LIST, [this] { OnSettings(); });
    ConnectClicked(IDC_SETTINGS, [this] { OnSettings(); });
    ConnectClicked(IDC_ADD, [this] { EditCustomTag(QString()); });
    ConnectClicked(IDC_DELETE, [this] { DeleteTag(); });
    CWaitCursor wait;
    // Filled before the buttons are updated, because their state depends on the selection made
    // here.
    LoadTagList(true);
    UpdateTagButtons();
}

void CTagsPage::LoadTagList(bool selectFirst) {
    if (!m_tagList) return;
    ListClear(m_tagList);
    try {
        for (const std::string& name : ListCustomTags()) ListInsertSorted(m_tagList, QString::fromStdString(name));
    } catch (const CRegistryException& e) {
        ListClear(m_tagList);
        ReportRegistryError(e, kConsequenceTagList);
    }
    // The count test also covers a listing that failed and left the list empty.
    if (selectFirst && m_tagList->count() > 0) ListSelectSilently(m_tagList, 0);
}

void CTagsPage::UpdateTagButtons() {
    if (!m_tagList || !m_settingsButton || !m_deleteButton) return;
    // The index is negative without a selection. Add needs none and is left out.
    const bool selected = ListSelectedIndex(m_tagList) >= 0;
    m_settingsButton->setEnabled(selected);
    m_deleteButton->setEnabled(selected);
}

void CTagsPage::OnSettings() {
    const int index = ListSelectedIndex(m_tagList);
    if (index < 0) return;
    const QString name = ListText(m_tagList, index);
    // An empty name would make EditCustomTag open the dialog for a new tag.
    if (name.isEmpty()) return;
    EditCustomTag(name);
}

void CTagsPage::EditCustomTag(const QString& name) {
    if (!m_tagList) return;
    // The upper-case form is used for loading, as the dialog's initial name and as the previous
    // name on saving. For a new tag it is empty, and the load below still supplies the initial
    // fields and the seen conditions.
    const std::string previousName = UpperCaseTagName(name.toStdString());
    // The wait cursor covers the reads and the save, not the operator's time
    // in the dialog.
    std::optional<CWaitCursor> wait(std::in_place);
    const CustomTag stored = LoadCustomTag(previousName);
    wait.reset();

    CTagSettingsDialog dialog(GetSheet());
    dialog.m_description = QString::fromStdString(stored.description);
    dialog.m_libraryPath = QString::fromStdString(stored.libraryPath);
    dialog.m_procedureName = QString::fromStdString(stored.procedureName);
    dialog.m_tagName = QString::fromStdString(previousName);
    dialog.m_cacheLibrary = stored.cacheLibrary;
    // Stays at the stored name while m_tagName is edited, which lets the check and the dialog's
    // caller tell the two apart.
    dialog.m_previousName = dialog.m_tagName;
    if (dialog.DoModal() != IDOK) return;
    wait.emplace();

    CustomTag tag = dialog.TypedTag();
    // TypedTag leaves these conditions unset. Taking them from the load made before the dialog
    // ties the save to the tag as the operator saw it, not as it may have become while the dialog
    // was open.
    tag.seen = stored.seen;
    bool renamed = false;
    try {
        renamed = SaveCustomTag(previousName, tag);
    } catch (const CRegistryException& e) {
        ReportRegistryError(e, kConsequenceTagRename);
        return;
    }
    if (renamed) {
        // Refilled without choosing the first entry, since the next line selects the saved name.
        // It searches for the upper-case form because the tag may carry the name as typed. When
        // nothing was renamed, the list and its selection stay as they are.
        LoadTagList(false);
        ListSelectSilently(m_tagList, ListFindPrefix(m_tagList, QString::fromStdString(UpperCaseTagName(tag.name))));
    }
    // Reached only after a successful save, which the sheet's Cancel can no longer take back.
    CancelToClose();
    UpdateTagButtons();
}

void CTagsPage::DeleteTag() {
    if (!m_tagList) return;
    CWaitCursor wait;
    const int index = ListSelectedIndex(m_tagList);
    if (index < 0) return;
    const QString name = ListText(m_tagList, index);
    if (name.isEmpty()) return;
    // The delete takes effect only on the tag as it is when the question is asked.
    const SeenConditions seen = LoadCustomTag(name.toStdString()).seen;
    const int answer = AfxMessageBox(GetWindow(), QString(kDeleteQuestion).arg(name), kCaption,
                                     MessageIcon::Exclamation, MessageButtons::YesNo);
    // Any answer but Yes leaves the store, the list and the selection unchanged.
    if (answer != IDYES) return;
    try {
        DeleteCustomTag(name.toStdString(), seen);
    } catch (const CRegistryException& e) {
        ReportRegistryError(e, kConsequenceTagDelete);
    }
    // Also runs after a failed delete, so the list shows what the store holds now, with the first
    // tag selected.
    LoadTagList(true);
    CancelToClose();
    UpdateTagButtons();
}

// The code and the consequence text form the main message, and the exception's own detail goes
// into the box's detail. Callers pass the consequence that fits the operation that failed.
void CTagsPage::ReportRegistryError(const CRegistryException& e, const char* consequence) {
    AfxMessageBox(GetWindow(), QString::fromStdString(RegistryMessage(e.Code(), consequence)), kCaption,
                  MessageIcon::Exclamation, MessageButtons::Ok, QString::fromStdString(e.Detail()));
}
