// SPDX-License-Identifier: GPL-3.0-or-later
// The failure of a uic form built into a window of the wrong kind.
#include "platform/ui/DialogResource.h"

#include <QtGlobal>

void ui_detail::FailFormTarget(const char* form, const char* target) {
    qFatal("dialog resource %s needs a %s window", form, target);
}
