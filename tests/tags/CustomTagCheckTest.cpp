// SPDX-License-Identifier: GPL-3.0-or-later
// The checks of a typed custom tag without any window: their order, message,
// field and the loader's words, against a temporary machine's store and real
// libraries built by the test build; the library skipped for another
// machine; the form in which a typed tag is checked and saved.
#include "TestAdministration.h"

#include "tags/CustomTagCheck.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Messages are compared whole, so the blank at the end is part of what is expected.
constexpr char kPrefix[] = "The name of your custom tag must begin with the prefix VSX_ (e.g. VSX_MYTAG) ";
constexpr char kBackslash[] = "The name of your custom tag must not contain a backslash (\\).";
// The limit counts bytes, not letters, and includes the prefix: "VSX_" leaves 251 bytes for the
// rest.
constexpr char kNameTooLong[] = "The name of your custom tag is too long: at most 255 bytes can be stored.";
constexpr char kMissing[] = "The Library DLL you have specified does not exist.";
constexpr char kDescriptionTooLong[] =
    "The description is too long: at most 4094 bytes can be stored, each line break counting as two.";

// The message repeats the name as it was typed, not as it is stored: "VSX_Lower" is reported
// although the store holds "vsx_lower".
std::string Duplicate(const std::string& name) {
    return "The custom tag " + name + " already exists. Please choose a different tag name.";
}

// The tables use 193 for a file that is not a library and 126 for a library that lacks one it
// depends on.
std::string Invalid(long code) {
    return "The Library DLL you have specified is not a valid DLL (Windows NT error number " + std::to_string(code) +
           " occurred while attempting to load the library).";
}

std::string NotExported(const std::string& library) {
    return "The procedure you specified was not found in the library " + library +
           ".\n\nNote: In order to export a procedure from a library you need to add an EXPORTS entry for it in "
           "the library module definition file (.DEF).";
}

// Letters of two bytes each in UTF-8.
std::string TwoByteLetters(int count) {
    // The two bytes encode one letter, so the result has 2 * count bytes: 125 letters make 250.
    std::string text;
    for (int i = 0; i < count; ++i) text += "\xC3\x89";
    return text;
}

bool IsMapped(const std::string& path) {
    // RTLD_NOLOAD gives a handle only if the library is already in the process and never loads it.
    // Such a handle adds a reference, which is closed again so that the probe leaves the count as
    // it was.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr) return false;
    ::dlclose(handle);
    return true;
}

struct Case {
    const char* what;
    // Empty for a new tag, otherwise the stored name of the tag being edited.
    std::string previous;
    std::string name;
    std::string library;
    std::string procedure;
    std::string description;
    std::optional<CustomTagField> field;  // none: every check passes
    std::string message;
    // Only whether there are such words is compared, as their wording is up to the system's
    // loader.
    bool detail;  // the loader's words come with the message
};

class CustomTagCheckTest : public ::testing::Test {
protected:
    void MakeMachine(const std::string& machineName = "") {
        // The old administration is destroyed before the new one is made. With the assignment
        // alone its destructor would run after the new constructor and could undo what that had
        // set up.
        m_admin.reset();
        m_admin = std::make_unique<TestAdministration>(machineName);
        m_admin->SetValue("CustomTags\\VSX_FOO", "ProcedureName", "ProcessTagRequest");
        // Stored in small letters, which the prefix check would refuse for a typed name, so that a
        // name differing only in case can be tried against it.
        m_admin->SetValue("CustomTags\\vsx_lower", "ProcedureName", "ProcessTagRequest");
        m_plain = m_admin->Directory() + "/plain.so";
        // The stream is a temporary, so the file is written and closed at the end of this
        // statement. It exists, and so gets past the check for a missing library, but cannot be
        // loaded.
        std::ofstream(m_plain) << "not a library\n";
    }

    void Expect(const std::vector<Case>& cases) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            ::unsetenv("VS_TAG_LIBRARY_STARTED");
            CustomTag tag;
            tag.name = c.name;
            // "PLAIN" in a table stands for the text file that MakeMachine wrote.
            tag.libraryPath = c.library == "PLAIN" ? m_plain : c.library;
            tag.procedureName = c.procedure;
            tag.description = c.description;
            const std::optional<CustomTagCheckFailure> failure = CheckCustomTag(tag, c.previous);
            // A mismatch ends the whole table here, which also makes it certain that c.field holds
            // a value when it is read below.
            ASSERT_EQ(failure.has_value(), c.field.has_value()) << (failure ? failure->message : "passed");
            if (failure) {
                EXPECT_EQ(failure->field, *c.field);
                EXPECT_EQ(failure->message, c.message);
                EXPECT_EQ(!failure->detail.empty(), c.detail) << failure->detail;
            }
            // An empty path names no library to look for. For the others the check must have
            // released the library by the time it returns, whether it passed or failed.
            if (!tag.libraryPath.empty()) {
                EXPECT_FALSE(IsMapped(tag.libraryPath)) << "freed before the result";
            }
        }
    }

    std::unique_ptr<TestAdministration> m_admin;
    std::string m_plain;
};

