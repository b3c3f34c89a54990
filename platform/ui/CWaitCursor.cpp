// SPDX-License-Identifier: GPL-3.0-or-later
// The nesting wait cursor over Qt's override cursor: set by the first object,
// removed with the last.
#include "platform/ui/CWaitCursor.h"

#include <QApplication>

namespace {
int gDepth = 0;
}

CWaitCursor::CWaitCursor() {
    if (gDepth++ == 0 && qApp) QApplication::setOverrideCursor(Qt::WaitCursor);
}

CWaitCursor::~CWaitCursor() {
    if (--gDepth == 0 && qApp) QApplication::restoreOverrideCursor();
}

bool CWaitCursor::IsShown() { return gDepth > 0; }

int CWaitCursor::Depth() { return gDepth; }
