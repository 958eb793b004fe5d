/*
 * Maps an errno in two stages: the first switch settles the errnos it lists, and only the others
 * reach the second, which goes by the operation alone.
 */
#include "platform/posix_errors.h"

#include <errno.h>

namespace platform {

DosError DosErrorFromErrno(int error_number, FileOperation operation, MissingPart missing) {
  switch (error_number) {
    case 0:
      return kNoError;
    case ENOENT:
      if (operation == FileOperation::kChangeDirectory ||
          operation == FileOperation::kCurrentDirectory ||
          missing == MissingPart::kDirectoryOnTheWay) {
        return kPathNotFound;
      }
      return kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return kPathNotFound;
    case EMFILE:
    case ENFILE:
      return kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
    case EEXIST:
      return kAccessDenied;
    case EBADF:
      return kInvalidHandle;
    case ENOMEM:
      return kNotEnoughMemory;
    case EINVAL:
      return kInvalidAccess;
    // EIO, for one, leaves here and becomes kDiskReadError after a read but kDiskWriteError after
    // a sync.
    default:
      break;
  }
  switch (operation) {
    case FileOperation::kRead:
    case FileOperation::kSeek:
      return kDiskReadError;
    case FileOperation::kWrite:
    case FileOperation::kSync:
    case FileOperation::kClose:
      return kDiskWriteError;
    // ENOLCK from a lock try ends here; EBADF was already settled above as kInvalidHandle.
    case FileOperation::kLock:
      return kLockViolation;
    // These share the final return: ENXIO from opening a FIFO without a reader gives
    // kAccessDenied.
    case FileOperation::kOpen:
    case FileOperation::kChangeDirectory:
    case FileOperation::kCurrentDirectory:
      break;
  }
  return kAccessDenied;
}

}  // namespace platform
