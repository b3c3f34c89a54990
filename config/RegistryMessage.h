// SPDX-License-Identifier: GPL-3.0-or-later
// The common registry message of the pages: the error number and one
// sentence saying what was not done.
#pragma once

#include <string>

inline constexpr const char* kConsequenceConversion = "The conversion of data sources was not completed.";
inline constexpr const char* kConsequenceTagList = "The list of custom tags is not complete.";
inline constexpr const char* kConsequenceTagRename = "The new tag name was not saved.";
inline constexpr const char* kConsequenceTagDelete = "The tag was not deleted.";
inline constexpr const char* kConsequenceSettingsNotSaved = "The settings were not saved.";

// "Error number N was encountered while attempting to access the Registry. "
// followed by the consequence sentence.
std::string RegistryMessage(long code, const std::string& consequence);
