// SPDX-License-Identifier: GPL-3.0-or-later
// RegistryKey over the platform's Reg* functions.
#include "config/RegistryKey.h"

#include "config/CRegistryException.h"
#include "platform/SystemError.h"

#include <algorithm>
#include <cctype>
#include <climits>

namespace {

// Wraps registry handles in objects and converts stored data to text and numbers. Calls go through
// Check, which throws CRegistryException for any code but success, except that enumerations first
// test for the end of the list. An object closes its handle on destruction only if it owns it. The
// text and number helpers never throw on odd content; they fall back to a shorter text, 0 or the
// nearest limit.
constexpr std::uint32_t kSubKeyNameRoom = 4096;
constexpr std::uint32_t kValueNameRoom = 1024;
constexpr std::uint32_t kValueDataRoom = 1024;
constexpr std::size_t kMachineNameLimit = 4095;

void Check(long code) {
    if (code != platform::kErrorSuccess) throw CRegistryException(code);
}

}  // namespace

// Stops at the first zero byte; data without one is taken whole, and empty data gives an empty
// text.
std::string TextOfData(const std::vector<std::uint8_t>& data) {
    auto end = std::find(data.begin(), data.end(), std::uint8_t{0});
    return std::string(data.begin(), end);
}

// Reads as far as the text is a number: " -12x" gives -12, and a text without leading digits gives
// 0.
long NumberOfText(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    long long value = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        value = value * 10 + (text[i] - '0');
        // Holding the value at 2147483648 keeps a long row of digits from overflowing, yet leaves
        // room for the lowest negative number. A positive value is brought down to 2147483647 by
        // the clamp.
        if (value > static_cast<long long>(INT_MAX) + 1) value = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative) value = -value;
    // Signed 32-bit, saturating rather than wrapping.
    return static_cast<long>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

long NumberOfData(std::uint32_t type, const std::vector<std::uint8_t>& data) {
    std::size_t width = type == REG_DWORD ? 4 : type == REG_QWORD ? 8 : 0;
    // Other types, and numbers whose data has the wrong size, are read as text.
    if (width == 0 || data.size() != width) return NumberOfText(TextOfData(data));
    std::uint64_t value = 0;
    // The lowest byte is stored first, so the loop starts at the end: 10 01 00 00 (hexadecimal)
    // gives 0x110, or 272.
    for (std::size_t i = width; i-- > 0;) value = (value << 8) | data[i];
    // Large values stop at INT_MAX instead of turning negative: 0xFFFFFFFF gives 2147483647.
    return static_cast<long>(std::min<std::uint64_t>(value, INT_MAX));
}

RegistryKey::RegistryKey(const std::string& machineName, HKEY predefinedHive) : m_owns(true) {
    Check(RegConnectRegistry(std::string_view(machineName).substr(0, kMachineNameLimit),
                             predefinedHive, &m_handle));
}

// Takes the handle as it is, without a check; owns decides whether the destructor closes it.
RegistryKey::RegistryKey(HKEY handle, bool owns) : m_handle(handle), m_owns(owns) {}

RegistryKey::RegistryKey(HKEY parent, const std::string& path, REGSAM access) : m_owns(true) {
    Check(RegOpenKeyEx(parent, path, access, &m_handle));
}

RegistryKey::RegistryKey(const RegistryKey& parent, const std::string& path, REGSAM access)
    : RegistryKey(parent.Handle(), path, access) {}

RegistryKey::~RegistryKey() {
    if (m_handle && m_owns) RegCloseKey(m_handle);
    m_handle = nullptr;
}

std::unique_ptr<RegistryKey> RegistryKey::Connect(const std::string& machineName) {
    // The local hive is a predefined handle, so it is used without connecting and is not owned.
    if (machineName.empty()) return std::make_unique<RegistryKey>(HKEY_LOCAL_MACHINE, false);
    return std::make_unique<RegistryKey>("\\\\" + machineName, HKEY_LOCAL_MACHINE);
}

