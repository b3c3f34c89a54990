// SPDX-License-Identifier: GPL-3.0-or-later
// A temporary system directory for one test: VESTREL_SYSTEM_DIR points at it
// while the object lives.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

// Swaps an environment variable of the whole process: the constructor saves the old value and sets
// the new directory, and the destructor puts the old value back and deletes the tree.
// WriteSettings replaces the whole vestrel.conf in it, so a second call does not add to the first.
class ScopedSystemDir {
public:
    ScopedSystemDir() {
        char pattern[] = "/tmp/vs-system-XXXXXX";
        if (::mkdtemp(pattern) != nullptr) path_ = pattern;
        if (const char* old = ::getenv("VESTREL_SYSTEM_DIR")) old_ = old;
        ::setenv("VESTREL_SYSTEM_DIR", path_.c_str(), 1);
    }
    ~ScopedSystemDir() {
        if (old_) {
            ::setenv("VESTREL_SYSTEM_DIR", old_->c_str(), 1);
        } else {
            ::unsetenv("VESTREL_SYSTEM_DIR");
        }
        std::filesystem::remove_all(path_);
    }
    // A copy would restore the variable and delete the directory a second time.
    ScopedSystemDir(const ScopedSystemDir&) = delete;
    ScopedSystemDir& operator=(const ScopedSystemDir&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    void WriteSettings(const std::string& text) const { std::ofstream(path_ / "vestrel.conf") << text; }

private:
    std::filesystem::path path_;
    std::optional<std::string> old_;
};
