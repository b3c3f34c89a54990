// SPDX-License-Identifier: GPL-3.0-or-later
// The custom tag store on another machine through the stand-in ssh: a rename
// whose connection is cut at several moments leaves the far tag under its old
// name or under its new one, always with its values, never under both.
#include "RemoteTestSupport.h"

#include "config/Administration.h"
#include "config/CRegistryException.h"
#include "config/RegistrySettingsStore.h"
#include "config/RegistryTree.h"
#include "tags/CustomTag.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

namespace {

// Drives the custom tag store over a connection to a far machine and compares a dump of that
// machine's CustomTags subtree with exact expected text. A test makes a machine directory,
// connects an Administration to it, creates the CustomTags key, saves a tag and then disturbs the
// far side: one test kills the serving process during a rename, the other runs vsreg there between
// load and save. The Administration lives in an inner scope, so the closing dump is read after the
// connection object is gone. Failures arrive as CRegistryException, whose code and detail are
// checked.
class CustomTagRemoteTest : public remote_test::RemoteWorld {
protected:
    // The far machine's CustomTags subtree, read there directly.
    std::string FarTags(const std::string& machine) {
        const std::string dump = DumpMachine(machine);
        // The closing bracket and line end keep this from matching the header of a tag below the
        // key, such as CustomTags\VSX_OLD.
        const std::string marker = "[SOFTWARE\\Pellory\\Vestrel\\CurrentVersion\\CustomTags]\n";
        const auto at = dump.find(marker);
        return at == std::string::npos ? "<no CustomTags>" : dump.substr(at + marker.size());
    }
};

TEST_F(CustomTagRemoteTest, ACutRenameLeavesTheOldTagOrTheNewOneWithItsValues) {
    using remote_test::Hex;
    using remote_test::Text;
    const std::string tagsPath = "SOFTWARE\\Pellory\\Vestrel\\CurrentVersion\\CustomTags\\";
    const auto value = [](const char* name, const char* text) {
        return "  " + std::string(name) + " 1 " + Hex(Text(text)) + "\n";
    };
    // The last two values are what a CustomTag holds when the test sets neither field. The order
    // matters too, because the dump is compared as one string.
    const std::string values = value("Description", "orders") + value("LibraryPath", "/opt/tags/liborder.so") +
                               value("ProcedureName", "ProcessTagRequest") + value("CacheLibrary", "1");
    // Extra belongs to the old form alone: a rename carries over the four known values, so a mix
    // of both states equals neither string.
    const std::string oldTag = "[" + tagsPath + "VSX_OLD]\n" + values + value("Extra", "fifth");
    const std::string newTag = "[" + tagsPath + "VSX_NEW]\n" + values;

    setenv("VESTREL_TEST_DELAY_MS", "150", 1);  // each way
    // With 150 ms each way a round trip takes about 300 ms, so 200 falls into the first one, 380
    // to 560 into the second, and 2000 leaves time for about six.
    for (int cutAfterMs : {0, 200, 380, 480, 560, 2000}) {
        // A machine of its own for each delay keeps the remains of an earlier cut out of the
        // comparison.
        const std::string machine = "cut" + std::to_string(cutAfterMs);
        std::filesystem::create_directories(machines / machine);
        long code = 0;
        {
            Administration admin(RegistryKey::Connect(machine), machine);
            // The store does not create this key itself; without it the first save would fail.
            EnsureKey(admin.Context().Connection().Handle(), std::string(kConfigurationRoot) + "\\CustomTags");
            CustomTag tag;
            tag.name = "VSX_OLD";
            tag.description = "orders";
            tag.libraryPath = "/opt/tags/liborder.so";
            ASSERT_TRUE(SaveCustomTag("", tag));
            admin.Settings().WriteText("CustomTags\\VSX_OLD", "Extra", "fifth");
            const int pid = ServePid(machine);
            // The delay runs from the start of this thread, just before the rename, so the moments
            // are approximate.
            std::thread cut([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(cutAfterMs));
                ::kill(pid, SIGKILL);
            });
            tag.name = "VSX_NEW";
            try {
                SaveCustomTag("VSX_OLD", tag);
            } catch (const CRegistryException& e) {
                code = e.Code();
            }
            // Joined inside the scope because the thread refers to locals, and a std::thread
            // destroyed while joinable ends the program.
            cut.join();
        }
        const std::string far = FarTags(machine);
        SCOPED_TRACE("cut after " + std::to_string(cutAfterMs) + " ms, code " + std::to_string(code) + ":\n" + far);
        // State and code are judged apart: a cut may swallow the answer to a change already made,
        // so the new tag together with a failure is accepted.
        EXPECT_TRUE(far == oldTag || far == newTag);
        EXPECT_TRUE(code == 0 || code == 1722);
        if (cutAfterMs == 2000) {
            EXPECT_EQ(far, newTag);  // finished before the cut
            EXPECT_EQ(code, 0);
        }
    }
}

