// SPDX-License-Identifier: GPL-3.0-or-later
// A fixture library that exports the procedure the loader tests look up.
extern "C" __attribute__((visibility("default"))) int FixtureProcedure() { return 42; }
