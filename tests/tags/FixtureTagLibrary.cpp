// SPDX-License-Identifier: GPL-3.0-or-later
// A custom tag library: exports the procedure the server calls by default.
// Its start-up code leaves VS_TAG_LIBRARY_STARTED in the environment, so a
// test sees whether it was loaded at all.
#include <cstdlib>

extern "C" __attribute__((visibility("default"))) int ProcessTagRequest(void*) { return 0; }

__attribute__((constructor)) static void MarkStarted() { ::setenv("VS_TAG_LIBRARY_STARTED", "1", 1); }
