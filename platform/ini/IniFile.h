// SPDX-License-Identifier: GPL-3.0-or-later
// An INI file on disk: every call reads the file afresh (nothing is cached),
// and every change is a read-modify-write under an exclusive lock on
// "<file>.lock" that writes the new text to a temporary file in the same
// directory, syncs it and renames it into place, so a reader sees the old or
// the new file, never a part of one, and two writers (threads or processes)
// never lose each other's entries; a writer that takes no lock and changes
// the file meanwhile is noticed before the rename (see Edit). Temporary
// files left by a killed writer are removed by the next writer, under the
// lock.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ini/IniDocument.h"

namespace platform {

class IniFile {
public:
    // The mode of a file created by a write unless the caller gives another.
    static constexpr mode_t kDefaultMode = 0644;
    // The room of a profile read: the result holds at most kProfileRoom - 1 bytes.
    static constexpr std::size_t kProfileRoom = 255;
    // How long a change waits for the lock that another writer holds; then 170.
    static constexpr std::chrono::seconds kLockWait{10};

    explicit IniFile(std::string path);
    const std::string& Path() const { return m_path; }

    // Reads the whole file into *document: 0, or a system error code
    // (2 when the file does not exist, 5 when it may not be read); a missing
    // file leaves *document empty.
    long Load(IniDocument* document) const;

    // The entry's full trimmed value; nullopt when the file, the section or
    // the key is missing or the file cannot be read.
    std::optional<std::string> ReadValue(std::string_view section, std::string_view key) const;
    // The profile read: the entry's value, or `defaultValue` when there is
    // none, cut to at most room - 1 bytes (254 for the standard room).
    std::string ReadProfileString(std::string_view section, std::string_view key, std::string_view defaultValue,
                                  std::size_t room = kProfileRoom) const;
    // Section names, and key names of one section, in file order; empty when
    // the file or the section is missing.
    std::vector<std::string> ListSections() const;
    std::vector<std::string> ListKeys(std::string_view section) const;

    // Writes the entry, creating the file (with `newFileMode`, umask not
    // applied) and the section when missing. 0, 87 for an invalid name or
    // value, 5 when the path or its lock file "<file>.lock" names something
    // else than a regular file (the lock path is never followed), 170 when
    // another process held the lock for kLockWait (LastFailure says so), or the
    // system error code of the failing file operation; on failure the file is
    // as it was. Values are written and read raw: no quote is dropped and no
    // length cut applies outside ReadProfileString's room.
    long WriteValue(std::string_view section, std::string_view key, std::string_view value,
                    mode_t newFileMode = kDefaultMode) const;
    // Remove every entry of the key in the section / the whole section. 0 also
    // when there was nothing to remove (a missing file is not created).
    long DeleteKey(std::string_view section, std::string_view key) const;
    long DeleteSection(std::string_view section) const;

    // Applies `change` to the current text under the file's lock and writes
    // the result when `change` returns true; all of its edits land together
    // or none. A missing file is created (with `newFileMode`) only when
    // `createIfMissing` is set, else `change` sees an empty document and
    // nothing is written. Tools that take no lock rewrite files in place
    // (truncate, then write): the text is read only while no process has the
    // file open for writing (a read lease, where the kernel grants one) or,
    // where that cannot be known, once the file has not changed for 25 ms
    // (170 when it never settles within 2 s). The new text replaces the file
    // only if the file is still the one it was made from (device, inode,
    // size, modification time to the nanosecond, and text), else the text is
    // read and `change` applied again, up to 8 times, then 170. `change` may
    // therefore run more than once. 0 or a system error code.
    long Edit(const std::function<bool(IniDocument&)>& change, bool createIfMissing,
              mode_t newFileMode = kDefaultMode) const;

    // Why the calling thread's last change failed, when the code alone does
    // not say it (a lock file that is not a regular file, a busy file); else empty.
    static const std::string& LastFailure();

private:
    std::string m_path;
};

}  // namespace platform
