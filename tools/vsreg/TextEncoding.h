// SPDX-License-Identifier: GPL-3.0-or-later
// The text encodings a .reg file meets: UTF-16LE files are turned into UTF-8
// when read and written from UTF-8, 8-bit REGEDIT4 text is read as
// Windows-1252, and UTF-8 text is checked before it is written.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vsreg {

// UTF-16LE bytes (no byte order mark) as UTF-8; nothing for an odd byte count
// or an unpaired surrogate, with *failedAt (when given) the byte offset of the
// code unit at fault. A zero code unit becomes one zero byte.
std::optional<std::string> Utf16LeToUtf8(std::string_view bytes, std::size_t* failedAt = nullptr);

// UTF-8 text as UTF-16LE bytes (no byte order mark); nothing when the text is
// not valid UTF-8. A zero byte becomes one zero code unit.
std::optional<std::string> Utf8ToUtf16Le(std::string_view text);

bool IsValidUtf8(std::string_view text);

// Windows-1252 (8-bit) text as UTF-8; the five bytes the code page leaves
// undefined become the control characters of the same number.
std::string Windows1252ToUtf8(std::string_view text);

// The 1-based column of byte offset `offset` in a UTF-8 line, counted in characters.
int ColumnOf(std::string_view line, std::size_t offset);

}  // namespace vsreg
