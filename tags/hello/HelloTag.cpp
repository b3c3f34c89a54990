// SPDX-License-Identifier: GPL-3.0-or-later
// A small custom tag library for the demo machine: it exports the procedure a
// tag names by default, so the tag settings dialog's checks pass for it. The
// administrator only loads it and looks the procedure up; it never calls it.
extern "C" __attribute__((visibility("default"))) int ProcessTagRequest(void*) { return 0; }
