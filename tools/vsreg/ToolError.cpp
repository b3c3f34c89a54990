// The error line of vsreg.
#include "tools/vsreg/ToolError.h"

#include "platform/SystemError.h"
#include "platform/remote/RemoteRegistry.h"

#include <iostream>

namespace vsreg {

int ReportError(std::string_view subject, long code) {
    std::cerr << "vsreg: " << subject << ": error " << code << " (" << platform::ErrorMeaning(code) << ")";
    // An unreachable machine: say why the connection failed.
    if (code == platform::kErrorRpcServerUnavailable && !platform::LastRemoteFailure().empty())
        std::cerr << ": " << platform::LastRemoteFailure();
    std::cerr << std::endl;
    return 1;
}

std::string ValueSubject(const KeyPath& key, std::string_view valueName) {
    std::string subject = key.ShortName() + ", value ";
    if (valueName.empty()) return subject + "(Default)";
    return subject + "\"" + std::string(valueName) + "\"";
}

}  // namespace vsreg
