// SPDX-License-Identifier: GPL-3.0-or-later
// The table of pages, in the sheet's tab order; a page is one more line here.
#include "tools/vestrelctl/CtlPages.h"

#include "tools/vestrelctl/DataSourceCommand.h"
#include "tools/vestrelctl/DebugCommand.h"
#include "tools/vestrelctl/MailCommand.h"
#include "tools/vestrelctl/MappingCommand.h"
#include "tools/vestrelctl/ServerPageCommand.h"
#include "tools/vestrelctl/TagCommand.h"

namespace {

// Gives each page name its summary, the function that reads the page and the one that writes it.
// The two function members have different types, so the compiler refuses an entry that swaps them.
// FindCtlPage looks a page up by name, and CtlPages gives them all in table order.
const CtlPage kPages[] = {
    {"datasources", "the system data sources that the Data Sources page lists", ShowDataSourcesPage,
     SetDataSourcesPage},
    {"server", "the request limits of the Server page", ShowServerPage, SetServerPage},
    {"debugging", "the debug output switches, debug addresses, admin e-mail and log directory of the Debugging page",
     ShowDebuggingPage, SetDebuggingPage},
    {"mail", "the SMTP connection and the mail logging of the Mail page", ShowMailPage, SetMailPage},
    {"tags", "the custom tags of the VSX Tags page (written with vestrelctl tag)", ShowTagsPage, SetTagsPage},
    {"mappings", "the mappings of logical paths to directories", ShowMappingsPage, SetMappingsPage},
};

}  // namespace

std::span<const CtlPage> CtlPages() { return kPages; }

// The name must match exactly, with case. The pointer leads into the constant table, so it is not
// to be deleted and does not expire.
const CtlPage* FindCtlPage(const std::string& name) {
    for (const CtlPage& page : kPages)
        if (name == page.name) return &page;
    return nullptr;
}
