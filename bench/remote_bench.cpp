// SPDX-License-Identifier: GPL-3.0-or-later
// Figures of the remote registry: requests per second over one connection,
// the time to set a connection up, and the round trips and time of
// settings-store reads and writes. bench/remote-bench.sh runs it against
// its own sshd on 127.0.0.1 and through a stand-in link that delays every
// message; VESTREL_BENCH_MACHINE names the machine (default 127.0.0.1) and
// VESTREL_SSH the transport.
#include "config/RegistryKey.h"
#include "config/RegistrySettingsStore.h"
#include "config/RegistryTree.h"
#include "platform/remote/RemoteConnection.h"
#include "platform/remote/RemoteRegistry.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace {

using platform::remote::RemoteConnection;

const std::string kRoot = "SOFTWARE\\Pellory\\Vestrel\\CurrentVersion";

std::string Machine() {
    const char* name = std::getenv("VESTREL_BENCH_MACHINE");
    return name != nullptr && *name != '\0' ? name : "127.0.0.1";
}

// A connection with the configuration root open and a settings store on it;
// the Server section holds a few values.
struct Administration {
    Administration() {
        platform::EnableRemoteRegistry();
        connection = RegistryKey::Connect(Machine());
        EnsureKey(connection->Handle(), kRoot + "\\Server");
        root = std::make_unique<RegistryKey>(*connection, kRoot, KEY_ALL_ACCESS);
        store = std::make_unique<RegistrySettingsStore>(*root);
        for (const char* name : {"MaxRequests", "MaxThreads", "Timeout", "Port", "Banner"})
            store->WriteText("Server", name, "42");
    }
    std::unique_ptr<RegistryKey> connection;
    std::unique_ptr<RegistryKey> root;
    std::unique_ptr<RegistrySettingsStore> store;
};

void ReportRoundTrips(benchmark::State& state, std::uint64_t before) {
    state.counters["round_trips_per_op"] = benchmark::Counter(
        static_cast<double>(RemoteConnection::RoundTrips() - before), benchmark::Counter::kAvgIterations);
    state.SetItemsProcessed(state.iterations());
}

// RegConnectRegistry to the first answered request; the closing is not timed.
void BM_ConnectionSetUp(benchmark::State& state) {
    platform::EnableRemoteRegistry();
    for (auto _ : state) {
        HKEY hive = nullptr;
        long code = RegConnectRegistry("\\\\" + Machine(), HKEY_LOCAL_MACHINE, &hive);
        HKEY key = nullptr;
        if (code == 0) code = RegOpenKeyEx(hive, "SOFTWARE", KEY_READ, &key);
        state.PauseTiming();
        if (code != 0 && code != 2) state.SkipWithError("cannot connect");
        if (key != nullptr) RegCloseKey(key);
        if (hive != nullptr) RegCloseKey(hive);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ConnectionSetUp)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

// One request, one answer: the query of one value on an open connection.
void BM_OneValueRequest(benchmark::State& state) {
    std::shared_ptr<RemoteConnection> connection;
    if (RemoteConnection::Connect(Machine(), connection) != 0) {
        state.SkipWithError("cannot connect");
        return;
    }
    platform::remote::Request query;
    query.op = platform::remote::Op::Query;
    query.handle = platform::remote::kHandleLocalMachine;
    query.name = "Missing";
    query.dataRoom = 4096;
    std::vector<platform::remote::Request> requests{query};
    std::vector<platform::remote::Answer> answers;
    for (auto _ : state) {
        if (connection->Exchange(requests, answers) != 0) state.SkipWithError("exchange failed");
        benchmark::DoNotOptimize(answers);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OneValueRequest)->Unit(benchmark::kMicrosecond)->UseRealTime();

// RegistrySettingsStore::ReadText of one value (open, read, close).
void BM_SettingsRead(benchmark::State& state) {
    Administration administration;
    auto before = RemoteConnection::RoundTrips();
    for (auto _ : state) benchmark::DoNotOptimize(administration.store->ReadText("Server", "MaxRequests", ""));
    ReportRoundTrips(state, before);
}
BENCHMARK(BM_SettingsRead)->Unit(benchmark::kMicrosecond)->UseRealTime();

// RegistrySettingsStore::WriteText of one value (open, set and close in one frame).
void BM_SettingsWrite(benchmark::State& state) {
    Administration administration;
    auto before = RemoteConnection::RoundTrips();
    for (auto _ : state) administration.store->WriteText("Server", "Timeout", "30");
    ReportRoundTrips(state, before);
}
BENCHMARK(BM_SettingsWrite)->Unit(benchmark::kMicrosecond)->UseRealTime();

// ListTextValues of a section (open with its snapshot, enumerate from it, close).
void BM_SettingsList(benchmark::State& state) {
    Administration administration;
    std::vector<std::string> names;
    auto before = RemoteConnection::RoundTrips();
    for (auto _ : state) administration.store->ListTextValues("Server", names);
    ReportRoundTrips(state, before);
}
BENCHMARK(BM_SettingsList)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