// Names are compared without regard to case. An edited tag may keep exactly its own name, but
// changing VSX_FOO to VSX_foo counts as a duplicate. Rows with an empty library that still fail on
// the name show that the name is judged first.
TEST_F(CustomTagCheckTest, TheFirstFailedCheckGivesItsMessageAndField) {
    MakeMachine();
    const std::string hello = HELLO_TAG_LIBRARY;
    // This library exports HandleSomethingElse but not ProcessTagRequest, so it passes or fails
    // depending on the procedure asked for.
    const std::string other = TAG_LIBRARY_OTHER;
    // A directory exists but is no library file, and is reported like a missing one.
    const std::string directory = fs::path(hello).parent_path().string();
    const std::string p = "ProcessTagRequest";
    using F = CustomTagField;
    // The limits are tried on both sides. Names: 4 + 251 = 255 bytes and 4 + 250 + 1 = 255 pass, 4
    // + 252 = 256 fails. Descriptions: 4094 bytes pass and 4095 fail; 2047 line feeds and one
    // letter are only 2048 bytes as typed, but count as 2 * 2047 + 1 = 4095.
    Expect({
        {"small prefix", "", "vsx_mytag", hello, p, "", F::Name, kPrefix, false},
        {"short name", "", "VSX", "", "", "", F::Name, kPrefix, false},
        {"blank first", "", " VSX_A", hello, p, "", F::Name, kPrefix, false},
        {"prefix alone", "", "VSX_", hello, p, "", std::nullopt, "", false},
        {"backslash", "", "VSX_A\\B", hello, p, "", F::Name, kBackslash, false},
        {"longest name", "", "VSX_" + std::string(251, 'N'), hello, p, "", std::nullopt, "", false},
        {"name too long", "", "VSX_" + std::string(252, 'N'), hello, p, "", F::Name, kNameTooLong, false},
        {"two bytes each, longest", "", "VSX_" + TwoByteLetters(125) + "N", hello, p, "", std::nullopt, "", false},
        {"two bytes each", "", "VSX_" + TwoByteLetters(126), hello, p, "", F::Name, kNameTooLong, false},
        {"new duplicate", "", "VSX_FOO", "", "", "", F::Name, Duplicate("VSX_FOO"), false},
        {"duplicate in other letters", "", "VSX_Lower", "", "", "", F::Name, Duplicate("VSX_Lower"), false},
        {"own key in other letters", "VSX_FOO", "VSX_foo", hello, p, "", F::Name, Duplicate("VSX_foo"), false},
        {"unchanged name", "VSX_FOO", "VSX_FOO", hello, p, "", std::nullopt, "", false},
        {"renamed", "VSX_FOO", "VSX_NEW", hello, p, "", std::nullopt, "", false},
        {"longest description", "", "VSX_NEW", hello, p, std::string(4094, 'd'), std::nullopt, "", false},
        {"description too long", "", "VSX_NEW", hello, p, std::string(4095, 'd'), F::Description,
         kDescriptionTooLong, false},
        {"line feeds count two", "", "VSX_NEW", hello, p, std::string(2047, '\n') + "x", F::Description,
         kDescriptionTooLong, false},
        {"no library", "", "VSX_NEW", "", p, "", F::LibraryPath, kMissing, false},
        {"missing library", "", "VSX_NEW", "/no/such/libtag.so", p, "", F::LibraryPath, kMissing, false},
        {"a directory", "", "VSX_NEW", directory, p, "", F::LibraryPath, kMissing, false},
        {"no library file", "", "VSX_NEW", "PLAIN", p, "", F::LibraryPath, Invalid(193), true},
        {"library without its own", "", "VSX_NEW", TAG_LIBRARY_DEPENDENT, p, "", F::LibraryPath, Invalid(126), true},
        {"not exported", "", "VSX_NEW", other, p, "", F::ProcedureName, NotExported(other), true},
        {"misspelt", "", "VSX_NEW", hello, "ProcessTagReqest", "", F::ProcedureName, NotExported(hello), true},
        {"empty procedure", "", "VSX_NEW", hello, "", "", F::ProcedureName, NotExported(hello), true},
        {"another procedure", "", "VSX_NEW", other, "HandleSomethingElse", "", std::nullopt, "", false},
    });
}

