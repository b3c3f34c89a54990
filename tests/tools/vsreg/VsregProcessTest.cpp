// SPDX-License-Identifier: GPL-3.0-or-later
// Runs the built vsreg program against a private registry directory:
// add/query of every type, delete, export/import round trips, all-or-nothing
// imports, exit codes and the one error line.
#include "tools/vsreg/TextEncoding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <sys/wait.h>

// Tests the program from the outside, as a user or script meets it. Each test gets a fresh
// temporary directory, and SetUp points the registry at it through environment variables, which
// the spawned program inherits by way of this pointer. Run starts one command, waits for it and
// collects its exit status and output; Ok and Fails wrap it with the rules for success and
// failure. State passes from one command to the next through the registry directory alone, so the
// order of the commands within a test matters. The two UTF-16 helpers convert between readable
// text in the tests and the bytes of version 5 files.
extern char** environ;

namespace {

namespace fs = std::filesystem;

struct RunResult {
    // Stays at -1 when the program could not be started or was ended by a signal. No exit status
    // has that value, so neither Ok nor Fails accepts it.
    int status = -1;
    std::string out;
    std::string err;
};

std::string ReadAll(const fs::path& file) {
    // Binary mode keeps CR, LF and zeros as they are, which the comparisons of whole files depend
    // on. A file that cannot be opened gives an empty string.
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteAll(const fs::path& file, const std::string& text) {
    // Replaces what the file held before. The stream is closed when the function returns, so the
    // complete text is on disk before the next command reads it.
    std::ofstream out(file, std::ios::binary);
    out << text;
}

// Owns the temporary directory and runs the program in it. The registry, the captured output and
// the .reg files of a test all lie under that directory, so tests do not see each other's keys and
// TearDown can remove everything at once.
class VsregProcessTest : public testing::Test {
protected:
    void SetUp() override {
        // A writable array, not a pointer to a literal, because mkdtemp replaces the six X
        // characters in place.
        char pattern[] = "/tmp/vsreg-test-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        ::setenv("VESTREL_REGISTRY_DIR", (dir_ / "registry").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
    }
    void TearDown() override { fs::remove_all(dir_); }

    RunResult Run(std::vector<std::string> args) {
        args.insert(args.begin(), VSREG_BINARY);
        // These pointers lead into the strings of args, which must not be changed or resized from
        // here until the program has been started. The list ends with a null pointer, as
        // posix_spawn requires.
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        // Output goes to files instead of pipes, so the program cannot block on a full pipe while
        // this process waits for it. Both files are truncated on each run and hold the output of
        // the latest command alone.
        fs::path outFile = dir_ / "stdout", errFile = dir_ / "stderr";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // With an empty standard input, a command that tries to read from it gets the end of input
        // at once instead of hanging the test.
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        pid_t pid = 0;
        RunResult result;
        // argv[0] is used as a path and is not searched for in PATH. The return value is an error
        // number, with 0 for success.
        int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        // The status is still -1 here, so the caller's check on it reports the failed start.
        if (spawned != 0) return result;
        int status = 0;
        ::waitpid(pid, &status, 0);
        // WEXITSTATUS has a meaning only after a normal exit, so a program killed by a signal is
        // reported as -1.
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.out = ReadAll(outFile);
        result.err = ReadAll(errFile);
        return result;
    }

    // Runs a command that must succeed quietly on standard error.
    std::string Ok(std::vector<std::string> args) {
        RunResult r = Run(args);
        EXPECT_EQ(r.status, 0) << r.err;
        // A warning on standard error fails the test even when the exit status is 0.
        EXPECT_EQ(r.err, "");
        return r.out;
    }

    // Runs a command that must fail with exactly one error line; returns it.
    std::string Fails(std::vector<std::string> args) {
        RunResult r = Run(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(r.err.ends_with('\n')) << r.err;
        // Together with the check for a final line break, a count of one means a single complete
        // line.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        // The checks above record a failure and carry on, so an empty error text can still get
        // here; it is returned unchanged and there is no line break to cut off.
        return r.err.empty() ? r.err : r.err.substr(0, r.err.size() - 1);
    }

    std::string File(const std::string& name) const { return (dir_ / name).string(); }

    // A version 5 file as the format defines it: UTF-16LE with its mark, CRLF.
    static std::string Utf16File(const std::string& text) {
        // The tests write plain LF and the CR is added here, so the text passed in must not
        // already hold CRLF, or the CR would be doubled.
        std::string crlf;
        for (char c : text) {
            if (c == '\n') crlf += '\r';
            crlf += c;
        }
        // value() throws if the text is not valid UTF-8, which would be a mistake in the test
        // itself.
        return "\xFF\xFE" + vsreg::Utf8ToUtf16Le(crlf).value();
    }

    // An exported file read back as UTF-8 text with LF line ends.
    static std::string ReadExport(const std::string& path) {
        std::string bytes = ReadAll(path);
        EXPECT_TRUE(bytes.starts_with("\xFF\xFE")) << "byte order mark";
        // The first two bytes are the mark and are skipped. Bytes that do not convert give a
        // marker text, so the comparison in the calling test fails with a readable message.
        std::string text = vsreg::Utf16LeToUtf8(bytes.substr(2)).value_or("<not UTF-16LE>");
        std::string lf;
        for (std::size_t i = 0; i < text.size(); ++i) {
            // Line ends are checked before they are simplified, because the next line drops each
            // CR and a file with bare LFs would then look the same as a correct one.
            EXPECT_FALSE(text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) << "a bare LF at " << i;
            if (text[i] != '\r') lf += text[i];
        }
        return lf;
    }

    // Set in SetUp once mkdtemp has made the directory; the paths used by Run, File and TearDown
    // are built from it.
    fs::path dir_;
};

TEST_F(VsregProcessTest, AddAndQueryEveryType) {
    struct Case {
        std::vector<std::string> add;
        std::string shown;  // the value line of query
    } cases[] = {
        {{"/v", "sz", "/d", "plain text"}, "    sz    REG_SZ    plain text"},
        {{"/v", "implicit"}, "    implicit    REG_SZ    "},
        {{"/ve", "/d", "dflt"}, "    (Default)    REG_SZ    dflt"},
        {{"/v", "exp", "/t", "reg_expand_sz", "/d", "%HOME%/x"}, "    exp    REG_EXPAND_SZ    %HOME%/x"},
        {{"/v", "multi", "/t", "REG_MULTI_SZ", "/d", "a\\0b c"}, "    multi    REG_MULTI_SZ    a\\0b c"},
        {{"/v", "dw", "/t", "REG_DWORD", "/d", "4294967295"}, "    dw    REG_DWORD    0xffffffff"},
        {{"/v", "dwhex", "-T", "REG_DWORD", "-D", "0x10"}, "    dwhex    REG_DWORD    0x10"},
        {{"/v", "qw", "/t", "REG_QWORD", "/d", "0x123456789a"}, "    qw    REG_QWORD    0x123456789a"},
        {{"/v", "bin", "/t", "REG_BINARY", "/d", "00fF10"}, "    bin    REG_BINARY    00FF10"},
        {{"/v", "none", "/t", "REG_NONE", "/d", "ab"}, "    none    REG_NONE    AB"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"add", "HKLM\\Software\\Types"};
        args.insert(args.end(), c.add.begin(), c.add.end());
        Ok(args);
        // After /v the name is the second argument. /ve takes no name, so it stands for itself and
        // is passed on to query alone.
        std::string name = c.add[0] == "/ve" ? "/ve" : c.add[1];
        std::vector<std::string> query{"query", "HKLM\\Software\\Types"};
        if (name == "/ve") {
            query.push_back("/ve");
        } else {
            query.insert(query.end(), {"/v", name});
        }
        // The key was given by its short root name and is shown with the full one. All cases share
        // one key, so this also shows that query /v picks a single value out of several.
        EXPECT_EQ(Ok(query), "HKEY_LOCAL_MACHINE\\Software\\Types\n" + c.shown + "\n\n") << c.shown;
    }
}

TEST_F(VsregProcessTest, QueryListsValuesAndSubkeys) {
    // Adding to a deep key creates App and Sub on the way, and the listings below count on both
    // being there.
    Ok({"add", "HKCU\\App\\Sub\\Deep", "/v", "x", "/d", "1"});
    Ok({"add", "HKCU\\App", "/v", "B", "/d", "2"});
    Ok({"add", "HKCU\\App", "/v", "a", "/d", "3"});
    Ok({"add", "HKCU\\App\\Other"});
    // Values and subkeys are sorted without regard to case: "a" comes before "B", although byte
    // order would put the capital first, and Other precedes Sub, which was created earlier. The
    // key is found in another case but shown as it was stored.
    EXPECT_EQ(Ok({"query", "hkey_current_user\\APP"}),
              "HKEY_CURRENT_USER\\App\n"
              "    a    REG_SZ    3\n"
              "    B    REG_SZ    2\n"
              "\n"
              "HKEY_CURRENT_USER\\App\\Other\n"
              "HKEY_CURRENT_USER\\App\\Sub\n");
    // With /s each key gets a block of its own, ended by a blank line even when it holds no
    // values. A plain query lists the direct subkeys as bare lines instead.
    EXPECT_EQ(Ok({"query", "HKCU\\App", "/s"}),
              "HKEY_CURRENT_USER\\App\n"
              "    a    REG_SZ    3\n"
              "    B    REG_SZ    2\n"
              "\n"
              "HKEY_CURRENT_USER\\App\\Other\n"
              "\n"
              "HKEY_CURRENT_USER\\App\\Sub\n"
              "\n"
              "HKEY_CURRENT_USER\\App\\Sub\\Deep\n"
              "    x    REG_SZ    1\n"
              "\n");
    // Keys without a match are left out entirely, and "X" finds the value stored as "x".
    EXPECT_EQ(Ok({"query", "HKCU\\App", "/s", "/v", "X"}),
              "HKEY_CURRENT_USER\\App\\Sub\\Deep\n"
              "    x    REG_SZ    1\n"
              "\n");
    // A default value that was never set is an error, not an empty answer. The message repeats the
    // key as it was typed, with the short root name.
    EXPECT_EQ(Fails({"query", "HKCU\\App", "/ve"}),
              "vsreg: HKCU\\App, value (Default): error 2 (the registry key or value does not exist)");
}

TEST_F(VsregProcessTest, AddRefusesToOverwriteWithoutForce) {
    Ok({"add", "HKLM\\S", "/v", "v", "/d", "old"});
    // Value names are compared without regard to case, so "V" meets the existing "v" and is
    // refused.
    EXPECT_EQ(Fails({"add", "HKLM\\S", "/v", "V", "/d", "new"}),
              "vsreg: HKLM\\S, value \"V\": the value exists, use /f to overwrite: error 183 (the registry value already exists)");
    EXPECT_EQ(Ok({"query", "HKLM\\S", "/v", "v"}), "HKEY_LOCAL_MACHINE\\S\n    v    REG_SZ    old\n\n");
    Ok({"add", "HKLM\\S", "/v", "V", "/t", "REG_DWORD", "/d", "7", "/f"});
    // /f replaces the type along with the data, while the name keeps the spelling it was created
    // with.
    EXPECT_EQ(Ok({"query", "HKLM\\S", "/v", "v"}), "HKEY_LOCAL_MACHINE\\S\n    v    REG_DWORD    0x7\n\n");
}

TEST_F(VsregProcessTest, DeleteValuesAndTrees) {
    // One command creates A, B and C, which gives the later deletion a tree of several levels to
    // remove.
    Ok({"add", "HKLM\\T\\A\\B\\C", "/v", "deep", "/d", "1"});
    Ok({"add", "HKLM\\T", "/v", "one", "/d", "1"});
    Ok({"add", "HKLM\\T", "/v", "two", "/d", "2"});
    Ok({"add", "HKLM\\T", "/ve", "/d", "d"});

    EXPECT_EQ(Fails({"delete", "HKLM\\T", "/v", "one"}),
              "vsreg: HKLM\\T, value \"one\": not deleted, use /f to delete: error 87 (the parameter is incorrect)");
    Ok({"delete", "HKLM\\T", "/v", "one", "/f"});
    Fails({"query", "HKLM\\T", "/v", "one"});
    // Deleting a value that is already gone is an error here, even with /f. A deletion line in an
    // imported file is more lenient.
    EXPECT_EQ(Fails({"delete", "HKLM\\T", "/v", "one", "/f"}),
              "vsreg: HKLM\\T, value \"one\": error 2 (the registry key or value does not exist)");
    Ok({"delete", "HKLM\\T", "/ve", "/f"});
    Fails({"query", "HKLM\\T", "/ve"});

    // Gives /va a second value to remove next to "two". The attempt without /f must fail first, so
    // that the next command still finds both.
    Ok({"add", "HKLM\\T", "/v", "three", "/d", "3"});
    Fails({"delete", "HKLM\\T", "/va"});
    Ok({"delete", "HKLM\\T", "/va", "/f"});
    // /va removes the values of the key but neither the key nor its subkeys, so A is still listed.
    EXPECT_EQ(Ok({"query", "HKLM\\T"}), "HKEY_LOCAL_MACHINE\\T\n\nHKEY_LOCAL_MACHINE\\T\\A\n");

    EXPECT_EQ(Fails({"delete", "HKLM\\T\\A"}),
              "vsreg: HKLM\\T\\A and every key below it: not deleted, use /f to delete: error 87 (the parameter is "
              "incorrect)");
    Ok({"delete", "HKLM\\T\\A", "/f"});
    EXPECT_EQ(Ok({"query", "HKLM\\T"}), "HKEY_LOCAL_MACHINE\\T\n\n");
    // B was never named in a delete command; it must have gone together with its parent.
    Fails({"query", "HKLM\\T\\A\\B"});
    // A root key is refused even with /f, so no single command can empty a whole hive.
    EXPECT_EQ(Fails({"delete", "HKLM", "/f"}),
              "vsreg: HKLM: a root key cannot be deleted: error 87 (the parameter is incorrect)");
}

// Everything a round trip must keep: quotes, backslashes, non-ASCII text,
// empty and default values, nested keys and every type.
void AddRoundTripTree(const std::function<std::string(std::vector<std::string>)>& ok) {
    // The runner is passed in as a function because Ok is a protected member of the fixture, which
    // this free function cannot call.
    ok({"add", "HKLM\\Software\\RT", "/ve", "/d", "root default"});
    ok({"add", "HKLM\\Software\\RT", "/v", "quote\"d", "/d", "say \"hi\""});
    // The data ends in a backslash, which must be doubled in the file; a single one would escape
    // the closing quote and run on into the next line.
    ok({"add", "HKLM\\Software\\RT", "/v", "back\\slash", "/d", "C:\\dir\\\\share\\"});
    ok({"add", "HKLM\\Software\\RT", "/v", "grüße", "/d", "日本語 ünïcödé"});
    ok({"add", "HKLM\\Software\\RT", "/v", "empty", "/d", ""});
    // 120 digits make 60 bytes, more than one line of 80 columns holds, so the export has to wrap.
    ok({"add", "HKLM\\Software\\RT", "/v", "bin", "/t", "REG_BINARY", "/d", std::string(120, 'a')});
    ok({"add", "HKLM\\Software\\RT", "/v", "emptybin", "/t", "REG_BINARY"});
    ok({"add", "HKLM\\Software\\RT", "/v", "multi", "/t", "REG_MULTI_SZ", "/d", "x\\0y \"z\"\\0ü"});
    ok({"add", "HKLM\\Software\\RT", "/v", "qword", "/t", "REG_QWORD", "/d", "18446744073709551615"});
    ok({"add", "HKLM\\Software\\RT", "/v", "dword", "/t", "REG_DWORD", "/d", "12345"});
    ok({"add", "HKLM\\Software\\RT", "/v", "expand", "/t", "REG_EXPAND_SZ", "/d", "%HOME%\\x"});
    ok({"add", "HKLM\\Software\\RT", "/v", "none", "/t", "REG_NONE"});
    // Creates Deeper as a key without values of its own, between two keys that have some. The
    // default value is set but empty, which must stay different from a default value that is
    // missing.
    ok({"add", "HKLM\\Software\\RT\\Nested\\Deeper\\Deepest", "/ve", "/d", ""});
    ok({"add", "HKLM\\Software\\RT\\Nested", "/v", "a", "/d", "1"});
    // Keys without any values exist in the file only as their key line, and would be lost if the
    // export skipped them.
    ok({"add", "HKLM\\Software\\RT\\Empty Key"});
    ok({"add", "HKLM\\Software\\RT\\Ö [bracket]"});
}

TEST_F(VsregProcessTest, ExportDeleteImportGivesTheSameExport) {
    AddRoundTripTree([this](std::vector<std::string> a) { return Ok(a); });
    // The path is given in small letters, and the next checks expect the export to use the stored
    // spelling.
    Ok({"export", "hklm\\software\\rt", File("first.reg")});
    std::string first = ReadExport(File("first.reg"));
    EXPECT_TRUE(first.starts_with("Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\Software\\RT]\n"))
        << first;
    EXPECT_NE(first.find("\"quote\\\"d\"=\"say \\\"hi\\\"\"\n"), std::string::npos) << first;
    // Each stored backslash is written twice, so the two before "share" become four in the file
    // and eight in this literal.
    EXPECT_NE(first.find("\"back\\\\slash\"=\"C:\\\\dir\\\\\\\\share\\\\\"\n"), std::string::npos) << first;
    EXPECT_NE(first.find("\"grüße\"=\"日本語 ünïcödé\"\n"), std::string::npos) << first;
    EXPECT_NE(first.find("\"empty\"=\"\"\n"), std::string::npos) << first;
    // 18446744073709551615 is the largest 64-bit number, hence eight ff bytes.
    EXPECT_NE(first.find("\"qword\"=hex(b):ff,ff,ff,ff,ff,ff,ff,ff\n"), std::string::npos) << first;
    EXPECT_NE(first.find("[HKEY_LOCAL_MACHINE\\Software\\RT\\Nested\\Deeper\\Deepest]\n@=\"\"\n"),
              std::string::npos)
        << first;

    Ok({"delete", "HKLM\\Software\\RT", "/f"});
    // Proves that the tree is really gone; otherwise the second export could match without the
    // import having done anything.
    Fails({"query", "HKLM\\Software\\RT"});
    Ok({"import", File("first.reg")});
    Ok({"export", "HKLM\\Software\\RT", File("second.reg")});
    // The raw files are compared, so order, wrapping, line ends and the mark must agree as well as
    // the values.
    EXPECT_EQ(ReadAll(File("second.reg")), ReadAll(File("first.reg")));
}

// A file as other registry tools write it (UTF-16LE, CRLF, text types as
// UTF-16 code units with their zeros), with non-ASCII names and data, comes
// back byte for byte after import and export, and its text arrives intact.
TEST_F(VsregProcessTest, ImportThenExportGivesTheSameFile) {
    // The text must already be in the form the writer chooses, or the comparison at the end fails:
    // values sorted by name, the default first, and hex lines broken where the writer breaks them.
    // The first line of "long" holds 22 bytes after its 11 columns of prefix, the next 25 after
    // two spaces, and both end at column 78. The default value is "no" without a terminating zero,
    // which a quoted string could not express.
    const std::string file = Utf16File(
        "Windows Registry Editor Version 5.00\n"
        "\n"
        "[HKEY_CURRENT_USER\\Fixture Ünï]\n"
        "@=hex(1):6e,00,6f,00\n"
        "\"crlf\"=hex(1):6c,00,31,00,0d,00,0a,00,6c,00,32,00,00,00\n"
        "\"dword short\"=hex(4):01,02\n"
        "\"expand\"=hex(2):25,00,44,00,dc,00,52,00,25,00,5c,00,78,00,00,00\n"
        "\"long\"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,\\\n"
        "  16,17,18,19,1a,1b,1c,1d,1e,1f,20,21,22,23,24,25,26,27,28,29,2a,2b,2c,2d,2e,\\\n"
        "  2f,30,31\n"
        "\"multi\"=hex(7):dc,00,6e,00,ef,00,00,00,e9,00,3d,d8,00,de,00,00,00,00\n"
        "\"odd type\"=hex(abcdef01):09\n"
        "\"text\"=\"Ünï \\\"b\\\" \\\\ c\"\n"
        "\"日本\"=\"語\"\n"
        "\n"
        "[HKEY_CURRENT_USER\\Fixture Ünï\\Child]\n"
        "\n");
    WriteAll(File("fixture.reg"), file);
    Ok({"import", File("fixture.reg")});
    // The units d83d and de00 are a surrogate pair that must join into one character, U+1F600. The
    // zero unit before e9 separates the two items and is shown as \0.
    EXPECT_EQ(Ok({"query", "HKCU\\Fixture Ünï", "/v", "multi"}),
              "HKEY_CURRENT_USER\\Fixture Ünï\n    multi    REG_MULTI_SZ    Ünï\\0é😀\n\n");
    EXPECT_EQ(Ok({"query", "HKCU\\Fixture Ünï", "/v", "expand"}),
              "HKEY_CURRENT_USER\\Fixture Ünï\n    expand    REG_EXPAND_SZ    %DÜR%\\x\n\n");
    EXPECT_EQ(Ok({"query", "HKCU\\Fixture Ünï", "/v", "日本"}),
              "HKEY_CURRENT_USER\\Fixture Ünï\n    日本    REG_SZ    語\n\n");
    Ok({"export", "HKCU\\Fixture Ünï", File("out.reg")});
    EXPECT_EQ(ReadAll(File("out.reg")), file);
}

// Files that are read as before: UTF-8 version 5 and REGEDIT4 files with
// 8-bit hex text.
TEST_F(VsregProcessTest, Utf8AndRegedit4FilesStillImport) {
    // Both files are UTF-8 without a mark and with bare LF line ends. The six bytes of "e" are
    // 8-bit text, where c3 9c is Ü; read as 16-bit units they would be 4425, 9cc3 and 0025, so the
    // query below tells the two readings apart.
    for (const char* header : {"Windows Registry Editor Version 5.00", "REGEDIT4"}) {
        WriteAll(File("old.reg"), std::string(header) +
                                      "\n\n[HKEY_CURRENT_USER\\Old Ünï]\n"
                                      "\"e\"=hex(2):25,44,c3,9c,25,00\n"
                                      "\"t\"=\"ünï\"\n");
        Ok({"import", File("old.reg")});
        EXPECT_EQ(Ok({"query", "HKCU\\Old Ünï"}),
                  "HKEY_CURRENT_USER\\Old Ünï\n    e    REG_EXPAND_SZ    %DÜ%\n    t    REG_SZ    ünï\n\n")
            << header;
        // Clears the key, so the second header cannot pass on values left over from the first.
        Ok({"delete", "HKCU\\Old Ünï", "/f"});
    }
}

TEST_F(VsregProcessTest, MalformedFileImportsNothing) {
    Ok({"add", "HKLM\\Keep", "/v", "v", "/d", "before"});
    // The mistake stands in the last line on purpose: a new key, a deletion and a key in another
    // hive come before it, and none of them may take effect.
    WriteAll(File("bad.reg"),
             "Windows Registry Editor Version 5.00\r\n"
             "\r\n"
             "[HKEY_LOCAL_MACHINE\\New]\r\n"
             "\"a\"=\"1\"\r\n"
             "[-HKEY_LOCAL_MACHINE\\Keep]\r\n"
             "[HKEY_CURRENT_USER\\Other]\r\n"
             "\"b\"=dword:0000000g\r\n");
    EXPECT_EQ(Fails({"import", File("bad.reg")}),
              "vsreg: " + File("bad.reg") +
                  ":7:18: unexpected text after the value: error 87 (the parameter is incorrect)");
    Fails({"query", "HKLM\\New"});
    Fails({"query", "HKCU\\Other"});
    // The deletion of Keep preceded the mistake in the file, yet the old value must still be
    // there.
    EXPECT_EQ(Ok({"query", "HKLM\\Keep"}), "HKEY_LOCAL_MACHINE\\Keep\n    v    REG_SZ    before\n\n");
}

// A continuation that a hand-written file gets wrong refuses the whole file:
// neither its value nor anything before it is created.
TEST_F(VsregProcessTest, BadContinuationImportsNothing) {
    const struct {
        std::string lines;
        std::string place;
    } cases[] = {
        {"\"b\"=hex:01,02\\\r\n,03\r\n", ":5:14: expected , before the backslash"},
        {"\"b\"=hex:01,\\\r\n\\\r\n02\r\n", ":6:1: a continued line holds no hex bytes"},
    };
    for (const auto& c : cases) {
        WriteAll(File("bad.reg"), "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\New]\r\n\"a\"=\"1\"\r\n" + c.lines);
        std::string error = Fails({"import", File("bad.reg")});
        // The line is compared up to the reason; what follows it is left open.
        EXPECT_TRUE(error.starts_with("vsreg: " + File("bad.reg") + c.place)) << error;
        Fails({"query", "HKLM\\New"});
    }
}

// Text stored without being UTF-8 (8 bits from some other tool) is exported
// in hex of its type, and the export of every key above it works as well;
// importing the file gives back the stored bytes (bytes that happen to form
// UTF-16LE text would be read as that text, as the format has them).
TEST_F(VsregProcessTest, TextThatIsNotUtf8IsExportedAsHex) {
    // The command line passes the byte e9 through as it is, and on its own it is not UTF-8. With
    // its zero the value has five bytes, an odd number that cannot be UTF-16LE, so the import
    // cannot take it for such text.
    Ok({"add", "HKLM\\Latin\\Sub", "/v", "l", "/d", "caf\xe9"});
    Ok({"add", "HKLM\\Latin\\Sub", "/v", "e", "/t", "REG_EXPAND_SZ", "/d", "%\xff"});
    Ok({"export", "HKLM\\Latin", File("above.reg")});
    // Exported as well as its parent, so the expected text below stays short while the file of the
    // parent is the one imported again.
    Ok({"export", "HKLM\\Latin\\Sub", File("sub.reg")});
    EXPECT_EQ(ReadExport(File("sub.reg")),
              "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\Latin\\Sub]\n"
              "\"e\"=hex(2):25,ff,00\n\"l\"=hex(1):63,61,66,e9,00\n\n");
    // Taken before the deletion, as the reference for what the import has to bring back.
    std::string stored = Ok({"query", "HKLM\\Latin\\Sub"});
    Ok({"delete", "HKLM\\Latin", "/f"});
    Ok({"import", File("above.reg")});
    EXPECT_EQ(Ok({"query", "HKLM\\Latin\\Sub"}), stored);
}

// A REGEDIT4 file in Latin-1 is read as Windows-1252: its text is stored as
// UTF-8 and exports.
TEST_F(VsregProcessTest, Latin1Regedit4FileIsReadAsWindows1252) {
    // The byte 80 tells the two encodings apart: it is the euro sign in Windows-1252 but a control
    // character in Latin-1.
    WriteAll(File("latin.reg"), "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Caf\xe9\\Men\xfc]\r\n\"Preis\"=\"5 \x80\"\r\n");
    Ok({"import", File("latin.reg")});
    EXPECT_EQ(Ok({"query", "HKLM\\Café\\Menü"}), "HKEY_LOCAL_MACHINE\\Café\\Menü\n    Preis    REG_SZ    5 €\n\n");
    Ok({"export", "HKLM\\Café", File("out.reg")});
    EXPECT_NE(ReadExport(File("out.reg")).find("[HKEY_LOCAL_MACHINE\\Café\\Menü]\n\"Preis\"=\"5 €\"\n"),
              std::string::npos);
}

// import /json names its change set, which the journal holds, and says
// whether it changed anything.
TEST_F(VsregProcessTest, ImportJsonTellsItsChangeSet) {
    WriteAll(File("set.reg"), "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\J]\r\n\"a\"=\"1\"\r\n");
    std::string first = Ok({"import", File("set.reg"), "/json"});
    ASSERT_TRUE(first.starts_with("{\"changeSet\":\"")) << first;
    // The opening {"changeSet":" is 14 characters long, so the identifier starts at index 14 and
    // runs to the next quote. The whole line is then rebuilt from it, which rules out further
    // fields.
    std::string set = first.substr(14, first.find('"', 14) - 14);
    EXPECT_EQ(first, "{\"changeSet\":\"" + set + "\",\"changed\":true}\n");
    // The spaces on both sides make sure that the identifier stands in a column of its own and is
    // not part of a longer word.
    EXPECT_NE(Ok({"history", "HKLM\\J"}).find("  " + set + "  "), std::string::npos);
    // The same file changes nothing the second time, and the output must say so without repeating
    // the first identifier.
    std::string again = Ok({"import", File("set.reg"), "/json"});
    EXPECT_TRUE(again.ends_with("\",\"changed\":false}\n")) << again;
    EXPECT_EQ(again.find(set), std::string::npos) << again;
}

TEST_F(VsregProcessTest, ImportDeletionsAndSeveralHives) {
    Ok({"add", "HKLM\\Old\\Sub", "/v", "x", "/d", "1"});
    Ok({"add", "HKLM\\Keep", "/v", "gone", "/d", "1"});
    Ok({"add", "HKLM\\Keep", "/v", "stays", "/d", "1"});
    // NeverWas and "missing" do not exist, and deleting them in a file is not an error, unlike
    // with the delete command. Old has a subkey, so its line must remove a tree. The last two keys
    // belong to other roots, so one import reaches several hives.
    WriteAll(File("changes.reg"),
             "REGEDIT4\r\n"
             "\r\n"
             "; deletions first\r\n"
             "[-HKEY_LOCAL_MACHINE\\Old]\r\n"
             "[-HKEY_LOCAL_MACHINE\\NeverWas]\r\n"
             "[HKEY_LOCAL_MACHINE\\Keep]\r\n"
             "\"gone\"=-\r\n"
             "\"missing\"=-\r\n"
             "[HKEY_CURRENT_USER\\User]\r\n"
             "@=\"u\"\r\n"
             "[HKEY_USERS\\.DEFAULT\\Profile]\r\n"
             "\"n\"=dword:00000003\r\n");
    Ok({"import", File("changes.reg")});
    Fails({"query", "HKLM\\Old"});
    // Only the value named in the file may be gone; its neighbour in the same key remains.
    EXPECT_EQ(Ok({"query", "HKLM\\Keep"}), "HKEY_LOCAL_MACHINE\\Keep\n    stays    REG_SZ    1\n\n");
    EXPECT_EQ(Ok({"query", "HKCU\\User"}), "HKEY_CURRENT_USER\\User\n    (Default)    REG_SZ    u\n\n");
    EXPECT_EQ(Ok({"query", "HKU\\.DEFAULT\\Profile"}),
              "HKEY_USERS\\.DEFAULT\\Profile\n    n    REG_DWORD    0x3\n\n");
}

TEST_F(VsregProcessTest, ImportUtf16LittleEndianFile) {
    // Built from a UTF-16 literal, not with Utf16File, so the test does not rely on the conversion
    // code that it shares with the program.
    std::u16string text =
        u"Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\Wide\\Café]\r\n"
        u"\"näme\"=\"välue\"\r\n"
        u"\"path\"=hex(2):25,00,48,00,4f,00,4d,00,45,00,25,00,00,00\r\n";
    std::string bytes = "\xFF\xFE";
    for (char16_t c : text) {
        // The low byte goes first: é is 00e9 and becomes e9 00.
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>(c >> 8);
    }
    WriteAll(File("wide.reg"), bytes);
    Ok({"import", File("wide.reg")});
    EXPECT_EQ(Ok({"query", "HKLM\\Wide\\café"}),
              "HKEY_LOCAL_MACHINE\\Wide\\Café\n"
              "    näme    REG_SZ    välue\n"
              "    path    REG_EXPAND_SZ    %HOME%\n"
              "\n");
}

TEST_F(VsregProcessTest, ExportRefusesToOverwriteWithoutY) {
    Ok({"add", "HKLM\\E", "/v", "v", "/d", "1"});
    WriteAll(File("there.reg"), "keep me");
    // The refusal names the option that would allow it, and the next check makes sure that the
    // file was not truncated before the refusal.
    EXPECT_EQ(Fails({"export", "HKLM\\E", File("there.reg")}),
              "vsreg: " + File("there.reg") +
                  ": the file exists, use /y to overwrite: error 183 (the file already exists)");
    EXPECT_EQ(ReadAll(File("there.reg")), "keep me");
    Ok({"export", "HKLM\\E", File("there.reg"), "/Y"});
    EXPECT_TRUE(ReadExport(File("there.reg")).starts_with("Windows Registry Editor Version 5.00\n"));
    EXPECT_EQ(Fails({"export", "HKLM\\Missing", File("new.reg")}),
              "vsreg: HKLM\\Missing: error 2 (the registry key or value does not exist)");
    // The key is looked up before anything is left on disk, so a mistyped key does not produce an
    // empty file.
    EXPECT_FALSE(fs::exists(File("new.reg")));
    // The export does not create missing directories; it fails with the same error as for a
    // missing file.
    EXPECT_EQ(Fails({"export", "HKLM\\E", File("no/such/dir.reg")}),
              "vsreg: " + File("no/such/dir.reg") + ": error 2 (the system cannot find the file specified)");
}

TEST_F(VsregProcessTest, MistakesGiveOneErrorLine) {
    // A path that cannot be started makes the remote case fail at once and in the same way
    // everywhere, without a network. It reaches the program through the environment and is
    // repeated in the expected message.
    static constexpr const char* kNoSsh = "/nonexistent/ssh";
    setenv("VESTREL_SSH", kNoSsh, 1);
    // An empty argument list stands for the bare program name. The expected lines are complete, so
    // both the wording and the error number are fixed, and keys must be repeated as they were
    // typed.
    struct Case {
        std::vector<std::string> args;
        std::string line;
    } cases[] = {
        {{}, "vsreg: no command given (see vsreg --help): error 87 (the parameter is incorrect)"},
        {{"frobnicate"}, "vsreg: unknown command \"frobnicate\" (see vsreg --help): error 87 (the parameter is incorrect)"},
        {{"query", "HKLM\\Nope"}, "vsreg: HKLM\\Nope: error 2 (the registry key or value does not exist)"},
        {{"query", "HKXX\\A"}, "vsreg: HKXX\\A: unknown root key \"HKXX\" (use HKLM, HKCU or HKU): error 87 (the parameter is incorrect)"},
        {{"query", "HKLM", "/f"}, "vsreg: query: option /f does not belong to this command: error 87 (the parameter is incorrect)"},
        {{"query"}, "vsreg: query: give exactly one KEY: error 87 (the parameter is incorrect)"},
        {{"add", "HKLM\\A", "/d", "x"}, "vsreg: add: /t and /d need /v NAME or /ve: error 87 (the parameter is incorrect)"},
        {{"add", "HKLM\\A", "/v", "n", "/t", "REG_WORD"}, "vsreg: add: unknown type REG_WORD: error 87 (the parameter is incorrect)"},
        {{"add", "HKLM\\A", "/v", "n", "/t", "REG_DWORD", "/d", "4294967296"},
         "vsreg: HKLM\\A, value \"n\": \"4294967296\" is out of range for a REG_DWORD: error 87 (the parameter is incorrect)"},
        {{"add", "HKLM\\A", "/v", "n", "/t", "REG_BINARY", "/d", "abc"},
         "vsreg: HKLM\\A, value \"n\": binary data needs an even number of hex digits: error 87 (the parameter is incorrect)"},
        {{"add", "\\\\elsewhere\\HKLM\\A", "/v", "n"},
         "vsreg: \\\\elsewhere\\HKLM\\A: error 1722 (the remote machine is unavailable): Cannot connect to the "
         "registry of elsewhere: cannot start " + std::string(kNoSsh) + ": No such file or directory"},
        {{"import", "/nonexistent/file.reg"}, "vsreg: /nonexistent/file.reg: error 2 (the system cannot find the file specified)"},
        {{"serve", "HKLM"}, "vsreg: serve: takes no arguments: error 87 (the parameter is incorrect)"},
        {{"serve", "/f"}, "vsreg: serve: option /f does not belong to this command: error 87 (the parameter is incorrect)"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        EXPECT_EQ(Fails(args), c.line);
    }
    // A refused or mistaken add leaves nothing behind.
    Fails({"query", "HKLM\\A"});
}

TEST_F(VsregProcessTest, HelpDocumentsEverything) {
    for (std::string flag : {"--help", "-h", "/?"}) {
        std::string text = Ok({flag});
        // Each word is looked for in the output of all three help flags, so none of them may give
        // a shorter text. A new command or environment variable should be added here too.
        for (std::string word : {"query", "add", "delete", "export", "import", "/ve", "/va", "REG_QWORD",
                                 "Exit status", "VESTREL_REGISTRY_DIR", "XDG_CONFIG_HOME", "UTF-16LE", "REGEDIT4",
                                 "hive by hive", "leaves those before it applied", "serve", "\\\\MACHINE\\", "VESTREL_SSH",
                                 "VESTREL_REMOTE_TIMEOUT"})
            EXPECT_NE(text.find(word), std::string::npos) << flag << " lacks " << word;
    }
    // COMMAND /? gives that command's part of the help only.
    for (std::string command : {"query", "add", "delete", "export", "import", "serve"}) {
        std::string text = Ok({command, "/?"});
        // The usage line must start the text, so the help of the command comes without the general
        // introduction.
        EXPECT_TRUE(text.starts_with("Usage:\n  vsreg " + command)) << text;
        // The line break before the first usage line has index 6, so a search from 8 passes it by.
        // Another indented vsreg line after it would belong to a second command and fails the
        // check.
        EXPECT_EQ(std::count(text.begin(), text.end(), 'v') > 0 && text.find("\n  vsreg ", 8) == std::string::npos, true)
            << command << ": " << text;
    }
}

// /expect: the write is made only while the value reads as the caller saw
// it (the form query /json shows); otherwise nothing changes (1306).
TEST_F(VsregProcessTest, ExpectWritesOnlyOverWhatWasSeen) {
    struct Case {
        std::vector<std::string> args;
        const char* error;   // "" for success
        const char* stored;  // query /v V /json afterwards
    };
    // The fields stand in another order than in the program's messages, which put data first, so
    // the match must go by content and not by text.
    const std::string kStored = R"({"type":"REG_DWORD","data":7})";
    // Type and data must both agree: the text "7" does not match the number 7. null is refused
    // while the value exists, with the same error 1306 as a stale value, whereas {} is a mistake
    // in the option and gives error 87.
    const Case cases[] = {
        {{"add", "HKLM\\E", "/v", "V", "/d", "x", "/expect", kStored}, "", R"("data":"x","name":"V","type":"REG_SZ")"},
        {{"add", "HKLM\\E", "/v", "V", "/d", "x", "/expect", R"({"type":"REG_DWORD","data":8})"},
         "vsreg: HKLM\\E, value \"V\": changed since it was read: it is now {\"data\":7,\"type\":\"REG_DWORD\"}: "
         "error 1306 (another writer changed the data meanwhile)",
         R"("data":7,"name":"V","type":"REG_DWORD")"},
        {{"add", "HKLM\\E", "/v", "V", "/d", "x", "/expect", "null"},
         "vsreg: HKLM\\E, value \"V\": changed since it was read: it is now {\"data\":7,\"type\":\"REG_DWORD\"}: "
         "error 1306 (another writer changed the data meanwhile)",
         R"("data":7,"name":"V","type":"REG_DWORD")"},
        {{"add", "HKLM\\E", "/v", "V", "/d", "x", "/expect", "{}"},
         "vsreg: HKLM\\E, value \"V\": /expect takes null or {\"type\": ..., \"data\": ...} as vsreg query /json "
         "shows a value: error 87 (the parameter is incorrect)",
         R"("data":7,"name":"V","type":"REG_DWORD")"},
        {{"delete", "HKLM\\E", "/v", "V", "/f", "/expect", kStored}, "", ""},
        {{"delete", "HKLM\\E", "/v", "V", "/f", "/expect", R"({"type":"REG_SZ","data":"7"})"},
         "vsreg: HKLM\\E, value \"V\": changed since it was read: it is now {\"data\":7,\"type\":\"REG_DWORD\"}: "
         "error 1306 (another writer changed the data meanwhile)",
         R"("data":7,"name":"V","type":"REG_DWORD")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        // Each case starts again from the number 7. /f is needed because the case before may have
        // left the value in place.
        Ok({"add", "HKLM\\E", "/v", "V", "/t", "REG_DWORD", "/d", "7", "/f"});
        if (std::string(c.error).empty())
            Ok(c.args);
        else
            EXPECT_EQ(Fails(c.args), c.error);
        // The whole key is queried, because after a successful delete a query for V alone would
        // fail, while the key itself remains.
        RunResult r = Run({"query", "HKLM\\E", "/json"});
        // An empty expectation means that the value must be absent, so the two conditions have to
        // agree. In that case the next check holds trivially, since an empty string is found in
        // any text.
        EXPECT_EQ(std::string(c.stored).empty(), r.out.find("\"V\"") == std::string::npos) << r.out;
        EXPECT_NE(r.out.find(c.stored), std::string::npos) << r.out;
    }
}

// What vsreg says about common mistakes: the option, the character, the
// hive file; the exit status stays 1.
TEST_F(VsregProcessTest, MessagesNameWhatIsWrong) {
    Ok({"add", "HKLM\\M", "/v", "V", "/d", "1"});
    // The add above must come first, as it creates the hive file. Without write permission the
    // queries below still work, and the add at the end has to fail on the file itself.
    fs::permissions(File("registry/machine.db"), fs::perms::owner_read | fs::perms::group_read);
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"query", "HKLM\\M", "/x"}, "vsreg: query: unknown option /x: error 87 (the parameter is incorrect)"},
        {{"add", "HKLM\\M", "/v", "B", "/t", "REG_BINARY", "/d", "aa,bb"},
         "vsreg: HKLM\\M, value \"B\": binary data may hold only hex digits, not ',' (character 3; write the "
         "bytes without separators, e.g. aabb): error 87 (the parameter is incorrect)"},
        {{"query", "HKLM\\M", "/v", "Nope"}, "vsreg: HKLM\\M, value \"Nope\": error 2 (the registry key or value does not exist)"},
    };
    for (const auto& [args, line] : cases) EXPECT_EQ(Fails(args), line);

    // Another machine's HKCU, through a stand-in ssh running vsreg serve here.
    fs::create_directories(dir_ / "machines" / "far");
    ::setenv("VESTREL_SSH", STANDIN_SSH, 1);
    ::setenv("VESTREL_TEST_VSREG", VSREG_BINARY, 1);
    ::setenv("VESTREL_TEST_MACHINES", (dir_ / "machines").c_str(), 1);
    std::string line = Fails({"query", "\\\\far\\HKCU\\Software"});
    ::unsetenv("VESTREL_SSH");
    // The error number is left open; the check below looks for the reason in words.
    EXPECT_TRUE(line.starts_with("vsreg: \\\\far\\HKCU\\Software: error ")) << line;
    EXPECT_NE(line.find("the current user's hive (HKCU) is not available on another machine"), std::string::npos)
        << line;
    // Root may write regardless of the file's permissions, so for root the add would succeed and
    // the case is left out.
    if (geteuid() != 0) {
        EXPECT_EQ(Fails({"add", "HKLM\\M", "/v", "W", "/d", "1"}),
                  "vsreg: HKLM\\M: error 5 (access is denied; hive file " + File("registry/machine.db") + ")");
    }
}

}  // namespace
