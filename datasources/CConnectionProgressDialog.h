// SPDX-License-Identifier: GPL-3.0-or-later
// The small window shown while Verify's connection attempt runs: the data
// source's name, a busy bar and Cancel. It ends by itself with IDOK once the
// helper has given its report; Cancel (the button, Escape, closing the
// window) ends the helper and gives IDCANCEL.
#pragma once

#include "platform/ui/CDialog.h"

#include <string>

namespace platform {
class ConnectionAttempt;
}

class CConnectionProgressDialog : public CDialog {
public:
    // The controls of the layout (resources/ConnectionProgressDialog.ui), by id.
    static constexpr int IDC_MESSAGE = 1301;
    static constexpr int IDC_PROGRESS = 1302;

    // attempt: one whose report is not complete yet.
    CConnectionProgressDialog(platform::ConnectionAttempt& attempt, const std::string& dsn, QWidget* parent);
    ~CConnectionProgressDialog() override;

    void OnInitDialog() override;
    void OnCancel() override;

private:
    platform::ConnectionAttempt& m_attempt;
    std::string m_dataSourceName;
};
