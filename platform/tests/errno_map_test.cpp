/*
 * Checks the translation between errno values, resolver codes and Windows socket error numbers, in
 * both directions where one exists, and the system text chosen for a socket error.
 */
#include "platform/errno_map.h"

#include <cerrno>
#include <cstring>
#include <netdb.h>

#include <gtest/gtest.h>

TEST(ErrnoMap, SocketErrorsGetTheirWindowsNumbers)
{
    // EAGAIN and EWOULDBLOCK are the same number on Linux, so their two rows must agree.
    const std::pair<int, int> rows[] = {
        {0, 0},
        {ETIMEDOUT, 10060},
        {ECONNREFUSED, 10061},
        {EAGAIN, 10035},
        {EWOULDBLOCK, 10035},
        {EINPROGRESS, 10036},
        {EADDRINUSE, 10048},
        {ENOTSOCK, 10038},
        {ECONNRESET, 10054},
        {EHOSTUNREACH, 10065},
        {ENETUNREACH, 10051},
        {ECONNABORTED, 10053},
        {EINTR, 10004},
        {EINVAL, 10022},
        {EMSGSIZE, 10040},
        {EPIPE, 10058},
        {ENOTCONN, 10057},
    };
    for (const auto &[err, wsa] : rows)
        EXPECT_EQ(hs::wsaErrorFromErrno(err), wsa) << std::strerror(err);
    // An errno value without a socket counterpart comes back as it is, so a result is not always a
    // Windows socket number.
    EXPECT_EQ(hs::wsaErrorFromErrno(ENOENT), ENOENT) << "unknown values pass unchanged";
}

TEST(ErrnoMap, ResolverErrors)
{
    EXPECT_EQ(hs::wsaErrorFromGai(EAI_NONAME, 0), 11001);
    EXPECT_EQ(hs::wsaErrorFromGai(EAI_AGAIN, 0), 11002);
    EXPECT_EQ(hs::wsaErrorFromGai(EAI_FAIL, 0), 11003);
    // EAI_SYSTEM means that the real cause is in errno, so the second argument decides:
    // ECONNREFUSED gives 10061.
    EXPECT_EQ(hs::wsaErrorFromGai(EAI_SYSTEM, ECONNREFUSED), 10061);
    EXPECT_EQ(hs::wsaErrorFromGai(0, 0), 0);
    EXPECT_STREQ(hs::wsaErrorName(10060), "WSAETIMEDOUT");
    EXPECT_STREQ(hs::wsaErrorName(11004), "WSANO_DATA");
    EXPECT_STREQ(hs::wsaErrorName(1), "");
}

TEST(ErrnoMap, SystemTextForSocketErrors)
{
    // Messages for the user take the system's text, not the number.
    EXPECT_EQ(hs::errnoFromWsaError(10048), EADDRINUSE);
    // The number goes back to its errno value first, here EADDRINUSE, and the text is the C
    // library's English wording for it.
    EXPECT_STREQ(hs::systemErrorText(10048), "Address already in use");
    EXPECT_STREQ(hs::systemErrorText(10061), "Connection refused");
    EXPECT_EQ(hs::errnoFromWsaError(10013), EACCES);
    EXPECT_EQ(hs::errnoFromWsaError(0), 0);
    EXPECT_STREQ(hs::systemErrorText(0), "");
    // Numbers of the resolver come from no errno value.
    EXPECT_STREQ(hs::systemErrorText(11001), "");
}
