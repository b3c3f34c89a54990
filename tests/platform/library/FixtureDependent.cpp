// SPDX-License-Identifier: GPL-3.0-or-later
// A fixture library that needs another library which the loader cannot find.
extern "C" int FixtureDependency();
extern "C" __attribute__((visibility("default"))) int FixtureProcedure() { return FixtureDependency() + 1; }
