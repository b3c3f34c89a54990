// SPDX-License-Identifier: GPL-3.0-or-later
// An open registry key, or a whole hive, with an ownership flag. Every
// operation raises CRegistryException with the platform's code on failure;
// enumerations end normally on 259 (no more items).
#pragma once

#include "platform/registry/Registry.h"

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class RegistryKey {
public:
    // The most data GetText and GetNumber read; larger data is a failure.
    static constexpr std::uint32_t kTextRoom = 4095;
    static constexpr std::uint32_t kNumberRoom = 4096;

    // Connecting: machineName in the platform's form ("\\" and the name); at
    // most 4095 characters of it are used. Owns the connection.
    RegistryKey(const std::string& machineName, HKEY predefinedHive);
    // Wrapping: takes the handle over unchanged.
    RegistryKey(HKEY handle, bool owns);
    // Opening under a handle or under a key, with an access mask.
    RegistryKey(HKEY parent, const std::string& path, REGSAM access);
    RegistryKey(const RegistryKey& parent, const std::string& path, REGSAM access);
    virtual ~RegistryKey();

    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;

    // The administered machine's local-machine hive: connected to "\\" and
    // machineName when it is not empty, else the local predefined hive
    // wrapped without ownership.
    static std::unique_ptr<RegistryKey> Connect(const std::string& machineName);

    HKEY Handle() const { return m_handle; }

    // Creates every missing level of path below this key, or opens it.
    std::unique_ptr<RegistryKey> CreateSubKey(const std::string& path) const;
    // Names of the direct subkeys, up to 4095 characters each.
    void ListSubKeys(std::vector<std::string>& names) const;
    // Names of the text values; a name of 1024 characters or more, or data
    // over 1024 bytes, raises 234 with the names before it in the list.
    void ListTextValueNames(std::vector<std::string>& names) const;
    // The same listing, reading past the text values it has no room for: those
    // go whole (name and text) into oversized, in listing order. Values of other
    // types are left out of both.
    void ListTextValueNames(std::vector<std::string>& names,
                            std::vector<std::pair<std::string, std::string>>& oversized) const;
    void ReadTextValues(std::map<std::string, std::string>& values) const;
    void SetText(const std::string& name, const std::string& text) const;
    // The data of a value of any type up to its first zero byte; over 4095
    // bytes raises 234.
    std::string GetText(const std::string& name) const;
    // The value's number (NumberOfData).
    long GetNumber(const std::string& name) const;
    void DeleteValue(const std::string& name) const;

private:
    template <typename Visit>
    void EnumTextValues(Visit visit) const;

    HKEY m_handle = nullptr;
    bool m_owns = false;
};

// The text of value data: the bytes up to the first zero byte.
std::string TextOfData(const std::vector<std::uint8_t>& data);
// Leading white space, an optional sign, decimal digits; no digits give 0.
long NumberOfText(const std::string& text);
// A REG_DWORD or REG_QWORD of its width holds its number (little-endian,
// unsigned); anything else is read as text. Signed 32-bit, saturating, as
// the same number written as text reads.
long NumberOfData(std::uint32_t type, const std::vector<std::uint8_t>& data);
