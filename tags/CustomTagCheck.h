// SPDX-License-Identifier: GPL-3.0-or-later
// The checks of a typed custom tag, in the tag settings dialog's order, with
// their messages, and the form in which a typed tag is checked and saved.
// The dialog and the command line both call them.
#pragma once

#include "tags/CustomTag.h"

#include <cstddef>
#include <optional>
#include <string>

// The field a failed check concerns (the dialog puts the focus there).
enum class CustomTagField { Name, LibraryPath, ProcedureName, Description };

struct CustomTagCheckFailure {
    CustomTagField field;
    std::string message;
    // The loader's own words for a library that does not load or does not
    // give the procedure; empty otherwise.
    std::string detail;
};

// The longest description in bytes (UTF-8, line breaks as CR LF) that the
// store reads back; a longer one would read as empty and be lost at the
// next save.
inline constexpr std::size_t kMaxDescriptionBytes = 4094;

// The typed tag in the form it is checked and saved: the library path
// without surrounding blanks, the description's line breaks (LF, CR LF)
// as CR LF pairs. The name stays as typed.
void NormaliseCustomTag(CustomTag& tag);

// The checks, in order; the first that fails gives its failure, nothing
// when all pass. tag.name is as typed; previousName is the stored name the
// tag was loaded under (empty for a new tag): an unchanged name (compared
// letter case and all) is not looked up as a duplicate. The name and the
// description are checked before the library, so that a library's start-up
// code never runs for a tag refused anyway. When the administration works
// on another machine the library and the procedure are not checked; else
// the library is loaded for the look-up of the procedure and freed before
// the result is returned.
std::optional<CustomTagCheckFailure> CheckCustomTag(const CustomTag& tag, const std::string& previousName);
