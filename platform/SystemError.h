// SPDX-License-Identifier: GPL-3.0-or-later
// System error codes of the administrator and the thread's last error.
// The codes keep the numbering the rest of the program relies on; this header
// is the one place that maps errno values onto them.
#pragma once

#include <string>

namespace platform {

enum SystemErrorCode : long {
    kErrorSuccess = 0,
    kErrorFileNotFound = 2,
    kErrorPathNotFound = 3,
    kErrorAccessDenied = 5,
    kErrorInvalidHandle = 6,
    kErrorNotEnoughMemory = 8,
    kErrorNotSupported = 50,  // e.g. a remote helper without the change journal
    kErrorWriteFault = 29,
    kErrorReadFault = 30,
    kErrorGenFailure = 31,
    kErrorInvalidParameter = 87,
    kErrorModNotFound = 126,
    kErrorProcNotFound = 127,
    kErrorBadExeFormat = 193,
    kErrorBusy = 170,  // held by another process past the wait
    kErrorAlreadyExists = 183,
    kErrorMoreData = 234,
    kErrorNoMoreItems = 259,
    kErrorKeyDeleted = 1018,
    kErrorChangedMeanwhile = 1306,  // a conditional batch found other data than its writer saw
    kErrorBadDatabase = 1009,  // the configuration registry database is corrupt
    kErrorRegistryIoFailed = 1016,
    kErrorInvalidServiceControl = 1052,
    kErrorServiceRequestTimeout = 1053,
    kErrorServiceDisabled = 1058,
    kErrorServiceDoesNotExist = 1060,
    kErrorServiceNotActive = 1062,
    kErrorServiceManagerUnavailable = 1063,  // no service manager could be reached
    kErrorRpcServerUnavailable = 1722,
};

// The calling thread's last error, set by the platform layers.
long GetLastError();
void SetLastError(long code);

// The code for an errno value (ENOENT gives 2, EACCES and EPERM give 5, ...).
long ErrorFromErrno(int errnoValue);

// A short English meaning of a code, for command-line tools and logs
// ("access denied"); never empty.
std::string ErrorMeaning(long code);

}  // namespace platform
