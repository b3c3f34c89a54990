// SPDX-License-Identifier: GPL-3.0-or-later
// The data source tests' machine: unixODBC's locations in a sandbox with the
// real drivers, the ODBC subtrees mounted, a temporary configuration tree
// behind the administration context, a scramble key, and every message box
// recorded.
#pragma once

#include "TestAdministration.h"
#include "UiTestSupport.h"
#include "../platform/odbc/OdbcSandbox.h"

#include <cstdlib>
#include <memory>
#include <string>

class DataSourceFixture : public OdbcSandbox {
protected:
    void SetUp() override {
        OdbcSandbox::SetUp();
        m_admin = std::make_unique<TestAdministration>();
        setenv("ODBCSYSINI", (Dir() + "/etc").c_str(), 1);
        setenv("ODBCINI", UserIni().c_str(), 1);
        WriteFile(KorinDir() + "/vestrel.conf", "[Settings]\nScrambleKey=1A2B3C4D\nDefaultUserOdbcIni=" + DefaultIni() + "\n");
        m_boxes = std::make_unique<MessageBoxRecorder>();
    }
    void TearDown() override {
        m_boxes.reset();
        m_admin.reset();
        OdbcSandbox::TearDown();
    }

    std::string KorinDir() const { return m_admin->Directory() + "/etc"; }
    std::string KorinIni() const { return KorinDir() + "/KORIN.INI"; }

    // A section of an odbc.ini text for an SQLite data source on a database
    // file in the sandbox.
    std::string SqliteSection(const std::string& dsn, const std::string& driver = "SQLite3") const {
        return "[" + dsn + "]\nDriver=" + driver + "\nDatabase=" + Dir() + "/" + dsn + ".db\n";
    }
    // A PostgreSQL data source on the server of with-postgres.sh.
    static std::string PostgresSection(const std::string& dsn) {
        const char* port = std::getenv("VESTREL_TEST_PG_PORT");
        return "[" + dsn + "]\nDriver=PostgreSQL Unicode\nServername=127.0.0.1\nPort=" + std::string(port ? port : "1") +
               "\nDatabase=postgres\n";
    }
    static std::string PostgresPassword() {
        const char* password = std::getenv("VESTREL_TEST_PG_PASSWORD");
        return password ? password : "";
    }

    std::unique_ptr<TestAdministration> m_admin;
    std::unique_ptr<MessageBoxRecorder> m_boxes;
};
