// SPDX-License-Identifier: GPL-3.0-or-later
// The conversions of data sources left in older places into complete system
// data sources: those published in the default user profile, and system data
// sources without attributes that the current user defines in full. A
// definition is never lost when the system data source cannot be created
// (for example because its driver is no longer installed): the old one is
// removed only after the new one was made. Each step is a checked change:
// it takes effect only where the definition it changes is still as the
// conversion read it; one changed elsewhere meanwhile is kept and reported
// (1306, the detail naming the change).
#pragma once

#include "datasources/CDataSourceCatalog.h"

#include <string>

inline constexpr const char* kConvertPublishedSwitch = "ConvertPublished";
inline constexpr const char* kCleanupPartialSwitch = "CleanupPartial";

// Uses a catalogue of its own for the local machine, whose failures go to
// sink and do not stop the conversion. False when the configuration root
// cannot be made or opened: *rootError (when given) then holds the registry
// code, and nothing was converted.
bool ConvertPublishedDataSources(const CatalogErrorSink& sink, long* rootError = nullptr);
// False at the first data source whose repair failed.
bool CleanupPartialDataSources(CDataSourceCatalog& catalog);
// True when nothing was to be done or the repair ran.
bool RepairPartialDataSource(CDataSourceCatalog& catalog, const std::string& dsn);
// Re-creates the current user's data source as a system data source
// (replacing the system key as it was read), then removes the user's one.
// When the creation fails, both stay as they were; the reason goes to
// standard error. False after a reported registry failure.
bool MoveUserDataSourceToSystem(CDataSourceCatalog& catalog, const std::string& dsn);
