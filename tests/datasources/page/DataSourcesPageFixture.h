// SPDX-License-Identifier: GPL-3.0-or-later
// The Data Sources page's test fixture: the page in a property sheet (Qt
// offscreen) over the data source sandbox, run modally with a script, and
// its controls found by their ids.
#pragma once

#include "DataSourceFixture.h"

#include "datasources/CDataSourcesPage.h"
#include "platform/ui/CPropertySheet.h"
#include "platform/ui/ControlId.h"
#include "platform/ui/DialogIds.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

using Strings = std::vector<std::string>;

// Enabled states of Setup, Settings, Verify, Add and Delete.
struct Buttons {
    bool setup, settings, verify, add, remove;
    bool operator==(const Buttons&) const = default;
};

inline void PrintTo(const Buttons& b, std::ostream* out) {
    *out << "setup " << b.setup << ", settings " << b.settings << ", verify " << b.verify << ", add " << b.add
         << ", delete " << b.remove;
}

template <class Control = QWidget>
Control* In(QWidget* window, int id) {
    return qobject_cast<Control*>(FindControl(window, id));
}

inline void SetText(QWidget* window, int id, const QString& text) {
    QLineEdit* edit = In<QLineEdit>(window, id);
    ASSERT_NE(edit, nullptr) << id;
    edit->setText(text);
}

// Appends an attribute row to the table with this id.
inline void AddRow(QWidget* window, int tableId, const QString& name, const QString& value) {
    auto* table = In<QTableWidget>(window, tableId);
    const int row = table->rowCount();
    table->insertRow(row);
    table->setItem(row, 0, new QTableWidgetItem(name));
    table->setItem(row, 1, new QTableWidgetItem(value));
}

class DataSourcesPageTest : public DataSourceFixture {
protected:
    void MakePage() {
        m_page = std::make_unique<CDataSourcesPage>();
        m_sheet = std::make_unique<CPropertySheet>("Vestrel Administrator");
        m_sheet->AddPage(m_page.get());
    }
    // The next Run builds a fresh page (its window, and so its start, anew).
    void ResetPage() {
        m_sheet.reset();
        m_page.reset();
    }
    void TearDown() override {
        ResetPage();
        DataSourceFixture::TearDown();
    }

    // Runs the sheet with a fresh page; script acts inside its modal run,
    // which is then cancelled.
    void Run(std::function<void()> script) {
        if (!m_page) MakePage();
        OnNextModal([this, script](QWidget*) {
            script();
            m_sheet->GetButton(IDCANCEL)->click();
        });
        m_sheet->DoModal();
    }

    QListWidget* List() { return m_page->GetDlgItem<QListWidget>(1000); }
    Strings Entries() {
        Strings names;
        m_page->CollectListEntries(names);
        return names;
    }
    Buttons ButtonStates() {
        auto on = [this](int id) { return m_page->GetDlgItem<QPushButton>(id)->isEnabled(); };
        return {on(1007), on(1009), on(1008), on(1027), on(1034)};
    }
    void Click(int id) { m_page->GetDlgItem<QPushButton>(id)->click(); }
    void Select(int row) { List()->setCurrentRow(row); }

    QStringList Captions() const {
        QStringList captions;
        for (const MessageBoxCall& call : m_boxes->Calls()) captions << call.caption;
        return captions;
    }

    std::unique_ptr<CDataSourcesPage> m_page;
    std::unique_ptr<CPropertySheet> m_sheet;
};

