// SPDX-License-Identifier: GPL-3.0-or-later
// The conversions of a typed field and their standard messages, shared by the
// dialogs' data exchange and the command line: a decimal number as typed
// (blanks around it, digits only, an optional sign for a signed one) and the
// texts that refuse a field.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The digits between leading and trailing blanks (spaces, tabs), with an
// optional + or - before them when allowSign; nullopt unless the text is
// exactly that, or when the digits exceed 4294967295.
std::optional<long long> ParseDecimalField(std::string_view text, bool allowSign);
// An unsigned 32-bit number as typed; nullopt gives PositiveIntegerText.
std::optional<unsigned int> ParseUnsignedField(std::string_view text);
// A signed 32-bit number as typed; nullopt gives IntegerText.
std::optional<int> ParseIntegerField(std::string_view text);

// "Please enter a positive integer."
std::string PositiveIntegerText();
// "Please enter an integer."
std::string IntegerText();
// "Please enter an integer between %1 and %2." with the bounds filled in.
std::string RangeText(long long minValue, long long maxValue);
// "Please enter no more than %1 characters." with the limit filled in.
std::string MaxCharsText(int maxChars);

// A stored switch as its check box shows it: any number but 0 is ticked (1).
int CheckBoxState(long long stored);

// The length of a UTF-8 text in UTF-16 units, as an edit counts its characters.
std::size_t FieldLength(std::string_view utf8);

}  // namespace platform
