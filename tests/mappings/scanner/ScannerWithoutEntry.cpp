// SPDX-License-Identifier: GPL-3.0-or-later
// A fixture scanner library that loads but does not export VSUpdateMappings.
extern "C" __attribute__((visibility("default"))) void VSUpdateMapping(const char*) {}
