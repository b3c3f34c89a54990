// SPDX-License-Identifier: GPL-3.0-or-later
// A tag library whose load fails: it needs a library the loader cannot find.
extern "C" int TagFixtureDependency();
extern "C" __attribute__((visibility("default"))) int ProcessTagRequest(void*) { return TagFixtureDependency(); }
