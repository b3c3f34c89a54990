// The error line of vsreg.
#include "tools/vsreg/ToolError.h"

#include "platform/SystemError.h"

#include <iostream>

namespace vsreg {

int ReportError(std::string_view subject, long code) {
    std::cerr << "vsreg: " << subject << ": error " << code << " (" << platform::ErrorMeaning(code) << ")"
              << std::endl;
    return 1;
}

std::string ValueSubject(const KeyPath& key, std::string_view valueName) {
    std::string subject = key.ShortName() + ", value ";
    if (valueName.empty()) return subject + "(Default)";
    return subject + "\"" + std::string(valueName) + "\"";
}

}  // namespace vsreg
