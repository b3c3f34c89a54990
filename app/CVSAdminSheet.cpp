// SPDX-License-Identifier: GPL-3.0-or-later
// The administrator sheet: page order, the save after OK and the help
// contexts.
#include "app/CVSAdminSheet.h"

#include "datasources/CDataSourcesPage.h"
#include "config/AdminContext.h"
#include "config/CheckedChange.h"
#include "config/RecordingSettingsStore.h"
#include "config/RegistryMessage.h"
#include "debugging/CDebugPage.h"
#include "debugging/DebugSettings.h"
#include "mappings/CTemplatePage.h"
#include "mail/CMailPage.h"
#include "mail/MailSettings.h"
#include "platform/SystemError.h"
#include "platform/registry/Journal.h"
#include "platform/registry/Registry.h"
#include "platform/remote/RemoteRegistry.h"
#include "platform/ui/CWaitCursor.h"
#include "platform/ui/DialogIds.h"
#include "platform/ui/Help.h"
#include "platform/ui/MessageBox.h"
#include "resources/AppIcon.h"
#include "server/CServerPage.h"
#include "server/ServerSettings.h"
#include "tags/CTagsPage.h"

#include <QApplication>
#include <QScopeGuard>
#include <QStringList>

#include <algorithm>
#include <initializer_list>
#include <string_view>

namespace {

constexpr char kCaption[] = "Vestrel Administrator";
constexpr const char* kChangedMeanwhile = kChangedMeanwhileMessage;

// Whether title begins with prefix, letter case included; a shorter title
// does not.
bool BeginsWith(const QString& title, const QString& prefix) {
    return title.startsWith(prefix, Qt::CaseSensitive);
}

}  // namespace

CVSAdminSheet::CVSAdminSheet(const QString& caption, QWidget* parent, int selectPage)
    : CPropertySheet(caption, parent, selectPage) {
    // Construction order (each page's constructor reads its configuration):
    // data sources, server, mappings, debugging, mail, custom tags.
    m_dataSourcesPage = std::make_unique<CDataSourcesPage>();
    m_serverPage = std::make_unique<CServerPage>();
    m_mappingsPage = std::make_unique<CTemplatePage>();
    m_debugPage = std::make_unique<CDebugPage>();
    m_mailPage = std::make_unique<CMailPage>();
    m_tagsPage = std::make_unique<CTagsPage>();

    // Tab order: Data Sources, Server, Debugging, Mail, VSX Tags, Mappings.
    AddPage(m_dataSourcesPage.get());
    AddPage(m_serverPage.get());
    AddPage(m_debugPage.get());
    AddPage(m_mailPage.get());
    AddPage(m_tagsPage.get());
    AddPage(m_mappingsPage.get());

    SetIcon(LoadAppIcon());
}

// The pages outlive their windows, which the modal run has already removed.
CVSAdminSheet::~CVSAdminSheet() = default;

int CVSAdminSheet::DoModal() {
    m_changeSet.reset();
    const int result = CPropertySheet::DoModal();
    m_changeSet.reset();
    return result;
}

void CVSAdminSheet::BeginApply(bool) {
    if (!m_changeSet) m_changeSet = std::make_unique<platform::ChangeSetScope>();
    if (auto* store = dynamic_cast<RecordingSettingsStore*>(&GetAdminContext().Settings())) store->BeginCollecting();
}

bool CVSAdminSheet::EndApply(bool ok, bool completed) {
    const auto close = qScopeGuard([this] { m_changeSet.reset(); });
    auto* store = dynamic_cast<RecordingSettingsStore*>(&GetAdminContext().Settings());
    if (!completed) {
        if (store) store->DiscardCollected();
        return false;
    }
    if (ok) SaveAfterOk();
    return !store || ApplyCollected(*store);
}

