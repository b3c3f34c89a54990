// SPDX-License-Identifier: GPL-3.0-or-later
// The library FixtureDependentLibrary needs; built into a folder no search looks in.
extern "C" __attribute__((visibility("default"))) int TagFixtureDependency() { return 1; }
