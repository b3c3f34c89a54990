// SPDX-License-Identifier: GPL-3.0-or-later
// The administrator's only window: the property sheet that owns the pages,
// fixes their construction and tab order, chooses the help topic and, after
// OK, saves the pages that keep their values in fields once more.
#pragma once

#include "platform/ui/CPropertySheet.h"

#include <QString>

#include <memory>
#include <string>
#include <vector>

namespace platform {
class ChangeSetScope;
}

class CDataSourcesPage;
class RecordingSettingsStore;
class CMailPage;
class CPropertyPage;
class CServerPage;
class CTemplatePage;
class CDebugPage;
class CTagsPage;

class CVSAdminSheet : public CPropertySheet {
    Q_OBJECT

public:
    // The tabs in their fixed order: a tab's value is its index when every
    // page is present. kNoTab stands for any other index.
    enum SheetTab { kDataSourcesTab = 0, kServerTab, kDebuggingTab, kMailTab, kTagsTab, kMappingsTab, kNoTab };

    // Builds the pages (their constructors read the configuration, and a
    // CRegistryException from them travels to the caller), adds them in tab
    // order and loads the icon (resource 128).
    CVSAdminSheet(const QString& caption, QWidget* parent = nullptr, int selectPage = 0);
    ~CVSAdminSheet() override;

    // Runs the sheet; OK saves the pages' values again after their OnOK, in
    // the order mappings, server, debugging, mail, before the run ends.
    // Returns IDOK or IDCANCEL.
    int DoModal() override;

    // Opens the help context of the active tab and the active window's title,
    // or the topics window (HelpContextFor gives 0).
    void OnHelp() override;

    // The help context for a tab and the title of the active window (a dialog
    // over the sheet, or the sheet); 0 means the topics window.
    static int HelpContextFor(SheetTab tab, const QString& activeTitle);

    // Which of the sheet's tabs page is; kNoTab for a page of no tab.
    SheetTab TabOf(const CPropertyPage* page) const;

    CDataSourcesPage* DataSourcesPage() const { return m_dataSourcesPage.get(); }
    CServerPage* ServerPage() const { return m_serverPage.get(); }
    CTemplatePage* MappingsPage() const { return m_mappingsPage.get(); }
    CDebugPage* DebugPage() const { return m_debugPage.get(); }
    CMailPage* MailPage() const { return m_mailPage.get(); }
    CTagsPage* TagsPage() const { return m_tagsPage.get(); }

protected:
    // What the pages write on OK, with the save after OK, is gathered and
    // applied as one batch, one change set of the store's journal, that holds
    // only where what is stored is still what the sheet read; so is each
    // Apply. False (the run goes on, nothing written) when the operator
    // cancels over other programs' changes or the batch fails.
    void BeginApply(bool ok) override;
    bool EndApply(bool ok, bool completed) override;

private:
    void SaveAfterOk();
    bool ApplyCollected(RecordingSettingsStore& store);
    // After an apply: every page that shows a section of keptSections (what
    // was left to another program's changes) reads its values again.
    void ReloadPagesOf(const std::vector<std::string>& keptSections);

    std::unique_ptr<platform::ChangeSetScope> m_changeSet;

    // Construction order: data sources, server, mappings, debugging, mail,
    // custom tags. Tab order: Data Sources, Server, Debugging, Mail,
    // VSX Tags, Mappings. Pages not built yet keep their place here.
    std::unique_ptr<CDataSourcesPage> m_dataSourcesPage;  // tab 0
    std::unique_ptr<CServerPage> m_serverPage;  // tab 1
    std::unique_ptr<CTemplatePage> m_mappingsPage;  // tab 5
    std::unique_ptr<CDebugPage> m_debugPage;  // tab 2
    std::unique_ptr<CMailPage> m_mailPage;  // tab 3
    std::unique_ptr<CTagsPage> m_tagsPage;  // tab 4
};
