// SPDX-License-Identifier: GPL-3.0-or-later
// The table of pages; a page is one more line here.
#include "tools/vestrelctl/CtlPages.h"

#include "tools/vestrelctl/ServerPageCommand.h"

namespace {

const CtlPage kPages[] = {
    {"server", "the request limits of the Server page", ShowServerPage, SetServerPage},
};

}  // namespace

std::span<const CtlPage> CtlPages() { return kPages; }

const CtlPage* FindCtlPage(const std::string& name) {
    for (const CtlPage& page : kPages)
        if (name == page.name) return &page;
    return nullptr;
}
