// Opening a client library when first used: the functions resolve and work,
// and a library or function that is missing gives a message naming it,
// with no table to call through.

#include "outside/lazyload/curlapi.h"
#include "outside/lazyload/lazyload.h"
#include "outside/lazyload/ldapapi.h"
#include "outside/lazyload/odbcapi.h"
#include "outside/lazyload/pqapi.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace {

// A table over the C library, which every process has.
#define HS_TEST_LIBC_FUNCTIONS(X) X(strlen) X(atoi)
struct LibcApi
{
    HS_TEST_LIBC_FUNCTIONS(HS_LAZYLOAD_POINTER)
};

TEST(LazyLoad, ATableResolvesAndCallsTheLibrarysFunctions)
{
    const auto loaded = hs::lazyload::load<LibcApi>(
        "libc.so.6", [](hs::lazyload::Library &library, LibcApi &api) { HS_TEST_LIBC_FUNCTIONS(HS_LAZYLOAD_RESOLVE) });
    QString error;
    const LibcApi *api = loaded.get(&error);
    ASSERT_NE(api, nullptr) << error.toStdString();
    EXPECT_TRUE(error.isEmpty());
    EXPECT_EQ(api->strlen("vault"), 5u);
    EXPECT_EQ(api->atoi("42"), 42);
}

TEST(LazyLoad, AMissingLibraryOrFunctionIsNamedAndGivesNoTable)
{
    struct Case
    {
        const char *name;
        const char *soname;
        const char *function;
        const char *expected; // part of the message
    };
    const Case cases[] = {
        {"no such library", "libhs-no-such-client.so.7", "strlen",
         "The library libhs-no-such-client.so.7 could not be loaded:"},
        {"no such function", "libc.so.6", "hs_no_such_function",
         "The library libc.so.6 has no function hs_no_such_function."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        struct OneApi
        {
            void *(*fn)() = nullptr;
        };
        const auto loaded = hs::lazyload::load<OneApi>(
            c.soname, [&c](hs::lazyload::Library &library, OneApi &api) { library.resolve(api.fn, c.function); });
        QString error = QStringLiteral("unchanged");
        EXPECT_EQ(loaded.get(&error), nullptr);
        EXPECT_TRUE(error.contains(QLatin1String(c.expected))) << error.toStdString();
        EXPECT_EQ(loaded.get(nullptr), nullptr); // no message wanted: still no table, no crash
    }
}

// The tables of the installed client libraries fill completely: every
// function the code calls exists under the name the build read.
TEST(LazyLoad, TheInstalledClientLibrariesFillTheirTables)
{
    QString error;
    EXPECT_NE(hs::lazyload::pqApi(&error), nullptr) << error.toStdString();
    EXPECT_NE(hs::lazyload::curlApi(&error), nullptr) << error.toStdString();
    EXPECT_NE(hs::lazyload::ldapApi(&error), nullptr) << error.toStdString();
    EXPECT_NE(hs::lazyload::odbcApi(&error), nullptr) << error.toStdString();
    const hs::lazyload::CurlApi *curl = hs::lazyload::curlApi();
    ASSERT_NE(curl, nullptr);
    EXPECT_STREQ(curl->curl_easy_strerror(CURLE_OK), "No error");
}

} // namespace
