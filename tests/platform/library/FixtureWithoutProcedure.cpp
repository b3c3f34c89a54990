// SPDX-License-Identifier: GPL-3.0-or-later
// A fixture library that loads but does not export FixtureProcedure.
extern "C" __attribute__((visibility("default"))) int SomethingElse() { return 7; }
