/*
 * Checks how system errors become Windows-style error codes and messages. An errno value is turned
 * into a code, the code into a text, and EInOutError carries both; the first test follows that
 * whole path and the second starts from the code.
 */
#include "platform/ioerror.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace tivano {
namespace {

// One errno value with the code and the message it must lead to.
struct ErrnoCase {
    int err;
    int code;
    const char* message;
};

// Several errno values share a code, so the way back from code to errno is not unique. A code
// without a text of its own gives "I/O error" and its number: ENOSPC becomes 112 and reads "I/O
// error 112", while "Disk full" belongs to 101.
const std::vector<ErrnoCase> kErrnoCases = {
    {ENOENT, 3, "Invalid filename"},    {ENOTDIR, 3, "Invalid filename"},
    {EMFILE, 4, "Too many open files"}, {ENFILE, 4, "Too many open files"},
    {EACCES, 5, "File access denied"},  {EPERM, 5, "File access denied"},
    {EROFS, 5, "File access denied"},   {EISDIR, 5, "File access denied"},
    {EBUSY, 32, "I/O error 32"},        {ETXTBSY, 32, "I/O error 32"},
    {EAGAIN, 32, "I/O error 32"},       {ENOSPC, 112, "I/O error 112"},
    {EDQUOT, 112, "I/O error 112"},     {ENAMETOOLONG, 206, "I/O error 206"},
    {EEXIST, 80, "I/O error 80"},       {EINVAL, 87, "I/O error 87"},
    {EFBIG, 223, "I/O error 223"},      {EIO, 1117, "I/O error 1117"},
    {ELOOP, 31, "I/O error 31"},        {ENOMEM, 31, "I/O error 31"},
};

TEST(InOutError, ErrnoBecomesTheWindowsCodeAndItsMessage) {
    for (const auto& [err, code, message] : kErrnoCases) {
        SCOPED_TRACE(std::strerror(err));
        EXPECT_EQ(WindowsErrorFromErrno(err), code);
        try {
            ThrowInOutError(err);
        } catch (const EInOutError& e) {
            EXPECT_EQ(e.errorCode(), code);
            EXPECT_STREQ(e.what(), message);
        }
    }
}

TEST(InOutError, MessagesOfTheCodesTheReadersKnow) {
    const std::vector<std::pair<int, std::string>> cases = {
        {2, "File not found"},
        {3, "Invalid filename"},
        {4, "Too many open files"},
        {5, "File access denied"},
        {100, "Read beyond end of file"},
        {101, "Disk full"},
        {106, "Invalid numeric input"},
        {1, "I/O error 1"},
        {32, "I/O error 32"},
        {103, "I/O error 103"},
    };
    for (const auto& [code, message] : cases) {
        EXPECT_EQ(InOutErrorMessage(code), message);
        // The exception built straight from a code must carry the same text as the lookup.
        const EInOutError error(code);
        EXPECT_EQ(error.what(), message);
        EXPECT_EQ(error.errorCode(), code);
    }
}

} // namespace
} // namespace tivano
