// SPDX-License-Identifier: GPL-3.0-or-later
// The library loader against real libraries built by the test build, a plain
// file, a directory and paths that do not exist.
#include "platform/library/SharedLibrary.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>
#include <string>
#include <utility>

#include "OtherUser.h"
#include "platform/SystemError.h"

namespace {

namespace fs = std::filesystem;
using platform::SharedLibrary;

// True while the library at the path is mapped into the process.
bool IsMapped(const std::string& path) {
    // RTLD_NOLOAD makes dlopen answer for a library that is already resident without mapping one,
    // so asking does not change the answer. A handle it does return still counts as a reference,
    // which has to be closed again; otherwise the probe itself would keep the library mapped and
    // the later checks for unmapping would fail.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr) return false;
    ::dlclose(handle);
    return true;
}

// Gives each test a fresh directory holding a text file, an empty file and a folder, all three
// named like libraries, so that a refusal to load them comes from what they are and not from their
// names.
class SharedLibraryTest : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the six X characters, so this has to be a writable
        // array and not a pointer to a literal.
        char pattern[] = "/tmp/vs-library-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_dir = pattern;
        // The temporary stream is destroyed at the end of the statement, which flushes and closes
        // the file before a test tries to load it.
        std::ofstream(m_dir / "plain.so") << "not a library\n";
        std::ofstream(m_dir / "empty.so");
        fs::create_directory(m_dir / "folder.so");
    }
    void TearDown() override { fs::remove_all(m_dir); }
    std::string P(const char* name) const { return (m_dir / name).string(); }

    fs::path m_dir;
};

// Two outcomes are told apart: nothing could be found, or something was found that is not a
// library. FIXTURE_DEPENDENT exists but belongs to the first group, because the library it needs
// cannot be found. The name with the explicit length 8 keeps its embedded NUL; built from the
// literal alone it would end at "lib".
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
        // Cleared in each pass, so that the code checked below comes from this Load and not from
        // the case before it.
        platform::SetLastError(0);
        SharedLibrary library;
        EXPECT_FALSE(library.Load(c.name));
        EXPECT_FALSE(library.IsLoaded());
        EXPECT_EQ(platform::GetLastError(), c.code);
        EXPECT_FALSE(library.ErrorDetail().empty());
    }
}

TEST_F(SharedLibraryTest, FindsAnExportedProcedureAndCallsIt) {
    // The same library is loaded once by its path and once by a bare name that the loader has to
    // search for.
    for (const char* name : {FIXTURE_PROCEDURE, FIXTURE_PROCEDURE_NAME}) {
        SCOPED_TRACE(name);
        SharedLibrary library(name);
        ASSERT_TRUE(library.IsLoaded()) << library.ErrorDetail();
        EXPECT_EQ(platform::GetLastError(), 0);
        auto procedure = library.FindProcedureAs<int (*)()>("FixtureProcedure");
        ASSERT_NE(procedure, nullptr);
        // 42 is the result of the stand-alone fixture; the dependent one, which exports the same
        // name, would give 1 + 1 = 2.
        EXPECT_EQ(procedure(), 42);
        EXPECT_TRUE(library.ErrorDetail().empty());
    }
}

TEST_F(SharedLibraryTest, MissingProcedureGives127AndKeepsTheLibraryLoaded) {
    SharedLibrary library(FIXTURE_WITHOUT_PROCEDURE);
    ASSERT_TRUE(library.IsLoaded()) << library.ErrorDetail();
    // An absent name, an empty name and another spelling of the case must all end in the same
    // code, and none of them may cost the object its library.
    for (const char* name : {"FixtureProcedure", "", "fixtureprocedure"}) {
        SCOPED_TRACE(name);
        platform::SetLastError(0);
        EXPECT_EQ(library.FindProcedure(name), nullptr);
        EXPECT_EQ(platform::GetLastError(), platform::kErrorProcNotFound);
    }
    EXPECT_TRUE(library.IsLoaded());
    // A look-up that succeeds after three failures shows that the handle is still usable, which
    // IsLoaded alone would not prove.
    EXPECT_NE(library.FindProcedure("SomethingElse"), nullptr);
}

TEST_F(SharedLibraryTest, LookupWithoutALibraryGivesInvalidHandle) {
    // Three ways to hold no library: never loaded, load failed, and freed after a good load. All
    // must report an invalid handle, so that a caller can tell this from a library that lacks the
    // procedure.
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
    // Nothing else in the process may hold this library at the start, or the checks below for
    // unmapping would say nothing about the object under test.
    ASSERT_FALSE(IsMapped(path));
    {
        SharedLibrary library(path);
        ASSERT_TRUE(IsMapped(path));
        EXPECT_EQ(library.FindProcedure("FixtureProcedure"), nullptr);
    }
    EXPECT_FALSE(IsMapped(path)) << "destruction after a failed look-up";

    SharedLibrary reused(path);
    ASSERT_TRUE(IsMapped(path));
    // The new Load fails, yet the old library is gone as well: a failed Load leaves the object
    // empty and does not fall back to what it held.
    EXPECT_FALSE(reused.Load(P("plain.so")));
    EXPECT_FALSE(IsMapped(path)) << "a second Load frees the first library";

    SharedLibrary first(path);
    SharedLibrary second(std::move(first));
    EXPECT_FALSE(first.IsLoaded());
    // Had the move left a copy of the handle behind, this Free would drop the one reference and
    // unmap the library under second.
    first.Free();
    EXPECT_TRUE(IsMapped(path)) << "the moved-from object owns nothing";
    SharedLibrary third;
    third = std::move(second);
    EXPECT_TRUE(IsMapped(path));
    third.Free();
    // Freeing twice must be harmless; the second call finds nothing to release.
    third.Free();
    EXPECT_FALSE(IsMapped(path));
}

