// SPDX-License-Identifier: GPL-3.0-or-later
// The Mappings page's test fixture: a fresh machine, the page in a sheet of its
// own run modally with a script, its controls by id, and the section it saves.
#pragma once

#include "TestAdministration.h"
#include "UiTestSupport.h"

#include "config/RegistryKey.h"
#include "mappings/CTemplatePage.h"
#include "platform/registry/Registry.h"
#include "platform/ui/CPropertySheet.h"
#include "platform/ui/DialogIds.h"
#include "platform/ui/ListBox.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

using Page = CTemplatePage;

// Enabled states of Add, Delete and Replace, and the selected entry.
struct State {
    bool add, remove, replace;
    int selected;
    bool operator==(const State&) const = default;
};

inline void PrintTo(const State& s, std::ostream* out) {
    *out << "add " << s.add << ", delete " << s.remove << ", replace " << s.replace << ", selected " << s.selected;
}

class TemplatePageTest : public ::testing::Test {
protected:
    // A fresh machine whose administration has this machine name.
    void NewMachine(const std::string& machineName = "") {
        m_sheet.reset();
        m_page.reset();
        m_admin.reset();
        m_admin = std::make_unique<TestAdministration>(machineName);
    }

    // Builds the page (which reads the configuration) in a sheet of its own.
    void MakePage() {
        if (!m_admin) NewMachine();
        m_sheet.reset();
        m_page = std::make_unique<CTemplatePage>();
        m_sheet = std::make_unique<CPropertySheet>("Vestrel Administrator");
        m_sheet->AddPage(m_page.get());
    }

    // Runs the sheet; script acts inside its modal run, which then ends with
    // the button given (OK or Cancel).
    int Run(std::function<void()> script, int end = IDCANCEL) {
        OnNextModal([this, script, end](QWidget*) {
            script();
            m_sheet->GetButton(end)->click();
        });
        return m_sheet->DoModal();
    }

    template <class Control = QWidget>
    Control* Item(int id) {
        return m_page->GetDlgItem<Control>(id);
    }
    QListWidget* List() { return Item<QListWidget>(Page::IDC_MAPPINGS); }

    void Type(int id, const QString& text) {
        QLineEdit* edit = Item<QLineEdit>(id);
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, text);
    }

    State Buttons() {
        return {Item(Page::IDC_ADD)->isEnabled(), Item(Page::IDC_DELETE)->isEnabled(),
                Item(Page::IDC_REPLACE)->isEnabled(), ListSelectedIndex(List())};
    }

    // The section's text values as "name=text", in listing order.
    std::vector<std::string> Section() {
        std::vector<std::string> contents;
        std::vector<std::string> names;
        SectionValues unlisted;
        if (!Exists("Templates")) return {"<no section>"};
        m_admin->Settings().ListTextValues("Templates", names, unlisted);
        for (const std::string& name : names) contents.push_back(name + "=" + m_admin->Value("Templates", name));
        for (const auto& [name, text] : unlisted) contents.push_back(name.substr(0, 12) + "=" + text.substr(0, 12));
        return contents;
    }

    bool Exists(const std::string& section) {
        HKEY key = nullptr;
        const std::string path = std::string("SOFTWARE\\Pellory\\Vestrel\\CurrentVersion\\") + section;
        if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, path, KEY_READ, &key) != 0) return false;
        RegCloseKey(key);
        return true;
    }

    void SetDword(const std::string& section, const std::string& name) {
        HKEY key = nullptr;
        const std::string path = std::string("SOFTWARE\\Pellory\\Vestrel\\CurrentVersion\\") + section;
        ASSERT_EQ(RegCreateKey(HKEY_LOCAL_MACHINE, path, &key), 0);
        const std::uint8_t data[4] = {1, 0, 0, 0};
        ASSERT_EQ(RegSetValueEx(key, name, REG_DWORD, data, sizeof data), 0);
        RegCloseKey(key);
    }

    void SetUp() override {
        char pattern[] = "/tmp/vs-mappings-test.XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_scratch = pattern;
    }
    void TearDown() override {
        m_sheet.reset();
        m_page.reset();
        m_admin.reset();
        std::filesystem::remove_all(m_scratch);
    }

    // A directory that lives as long as the test.
    std::string Directory(const std::string& name) {
        const std::string path = m_scratch + "/" + name;
        std::filesystem::create_directories(path);
        return path;
    }

    std::string m_scratch;
    MessageBoxRecorder m_boxes;
    FileDialogRecorder m_choosers;
    std::unique_ptr<TestAdministration> m_admin;
    std::unique_ptr<CTemplatePage> m_page;
    std::unique_ptr<CPropertySheet> m_sheet;
};