// A tag that another program changed or removed on the far machine between
// the load and the save or delete over the connection is left as it is
// there, and the failure names the change.
TEST_F(CustomTagRemoteTest, ATagChangedThereMeanwhileIsKeptAndTheChangeNamed) {
    const std::string key = "'HKLM\\SOFTWARE\\Pellory\\Vestrel\\CurrentVersion\\CustomTags\\VSX_T'";
    struct Case {
        const char* what;
        bool remove;
        const char* newName;
        std::string other;  // vsreg's arguments, run on the far machine
        const char* detail;
    };
    const Case cases[] = {
        {"settings", false, "VSX_T", "add " + key + " /v Description /d theirs /f",
         "CustomTags\\VSX_T, value Description: read \"orders\", now \"theirs\"; changed by "},
        {"rename", false, "VSX_U", "delete " + key + " /f", "CustomTags\\VSX_T: read the key, now no key; changed by "},
        {"delete", true, nullptr, "add " + key + " /v CacheLibrary /d 0 /f",
         "CustomTags\\VSX_T, value CacheLibrary: read \"1\", now \"0\"; changed by "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string machine = std::string("far-") + c.what;
        std::filesystem::create_directories(machines / machine);
        std::string before;
        {
            Administration admin(RegistryKey::Connect(machine), machine);
            EnsureKey(admin.Context().Connection().Handle(), std::string(kConfigurationRoot) + "\\CustomTags");
            CustomTag tag;
            tag.name = "VSX_T";
            tag.description = "orders";
            ASSERT_TRUE(SaveCustomTag("", tag));
            // The load also fills seen, the record of what was read; save and delete get it back
            // and can tell that the key has changed since.
            CustomTag loaded = LoadCustomTag("VSX_T");
            // The variable points vsreg at the far machine's registry folder, so the change goes
            // past the open connection.
            const std::string command = "VESTREL_REGISTRY_DIR='" + (machines / machine / "registry").string() + "' '" +
                                        VSREG_PATH + "' " + c.other + " </dev/null >/dev/null";
            ASSERT_EQ(std::system(command.c_str()), 0) << command;
            // Taken after the other program's change, so the last comparison demands that this
            // change survives and that nothing of ours, such as a VSX_U key, was added.
            before = FarTags(machine);
            long code = 0;
            std::string detail;
            try {
                if (c.remove) {
                    DeleteCustomTag("VSX_T", loaded.seen);
                } else {
                    loaded.name = c.newName;
                    // Differs from both "orders" and "theirs", so an overwritten value would show
                    // in the dump.
                    loaded.description = "mine";
                    SaveCustomTag("VSX_T", loaded);
                }
            } catch (const CRegistryException& e) {
                code = e.Code();
                detail = e.Detail();
            }
            EXPECT_EQ(code, 1306);
            EXPECT_NE(detail.find(c.detail), std::string::npos) << detail;
            EXPECT_NE(detail.find(" with vsreg at "), std::string::npos) << detail;
        }
        EXPECT_EQ(FarTags(machine), before);
    }
}

}  // namespace
