/*
 * Tests the layer's error codes. errno values map to Windows error numbers, and codes in the
 * layer's own category carry that number and its Windows text. They also compare equal to the
 * matching standard conditions.
 */
#include "tarvel/platform/errors.h"

#include <cerrno>

#include <gtest/gtest.h>

namespace tarvel::platform {
namespace {

// Several errno values share one Windows number: EACCES, EPERM and EISDIR all give 5. A value with
// no counterpart gives 31, and codes that some systems lack are checked only where they are
// defined.
TEST(SystemErrors, EachErrnoValueMapsToTheWindowsNumberOfTheSameFailure) {
  const struct {
    int errno_value;
    std::uint32_t windows;
  } cases[] = {
      {0, 0},         {ENOENT, 2},    {ENOTDIR, 3},  {EMFILE, 4},      {EACCES, 5},  {EPERM, 5},
      {EISDIR, 5},    {EBADF, 6},     {ENOMEM, 8},   {EXDEV, 17},      {EROFS, 19},  {EBUSY, 32},
      {EEXIST, 183},  {EINVAL, 87},   {EPIPE, 109},  {ENOSPC, 112},    {ENOTEMPTY, 145},
      {ENAMETOOLONG, 206},            {EFBIG, 223},  {EIO, 1117},
#ifdef ELOOP
      {ELOOP, 1921},
#endif
#ifdef EADDRINUSE
      {EADDRINUSE, 10048}, {ECONNREFUSED, 10061}, {ECONNRESET, 10054}, {ETIMEDOUT, 10060},
#endif
      {-12345, 31},  // a value without a counterpart
  };
  for (const auto& c : cases) EXPECT_EQ(windows_error_of_errno(c.errno_value), c.windows) << c.errno_value;
}

TEST(SystemErrors, CodesCarryTheWindowsNumberTheSameTextAndTheStandardCondition) {
  const std::error_code missing = SystemError::file_not_found;
  EXPECT_EQ(missing.value(), 2);
  // The category is compared by address, so the codes must share one category object.
  EXPECT_EQ(&missing.category(), &system_error_category());
  EXPECT_STREQ(missing.category().name(), "tarvel.system");
  EXPECT_EQ(missing.message(), "The system cannot find the file specified.");
  EXPECT_EQ(missing, std::errc::no_such_file_or_directory);
  EXPECT_EQ(system_error_code(3), std::errc::no_such_file_or_directory);
  EXPECT_EQ(system_error_code(5), std::errc::permission_denied);
  EXPECT_EQ(system_error_code(183), std::errc::file_exists);
  // Two Windows numbers, 80 and 183, both count as the standard file_exists condition.
  EXPECT_EQ(system_error_code(80), std::errc::file_exists);
  EXPECT_EQ(system_error_code(112), std::errc::no_space_on_device);
  EXPECT_EQ(system_error_code(145), std::errc::directory_not_empty);
  EXPECT_EQ(system_error_code(10048), std::errc::address_in_use);
  EXPECT_EQ(system_error_code(2), SystemError::file_not_found);
  // Numbers 2 and 3 both match no_such_file_or_directory, but as codes they stay unequal.
  EXPECT_NE(system_error_code(2), SystemError::path_not_found);
  // Success is number 0, so its code converts to false, while a failure such as access_denied
  // converts to true.
  EXPECT_FALSE(std::error_code(SystemError::success));
  EXPECT_TRUE(std::error_code(SystemError::access_denied));

  const struct {
    SystemError error;
    const char* text;
  } texts[] = {
      {SystemError::access_denied, "Access is denied."},
      {SystemError::sharing_violation, "The process cannot access the file because it is being used by another process."},
      {SystemError::disk_full, "There is not enough space on the disk."},
      {SystemError::directory_not_empty, "The directory is not empty."},
      {SystemError::already_exists, "Cannot create a file when that file already exists."},
      {SystemError::address_in_use,
       "Only one usage of each socket address (protocol/network address/port) is normally permitted."},
  };
  // Each text is read through std::error_code, so it is the category's message that supplies it.
  for (const auto& t : texts) EXPECT_EQ(std::error_code(t.error).message(), t.text);
  // A number the layer's table does not hold still has a text.
  EXPECT_FALSE(system_error_code(1234567).message().empty());
}

}  // namespace
}  // namespace tarvel::platform