// A name someone else chose is walked as named, each link with its target,
// against files and links planted by another user.
TEST_F(SharedLibraryTest, LoadProtectedRefusesWhatAnotherUserCanChangeAndLoadsWhatItChecked) {
    // Giving files to another user with chown needs root, so the test is skipped where that user
    // or the privilege is absent.
    const std::optional<OtherUser> other = FindOtherUser(RUN_UNPRIVILEGED);
    if (!other) GTEST_SKIP() << "needs root and the unprivileged test user";
    const fs::path mine = m_dir / "mine";
    const fs::path theirs = m_dir / "theirs";
    const fs::path sticky = m_dir / "sticky";
    fs::create_directory(mine);
    fs::create_directory(theirs);
    fs::create_directory(sticky);
    // The modes are set explicitly because those given at creation depend on the umask. In the
    // sticky directory everyone may add entries, but an entry can be replaced only by its owner,
    // the directory's owner or root, so there the owner of a link decides.
    fs::permissions(mine, fs::perms(0755));
    fs::permissions(sticky, fs::perms(01777));
    ASSERT_EQ(::chown(theirs.c_str(), other->uid, other->gid), 0);
    const fs::path copy = mine / "lib.so";
    fs::copy_file(FIXTURE_PROCEDURE, copy);
    fs::copy_file(FIXTURE_PROCEDURE, mine / "theirs.so");
    ASSERT_EQ(::chown((mine / "theirs.so").c_str(), other->uid, other->gid), 0);
    fs::copy_file(FIXTURE_PROCEDURE, mine / "group-writable.so");
    fs::permissions(mine / "group-writable.so", fs::perms(0664));
    fs::create_symlink("lib.so", mine / "relative.so");
    fs::create_symlink("../mine/./lib.so", mine / "up.so");
    fs::create_symlink(FIXTURE_PROCEDURE, mine / "build.so");
    fs::create_symlink(copy, theirs / "link.so");  // in a directory of theirs
    fs::create_symlink(copy, sticky / "link.so");
    fs::create_directory_symlink(mine, sticky / "dir");
    // lchown changes the link itself; chown would follow it and give away lib.so or the whole
    // directory mine, which the accepted cases rely on.
    for (const char* name : {"link.so", "dir"})
        ASSERT_EQ(::lchown((sticky / name).c_str(), other->uid, other->gid), 0);
    fs::create_symlink(copy, sticky / "mine.so");  // root's own link there
    fs::create_symlink("loop.so", mine / "loop.so");

    struct Case {
        fs::path name;
        long code;
        std::string loaded;  // the file mapped when code is 0
    };
    // The target alone does not decide: theirs/link.so and sticky/link.so both lead to the good
    // copy but are refused, since another user could point them elsewhere. The link root owns in
    // the same sticky directory is accepted. A link to itself counts as not found, and a directory
    // as a bad format.
    const std::vector<Case> cases = {
        {copy, 0, copy.string()},
        {mine / "relative.so", 0, copy.string()},
        {mine / "up.so", 0, copy.string()},
        {mine / "build.so", 0, FIXTURE_PROCEDURE},
        {sticky / "mine.so", 0, copy.string()},
        {theirs / "link.so", platform::kErrorAccessDenied, ""},
        {sticky / "link.so", platform::kErrorAccessDenied, ""},
        {sticky / "dir/lib.so", platform::kErrorAccessDenied, ""},
        {mine / "theirs.so", platform::kErrorAccessDenied, ""},
        {mine / "group-writable.so", platform::kErrorAccessDenied, ""},
        {mine / "missing.so", platform::kErrorModNotFound, ""},
        {mine / "loop.so", platform::kErrorModNotFound, ""},
        {mine, platform::kErrorBadExeFormat, ""},
        {P("plain.so"), platform::kErrorBadExeFormat, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.string());
        SharedLibrary library;
        EXPECT_EQ(library.LoadProtected(c.name.string()), c.code == 0) << library.ErrorDetail();
        EXPECT_EQ(platform::GetLastError(), c.code);
        if (c.code == 0) {
            // The file mapped has to be the one at the end of the links; for relative.so that is
            // lib.so.
            EXPECT_TRUE(IsMapped(c.loaded));
            EXPECT_NE(library.FindProcedure("FixtureProcedure"), nullptr);
        } else if (c.code == platform::kErrorAccessDenied) {
            EXPECT_NE(library.ErrorDetail().find("can be changed by another user"), std::string::npos)
                << library.ErrorDetail();
        }
        // Released before the next case, so that a copy still mapped from this one cannot make the
        // next check pass.
        library.Free();
        EXPECT_FALSE(IsMapped(copy.string()));
    }
    // A bare name is searched for as Load does.
    SharedLibrary bare;
    EXPECT_TRUE(bare.LoadProtected(FIXTURE_PROCEDURE_NAME)) << bare.ErrorDetail();
}

}  // namespace
