// SPDX-License-Identifier: GPL-3.0-or-later
// The table of command families; a family is one more line here.
#include "tools/vestrelctl/CtlCommands.h"

#include "tools/vestrelctl/ShowSetCommand.h"

namespace {

const CtlFamily kFamilies[] = {
    {"show", "[PAGE]", "Prints each page's values as the page shows them at start; --json adds the base.", RunShow},
    {"set", "PAGE NAME=VALUE... [--input FILE|-] [WRITE OPTIONS]",
     "Writes the page's values with the page's checks, as one conditional change set.", RunSet},
};

}  // namespace

std::span<const CtlFamily> CtlFamilies() { return kFamilies; }

const CtlFamily* FindCtlFamily(const std::string& name) {
    for (const CtlFamily& family : kFamilies)
        if (name == family.name) return &family;
    return nullptr;
}
