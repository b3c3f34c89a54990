// SPDX-License-Identifier: GPL-3.0-or-later
// The table of pages; a page is one more line here.
#include "tools/vestrelctl/CtlPages.h"

#include "tools/vestrelctl/DataSourceCommand.h"
#include "tools/vestrelctl/ServerPageCommand.h"

namespace {

const CtlPage kPages[] = {
    {"server", "the request limits of the Server page", ShowServerPage, SetServerPage},
    {"datasources", "the system data sources that the Data Sources page lists", ShowDataSourcesPage,
     SetDataSourcesPage},
};

}  // namespace

std::span<const CtlPage> CtlPages() { return kPages; }

const CtlPage* FindCtlPage(const std::string& name) {
    for (const CtlPage& page : kPages)
        if (name == page.name) return &page;
    return nullptr;
}
