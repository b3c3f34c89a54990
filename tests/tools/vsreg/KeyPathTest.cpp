// SPDX-License-Identifier: GPL-3.0-or-later
// Key paths and command options as vsreg's command line gives them.
#include "tools/vsreg/CommandOptions.h"
#include "tools/vsreg/KeyPath.h"

#include <gtest/gtest.h>

namespace vsreg {
namespace {

// Parses key paths and option lists from in-memory text and checks the resulting fields. Good
// paths are split into machine, root and subkey and then written back in short or long form, while
// bad ones must give no path and a reason. The option tests pass the names a command allows next
// to its arguments, and check both the filled fields and the refusals.
TEST(KeyPathTest, GoodPaths) {
    struct Case {
        std::string text;
        std::string machine;
        RootKey root;
        std::string subKey;
        std::string shortName;
    } cases[] = {
        {"HKLM", "", RootKey::LocalMachine, "", "HKLM"},
        {"hklm\\Software\\X", "", RootKey::LocalMachine, "Software\\X", "HKLM\\Software\\X"},
        {"HKEY_LOCAL_MACHINE\\A\\", "", RootKey::LocalMachine, "A", "HKLM\\A"},
        {"Hkey_Current_User\\\\A\\\\B", "", RootKey::CurrentUser, "A\\B", "HKCU\\A\\B"},
        {"HKU\\.DEFAULT", "", RootKey::Users, ".DEFAULT", "HKU\\.DEFAULT"},
        {"HKEY_USERS", "", RootKey::Users, "", "HKU"},
        {"\\\\box\\HKLM\\S", "box", RootKey::LocalMachine, "S", "\\\\box\\HKLM\\S"},
    };
    // The cases fix the normalising: root names match in any letter case, doubled backslashes
    // become one and a trailing one is dropped, while the subkey keeps its spelling.
    for (const Case& c : cases) {
        std::string error;
        auto path = KeyPath::Parse(c.text, &error);
        // Fatal, because the lines below dereference the path.
        ASSERT_TRUE(path) << c.text << ": " << error;
        EXPECT_EQ(path->machine, c.machine);
        EXPECT_EQ(path->root, c.root);
        EXPECT_EQ(path->subKey, c.subKey);
        EXPECT_EQ(path->ShortName(), c.shortName);
    }
    std::string error;
    // The long form leaves the machine out, whereas the short form above keeps \\box in front.
    EXPECT_EQ(KeyPath::Parse("\\\\box\\hkcu\\A", &error)->LongName(), "HKEY_CURRENT_USER\\A");
    EXPECT_EQ(KeyPath::Parse("HKLM\\A", &error)->Child("B").ShortName(), "HKLM\\A\\B");
}

TEST(KeyPathTest, BadPaths) {
    // The backslash texts are a machine prefix with no name, a machine with no root key, and an
    // empty machine name. "HKLMX" shows that a root must match as a whole, not as a prefix.
    for (std::string text : {"", "HKXX\\A", "Software\\X", "\\\\", "\\\\box", "\\\\\\HKLM", "HKLMX"}) {
        std::string error;
        EXPECT_FALSE(KeyPath::Parse(text, &error)) << text;
        EXPECT_FALSE(error.empty()) << text;
    }
}

TEST(CommandOptionsTest, OptionsAndArguments) {
    CommandOptions options;
    std::string error;
    // Both / and - introduce an option, in any letter case. "-5" is still data, because /d takes
    // the next argument whatever it starts with.
    ASSERT_TRUE(CommandOptions::Parse({"HKLM\\A", "/V", "name", "-t", "REG_DWORD", "/d", "-5", "/F"},
                                      {"v", "ve", "t", "d", "f"}, options, &error))
        << error;
    EXPECT_EQ(options.arguments, std::vector<std::string>{"HKLM\\A"});
    EXPECT_EQ(options.valueName, "name");
    EXPECT_EQ(options.type, "REG_DWORD");
    EXPECT_EQ(options.data, "-5");
    EXPECT_TRUE(options.force);

    // The same options object is used again, and the two expected arguments show that Parse
    // replaces the earlier ones. "/tmp/out.reg" starts with a slash but counts as an argument.
    ASSERT_TRUE(CommandOptions::Parse({"HKLM\\A", "/tmp/out.reg", "-Y"}, {"y"}, options, &error));
    EXPECT_EQ(options.arguments, (std::vector<std::string>{"HKLM\\A", "/tmp/out.reg"}));
    EXPECT_TRUE(options.overwriteFile);

    // Help is accepted even when the command allows no options.
    ASSERT_TRUE(CommandOptions::Parse({"/?"}, {}, options, &error));
    EXPECT_TRUE(options.help);
}

TEST(CommandOptionsTest, Mistakes) {
    struct Case {
        std::vector<std::string> args;
        std::string reason;
    } cases[] = {
        {{"HKLM", "/f"}, "does not belong"},
        {{"HKLM", "/s", "/S"}, "given twice"},
        {{"HKLM", "/v"}, "needs a value"},
        {{"HKLM", "/v", "a", "/v", "b"}, "given twice"},
    };
    // "/s" and "/S" count as the same option, so the second is a repeat. "/f" is refused because
    // only v and s are allowed here.
    for (const Case& c : cases) {
        CommandOptions options;
        std::string error;
        EXPECT_FALSE(CommandOptions::Parse(c.args, {"v", "s"}, options, &error));
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
}

}  // namespace
}  // namespace vsreg
