// SPDX-License-Identifier: GPL-3.0-or-later
// The library FixtureDependent needs; built into a folder no search looks in.
extern "C" __attribute__((visibility("default"))) int FixtureDependency() { return 1; }
