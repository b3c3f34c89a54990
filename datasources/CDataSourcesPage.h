// SPDX-License-Identifier: GPL-3.0-or-later
// The Data Sources page of the administrator sheet: the system data sources
// of the administered machine and, on the local machine, the commands Setup,
// Settings, Verify, Add and Delete, each taking effect at once. When its
// window is first made on the local machine it runs the data source
// conversions. On a remote machine it only lists.
#pragma once

#include "config/CheckedChange.h"
#include "datasources/CDataSourceCatalog.h"
#include "platform/ui/CPropertyPage.h"

#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>

#include <memory>
#include <string>
#include <vector>

class CDataSourcesPage : public CPropertyPage {
public:
    static constexpr int IDD = 102;
    // The controls of the layout (resources/DataSourcesPage.ui), by id.
    static constexpr int IDC_DATA_SOURCES = 1000;
    static constexpr int IDC_SETUP = 1007;
    static constexpr int IDC_VERIFY = 1008;
    static constexpr int IDC_SETTINGS = 1009;
    static constexpr int IDC_LIST_LABEL = 1016;
    static constexpr int IDC_ADD = 1027;
    static constexpr int IDC_DELETE = 1034;

    // Makes the catalogue for the administration context's machine with
    // error display on; a failed remote connection is reported here. The
    // catalogue boxes raised until the sheet is on the screen are shown
    // then (still without an owner).
    CDataSourcesPage();
    ~CDataSourcesPage() override;

    void DoDataExchange(CDataExchange& dx) override;
    void OnInitDialog() override;

    // Refills the list from the catalogue and selects the first entry; false
    // (the list unchanged) when the listing failed.
    bool FillDataSourceList();
    void UpdateDataSourceButtons();
    // Empty when nothing is selected.
    std::string GetSelectedDataSource() const;
    void CollectListEntries(std::vector<std::string>& names) const;

    void SetupDataSource();
    void EditDataSourceSettings();
    // Connects to the selected data source with the server's credentials in
    // a child process and tells the verdict; an attempt that takes longer
    // shows a progress window whose Cancel ends it.
    void VerifyDataSource();
    void AddDataSource();
    void DeleteDataSource();

    CDataSourceCatalog& Catalog() { return *m_catalog; }

private:
    // Selects the first entry that begins with name, letter case ignored.
    void SelectEntryBeginningWith(const std::string& name);
    // The data source's driver description; false after the catalogue's
    // box. When the data source is gone (the box's detail says so), the
    // list is read again.
    bool LookUpDriver(const std::string& dsn, std::string& driver);
    // The catalogue's failures: an ownerless box without a caption of its
    // own, the detail behind its details button; held until the sheet is on
    // the screen.
    void ShowCatalogError(const CatalogError& error);
    void ShowHeldReportsOnScreen();
    // Reads the selected data source's definition as the page shows it
    // selected: what its Delete is checked against.
    void NoteSelectedDataSource();

    QPointer<QPushButton> m_verifyButton;
    QPointer<QPushButton> m_addButton;
    QPointer<QPushButton> m_deleteButton;
    QPointer<QPushButton> m_setupButton;
    QPointer<QLabel> m_listLabel;
    QPointer<QListWidget> m_dataSourceList;
    QPointer<QPushButton> m_settingsButton;
    bool m_holdingReports = true;
    std::vector<CatalogError> m_heldReports;
    std::unique_ptr<CDataSourceCatalog> m_catalog;
    std::string m_seenName;
    SeenConditions m_seen;
};
