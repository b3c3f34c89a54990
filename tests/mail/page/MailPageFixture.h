// SPDX-License-Identifier: GPL-3.0-or-later
// The Mail page in a sheet of its own on a temporary machine whose mail root
// is a temporary directory, with every message box recorded.
#pragma once

#include "TestAdministration.h"
#include "UiTestSupport.h"

#include "mail/CMailPage.h"
#include "platform/ui/CPropertySheet.h"
#include "platform/ui/DialogIds.h"

#include <QComboBox>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

inline std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class MailPageFixture : public ::testing::Test {
protected:
    // Builds the page (which reads the configuration) in a sheet of its own.
    // Unless told otherwise the mail root is set first, so no tree is made
    // beside this program.
    void MakePage(const std::string& machineName = "", bool setMailRoot = true) {
        m_sheet.reset();
        m_page.reset();
        m_admin.reset();
        m_admin = std::make_unique<TestAdministration>(machineName);
        m_mailRoot = m_admin->Directory() + "/mail";
        if (setMailRoot) m_admin->SetValue("Mail", "BaseDirectory", m_mailRoot);
        for (auto& [name, value] : m_stored) m_admin->SetValue("Mail", name, value);
        m_page = std::make_unique<CMailPage>();
        m_sheet = std::make_unique<CPropertySheet>("Vestrel Administrator");
        m_sheet->AddPage(m_page.get());
    }

    // Runs the sheet; script acts inside its modal run, which then ends with
    // the button given (IDCANCEL, IDOK).
    int Run(std::function<void()> script, int close = IDCANCEL) {
        OnNextModal([this, script, close](QWidget*) {
            script();
            if (m_sheet->GetButton(close)) m_sheet->GetButton(close)->click();
        });
        return m_sheet->DoModal();
    }

    template <class Control = QWidget>
    Control* Item(int id) {
        return m_page->GetDlgItem<Control>(id);
    }

    void Type(int id, const QString& text) {
        QLineEdit* edit = Item<QLineEdit>(id);
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, text);
    }

    void Click(int id) { ClickControl(m_page->GetWindow(), id); }

    std::vector<std::string> MailValues() {
        std::vector<std::string> values;
        for (const char* name : {"MailServer", "SMTPPort", "Timeout", "LogSeverity", "LogMessages"})
            values.push_back(m_admin->Value("Mail", name));
        return values;
    }

    std::vector<std::pair<std::string, std::string>> m_stored;  // Mail values before the page is built
    MessageBoxRecorder m_boxes;
    std::unique_ptr<TestAdministration> m_admin;
    std::string m_mailRoot;
    std::unique_ptr<CMailPage> m_page;
    std::unique_ptr<CPropertySheet> m_sheet;
};
