// SPDX-License-Identifier: GPL-3.0-or-later
// A custom tag library: exports the procedure the server calls by default.
extern "C" __attribute__((visibility("default"))) int ProcessTagRequest(void*) { return 0; }
