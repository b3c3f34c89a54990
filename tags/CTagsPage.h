// SPDX-License-Identifier: GPL-3.0-or-later
// The VSX Tags page of the administrator sheet: the list of custom tags with
// Add, Settings and Delete. Every change is written to the tag store at once
// and then turns the sheet's Cancel into Close; OK and Apply write nothing.
#pragma once

#include "platform/ui/CPropertyPage.h"

#include <QPointer>
#include <QString>

class CRegistryException;
class QListWidget;
class QPushButton;

class CTagsPage : public CPropertyPage {
public:
    static constexpr int IDD = 1539;
    // The controls of the layout (resources/TagsPage.ui), by id.
    static constexpr int IDC_TAG_LIST_LABEL = 1061;
    static constexpr int IDC_TAG_LIST = 1059;
    static constexpr int IDC_SETTINGS = 1060;
    static constexpr int IDC_ADD = 1027;
    static constexpr int IDC_DELETE = 1006;

    CTagsPage();
    ~CTagsPage() override;

    void DoDataExchange(CDataExchange& dx) override;
    // Fills the list from the store, selecting the first tag.
    void OnInitDialog() override;

    // The page's procedures; each does nothing while the page's window does
    // not exist.
    // Refills the list from the store, sorted without regard to letter case;
    // a failed listing is reported and leaves the list empty.
    void LoadTagList(bool selectFirst);
    // Settings and Delete are enabled while a tag is selected.
    void UpdateTagButtons();
    // Runs the settings dialog for the tag (empty: a new tag) and saves its
    // result. A failed save is reported and changes nothing on the page; a
    // saved new name is refilled into the list and selected.
    void EditCustomTag(const QString& name);
    // Asks, then deletes the selected tag; the list is refilled either way.
    void DeleteTag();

private:
    void OnSettings();
    // The registry message with the cause's detail (what changed meanwhile).
    void ReportRegistryError(const CRegistryException& e, const char* consequence);

    QPointer<QPushButton> m_settingsButton;
    QPointer<QPushButton> m_deleteButton;
    QPointer<QPushButton> m_addButton;
    QPointer<QListWidget> m_tagList;
};
