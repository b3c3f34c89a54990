// SPDX-License-Identifier: GPL-3.0-or-later
// The table of pages; a page is one more line here.
#include "tools/vestrelctl/CtlPages.h"

#include "tools/vestrelctl/MailCommand.h"
#include "tools/vestrelctl/ServerPageCommand.h"

namespace {

const CtlPage kPages[] = {
    {"server", "the request limits of the Server page", ShowServerPage, SetServerPage},
    {"mail", "the SMTP connection and the mail logging of the Mail page", ShowMailPage, SetMailPage},
};

}  // namespace

std::span<const CtlPage> CtlPages() { return kPages; }

const CtlPage* FindCtlPage(const std::string& name) {
    for (const CtlPage& page : kPages)
        if (name == page.name) return &page;
    return nullptr;
}
