// SPDX-License-Identifier: GPL-3.0-or-later
// A property page for the framework tests: the fields and checks of a typical page
// over SamplePage.ui, logging every call the sheet makes.
#pragma once

#include "platform/ui/CPropertyPage.h"

#include <QString>

#include <string>
#include <vector>

class SamplePage : public CPropertyPage {
public:
    SamplePage(const QString& title, std::vector<std::string>& log);

    void DoDataExchange(CDataExchange& dx) override;
    void OnInitDialog() override;
    bool OnKillActive() override;
    void OnSetActive() override;
    void OnOK() override;
    void OnCancel() override;

    unsigned int maxRequests = 15;
    int limitRequests = 1;
    int limitTime = 1;
    unsigned int maxSeconds = 60;
    QString name = "abc";
    int offset = 0;
    int mode = 0;
    int choice = 0;

    bool cancelToCloseOnOk = false;
    bool throwOnOk = false;

private:
    void Log(const char* event);

    std::vector<std::string>& m_log;
};
