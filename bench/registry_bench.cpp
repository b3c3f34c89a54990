// SPDX-License-Identifier: GPL-3.0-or-later
// Speed of the registry store through the settings store and the key tree
// functions, each beside a bare SQLite statement doing the same work on the
// same hive file in the same run. Compare BM_ReadText with BM_BareRead, and
// so on; the bare statements show what the store's layers cost.
#include "config/RegistryKey.h"
#include "config/RegistrySettingsStore.h"
#include "config/RegistryTree.h"
#include "platform/registry/Registry.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace {

constexpr int kTreeKeys = 1000;

// A machine hive in a temporary directory with the configuration root and
// Server\MaxRequests, plus a bare connection to the same file; settings are
// the [Settings] lines of its own vestrel.conf.
class BenchHive {
public:
    explicit BenchHive(const std::string& settings = std::string()) {
        char pattern[] = "/tmp/vs-registry-bench-XXXXXX";
        m_dir = mkdtemp(pattern);
        setenv("VESTREL_REGISTRY_DIR", m_dir.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (m_dir + "/config").c_str(), 1);
        setenv("VESTREL_SYSTEM_DIR", m_dir.c_str(), 1);
        std::ofstream(m_dir + "/vestrel.conf") << "[Settings]\n" << settings;
        platform::ResetLocalRegistry();
        HKEY root = nullptr;
        RegCreateKey(HKEY_LOCAL_MACHINE, kConfigurationRoot, &root);
        m_root = std::make_unique<RegistryKey>(root, true);
        m_store = std::make_unique<RegistrySettingsStore>(*m_root);
        m_store->WriteText("Server", "MaxRequests", "10");

        sqlite3_open_v2((m_dir + "/machine.db").c_str(), &m_db, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_busy_timeout(m_db, 10000);
        sqlite3_exec(m_db, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
        m_serverId = KeyId(std::string(kConfigurationRoot) + "\\Server");
    }
    ~BenchHive() {
        sqlite3_close(m_db);
        m_store.reset();
        m_root.reset();
        platform::ResetLocalRegistry();
        std::filesystem::remove_all(m_dir);
    }

    RegistrySettingsStore& Store() { return *m_store; }
    RegistryKey& Root() { return *m_root; }
    sqlite3* Db() { return m_db; }
    sqlite3_int64 ServerId() const { return m_serverId; }

    sqlite3_int64 KeyId(const std::string& path) {
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(m_db, "SELECT id FROM keys WHERE parent=?1 AND folded=lower(?2)", -1, &s, nullptr);
        sqlite3_int64 id = 0;
        for (const std::string& part : platform::SplitKeyPath(path)) {
            sqlite3_bind_int64(s, 1, id);
            sqlite3_bind_text(s, 2, part.c_str(), -1, SQLITE_TRANSIENT);
            id = sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int64(s, 0) : -1;
            sqlite3_reset(s);
        }
        sqlite3_finalize(s);
        return id;
    }

private:
    std::string m_dir;
    std::unique_ptr<RegistryKey> m_root;
    std::unique_ptr<RegistrySettingsStore> m_store;
    sqlite3* m_db = nullptr;
    sqlite3_int64 m_serverId = 0;
};

void BM_ReadText(benchmark::State& state) {
    BenchHive hive;
    for (auto _ : state) benchmark::DoNotOptimize(hive.Store().ReadText("Server", "MaxRequests", ""));
}
BENCHMARK(BM_ReadText);

// The same value by one prepared point lookup of the value row.
void BM_BareRead(benchmark::State& state) {
    BenchHive hive;
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(hive.Db(), "SELECT type,data FROM vals WHERE key=?1 AND folded=?2", -1, &s, nullptr);
    for (auto _ : state) {
        sqlite3_bind_int64(s, 1, hive.ServerId());
        sqlite3_bind_text(s, 2, "maxrequests", -1, SQLITE_STATIC);
        if (sqlite3_step(s) == SQLITE_ROW) {
            std::string text(static_cast<const char*>(sqlite3_column_blob(s, 1)));
            benchmark::DoNotOptimize(text);
        }
        sqlite3_reset(s);
    }
    sqlite3_finalize(s);
}
BENCHMARK(BM_BareRead);

void BM_WriteText(benchmark::State& state) {
    BenchHive hive;
    long n = 0;
    for (auto _ : state) hive.Store().WriteText("Server", "MaxRequests", std::to_string(++n));
}
BENCHMARK(BM_WriteText);

// The same write with the journal at its bound, so that every commit prunes.
void BM_WriteTextPruning(benchmark::State& state) {
    BenchHive hive("JournalEntries=1000\nJournalBytes=100000\n");
    long n = 0;
    for (int i = 0; i < 2000; ++i) hive.Store().WriteText("Server", "MaxRequests", std::to_string(++n));
    for (auto _ : state) hive.Store().WriteText("Server", "MaxRequests", std::to_string(++n));
}
BENCHMARK(BM_WriteTextPruning);

// A credential written again and again: each commit also cuts the WAL back.
void BM_WriteCredential(benchmark::State& state) {
    BenchHive hive;
    long n = 0;
    for (auto _ : state) hive.Store().WriteText("DataSources\\Sales", "Password", std::to_string(++n));
}
BENCHMARK(BM_WriteCredential);

// Data over JournalValueBytes (100 kB), journaled by its digest.
void BM_WriteLargeValue(benchmark::State& state) {
    BenchHive hive;
    std::string text(100000, 'x');
    long n = 0;
    for (auto _ : state) {
        text[0] = static_cast<char>('a' + ++n % 26);
        hive.Store().WriteText("Server", "Large", text);
    }
}
BENCHMARK(BM_WriteLargeValue);

// The same value by a bare UPSERT, durable as well.
void BM_BareWriteLargeValue(benchmark::State& state) {
    BenchHive hive;
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(hive.Db(),
                       "INSERT INTO vals(key,folded,name,seq,type,data) VALUES(?1,'large','Large',2,1,?2) "
                       "ON CONFLICT(key,folded) DO UPDATE SET type=excluded.type,data=excluded.data",
                       -1, &s, nullptr);
    std::string text(100001, 'x');
    text.back() = '\0';
    long n = 0;
    for (auto _ : state) {
        text[0] = static_cast<char>('a' + ++n % 26);
        sqlite3_bind_int64(s, 1, hive.ServerId());
        sqlite3_bind_blob(s, 2, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
        sqlite3_step(s);
        sqlite3_reset(s);
    }
    sqlite3_finalize(s);
}
BENCHMARK(BM_BareWriteLargeValue);

// The same write as one prepared UPSERT, durable (synchronous=FULL) as well.
void BM_BareWrite(benchmark::State& state) {
    BenchHive hive;
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(hive.Db(),
                       "INSERT INTO vals(key,folded,name,seq,type,data) VALUES(?1,'maxrequests','MaxRequests',1,1,?2) "
                       "ON CONFLICT(key,folded) DO UPDATE SET type=excluded.type,data=excluded.data",
                       -1, &s, nullptr);
    long n = 0;
    for (auto _ : state) {
        std::string text = std::to_string(++n);
        sqlite3_bind_int64(s, 1, hive.ServerId());
        sqlite3_bind_blob(s, 2, text.c_str(), static_cast<int>(text.size() + 1), SQLITE_STATIC);
        sqlite3_step(s);
        sqlite3_reset(s);
    }
    sqlite3_finalize(s);
}
BENCHMARK(BM_BareWrite);

// The bare write with a journal row beside it in the same transaction, as
// the store writes it: what the journal alone adds to a durable write.
void BM_BareJournaledWrite(benchmark::State& state) {
    BenchHive hive;
    sqlite3_stmt* s = nullptr;
    sqlite3_stmt* j = nullptr;
    sqlite3_prepare_v2(hive.Db(),
                       "INSERT INTO vals(key,folded,name,seq,type,data) VALUES(?1,'maxrequests','MaxRequests',1,1,?2) "
                       "ON CONFLICT(key,folded) DO UPDATE SET type=excluded.type,data=excluded.data",
                       -1, &s, nullptr);
    sqlite3_prepare_v2(hive.Db(),
                       "INSERT INTO journal(changeset,time,user,program,key,folded,action,name,old_type,old_data,"
                       "new_type,new_data,entry_size,bytes_through) VALUES('0123456789ab',strftime('%s','now'),"
                       "'bench','bench','Server','server','set','MaxRequests',1,?1,1,?1,90,?2)",
                       -1, &j, nullptr);
    long n = 0;
    for (auto _ : state) {
        std::string text = std::to_string(++n);
        sqlite3_exec(hive.Db(), "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        sqlite3_bind_int64(s, 1, hive.ServerId());
        sqlite3_bind_blob(s, 2, text.c_str(), static_cast<int>(text.size() + 1), SQLITE_STATIC);
        sqlite3_step(s);
        sqlite3_reset(s);
        sqlite3_bind_blob(j, 1, text.c_str(), static_cast<int>(text.size() + 1), SQLITE_STATIC);
        sqlite3_bind_int64(j, 2, 90 * n);
        sqlite3_step(j);
        sqlite3_reset(j);
        sqlite3_exec(hive.Db(), "COMMIT", nullptr, nullptr, nullptr);
    }
    sqlite3_finalize(j);
    sqlite3_finalize(s);
}
BENCHMARK(BM_BareJournaledWrite);

void MakeTree(BenchHive& hive) {
    platform::RegistryBatch batch;
    for (int i = 0; i < kTreeKeys; ++i) batch.CreateKey("Tree\\Key" + std::to_string(i));
    RegApplyBatch(hive.Root().Handle(), batch);
}

// DeleteKeyTree of a key with 1000 subkeys: snapshot, then one delete each.
void BM_DeleteKeyTree(benchmark::State& state) {
    BenchHive hive;
    for (auto _ : state) {
        state.PauseTiming();
        MakeTree(hive);
        state.ResumeTiming();
        DeleteKeyTree(hive.Root(), "Tree");
    }
    state.SetItemsProcessed(state.iterations() * kTreeKeys);
}
BENCHMARK(BM_DeleteKeyTree)->Unit(benchmark::kMillisecond);

// The same subtree removed by one batch (one transaction), for comparison.
void BM_BatchDeleteTree(benchmark::State& state) {
    BenchHive hive;
    platform::RegistryBatch batch;
    batch.DeleteTree("Tree");
    for (auto _ : state) {
        state.PauseTiming();
        MakeTree(hive);
        state.ResumeTiming();
        RegApplyBatch(hive.Root().Handle(), batch);
    }
    state.SetItemsProcessed(state.iterations() * kTreeKeys);
}
BENCHMARK(BM_BatchDeleteTree)->Unit(benchmark::kMillisecond);

// Enumerating the 1000 subkeys by index: linear, not quadratic.
void BM_EnumerateKeys(benchmark::State& state) {
    BenchHive hive;
    MakeTree(hive);
    RegistryKey tree(hive.Root(), "Tree", KEY_READ);
    std::vector<std::string> names;
    for (auto _ : state) {
        tree.ListSubKeys(names);
        benchmark::DoNotOptimize(names.data());
    }
    state.SetItemsProcessed(state.iterations() * kTreeKeys);
}
BENCHMARK(BM_EnumerateKeys)->Unit(benchmark::kMillisecond);

// The same 1000 rows (and the key above them) gone in one DELETE.
void BM_BareDelete1000(benchmark::State& state) {
    BenchHive hive;
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(hive.Db(), "DELETE FROM keys WHERE parent=?1 OR id=?1", -1, &s, nullptr);
    for (auto _ : state) {
        state.PauseTiming();
        MakeTree(hive);
        sqlite3_int64 tree = hive.KeyId(std::string(kConfigurationRoot) + "\\Tree");
        state.ResumeTiming();
        sqlite3_bind_int64(s, 1, tree);
        sqlite3_step(s);
        sqlite3_reset(s);
    }
    sqlite3_finalize(s);
    state.SetItemsProcessed(state.iterations() * kTreeKeys);
}
BENCHMARK(BM_BareDelete1000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
