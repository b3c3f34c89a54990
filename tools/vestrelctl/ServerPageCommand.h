// SPDX-License-Identifier: GPL-3.0-or-later
// The Server page's values for `show server` and `set server`.
#pragma once

#include "tools/vestrelctl/CtlPages.h"

// {"LimitRequests", "MaxRequests", "LimitTime", "MaxSeconds"}, as numbers.
CtlJson ShowServerPage(CtlSession& session, SettingsStore& settings);
// The page's checks in its order (MaxRequests, then MaxSeconds); the two
// switches take 0 or 1 (also true or false).
CtlSession::Verdict SetServerPage(CtlSession& session, SettingsStore& settings, const CtlJson& values);
