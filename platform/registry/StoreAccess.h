// SPDX-License-Identifier: GPL-3.0-or-later
// Which groups give access to a store file, for the text that tells a user
// who was refused what membership would let them in.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// The named groups that may read, from a POSIX access ACL in the form the
// kernel keeps it (the extended attribute system.posix_acl_access); empty
// for data of any other form.
std::vector<gid_t> AclReadingGroups(const std::uint8_t* data, std::size_t size);

// For the store file at path (its directory while it does not exist): which
// group may change it and which may read it, and that a new membership counts
// from the next login, as one clause without a capital or a full stop
// ("changing the store needs membership in the group vestrel, reading it
// membership in vestrel-readers or vestrel; ..."). Empty when no group
// gives access.
std::string StoreAccessHint(const std::string& path);

// The sentence that tells a refused user about the store file at path:
// "Access to the configuration store file PATH was denied to this user."
// and StoreAccessHint as a sentence after it, when there is one.
std::string StoreAccessDeniedText(const std::string& path);

}  // namespace platform
