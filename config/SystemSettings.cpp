// SPDX-License-Identifier: GPL-3.0-or-later
// Reading vestrel.conf through the platform's INI engine.
#include "config/SystemSettings.h"

#include <optional>

#include "platform/SystemDirectory.h"
#include "platform/ini/IniFile.h"

// Each read builds the path of the settings file, opens it through IniFile and looks up one name
// in its section; the three named readers only pair a setting with its default.
std::string SystemSettingsPath() {
    return platform::SystemDirectory() + "/" + std::string(kSystemSettingsFileName);
}

std::string ReadSystemSetting(std::string_view name, std::string_view defaultValue) {
    std::optional<std::string> value = platform::IniFile(SystemSettingsPath()).ReadValue(kSystemSettingsSection, name);
    // The test for no value comes first, since an empty optional must not be dereferenced. A
    // LogViewer entry with no text thus gives "xdg-open".
    if (!value || value->empty()) return std::string(defaultValue);
    return *value;
}

std::string ReadServiceUnit() { return ReadSystemSetting(kServiceUnitSetting, kDefaultServiceUnit); }

std::string ReadDefaultUserOdbcIni() { return ReadSystemSetting(kDefaultUserOdbcIniSetting, kDefaultUserOdbcIni); }

std::string ReadLogViewer() { return ReadSystemSetting(kLogViewerSetting, kDefaultLogViewer); }
