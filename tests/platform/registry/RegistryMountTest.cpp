// SPDX-License-Identifier: GPL-3.0-or-later
// Mounted subtrees: paths at or below a mount point go to the source, the
// mount point shows up in its parent's enumeration, keys above it open even
// when the store lacks them.
#include "TempHives.h"

#include <memory>

namespace {

// A source whose keys only tell their path (value "Path") and record what
// was asked of them.
struct Calls {
    // The source and every key made from it share one log, so entries stand in call order across
    // keys and the last entry belongs to the latest logged call. Queries, enumerations and value
    // writes leave no entry.
    std::vector<std::string> log;
};

class EchoKey : public platform::KeyObject {
public:
    EchoKey(std::shared_ptr<Calls> calls, std::string path) : m_calls(std::move(calls)), m_path(std::move(path)) {}
    long Open(std::string_view subKey, REGSAM, KeyObject** result) override {
        // The joined path is logged, not the bare argument, so opening "B" on a key at "A" is
        // recorded as "open A\B".
        m_calls->log.push_back("open " + Join(subKey));
        *result = new EchoKey(m_calls, Join(subKey));
        // Any path opens, so a code of 0 says nothing about which key was reached; the tests have
        // to read "Path" for that.
        return 0;
    }
    long Create(std::string_view subKey, KeyObject** result) override {
        m_calls->log.push_back("create " + Join(subKey));
        *result = new EchoKey(m_calls, Join(subKey));
        return 0;
    }
    // Code 259, no more items, already at index 0: seen through enumeration, a key of this source
    // has no subkeys.
    long EnumKey(std::uint32_t, std::string&, std::uint32_t) override { return 259; }
    long EnumValue(std::uint32_t, std::string&, std::uint32_t, std::uint32_t&, std::vector<std::uint8_t>&,
                   std::uint32_t) override {
        return 259;
    }
    long QueryValue(std::string_view name, std::uint32_t& type, std::vector<std::uint8_t>& data,
                    std::uint32_t) override {
        // The name is compared exactly, letter case included, and any other name gives 2, not
        // found. The room the caller offers is not looked at.
        if (name != "Path") return 2;
        type = REG_SZ;
        data = TextData(m_path);
        return 0;
    }
    // Value writes report success but are dropped, so nothing written here can be read back.
    long SetValue(std::string_view, std::uint32_t, const std::uint8_t*, std::size_t) override { return 0; }
    long DeleteValue(std::string_view) override { return 0; }
    long DeleteKey(std::string_view subKey) override {
        m_calls->log.push_back("delete " + Join(subKey));
        return 0;
    }
    long ApplyBatch(const platform::RegistryBatch&) override { return 0; }

private:
    std::string Join(std::string_view subKey) const {
        // With an empty path the separator must be left out, or "My DSN" would turn into "\My DSN"
        // and no longer match the paths the tests expect.
        if (m_path.empty()) return std::string(subKey);
        // An empty subkey means the key itself, so "A" stays "A" without a trailing backslash,
        // while "A" and "B" give "A\B".
        return subKey.empty() ? m_path : m_path + "\\" + std::string(subKey);
    }
    std::shared_ptr<Calls> m_calls;
    std::string m_path;
};

class EchoSource : public platform::SubtreeSource {
public:
    explicit EchoSource(std::shared_ptr<Calls> calls) : m_calls(std::move(calls)) {}
    long OpenRoot(REGSAM, platform::KeyObject** result) override {
        m_calls->log.push_back("root");
        *result = new EchoKey(m_calls, "");
        return 0;
    }

private:
    std::shared_ptr<Calls> m_calls;
};

// Spelled here in the case used for mounting; a test below opens it in lower case to show that the
// match ignores case.
constexpr const char* kMountPoint = "Software\\ODBC\\ODBC.INI";

class RegistryMountTest : public TempHives {
protected:
    void SetUp() override {
        TempHives::SetUp();
        // A fresh log for each test. It must exist before the mount, since the source takes its
        // share of it there.
        calls = std::make_shared<Calls>();
        platform::MountSubtree(HKEY_LOCAL_MACHINE, kMountPoint, std::make_shared<EchoSource>(calls));
    }
    void TearDown() override {
        // A null source takes the mount off. This comes before the base class's tear-down so that
        // the mount does not outlast the temporary hives.
        platform::MountSubtree(HKEY_LOCAL_MACHINE, kMountPoint, nullptr);
        TempHives::TearDown();
    }
    std::shared_ptr<Calls> calls;
};

}  // namespace

