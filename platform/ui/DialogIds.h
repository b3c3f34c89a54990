// SPDX-License-Identifier: GPL-3.0-or-later
// Command and result ids shared by dialogs, the property sheet and message boxes:
// the answer of AfxMessageBox and DoModal, and the control ids of the standard buttons
// (a layout's button with controlId 1 is OK, 2 Cancel; a dialog's Help button is
// 57670, the application's help command; the property sheet's own Help is 9).
#pragma once

inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDABORT = 3;
inline constexpr int IDRETRY = 4;
inline constexpr int IDIGNORE = 5;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;
inline constexpr int IDHELP = 9;
inline constexpr int ID_HELP = 57670;

// The property sheet's Apply button and its tab bar.
inline constexpr int ID_APPLY_NOW = 0x3021;
inline constexpr int AFX_IDC_TAB_CONTROL = 0x3020;
