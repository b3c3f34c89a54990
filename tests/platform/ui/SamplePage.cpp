// SPDX-License-Identifier: GPL-3.0-or-later
// The test page's data exchange and logging.
#include "SamplePage.h"

#include "platform/ui/DDX.h"

#include "ui_SamplePage.h"

#include <stdexcept>

// Gives the sheet tests a page with numbers, texts, check boxes and a choice to exchange. The
// overridden page events log themselves as "event:title" before doing anything else, so a call
// that then fails or throws still shows. The log belongs to the caller and must outlive the page.
SamplePage::SamplePage(const QString& title, std::vector<std::string>& log)
    : CPropertyPage(UiForm<Ui::SamplePage>(), title), m_log(log) {}

void SamplePage::Log(const char* event) { m_log.push_back(std::string(event) + ":" + GetTitle().toStdString()); }

// Each check directly follows the exchange of the field it limits.
void SamplePage::DoDataExchange(CDataExchange& dx) {
    DDX_Text(dx, 1069, maxRequests);
    DDV_MinMaxUInt(dx, maxRequests, 1, 100000);
    DDX_Check(dx, 1070, limitRequests);
    DDX_Check(dx, 1071, limitTime);
    DDX_Text(dx, 1011, maxSeconds);
    DDV_MinMaxUInt(dx, maxSeconds, 1, 100000);
    DDX_Text(dx, 1001, name);
    DDV_MaxChars(dx, name, 5);
    DDX_Text(dx, 1002, offset);
    DDV_MinMaxInt(dx, offset, -50, 50);
    DDX_CBIndex(dx, 1201, mode);
    DDX_Radio(dx, 1101, choice);
}

void SamplePage::OnInitDialog() {
    Log("init");
    CPropertyPage::OnInitDialog();
    // The exchange names only the first radio button, 1101, but a change can come from any of the
    // three.
    SetModifiedOnUserChange({1069, 1070, 1071, 1011, 1001, 1002, 1201, 1101, 1102, 1103});
}

bool SamplePage::OnKillActive() {
    Log("kill");
    return CPropertyPage::OnKillActive();
}

void SamplePage::OnSetActive() {
    Log("set");
    CPropertyPage::OnSetActive();
}

void SamplePage::OnOK() {
    Log("ok");
    // Throws before the modified mark is cleared.
    if (throwOnOk) throw std::runtime_error("page failed");
    SetModified(false);
    if (cancelToCloseOnOk) CancelToClose();
}

void SamplePage::OnCancel() { Log("cancel"); }
