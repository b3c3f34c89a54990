// SPDX-License-Identifier: GPL-3.0-or-later
// One opened administration: the connection to the administered machine, the
// configuration root, the settings store on it and the administration context
// published through the process-wide pointer. Start-up and the tests open it
// the same way.
#pragma once

#include "config/AdminContext.h"
#include "config/RegistryKey.h"
#include "config/RecordingSettingsStore.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class Administration {
public:
    // Where the pages' construction reads come from: each from the store as
    // it is made, or from one read of the root made with its open (which
    // also creates the sections that the pages' listings create), between
    // BeginStartReads and EndStartReads.
    enum class StartReads { AsMade, FromOneRead };
    // What the administration may do, least first: Read opens the
    // configuration root for reading only and creates nothing (a missing
    // root reads as empty), for those who may read the store but not change
    // it; Try opens it with full access, and a missing one is not created but
    // read as empty once the open found that this user may change the store
    // (for a dry run); Change creates it with every missing level and opens
    // it with full access. Read and Try take every read as it is made
    // (AsMade), since the one start read creates sections.
    enum class Access { Read, Try, Change };

    // Takes the connection, opens the configuration root as access says,
    // builds the settings store and the context (machineName: empty for the
    // local machine) and publishes it. Throws CRegistryException when the
    // root cannot be opened (or created); nothing is published then.
    Administration(std::unique_ptr<RegistryKey> connection, const std::string& machineName,
                   StartReads startReads = StartReads::AsMade, Access access = Access::Change);
    // Withdraws the context, then closes the store, the root and the
    // connection (a remote one is closed, a wrapped local hive is not).
    ~Administration();
    Administration(const Administration&) = delete;
    Administration& operator=(const Administration&) = delete;

    RegistryKey& Root() const { return *m_rootKey; }
    RecordingSettingsStore& Settings() const { return *m_settingsStore; }
    AdminContext& Context() const { return *m_context; }
    Access GetAccess() const { return m_access; }
    // Opened with Read or Try where the root does not exist: it reads as
    // empty and cannot be written through (open with Change to write).
    bool RootMissing() const { return m_rootMissing; }

    // With FromOneRead, the reads after this come from the root's read (once).
    void BeginStartReads();
    void EndStartReads();

private:
    Access m_access = Access::Change;
    bool m_rootMissing = false;
    std::unique_ptr<RegistryKey> m_connection;
    std::unique_ptr<RegistryKey> m_rootKey;
    std::unique_ptr<RecordingSettingsStore> m_settingsStore;
    std::unique_ptr<AdminContext> m_context;
    std::optional<platform::KeyTree> m_startTree;
    std::uint64_t m_startStamp = 0;
};
