// SPDX-License-Identifier: GPL-3.0-or-later
// The Data Sources page on the command line: `show datasources` and the
// `datasource` family (list, show, add, delete, settings, verify) over the
// page's rules. For another machine only the list is offered, as the page
// only lists there.
#pragma once

#include "tools/vestrelctl/CtlPages.h"

#include <string>
#include <vector>

// {"datasources": [names]} in the page's order.
CtlJson ShowDataSourcesPage(CtlSession& session, SettingsStore& settings);
// The page has no values of its own: a usage refusal naming the commands.
CtlSession::Verdict SetDataSourcesPage(CtlSession& session, SettingsStore& settings, const CtlJson& values);

int RunDataSource(CtlSession& session, std::vector<std::string>& args);
