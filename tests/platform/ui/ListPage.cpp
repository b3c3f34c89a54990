// SPDX-License-Identifier: GPL-3.0-or-later
// The list test page's filling, data exchange and handlers.
#include "ListPage.h"

#include "platform/ui/DDX.h"
#include "platform/ui/ListBox.h"

#include "ui_ListPage.h"

#include <QLineEdit>
#include <QListWidget>

#include <stdexcept>

// Fills the two lists when the page is initialised, exchanges their selections with selectedPath
// and selectedMapping, and logs selections and double clicks for the tests to compare. The log is
// held by reference and must outlive the page.
ListPage::ListPage(std::vector<std::string>& log) : CPropertyPage(UiForm<Ui::ListPage>(), "Lists"), m_log(log) {}

QString ListPage::PathText() const {
    auto* list = GetDlgItem<QListWidget>(IDC_PATHS);
    return ListText(list, ListSelectedIndex(list));
}

void ListPage::DoDataExchange(CDataExchange& dx) {
    // An index into the list as sorted, which can differ from the position in paths.
    DDX_LBIndex(dx, IDC_PATHS, selectedPath);
    DDX_LBString(dx, IDC_MAPPINGS, selectedMapping);
}

void ListPage::OnInitDialog() {
    auto* list = GetDlgItem<QListWidget>(IDC_PATHS);
    for (const QString& path : paths) ListInsertSorted(list, path);
    auto* mappingList = GetDlgItem<QListWidget>(IDC_MAPPINGS);
    SetListTabStops(mappingList, {120});
    for (const QString& mapping : mappings) ListAppend(mappingList, mapping);
    // Comes before the handlers are connected, so neither the filling nor this call adds to the
    // log.
    CPropertyPage::OnInitDialog();

    ConnectSelectionChanged(IDC_PATHS, [this] {
        Log("select:" + PathText().toStdString());
        GetDlgItem<QLineEdit>(IDC_PATH)->setText(PathText());
    });
    ConnectDoubleClicked(IDC_PATHS, [this] {
        // Logged before the throw, so a failing open still leaves its entry.
        Log("open:" + PathText().toStdString());
        if (throwOnDoubleClick) throw std::runtime_error("open failed");
    });
    ConnectClicked(IDC_ADD, [this] {
        auto* pathList = GetDlgItem<QListWidget>(IDC_PATHS);
        // The insert returns the row the text was sorted into, and that row is then selected.
        ListSelectSilently(pathList, ListInsertSorted(pathList, GetDlgItem<QLineEdit>(IDC_PATH)->text()));
    });
    ConnectSelectionChanged(IDC_MAPPINGS, [this, mappingList] {
        Log("mapping:" + ListText(mappingList, ListSelectedIndex(mappingList)).toStdString());
    });
}