TEST_F(CustomTagCheckTest, TheNameAndDescriptionAreCheckedBeforeTheLibraryLoads) {
    MakeMachine();
    const std::string library = TAG_LIBRARY;
    struct Order {
        const char* what;
        std::string name;
        std::string description;
        std::optional<CustomTagField> field;
    };
    // The first row breaks two rules and must report the name, which fixes the order of the two
    // checks.
    const std::vector<Order> cases = {
        {"duplicate and description too long", "VSX_FOO", std::string(4095, 'd'), CustomTagField::Name},
        {"description too long", "VSX_NEW", std::string(4095, 'd'), CustomTagField::Description},
        {"accepted", "VSX_NEW", "A tag", std::nullopt},
    };
    for (const Order& c : cases) {
        SCOPED_TRACE(c.what);
        ::unsetenv("VS_TAG_LIBRARY_STARTED");
        // The procedure name keeps its default. The accepted row needs this library to export it,
        // since an empty procedure name is refused.
        CustomTag tag;
        tag.name = c.name;
        tag.description = c.description;
        tag.libraryPath = library;
        const std::optional<CustomTagCheckFailure> failure = CheckCustomTag(tag, "");
        ASSERT_EQ(failure.has_value(), c.field.has_value());
        if (failure) {
            EXPECT_EQ(failure->field, *c.field);
        }
        // The library sets the variable when it is loaded, so it must be present exactly when the
        // tag was accepted: a refused name or description must not let foreign code run. It is
        // removed before each row, as it would otherwise remain from an earlier load.
        EXPECT_EQ(std::getenv("VS_TAG_LIBRARY_STARTED") != nullptr, !c.field) << "the library's start-up code ran";
        EXPECT_FALSE(IsMapped(library));
    }
}

TEST_F(CustomTagCheckTest, ForAnotherMachineTheLibraryAndProcedureAreNotChecked) {
    MakeMachine("SERVER1");
    using F = CustomTagField;
    // A path on SERVER1 says nothing about the files here, so even the text file passes as a
    // library. The rules for prefix, duplicates and description hold as before.
    Expect({
        {"empty library and procedure", "", "VSX_NEW", "", "", "", std::nullopt, "", false},
        {"a path of that machine", "", "VSX_NEW", "/srv/tags/libtag.so", "NoSuchProcedure", "", std::nullopt, "",
         false},
        {"no library file here", "", "VSX_NEW", "PLAIN", "ProcessTagRequest", "", std::nullopt, "", false},
        {"prefix", "", "vsx_new", "", "", "", F::Name, kPrefix, false},
        {"duplicate", "", "VSX_foo", "", "", "", F::Name, Duplicate("VSX_foo"), false},
        {"description", "", "VSX_NEW", "", "", std::string(4095, 'd'), F::Description, kDescriptionTooLong, false},
    });
}

TEST_F(CustomTagCheckTest, ATypedTagIsCheckedAndSavedWithoutBlanksAndWithStoredLineBreaks) {
    struct Normal {
        std::string library;
        std::string description;
        std::string libraryAfter;
        std::string descriptionAfter;
    };
    // Blanks go from both ends of the path but stay inside it, as in "a b.so". A line feed gains a
    // carriage return only if it has none before it, so "one\r\ntwo\n" becomes "one\r\ntwo\r\n",
    // and a carriage return standing alone is kept.
    const std::vector<Normal> cases = {
        {"  /opt/tags/lib.so \t", "one\ntwo", "/opt/tags/lib.so", "one\r\ntwo"},
        {"lib.so", "one\r\ntwo\n", "lib.so", "one\r\ntwo\r\n"},
        {"", "\n\n", "", "\r\n\r\n"},
        {"a b.so", "cr\ralone", "a b.so", "cr\ralone"},
    };
    for (const Normal& c : cases) {
        SCOPED_TRACE(c.library);
        CustomTag tag;
        tag.name = " vsx_Typed ";
        tag.libraryPath = c.library;
        tag.description = c.description;
        NormaliseCustomTag(tag);
        EXPECT_EQ(tag.libraryPath, c.libraryAfter);
        EXPECT_EQ(tag.description, c.descriptionAfter);
        EXPECT_EQ(tag.name, " vsx_Typed ");  // checked as typed
        // A second pass must change nothing, or a tag that is opened and saved again would gain
        // another carriage return at each line break.
        NormaliseCustomTag(tag);
        EXPECT_EQ(tag.description, c.descriptionAfter);
    }
}

}  // namespace
