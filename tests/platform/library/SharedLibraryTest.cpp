// SPDX-License-Identifier: GPL-3.0-or-later
// The library loader against real libraries built by the test build, a plain
// file, a directory and paths that do not exist.
#include "platform/library/SharedLibrary.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>

#include "platform/SystemError.h"

namespace {

namespace fs = std::filesystem;
using platform::SharedLibrary;

// True while the library at the path is mapped into the process.
bool IsMapped(const std::string& path) {
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr) return false;
    ::dlclose(handle);
    return true;
}

class SharedLibraryTest : public testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/vs-library-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_dir = pattern;
        std::ofstream(m_dir / "plain.so") << "not a library\n";
        std::ofstream(m_dir / "empty.so");
        fs::create_directory(m_dir / "folder.so");
    }
    void TearDown() override { fs::remove_all(m_dir); }
    std::string P(const char* name) const { return (m_dir / name).string(); }

    fs::path m_dir;
};

TEST_F(SharedLibraryTest, LoadFailuresGiveTheirCodes) {
    struct Case {
        std::string name;
        long code;
    } cases[] = {
        {P("missing.so"), platform::kErrorModNotFound},
        {P("no-such-dir/lib.so"), platform::kErrorModNotFound},
        {P("plain.so/lib.so"), platform::kErrorModNotFound},
        {"libvs-no-such-library-anywhere.so", platform::kErrorModNotFound},
        {"", platform::kErrorModNotFound},
        {FIXTURE_DEPENDENT, platform::kErrorModNotFound},
        {std::string("lib\0x.so", 8), platform::kErrorModNotFound},
        {P("plain.so"), platform::kErrorBadExeFormat},
        {P("empty.so"), platform::kErrorBadExeFormat},
        {P("folder.so"), platform::kErrorBadExeFormat},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::SetLastError(0);
        SharedLibrary library;
        EXPECT_FALSE(library.Load(c.name));
        EXPECT_FALSE(library.IsLoaded());
        EXPECT_EQ(platform::GetLastError(), c.code);
        EXPECT_FALSE(library.ErrorDetail().empty());
    }
}

TEST_F(SharedLibraryTest, FindsAnExportedProcedureAndCallsIt) {
    for (const char* name : {FIXTURE_PROCEDURE, FIXTURE_PROCEDURE_NAME}) {
        SCOPED_TRACE(name);
        SharedLibrary library(name);
        ASSERT_TRUE(library.IsLoaded()) << library.ErrorDetail();
        EXPECT_EQ(platform::GetLastError(), 0);
        auto procedure = library.FindProcedureAs<int (*)()>("FixtureProcedure");
        ASSERT_NE(procedure, nullptr);
        EXPECT_EQ(procedure(), 42);
        EXPECT_TRUE(library.ErrorDetail().empty());
    }
}

TEST_F(SharedLibraryTest, MissingProcedureGives127AndKeepsTheLibraryLoaded) {
    SharedLibrary library(FIXTURE_WITHOUT_PROCEDURE);
    ASSERT_TRUE(library.IsLoaded()) << library.ErrorDetail();
    for (const char* name : {"FixtureProcedure", "", "fixtureprocedure"}) {
        SCOPED_TRACE(name);
        platform::SetLastError(0);
        EXPECT_EQ(library.FindProcedure(name), nullptr);
        EXPECT_EQ(platform::GetLastError(), platform::kErrorProcNotFound);
    }
    EXPECT_TRUE(library.IsLoaded());
    EXPECT_NE(library.FindProcedure("SomethingElse"), nullptr);
}

TEST_F(SharedLibraryTest, LookupWithoutALibraryGivesInvalidHandle) {
    SharedLibrary never;
    SharedLibrary failed(P("missing.so"));
    SharedLibrary freed(FIXTURE_PROCEDURE);
    freed.Free();
    for (SharedLibrary* library : {&never, &failed, &freed}) {
        platform::SetLastError(0);
        EXPECT_EQ(library->FindProcedure("FixtureProcedure"), nullptr);
        EXPECT_EQ(platform::GetLastError(), platform::kErrorInvalidHandle);
    }
}

TEST_F(SharedLibraryTest, TheOwnerFreesTheLibraryOnEveryPath) {
    const std::string path = FIXTURE_WITHOUT_PROCEDURE;
    ASSERT_FALSE(IsMapped(path));
    {
        SharedLibrary library(path);
        ASSERT_TRUE(IsMapped(path));
        EXPECT_EQ(library.FindProcedure("FixtureProcedure"), nullptr);
    }
    EXPECT_FALSE(IsMapped(path)) << "destruction after a failed look-up";

    SharedLibrary reused(path);
    ASSERT_TRUE(IsMapped(path));
    EXPECT_FALSE(reused.Load(P("plain.so")));
    EXPECT_FALSE(IsMapped(path)) << "a second Load frees the first library";

    SharedLibrary first(path);
    SharedLibrary second(std::move(first));
    EXPECT_FALSE(first.IsLoaded());
    first.Free();
    EXPECT_TRUE(IsMapped(path)) << "the moved-from object owns nothing";
    SharedLibrary third;
    third = std::move(second);
    EXPECT_TRUE(IsMapped(path));
    third.Free();
    third.Free();
    EXPECT_FALSE(IsMapped(path));
}

}  // namespace
