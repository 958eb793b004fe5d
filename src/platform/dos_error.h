// Error numbers of the file and device services, as DOS numbered them. The
// runtime reports a failed checked operation as a run-time error of this
// number, so they are part of what the sysop sees in the termination report.
#pragma once

namespace platform {

using DosError = int;  // 0 means success

inline constexpr DosError kNoError = 0;
inline constexpr DosError kFileNotFound = 2;
inline constexpr DosError kPathNotFound = 3;
inline constexpr DosError kTooManyOpenFiles = 4;
inline constexpr DosError kAccessDenied = 5;
inline constexpr DosError kInvalidHandle = 6;
inline constexpr DosError kNotEnoughMemory = 8;
inline constexpr DosError kInvalidAccess = 12;
inline constexpr DosError kLockViolation = 33;
inline constexpr DosError kDiskReadError = 100;
inline constexpr DosError kDiskWriteError = 101;
inline constexpr DosError kFileNotOpen = 103;

}  // namespace platform
