// SPDX-License-Identifier: GPL-3.0-or-later
// The administration context of one run: the settings store on the
// configuration root, the connection to the administered machine's
// local-machine hive and the machine name. Start-up owns all three and
// publishes the context through the one process-wide pointer.
#pragma once

#include "config/RegistryKey.h"
#include "config/SettingsStore.h"
#include "platform/registry/KeyTree.h"

#include <optional>
#include <string>
#include <utility>

// The system data source list below the connection's hive, read at start
// beside the configuration root.
inline constexpr const char* kSystemDataSourceListKey = "Software\\ODBC\\ODBC.INI\\ODBC Data Sources";

class AdminContext {
public:
    // machineName: without leading backslashes; empty for the local machine.
    AdminContext(SettingsStore& settings, RegistryKey& connection, std::string machineName);

    SettingsStore& Settings() const { return m_settings; }
    RegistryKey& Connection() const { return m_connection; }
    const std::string& MachineName() const { return m_machineName; }
    // A page works remotely when the machine name is not empty.
    bool IsRemote() const { return !m_machineName.empty(); }

    // What the start read of kSystemDataSourceListKey gave, for the first
    // listing only; none once taken or when start-up did not read it.
    void KeepStartDataSourceList(platform::SideRead read) { m_startDataSourceList = std::move(read); }
    std::optional<platform::SideRead> TakeStartDataSourceList() { return std::exchange(m_startDataSourceList, {}); }

private:
    SettingsStore& m_settings;
    RegistryKey& m_connection;
    std::string m_machineName;
    std::optional<platform::SideRead> m_startDataSourceList;
};

// The process-wide pointer. Pages and dialogs may rely on it for their whole
// life; reaching it when no context is set is a fault of the program, which
// stops with a message.
AdminContext& GetAdminContext();
// Publishes the context (start-up, tests); nullptr withdraws it.
void SetAdminContext(AdminContext* context);
bool HasAdminContext();
