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
        m_Sheet.reset();
        m_Page.reset();
        m_Admin.reset();
        m_Admin = std::make_unique<TestAdministration>(machineName);
        m_MailRoot = m_Admin->Directory() + "/mail";
        if (setMailRoot) m_Admin->SetValue("Mail", "BaseDirectory", m_MailRoot);
        for (auto& [name, value] : m_Stored) m_Admin->SetValue("Mail", name, value);
        m_Page = std::make_unique<CMailPage>();
        m_Sheet = std::make_unique<CPropertySheet>("Vestrel Administrator");
        m_Sheet->AddPage(m_Page.get());
    }

    // Runs the sheet; script acts inside its modal run, which then ends with
    // the button given (IDCANCEL, IDOK).
    int Run(std::function<void()> script, int close = IDCANCEL) {
        OnNextModal([this, script, close](QWidget*) {
            script();
            if (m_Sheet->GetButton(close)) m_Sheet->GetButton(close)->click();
        });
        return m_Sheet->DoModal();
    }

    template <class Control = QWidget>
    Control* Item(int id) {
        return m_Page->GetDlgItem<Control>(id);
    }

    void Type(int id, const QString& text) {
        QLineEdit* edit = Item<QLineEdit>(id);
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, text);
    }

    void Click(int id) { ClickControl(m_Page->GetWindow(), id); }

    std::vector<std::string> MailValues() {
        std::vector<std::string> values;
        for (const char* name : {"MailServer", "SMTPPort", "Timeout", "LogSeverity", "LogMessages"})
            values.push_back(m_Admin->Value("Mail", name));
        return values;
    }

    std::vector<std::pair<std::string, std::string>> m_Stored;  // Mail values before the page is built
    MessageBoxRecorder m_Boxes;
    std::unique_ptr<TestAdministration> m_Admin;
    std::string m_MailRoot;
    std::unique_ptr<CMailPage> m_Page;
    std::unique_ptr<CPropertySheet> m_Sheet;
};
