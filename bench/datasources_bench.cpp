// SPDX-License-Identifier: GPL-3.0-or-later
// Data Sources page benchmark: the page's list filled from 1,000 system data
// sources beside `odbcinst -q -s` on the same files in the same run (median
// wall times), and the remote round trips of filling the list for another
// machine with 10, 100 and 1,000 data sources (through the stand-in ssh).
// usage: datasources_bench [RUNS (default 20)]
#include "config/AdminContext.h"
#include "config/RegistryKey.h"
#include "config/RegistrySettingsStore.h"
#include "config/RegistryTree.h"
#include "datasources/CDataSourcesPage.h"
#include "platform/odbc/OdbcSubtrees.h"
#include "platform/remote/RemoteConnection.h"
#include "platform/remote/RemoteRegistry.h"
#include "platform/ui/CPropertySheet.h"
#include "platform/ui/DialogIds.h"

#include <QPushButton>

#include <QApplication>
#include <QTimer>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

// POSIX leaves this declaration to the program. RunOdbcinst passes the array on, so odbcinst sees
// the ODBC paths that main has set.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Sorts its own copy, so the caller's order stays. An even count gives the mean of the middle two:
// 9, 1, 4, 2 gives (2 + 4) / 2 = 3. The vector must not be empty, or n / 2 - 1 would wrap around;
// main ensures at least one run.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The steady clock never steps back, so a change of the system time during work cannot distort the
// result.
double Milliseconds(const std::function<void()>& work) {
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Replaces the file with count sections, "Source 0" to "Source count-1", each with a distinct
// name, so the number of listed entries can be compared with count.
void WriteOdbcIni(const std::string& path, int count) {
    std::ofstream out(path, std::ios::trunc);
    for (int i = 0; i < count; ++i) {
        out << "[Source " << i << "]\nDriver=SQLite3\nDatabase=/srv/db/source" << i << ".db\nTimeout=30\n\n";
    }
}

void RunOdbcinst() {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The listing goes to /dev/null, which keeps it out of the report this program prints on the
    // same stdout.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    char* argv[] = {const_cast<char*>("odbcinst"), const_cast<char*>("-q"), const_cast<char*>("-s"), nullptr};
    pid_t pid = 0;
    // Waiting for the child makes the measured time cover the whole process and leaves no zombie
    // behind. After a failed spawn there is no child to wait for.
    if (posix_spawnp(&pid, "odbcinst", &actions, nullptr, argv, environ) == 0) waitpid(pid, nullptr, 0);
    posix_spawn_file_actions_destroy(&actions);
}

// A page in a sheet for the machine, its window made; work runs while the sheet is shown.
void WithPage(const std::string& machine, const std::function<void(CDataSourcesPage&)>& work) {
    // The connection is made with the empty name even when machine names another one. Between the
    // local and the remote runs only the name handed to the context differs.
    auto connection = RegistryKey::Connect(std::string());
    EnsureKey(connection->Handle(), kConfigurationRoot);
    RegistryKey root(*connection, kConfigurationRoot, KEY_ALL_ACCESS);
    RegistrySettingsStore store(root);
    AdminContext context(store, *connection, machine);
    // This must come before the page is made, since GetAdminContext stops the program when no
    // context is set.
    SetAdminContext(&context);
    {
        // The block ends the lives of page and sheet while the context is still published. The
        // sheet is declared last and so goes first, while the page added to it still exists.
        CDataSourcesPage page;
        CPropertySheet sheet("Vestrel Administrator");
        sheet.AddPage(&page);
        // The timer fires only once DoModal runs its event loop, so work sees a sheet that is up.
        // The click on Cancel then lets DoModal return. Capturing by reference is fine because
        // DoModal blocks this frame until then.
        QTimer::singleShot(0, &sheet, [&] {
            work(page);
            sheet.GetButton(IDCANCEL)->click();
        });
        sheet.DoModal();
    }
    // The context is a local, so the process-wide pointer must be cleared before it goes out of
    // scope.
    SetAdminContext(nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    // Text that is not a number makes atoi return 0, which is raised to 1, so the medians always
    // have a value.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    // QApplication picks its platform when it is constructed, so this has to be set earlier. A
    // platform chosen by the caller is kept.
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    char pattern[] = "/tmp/vs-datasources-bench-XXXXXX";
    if (!mkdtemp(pattern)) return 2;
    const std::string dir = pattern;
    std::filesystem::create_directories(dir + "/etc");
    setenv("ODBCSYSINI", (dir + "/etc").c_str(), 1);
    setenv("ODBCINI", (dir + "/user.odbc.ini").c_str(), 1);
    setenv("VESTREL_REGISTRY_DIR", (dir + "/registry").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
    setenv("VESTREL_SYSTEM_DIR", (dir + "/system").c_str(), 1);
    // The temporary stream closes at the end of the statement, so the file is complete before
    // anything reads it.
    std::ofstream(dir + "/etc/odbcinst.ini") << "[SQLite3]\nDriver=libsqlite3odbc.so\n";
    WriteOdbcIni(dir + "/etc/odbc.ini", 1000);
    QApplication app(argc, argv);
    // dir is captured by value, so the function does not depend on main's variable when it is
    // called later.
    platform::MountOdbcSubtrees([dir] { return dir + "/skel.odbc.ini"; });
    platform::EnableRemoteRegistry();

    std::vector<double> odbcinst, fill;
    int listed = 0;
    WithPage("", [&](CDataSourcesPage& page) {
        // The two measurements take turns, so a change in system load during the run touches both
        // medians alike.
        for (int i = 0; i < runs; ++i) {
            odbcinst.push_back(Milliseconds(RunOdbcinst));
            fill.push_back(Milliseconds([&] { page.FillDataSourceList(); }));
        }
        std::vector<std::string> names;
        page.CollectListEntries(names);
        listed = static_cast<int>(names.size());
    });
    std::printf("1,000 system data sources, median of %d runs:\n", runs);
    std::printf("  %-40s %8.2f ms\n", "odbcinst -q -s (whole process)", Median(odbcinst));
    std::printf("  %-40s %8.2f ms  (%d entries)\n", "page list filled (FillDataSourceList)", Median(fill), listed);
    std::printf("  ratio %.2fx (goal under 2x)\n", Median(fill) / Median(odbcinst));

    // Remote: the machine's files served by vsreg serve through the stand-in ssh.
    const std::string machines = dir + "/machines";
    setenv("VESTREL_SSH", VESTREL_STANDIN_SSH, 1);
    setenv("VESTREL_TEST_VSREG", VESTREL_VSREG, 1);
    setenv("VESTREL_TEST_MACHINES", machines.c_str(), 1);
    std::printf("Remote list filled (stand-in ssh), round trips:\n");
    for (int count : {10, 100, 1000}) {
        // Each count gets a machine and directory of its own: 10 becomes BENCH10, served from
        // machines/BENCH10/odbc/odbc.ini.
        const std::string machine = "BENCH" + std::to_string(count);
        std::filesystem::create_directories(machines + "/" + machine + "/odbc");
        WriteOdbcIni(machines + "/" + machine + "/odbc/odbc.ini", count);
        std::uint64_t trips = 0;
        double ms = 0;
        int shown = 0;
        WithPage(machine, [&](CDataSourcesPage& page) {
            // The counter runs for the whole process, so the difference is taken. Reading it here
            // leaves out the trips made while the sheet was opening: 12 before and 15 after would
            // count as 3.
            const std::uint64_t before = platform::remote::RemoteConnection::RoundTrips();
            ms = Milliseconds([&] { page.FillDataSourceList(); });
            trips = platform::remote::RemoteConnection::RoundTrips() - before;
            std::vector<std::string> names;
            page.CollectListEntries(names);
            shown = static_cast<int>(names.size());
        });
        std::printf("  %5d data sources: %3llu round trips, %7.2f ms (%d entries)\n", count,
                    static_cast<unsigned long long>(trips), ms, shown);
    }
    std::filesystem::remove_all(dir);
    return 0;
}
