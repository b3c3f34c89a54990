// SPDX-License-Identifier: GPL-3.0-or-later
// Reading a key with every key below it (RegReadTree), through the key's
// own enumerations unless the key reads it in one step.
#include "platform/registry/KeyTree.h"

#include "platform/SystemError.h"
#include "platform/registry/Registry.h"

#include <atomic>
#include <memory>

// Reads a key and its descendants into nested KeyTree nodes, with the two entry functions
// resetting the caller's output before they dispatch to the key object's virtual methods. The
// default CreateAndReadTree opens or creates the target and hands it to ReadTree, which first
// creates the requested paths and then calls ReadTreeByListing. That method recurses into each
// subkey and passes one budget by reference, so the whole tree draws on a single allowance. A
// failing read returns its code at once and can leave the tree partly filled.
long RegReadTree(HKEY key, const std::vector<std::string>& creates, platform::KeyTree& tree, std::size_t budget) {
    tree = platform::KeyTree{};
    if (!key) return platform::kErrorInvalidHandle;
    return key->ReadTree(creates, tree, budget);
}

long RegCreateKeyAndReadTree(HKEY key, std::string_view subKey, const std::vector<std::string>& creates,
                             HKEY* result, platform::KeyTree& tree, std::vector<platform::SideRead>* sideReads) {
    tree = platform::KeyTree{};
    *result = nullptr;
    // A SideRead's code defaults to 0, which is success, so each is preset to a failure: the
    // default CreateAndReadTree returns before its side loop when the main key cannot be opened.
    if (sideReads) {
        for (platform::SideRead& side : *sideReads) {
            side.code = platform::kErrorInvalidHandle;
            side.tree = platform::KeyTree{};
        }
    }
    if (!key) return platform::kErrorInvalidHandle;
    return key->CreateAndReadTree(subKey, creates, result, tree, sideReads);
}

std::uint64_t RegChangeStamp(HKEY key) { return key ? key->ChangeStamp() : 0; }

namespace platform {

std::uint64_t KeyObject::ChangeStamp() {
    static std::atomic<std::uint64_t> calls{0};
    return ++calls;
}

namespace {

// Takes cost from budget; false when it does not hold that much.
bool Take(std::size_t& budget, std::size_t cost) {
    // The test must precede the subtraction because size_t is unsigned: with 50 left and a cost of
    // 64, budget would wrap to a huge number.
    if (cost > budget) return false;
    budget -= cost;
    return true;
}

}  // namespace

long KeyObject::ReadTree(const std::vector<std::string>& creates, KeyTree& tree, std::size_t budget) {
    for (const std::string& path : creates) {
        KeyObject* created = nullptr;
        if (long code = Create(path, &created)) return code;
        // Only the key's existence is wanted, so its handle is freed at once; predefined hives are
        // static objects and must not be deleted.
        if (!created->IsPredefined()) delete created;
    }
    return ReadTreeByListing(tree, budget);
}

long KeyObject::CreateAndReadTree(std::string_view subKey, const std::vector<std::string>& creates,
                                  KeyObject** result, KeyTree& tree, std::vector<SideRead>* sideReads) {
    long code = Open(subKey, KEY_ALL_ACCESS, result);
    if (code == kErrorFileNotFound) code = Create(subKey, result);
    if (code != kErrorSuccess) return code;
    // A failed read still leaves *result open, and the caller has to close it.
    code = (*result)->ReadTree(creates, tree, SIZE_MAX);
    if (!sideReads) return code;
    for (SideRead& side : *sideReads) {
        KeyObject* opened = nullptr;
        side.code = Open(side.path, KEY_READ, &opened);
        // A side read's failure stays in its own code; the returned code speaks for the main key
        // alone.
        if (side.code != kErrorSuccess) continue;
        const std::unique_ptr<KeyObject> owned(opened->IsPredefined() ? nullptr : opened);
        side.code = opened->ReadTree({}, side.tree, SIZE_MAX);
    }
    return code;
}

long KeyObject::ReadTreeByListing(KeyTree& tree, std::size_t& budget) {
    tree.values.clear();
    tree.keys.clear();
    long code = kErrorSuccess;
    for (std::uint32_t index = 0;; ++index) {
        KeyTree::Value value;
        code = EnumValue(index, value.name, kUnlimitedRoom, value.type, value.data, kUnlimitedRoom);
        if (code != kErrorSuccess) break;
        // A value named Path with 10 bytes of data costs 64 + 4 + 10 = 78.
        if (!Take(budget, kTreeItemCost + value.name.size() + value.data.size())) return kErrorNotEnoughMemory;
        tree.values.push_back(std::move(value));
    }
    // kErrorNoMoreItems is the regular end of an enumeration; any other code is a real failure.
    if (code != kErrorNoMoreItems) return code;
    for (std::uint32_t index = 0;; ++index) {
        KeyTree child;
        code = EnumKey(index, child.name, kUnlimitedRoom);
        if (code != kErrorSuccess) break;
        if (!Take(budget, kTreeItemCost + child.name.size())) return kErrorNotEnoughMemory;
        tree.keys.push_back(std::move(child));
    }
    if (code != kErrorNoMoreItems) return code;
    for (KeyTree& child : tree.keys) {
        KeyObject* opened = nullptr;
        if (long failed = Open(child.name, KEY_READ, &opened)) return failed;
        const std::unique_ptr<KeyObject> owned(opened);
        // The recursion fills the child's values and keys and leaves the name set by EnumKey.
        if (long failed = opened->ReadTreeByListing(child, budget)) return failed;
    }
    return kErrorSuccess;
}

}  // namespace platform
