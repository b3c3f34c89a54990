// SPDX-License-Identifier: GPL-3.0-or-later
// A library that loads but exports no ProcessTagRequest.
extern "C" __attribute__((visibility("default"))) int HandleSomethingElse() { return 7; }
