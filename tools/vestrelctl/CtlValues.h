// SPDX-License-Identifier: GPL-3.0-or-later
// The forms in which `set` takes a page's values: a field as typed (text from
// the command line, or a JSON number or text from --input), a check box state.
#pragma once

#include "tools/vestrelctl/CtlSession.h"

#include "tools/vestrelctl/CtlJson.h"

#include <string>

// The text a field would hold: a JSON text as it is, an integer in decimal.
// False for any other JSON type.
bool FieldTextOf(const CtlJson& value, std::string& text);
// A check box's state: 0 or 1 as a number or text, or true or false. False
// for anything else.
bool CheckStateOf(const CtlJson& value, int& state);
// A value as text output shows it: a text as it is, anything else as JSON.
std::string ValueText(const CtlJson& value);
// The whole of file, or of standard input for "-". False when it cannot be read.
bool ReadInputText(const std::string& file, std::string& text);
// A refusal for a value of the wrong form (status 2).
CtlSession::Verdict UsageVerdict(const std::string& message);