std::unique_ptr<RegistryKey> RegistryKey::CreateSubKey(const std::string& path) const {
    HKEY created = nullptr;
    Check(RegCreateKey(m_handle, path, &created));
    return std::make_unique<RegistryKey>(created, true);
}

void RegistryKey::ListSubKeys(std::vector<std::string>& names) const {
    names.clear();
    std::string name;
    for (std::uint32_t index = 0;; ++index) {
        // Indexes run from 0 until the end is reported. If another code throws, names keeps what
        // was added so far.
        long code = RegEnumKeyEx(m_handle, index, name, kSubKeyNameRoom);
        if (code == platform::kErrorNoMoreItems) return;
        Check(code);
        names.push_back(name);
    }
}

template <typename Visit>
void RegistryKey::EnumTextValues(Visit visit) const {
    std::string name;
    std::uint32_t type = 0;
    std::vector<std::uint8_t> data;
    for (std::uint32_t index = 0;; ++index) {
        long code = RegEnumValue(m_handle, index, name, kValueNameRoom, type, data, kValueDataRoom);
        if (code == platform::kErrorNoMoreItems) return;
        Check(code);
        // Values of other types are passed over but still use up an index. Here data beyond the
        // room throws, unlike in the listing with oversized.
        if (type == REG_SZ) visit(name, data);
    }
}

void RegistryKey::ListTextValueNames(std::vector<std::string>& names) const {
    names.clear();
    EnumTextValues([&](const std::string& name, const std::vector<std::uint8_t>&) { names.push_back(name); });
}

void RegistryKey::ListTextValueNames(std::vector<std::string>& names,
                                     std::vector<std::pair<std::string, std::string>>& oversized) const {
    names.clear();
    oversized.clear();
    std::string name;
    std::uint32_t type = 0;
    std::vector<std::uint8_t> data;
    for (std::uint32_t index = 0;; ++index) {
        long code = RegEnumValue(m_handle, index, name, kValueNameRoom, type, data, kValueDataRoom);
        if (code == platform::kErrorNoMoreItems) return;
        if (code == platform::kErrorMoreData) {
            // Asks for the same index again without a limit, since the first call did not deliver
            // the whole value. Only texts are kept as oversized.
            Check(RegEnumValue(m_handle, index, name, kUnlimitedRoom, type, data, kUnlimitedRoom));
            if (type == REG_SZ) oversized.emplace_back(name, TextOfData(data));
            continue;
        }
        Check(code);
        if (type == REG_SZ) names.push_back(name);
    }
}

void RegistryKey::ReadTextValues(std::map<std::string, std::string>& values) const {
    values.clear();
    EnumTextValues([&](const std::string& name, const std::vector<std::uint8_t>& data) {
        values[name] = TextOfData(data);
    });
}

void RegistryKey::SetText(const std::string& name, const std::string& text) const {
    std::vector<std::uint8_t> data(text.begin(), text.end());
    // The closing zero is stored and counted: "ab" is written as three bytes.
    data.push_back(0);
    Check(RegSetValueEx(m_handle, name, REG_SZ, data.data(), data.size()));
}

std::string RegistryKey::GetText(const std::string& name) const {
    std::uint32_t type = 0;
    std::vector<std::uint8_t> data;
    // A missing value or a text beyond the room throws; nothing is cut short.
    Check(RegQueryValueEx(m_handle, name, type, data, kTextRoom));
    return TextOfData(data);
}

long RegistryKey::GetNumber(const std::string& name) const {
    std::uint32_t type = 0;
    std::vector<std::uint8_t> data;
    Check(RegQueryValueEx(m_handle, name, type, data, kNumberRoom));
    return NumberOfData(type, data);
}

void RegistryKey::DeleteValue(const std::string& name) const { Check(RegDeleteValue(m_handle, name)); }
