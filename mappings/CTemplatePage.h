// SPDX-License-Identifier: GPL-3.0-or-later
// The Mappings page of the administrator sheet: the mappings of logical paths
// to directories in a two-column list, edited with Add, Delete and Replace and
// written to the section Templates on OK and Apply.
#pragma once

#include "mappings/MappingList.h"
#include "mappings/MappingStore.h"
#include "platform/ui/CPropertyPage.h"

#include <QPointer>
#include <QString>

#include <vector>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

class CTemplatePage : public CPropertyPage {
public:
    static constexpr int IDD = 131;
    // The controls of the layout (resources/TemplatePage.ui), by id.
    static constexpr int IDC_LOGICAL_PATH = 1025;
    static constexpr int IDC_DIRECTORY_LABEL = 1038;
    static constexpr int IDC_DIRECTORY = 1026;
    static constexpr int IDC_BROWSE = 1008;
    static constexpr int IDC_DIRECTORY_HEADER = 1028;
    static constexpr int IDC_MAPPINGS = 1024;
    static constexpr int IDC_ADD = 1027;
    static constexpr int IDC_DELETE = 1006;
    static constexpr int IDC_REPLACE = 1007;

    // Reads the mappings (LoadMappings) of the administration context's store,
    // which creates an empty Templates section when there is none.
    CTemplatePage();
    ~CTemplatePage() override;

    // Binds the controls; saving refills the mappings from the list and the
    // mappings it could not show (a tab in the logical path, text not in UTF-8).
    void DoDataExchange(CDataExchange& dx) override;
    void OnInitDialog() override;
    // Takes the list into the mappings, saves them, clears the modified mark and
    // turns Cancel into Close.
    void OnOK() override;

    // SaveMappings of the mappings the page holds (the sheet's save after OK).
    void SaveSettings();
    // Reads the mappings again, shows them (edits emptied, nothing selected)
    // and clears the modified mark.
    void ReloadSettings();

    // What the page would save, those its list cannot show included.
    std::vector<Mapping> Mappings() const { return m_mappings.All(); }

    // The page's procedures, run by its controls.
    void MatchLogicalPath();
    void SelectionChanged();
    // Normalises the logical path edit and removes the blanks around the
    // directory edit's text; false (after the "Invalid Directory" message) when
    // on the local machine the directory edit names no directory.
    bool ValidateMappingEntry();
    void AddMapping();
    void DeleteMapping();
    void ReplaceMapping();
    void BrowseDirectory();

private:
    enum class State { Empty, Matched, New };
    void AlignColumns(int stop);
    void FillList();
    void EnterState(State state, int matchedIndex = -1);
    QString EntryText() const;

    QPointer<QLabel> m_directoryLabel;
    QPointer<QPushButton> m_browseButton;
    QPointer<QLabel> m_directoryHeader;
    QPointer<QLineEdit> m_directoryEdit;
    QPointer<QLineEdit> m_logicalPathEdit;
    QPointer<QListWidget> m_mappingList;
    QPointer<QPushButton> m_replaceButton;
    QPointer<QPushButton> m_deleteButton;
    QPointer<QPushButton> m_addButton;
    MappingList m_mappings;
};
