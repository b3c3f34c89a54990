// SPDX-License-Identifier: GPL-3.0-or-later
// The wait cursor, shown for the lifetime of a CWaitCursor object. Objects nest: the
// cursor stays until the last one is gone, and is removed on every path out of a scope.
#pragma once

class CWaitCursor {
public:
    CWaitCursor();
    ~CWaitCursor();
    CWaitCursor(const CWaitCursor&) = delete;
    CWaitCursor& operator=(const CWaitCursor&) = delete;

    // Whether a wait cursor object exists, and how many.
    static bool IsShown();
    static int Depth();
};