TEST_F(RegistryMountTest, PathsAtOrBelowTheMountPointGoToTheSource) {
    struct Case {
        const char* parent;  // opened from HKLM first ("" for HKLM itself)
        const char* path;
        const char* sourcePath;
    };
    const std::vector<Case> cases = {
        {"", "software\\odbc\\odbc.ini", ""},
        {"", "Software\\ODBC\\ODBC.INI\\My DSN", "My DSN"},
        {"Software", "ODBC\\ODBC.INI\\A\\B", "A\\B"},
        {"Software\\ODBC", "ODBC.INI", ""},
    };
    for (const Case& c : cases) {
        Key parent, key;
        HKEY from = HKEY_LOCAL_MACHINE;
        // The full path is split between an opened key and the rest, so the mount must also be
        // found from a key above it: "Software" and then "ODBC\ODBC.INI\A\B" has to arrive at the
        // source as "A\B".
        if (*c.parent) {
            ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, c.parent, KEY_READ, parent.out()), 0) << c.parent;
            from = parent;
        }
        ASSERT_EQ(RegOpenKeyEx(from, c.path, KEY_READ, key.out()), 0) << c.path;
        // The source's own account of the path: what is left after the mount point has been cut
        // off, with the rest's letter case kept.
        EXPECT_EQ(GetText(key, "Path"), c.sourcePath) << c.path;
    }
    Key created;
    ASSERT_EQ(RegCreateKey(HKEY_LOCAL_MACHINE, "Software\\ODBC\\ODBC.INI\\New", created.out()), 0);
    EXPECT_EQ(GetText(created, "Path"), "New");
    EXPECT_EQ(RegDeleteKey(HKEY_LOCAL_MACHINE, "Software\\ODBC\\ODBC.INI\\Old"), 0);
    // The delete has to be the last call that reached the source, and it carries the path below
    // the mount point, not the one from HKLM.
    EXPECT_EQ(calls->log.back(), "delete Old");
    // The mount point itself cannot be deleted: 5, access denied, although a key below it could
    // be.
    EXPECT_EQ(RegDeleteKey(HKEY_LOCAL_MACHINE, "Software\\ODBC\\ODBC.INI"), 5);
    // Creating and deleting below the mount point must not have made a machine hive on the side.
    EXPECT_FALSE(std::filesystem::exists(MachineFile())) << "the store was never written";
}

TEST_F(RegistryMountTest, MountPointAndItsParentsShowUpInEnumerations) {
    Key software, alpha, zeta;
    // "Zeta" is created before "alpha" so that the listing below cannot match by order of
    // creation.
    ASSERT_EQ(RegCreateKey(HKEY_LOCAL_MACHINE, "Software\\Zeta", zeta.out()), 0);
    ASSERT_EQ(RegCreateKey(HKEY_LOCAL_MACHINE, "Software\\alpha", alpha.out()), 0);
    ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software", KEY_READ, software.out()), 0);
    // The mounted name is merged into the stored ones in an order that ignores case. Sorted by
    // bytes, "alpha" would come last.
    EXPECT_EQ(Subkeys(software), (std::vector<std::string>{"alpha", "ODBC", "Zeta"}));

    Key odbc;
    // Nothing has stored Software\ODBC yet; it opens, even with all access, because the mount
    // point lies below it.
    ASSERT_EQ(RegOpenKeyEx(software, "odbc", KEY_ALL_ACCESS, odbc.out()), 0);
    EXPECT_EQ(Subkeys(odbc), std::vector<std::string>{"ODBC.INI"});
    // GetText puts a failing code in angle brackets, so this is code 2: the key opens but holds no
    // such value.
    EXPECT_EQ(GetText(odbc, "Stored"), "<2>");
    Key missing;
    // Only names that lead to the mount point are supplied; a sibling that is not stored is still
    // not found.
    EXPECT_EQ(RegOpenKeyEx(odbc, "Other", KEY_READ, missing.out()), 2);

    // A write stores the key; after unmounting it stays, the mount point goes.
    ASSERT_EQ(SetText(odbc, "Stored", "yes"), 0);
    platform::MountSubtree(HKEY_LOCAL_MACHINE, kMountPoint, nullptr);
    Key again;
    // Opens now because the write above stored the key; the mount no longer vouches for it.
    ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software\\ODBC", KEY_READ, again.out()), 0);
    EXPECT_EQ(GetText(again, "Stored"), "yes");
    EXPECT_EQ(Subkeys(again), std::vector<std::string>{});
    EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, kMountPoint, KEY_READ, missing.out()), 2);
}
