// SPDX-License-Identifier: GPL-3.0-or-later
// NormalizeLogicalPath and SameLogicalPath.
#include "mappings/LogicalPath.h"

#include "config/TrimBlanks.h"
#include "mappings/Utf8Characters.h"

#include <locale.h>
#include <wctype.h>

#include <cstddef>

namespace {

// The character folded through its upper and its lower case (C.UTF-8); where
// that locale is missing, ASCII letters alone are folded. The dotted capital I
// and the dotless small i stay apart from i, as in the list's folding.
long Folded(long character) {
    static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    if (character < 0 || character == 0x130 || character == 0x131) return character;
    if (!utf8) return character >= 'A' && character <= 'Z' ? character - 'A' + 'a' : character;
    const auto wide = static_cast<wint_t>(character);
    return static_cast<long>(towlower_l(towupper_l(wide, utf8), utf8));
}

}  // namespace

std::string NormalizeLogicalPath(std::string_view text) {
    std::string path = TrimBlanks(text);
    if (path.empty()) return path;
    if (path.front() != '/') path.insert(path.begin(), '/');
    if (path.back() != '/') path.push_back('/');
    return path;
}

bool SameLogicalPath(std::string_view a, std::string_view b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (Folded(NextUtf8Character(a, i)) != Folded(NextUtf8Character(b, j))) return false;
    }
    return i == a.size() && j == b.size();
}
