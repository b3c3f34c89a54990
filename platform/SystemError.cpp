// SPDX-License-Identifier: GPL-3.0-or-later
// Thread-local last error and the errno mapping.
#include "platform/SystemError.h"

#include <cerrno>

namespace platform {

namespace {
// Holds one error code per thread and translates codes from errno and into English. A layer that
// fails typically turns errno into a code with ErrorFromErrno and stores it with SetLastError; the
// caller then reads it on the same thread. Nothing here clears the code by itself.
thread_local long tLastError = 0;
}

// Reading does not reset the value, so it means something only right after a call that reported
// failure, and before another call stores its own code.
long GetLastError() { return tLastError; }

void SetLastError(long code) { tLastError = code; }

long ErrorFromErrno(int e) {
    switch (e) {
    case 0: return kErrorSuccess;
    // POSIX also reports ENOENT when a directory in the middle of a path is missing, so that case
    // yields "file not found"; "path not found" arises only when a path component is not a
    // directory.
    case ENOENT: return kErrorFileNotFound;
    case ENOTDIR: return kErrorPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS: return kErrorAccessDenied;
    case EBADF: return kErrorInvalidHandle;
    case ENOMEM: return kErrorNotEnoughMemory;
    case EEXIST: return kErrorAlreadyExists;
    case EINVAL: return kErrorInvalidParameter;
    case ENOSPC:
    case EFBIG:
    case EDQUOT:
    // errno does not say whether a read or a write failed, so EIO becomes a write fault here even
    // after a read; kErrorReadFault is never produced by this mapping.
    case EIO: return kErrorWriteFault;
    case ENOEXEC: return kErrorBadExeFormat;
    // An unlisted errno value gives the same code as EINVAL, so the two cannot be told apart
    // afterwards.
    default: return kErrorInvalidParameter;
    }
}

std::string ErrorMeaning(long code) {
    switch (code) {
    case kErrorSuccess: return "the operation completed successfully";
    case kErrorFileNotFound: return "the system cannot find the file specified";
    case kErrorPathNotFound: return "the system cannot find the path specified";
    case kErrorAccessDenied: return "access is denied";
    case kErrorInvalidHandle: return "the handle is invalid";
    case kErrorNotEnoughMemory: return "not enough memory";
    case kErrorWriteFault: return "the system cannot write to the device";
    case kErrorReadFault: return "the system cannot read from the device";
    case kErrorGenFailure: return "the request failed";
    case kErrorInvalidParameter: return "the parameter is incorrect";
    case kErrorModNotFound: return "the specified module could not be found";
    case kErrorProcNotFound: return "the specified procedure could not be found";
    case kErrorBusy: return "the requested resource is in use (locked by another process)";
    case kErrorAlreadyExists: return "the file already exists";
    case kErrorBadExeFormat: return "not a valid library";
    case kErrorMoreData: return "more data is available";
    case kErrorNoMoreItems: return "no more data is available";
    case kErrorBadDatabase: return "the configuration registry database is corrupt";
    case kErrorRegistryIoFailed: return "an I/O operation on the registry failed";
    case kErrorKeyDeleted: return "the key has been marked for deletion";
    case kErrorChangedMeanwhile: return "another writer changed the data meanwhile";
    case kErrorInvalidServiceControl: return "the request is not valid for this service";
    case kErrorServiceRequestTimeout: return "the service did not respond in time";
    case kErrorServiceDisabled: return "the service is disabled (masked)";
    case kErrorServiceDoesNotExist: return "the specified service does not exist";
    case kErrorServiceNotActive: return "the service has not been started";
    case kErrorServiceManagerUnavailable: return "the service manager cannot be reached";
    case kErrorRpcServerUnavailable: return "the remote machine is unavailable";
    case kErrorNotSupported: return "not supported";
    // Keeps the result non-empty for a code without a text of its own: 9999 gives "system error
    // 9999". A new enum code needs a case above to get a readable meaning.
    default: return "system error " + std::to_string(code);
    }
}

}  // namespace platform
