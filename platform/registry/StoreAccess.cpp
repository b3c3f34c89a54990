// SPDX-License-Identifier: GPL-3.0-or-later
// Store access hints: the file's own group and the named groups of its ACL.
#include "platform/registry/StoreAccess.h"

#include <grp.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <algorithm>
#include <array>
#include <cctype>

namespace platform {

namespace {

// The kernel's ACL layout: a 4-byte version, then 8-byte entries of a tag,
// the permission bits and an id, all little-endian.
constexpr std::uint32_t kAclVersion = 2;
constexpr std::size_t kAclHeaderSize = 4;
constexpr std::size_t kAclEntrySize = 8;
constexpr std::uint16_t kAclNamedGroup = 0x08;
constexpr std::uint16_t kAclRead = 4;

// Works from the last byte down, so the lowest address ends up least significant whatever the
// host's byte order: the bytes 08 00 give 8. The result has 32 bits, so count may be at most 4.
std::uint32_t Little(const std::uint8_t* bytes, std::size_t count) {
    std::uint32_t value = 0;
    for (std::size_t i = count; i-- > 0;) value = (value << 8) | bytes[i];
    return value;
}

// A group without an entry in the group database is shown by its number. The name is copied at
// once, because getgrgid may reuse its storage on the next call.
std::string GroupName(gid_t gid) {
    const struct group* entry = ::getgrgid(gid);
    return entry != nullptr ? entry->gr_name : std::to_string(gid);
}

std::string Join(const std::vector<std::string>& names) {
    std::string text;
    // Three names become "a, b or c", two become "a or b", and one stands alone.
    for (std::size_t i = 0; i < names.size(); ++i)
        text += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + names[i];
    return text;
}

}  // namespace

std::vector<gid_t> AclReadingGroups(const std::uint8_t* data, std::size_t size) {
    std::vector<gid_t> groups;
    // The size is tested before the version is read, and whole entries are required, so the loop
    // below cannot read past the end. A size of 20 passes with two entries; 21 does not.
    if (size < kAclHeaderSize || (size - kAclHeaderSize) % kAclEntrySize != 0 ||
        Little(data, 4) != kAclVersion)
        return groups;
    for (std::size_t at = kAclHeaderSize; at < size; at += kAclEntrySize) {
        const auto tag = static_cast<std::uint16_t>(Little(data + at, 2));
        const auto permissions = static_cast<std::uint16_t>(Little(data + at + 2, 2));
        if (tag == kAclNamedGroup && (permissions & kAclRead)) groups.push_back(Little(data + at + 4, 4));
    }
    return groups;
}

std::string StoreAccessHint(const std::string& path) {
    std::string file = path;
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) {
        // A store that does not exist yet is judged by its directory: "/a/b.db" gives "/a",
        // "/b.db" gives "/" and a bare "b.db" gives ".".
        const std::size_t slash = file.rfind('/');
        file = slash == std::string::npos ? "." : slash == 0 ? "/" : file.substr(0, slash);
        if (::stat(file.c_str(), &st) != 0) return {};
    }
    // What everyone may do needs no group.
    const bool groupWrites = (st.st_mode & S_IWGRP) && !(st.st_mode & S_IWOTH);
    const bool groupReads = !(st.st_mode & S_IROTH);
    std::vector<std::string> readers;
    std::array<std::uint8_t, 4096> acl{};
    const ssize_t size = ::getxattr(file.c_str(), "system.posix_acl_access", acl.data(), acl.size());
    // getxattr returns -1 when there is no such attribute or it does not fit the buffer; the mode
    // bits alone then decide.
    if (groupReads && size > 0)
        for (gid_t gid : AclReadingGroups(acl.data(), static_cast<std::size_t>(size)))
            readers.push_back(GroupName(gid));
    const std::string owningGroup = GroupName(st.st_gid);
    // The owning group comes after the named ones, and is left out when the ACL has already listed
    // it.
    if (groupReads && (st.st_mode & S_IRGRP) &&
        std::find(readers.begin(), readers.end(), owningGroup) == readers.end())
        readers.push_back(owningGroup);
    if (!groupWrites && readers.empty()) return {};
    std::string hint;
    if (groupWrites) hint = "changing the store needs membership in the group " + owningGroup;
    if (!readers.empty()) {
        hint += hint.empty() ? "reading the store needs membership in the group " : ", reading it membership in ";
        hint += Join(readers);
    }
    return hint + "; a new membership counts from the next login";
}

std::string StoreAccessDeniedText(const std::string& path) {
    std::string text = "Access to the configuration store file " + path + " was denied to this user.";
    std::string hint = StoreAccessHint(path);
    if (hint.empty()) return text;
    // toupper is undefined for negative values, hence the cast through unsigned char.
    hint.front() = static_cast<char>(std::toupper(static_cast<unsigned char>(hint.front())));
    return text + " " + hint + ".";
}

}  // namespace platform
