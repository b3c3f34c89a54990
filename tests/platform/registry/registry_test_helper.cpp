// SPDX-License-Identifier: GPL-3.0-or-later
// A second process for the registry store's tests, working on the machine
// hive named by VESTREL_REGISTRY_DIR:
//   prepare                 Software\Test { Name = "Value" } with subkey Child
//   read PATH NAME          prints the text value, or "<code>"
//   write PATH NAME TEXT    creates PATH and sets the text value
//   delete PATH             deletes the key
//   stress ID COUNT         writes, creates and reads its own entries below
//                           Software\Shared, exits 1 on any unexpected code
//   hold READYFILE          sets Software\Test\Counter again and again until
//                           killed; creates READYFILE after the first write
#include "RegistryHelpers.h"

#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

int Fail(const std::string& what, long code) {
    std::fprintf(stderr, "%s: %ld\n", what.c_str(), code);
    return 1;
}

int Prepare() {
    Key test, child;
    long rc = RegCreateKey(HKEY_LOCAL_MACHINE, "Software\\Test", test.out());
    if (rc == 0) rc = SetText(test, "Name", "Value");
    if (rc == 0) rc = RegCreateKey(test, "Child", child.out());
    return rc == 0 ? 0 : Fail("prepare", rc);
}

int Write(const char* path, const char* name, const char* text) {
    Key key;
    long rc = RegCreateKey(HKEY_LOCAL_MACHINE, path, key.out());
    if (rc == 0) rc = SetText(key, name, text);
    return rc == 0 ? 0 : Fail("write", rc);
}

int Read(const char* path, const char* name) {
    Key key;
    long rc = RegOpenKeyEx(HKEY_LOCAL_MACHINE, path, KEY_READ, key.out());
    std::string text = rc == 0 ? GetText(key, name) : "<" + std::to_string(rc) + ">";
    std::printf("%s\n", text.c_str());
    return 0;
}

int Stress(const std::string& id, int count) {
    Key shared;
    long rc = RegCreateKey(HKEY_LOCAL_MACHINE, "Software\\Shared", shared.out());
    if (rc != 0) return Fail("create shared", rc);
    for (int n = 0; n < count; ++n) {
        std::string name = "w" + id + "-" + std::to_string(n);
        if ((rc = SetText(shared, name, std::to_string(n))) != 0) return Fail("set " + name, rc);
        Key created;
        rc = RegCreateKey(shared, "w" + id + "\\k" + std::to_string(n), created.out());
        if (rc != 0) return Fail("create " + name, rc);
        if (GetText(shared, name) != std::to_string(n)) return Fail("read back " + name, -1);
        if (n % 10 == 0) {
            platform::RegistryBatch batch;
            batch.CreateKey("batch" + id);
            batch.SetText("batch" + id, "n" + std::to_string(n), "x");
            if ((rc = RegApplyBatch(shared, batch)) != 0) return Fail("batch " + name, rc);
        }
        std::string other;
        for (std::uint32_t i = 0; (rc = RegEnumKeyEx(shared, i, other, kUnlimitedRoom)) == 0; ++i) {
        }
        if (rc != 259) return Fail("enumerate", rc);
    }
    return 0;
}

int Hold(const char* readyFile) {
    Key test;
    long rc = RegCreateKey(HKEY_LOCAL_MACHINE, "Software\\Test", test.out());
    for (long n = 0; rc == 0; ++n) {
        rc = SetText(test, "Counter", std::to_string(n));
        if (n == 0) close(open(readyFile, O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
        usleep(10000);
    }
    return Fail("hold", rc);
}

}  // namespace

int main(int argc, char** argv) {
    std::string command = argc > 1 ? argv[1] : "";
    if (command == "prepare") return Prepare();
    if (command == "read" && argc == 4) return Read(argv[2], argv[3]);
    if (command == "write" && argc == 5) return Write(argv[2], argv[3], argv[4]);
    if (command == "delete" && argc == 3) {
        long rc = RegDeleteKey(HKEY_LOCAL_MACHINE, argv[2]);
        return rc == 0 ? 0 : Fail("delete", rc);
    }
    if (command == "stress" && argc == 4) return Stress(argv[2], std::stoi(argv[3]));
    if (command == "hold" && argc == 3) return Hold(argv[2]);
    std::fprintf(stderr, "usage: %s prepare|read|write|delete|stress|hold ...\n", argv[0]);
    return 2;
}
