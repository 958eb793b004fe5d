// errno to DOS error numbers, where the operation decides the number.
#include "platform/posix_errors.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <string.h>

#include <string>

namespace {

using platform::FileOperation;
using platform::MissingPart;

struct Case {
  int error_number;
  FileOperation operation;
  MissingPart missing;
  platform::DosError expected;
};

constexpr MissingPart kLast = MissingPart::kLastComponent;
constexpr MissingPart kOnTheWay = MissingPart::kDirectoryOnTheWay;

constexpr Case kCases[] = {
    {0, FileOperation::kWrite, kLast, 0},
    {ENOENT, FileOperation::kOpen, kLast, 2},
    {ENOENT, FileOperation::kOpen, kOnTheWay, 3},
    {ENOENT, FileOperation::kChangeDirectory, kLast, 3},
    {ENOENT, FileOperation::kCurrentDirectory, kLast, 3},
    {ENOTDIR, FileOperation::kOpen, kLast, 3},
    {ENAMETOOLONG, FileOperation::kChangeDirectory, kLast, 3},
    {ELOOP, FileOperation::kOpen, kLast, 3},
    {EMFILE, FileOperation::kOpen, kLast, 4},
    {ENFILE, FileOperation::kOpen, kLast, 4},
    {EACCES, FileOperation::kOpen, kLast, 5},
    {EPERM, FileOperation::kWrite, kLast, 5},
    {EROFS, FileOperation::kOpen, kLast, 5},
    {EISDIR, FileOperation::kRead, kLast, 5},
    {ETXTBSY, FileOperation::kOpen, kLast, 5},
    {EEXIST, FileOperation::kOpen, kLast, 5},
    {EBADF, FileOperation::kWrite, kLast, 6},
    {EBADF, FileOperation::kSeek, kLast, 6},
    {ENOMEM, FileOperation::kRead, kLast, 8},
    {EINVAL, FileOperation::kOpen, kLast, 12},
    {EIO, FileOperation::kRead, kLast, 100},
    {EAGAIN, FileOperation::kRead, kLast, 100},
    {EOVERFLOW, FileOperation::kSeek, kLast, 100},
    {EIO, FileOperation::kWrite, kLast, 101},
    {ENOSPC, FileOperation::kWrite, kLast, 101},
    {EDQUOT, FileOperation::kWrite, kLast, 101},
    {EFBIG, FileOperation::kWrite, kLast, 101},
    {EPIPE, FileOperation::kWrite, kLast, 101},
    {EIO, FileOperation::kSync, kLast, 101},
    {EIO, FileOperation::kClose, kLast, 101},
    {EIO, FileOperation::kOpen, kLast, 5},
    {ENXIO, FileOperation::kOpen, kLast, 5},
    {ENODEV, FileOperation::kChangeDirectory, kLast, 5},
};

std::string Name(int error_number) {
  const char* name = strerrorname_np(error_number);
  return name != nullptr ? name : std::to_string(error_number);
}

TEST(DosErrorFromErrno, NumbersByOperation) {
  for (const Case& c : kCases) {
    EXPECT_EQ(platform::DosErrorFromErrno(c.error_number, c.operation, c.missing), c.expected)
        << Name(c.error_number) << " on operation " << static_cast<int>(c.operation)
        << (c.missing == kOnTheWay ? " (directory missing)" : "");
  }
}

}  // namespace
