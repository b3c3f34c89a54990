// SPDX-License-Identifier: GPL-3.0-or-later
// A property page with lists for the framework tests: a sorted list of paths with
// an edit and an Add button, and a two-column list of "path<TAB>directory" entries,
// logging the handlers' calls.
#pragma once

#include "platform/ui/CPropertyPage.h"

#include <QString>
#include <QStringList>

#include <string>
#include <vector>

inline constexpr int IDC_PATHS = 1300;
inline constexpr int IDC_PATH = 1301;
inline constexpr int IDC_ADD = 1302;
inline constexpr int IDC_MAPPINGS = 1310;

class ListPage : public CPropertyPage {
public:
    explicit ListPage(std::vector<std::string>& log);

    void DoDataExchange(CDataExchange& dx) override;
    void OnInitDialog() override;

    QStringList paths;     // put in the list sorted
    QStringList mappings;  // put in the list in this order
    int selectedPath = -1;
    QString selectedMapping;
    bool throwOnDoubleClick = false;

private:
    QString PathText() const;
    void Log(const std::string& event) { m_log.push_back(event); }

    std::vector<std::string>& m_log;
};
