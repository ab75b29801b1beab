/*
 * Checks the success and failure macros, the conversion from Win32 errors, and the table that maps
 * codes to names.
 */
#include "platform/hresult_codes.h"
#include "platform/hresult_names.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>

TEST(HResult, SucceededAndFailed)
{
    EXPECT_TRUE(SUCCEEDED(S_OK));
    EXPECT_TRUE(SUCCEEDED(S_FALSE));
    EXPECT_TRUE(FAILED(E_FAIL));
    EXPECT_EQ(HRESULT_FROM_WIN32(5), E_ACCESSDENIED);
    // Zero must stay a success and not pick up the failure bit that other Win32 errors get.
    EXPECT_EQ(HRESULT_FROM_WIN32(0), S_OK);
}

TEST(HResult, NameTableHasEveryCodeOnce)
{
    std::size_t count = 0;
    const hs::HResultName *rows = hs::hresultNameTable(&count);
    // The exact size is pinned, so adding or removing a row means changing this number too.
    ASSERT_EQ(count, 316u);
    std::set<HRESULT> codes;
    for (std::size_t i = 0; i < count; ++i) {
        // insert() reports false in second when the code is already in the set, which exposes a
        // duplicate row.
        EXPECT_TRUE(codes.insert(rows[i].code).second) << rows[i].name;
        EXPECT_NE(rows[i].name[0], 0);
    }
}

TEST(HResult, SharedNameOfTheTwoDatabaseCodes)
{
    EXPECT_STREQ(hs::hresultName(E_VONK_CANT_OPEN_DATABASE), "E_VONK_CANT_OPEN_DATABASE");
    EXPECT_STREQ(hs::hresultName(E_VONK_CANT_OPEN_DATABASE_2), "E_VONK_CANT_OPEN_DATABASE");
    EXPECT_EQ(E_VONK_CANT_OPEN_DATABASE_2, HRESULT(0x80040221u));
    // A code without a row gives a null pointer, so callers must check before printing the name.
    EXPECT_EQ(hs::hresultName(HRESULT(0x8004024Du)), nullptr);
}