// Asks the operator over places that other programs changed and the sheet
// changes too; reports a batch that failed.
bool CVSAdminSheet::ApplyCollected(RecordingSettingsStore& store) {
    auto mode = RecordingSettingsStore::OnConflict::Report;
    for (;;) {
        std::vector<ChangedElsewhere> changes;
        CWaitCursor wait;
        const long code = store.ApplyCollected(mode, changes);
        if (code == platform::kErrorSuccess) {
            ReloadPagesOf(store.KeptSections());
            return true;
        }
        if (code == platform::kErrorChangedMeanwhile && mode == RecordingSettingsStore::OnConflict::Report) {
            const int answer = AfxMessageBox(this, kChangedMeanwhile, kCaption, MessageIcon::Exclamation,
                                             MessageButtons::Named, QString::fromStdString(ChangesDetail(changes)),
                                             {QStringLiteral("Overwrite"), QStringLiteral("Keep theirs"),
                                              QStringLiteral("Cancel")});
            if (answer == kFirstNamedAnswer) mode = RecordingSettingsStore::OnConflict::Overwrite;
            else if (answer == kFirstNamedAnswer + 1) mode = RecordingSettingsStore::OnConflict::KeepTheirs;
            else break;
            continue;
        }
        QString detail = QString::fromStdString(platform::ErrorMeaning(code));
        if (GetAdminContext().IsRemote() && !platform::LastRemoteFailure().empty())
            detail += QStringLiteral(": ") + QString::fromStdString(platform::LastRemoteFailure());
        AfxMessageBox(this, QString::fromStdString(RegistryMessage(code, kConsequenceSettingsNotSaved)), kCaption,
                      MessageIcon::Exclamation, MessageButtons::Ok, detail);
        break;
    }
    store.DiscardCollected();
    return false;
}

// A page whose values the apply left to another program, in one of its
// sections, shows what is stored now; one line per page that keeps its values
// in fields.
void CVSAdminSheet::ReloadPagesOf(const std::vector<std::string>& keptSections) {
    const auto kept = [&](std::initializer_list<std::string_view> sections) {
        return std::any_of(keptSections.begin(), keptSections.end(), [&](const std::string& section) {
            return std::any_of(sections.begin(), sections.end(), [&](std::string_view name) {
                return platform::FoldName(section) == platform::FoldName(name);
            });
        });
    };
    if (kept({ServerSettings::kSection})) m_serverPage->ReloadSettings();
    if (kept({DebugSettings::kDebugSection, DebugSettings::kLoggingSection, DebugSettings::kAddressSection}))
        m_debugPage->ReloadSettings();
    if (kept({MailSettings::kSection})) m_mailPage->ReloadSettings();
}

// Every page that keeps its values in fields writes them once more, opened or
// not: mappings (SaveMappings), server, debugging, mail.
void CVSAdminSheet::SaveAfterOk() {
    CWaitCursor wait;
    m_mappingsPage->SaveSettings();
    m_serverPage->SaveSettings();
    m_debugPage->SaveSettings();
    m_mailPage->SaveSettings();
}

void CVSAdminSheet::OnHelp() {
    QWidget* active = QApplication::activeModalWidget();
    if (!active) active = QApplication::activeWindow();
    if (!active) active = this;
    const int context = HelpContextFor(TabOf(GetActivePage()), active->windowTitle());
    if (context == 0) {
        ShowHelpTopics();
        return;
    }
    ShowHelpContext(context);
}

int CVSAdminSheet::HelpContextFor(SheetTab tab, const QString& activeTitle) {
    switch (tab) {
    case kDataSourcesTab: return BeginsWith(activeTitle, "Settings for") ? 2 : 1;
    case kServerTab: return 3;
    case kDebuggingTab: return 4;
    case kMailTab: return 5;
    case kTagsTab: return BeginsWith(activeTitle, "Settings for") || BeginsWith(activeTitle, "Add") ? 7 : 6;
    case kMappingsTab: return 8;
    case kNoTab: break;
    }
    return 0;
}

CVSAdminSheet::SheetTab CVSAdminSheet::TabOf(const CPropertyPage* page) const {
    if (page && page == m_dataSourcesPage.get()) return kDataSourcesTab;
    if (page && page == m_serverPage.get()) return kServerTab;
    if (page && page == m_debugPage.get()) return kDebuggingTab;
    if (page && page == m_mappingsPage.get()) return kMappingsTab;
    if (page && page == m_mailPage.get()) return kMailTab;
    if (page && page == m_tagsPage.get()) return kTagsTab;
    return kNoTab;
}
