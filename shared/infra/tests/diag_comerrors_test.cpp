/*
 * Checks how COM errors are thrown, how a safe array holder behaves when empty and when filled,
 * and how the resource library is located through the registry and asked for pictures. Two kinds
 * of state outlive a call here: the error information waiting on the thread, which the first test
 * clears before it starts, and the product keys in two registry hives, which the fixture deletes
 * after each of its tests.
 */
#include "shared/infra/comerrors.h"

#include "platform/hresult_codes.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "shared/infra/settings.h"
#include "testsupport/testenv.h"

#include <QDir>
#include <QFile>
#include <QSize>
#include <QtEndian>

#include <gtest/gtest.h>

namespace {

// The pixel size of PNG bytes (from the IHDR chunk), or 0x0 when not a PNG.
QSize pngSize(const QByteArray &png)
{
    // A PNG has an 8-byte signature, then the 4-byte length and 4-byte type of its first chunk.
    // Width therefore starts at byte 16 and height at byte 20, both big-endian, and 24 bytes are
    // the least that hold them.
    if (png.size() < 24 || !png.startsWith("\x89PNG\r\n\x1a\n"))
        return QSize();
    return QSize(int(qFromBigEndian<quint32>(png.constData() + 16)),
                 int(qFromBigEndian<quint32>(png.constData() + 20)));
}

TEST(ComErrors, ThrowCarriesCodeAndDescription)
{
    // Error information left on the thread by earlier code would be thrown in place of the code
    // and text given here.
    SetErrorInfo(0, nullptr);
    try {
        gvThrowComError(E_FAIL, QStringLiteral("Could not lock safe array."));
        FAIL() << "no exception";
    } catch (const ComError &e) {
        EXPECT_EQ(e.error(), E_FAIL);
        EXPECT_EQ(e.description(), QStringLiteral("Could not lock safe array."));
    }
    // Error information already set on the thread is thrown instead.
    hs::com::setError(E_INVALIDARG, QStringLiteral("from the callee"));
    try {
        gvThrowComError(E_INVALIDARG, QStringLiteral("ours"));
    } catch (const ComError &e) {
        EXPECT_EQ(e.error(), E_INVALIDARG);
        // Both errors carry the same code, so only the description shows which one was thrown.
        EXPECT_EQ(e.description(), QStringLiteral("from the callee"));
    }
}

TEST(ComErrors, SafeArrayHolder)
{
    SafeArrayHolder<std::int32_t> empty;
    // Each call needs its own try block, since the first exception would otherwise skip the other
    // two.
    for (int i = 0; i < 3; ++i) {
        try {
            if (i == 0)
                empty.lock();
            else if (i == 1)
                empty.lowerBound();
            else
                empty.upperBound();
            FAIL() << i;
        } catch (const ComError &e) {
            EXPECT_EQ(e.error(), E_FAIL);
            EXPECT_FALSE(e.description().isEmpty());
        }
    }
    // With a lower bound of 1 and three elements the upper bound is 3. The locked pointer still
    // counts from zero, so data[2] is the last element.
    auto *array = new IntSafeArray(std::vector<std::int32_t> {4, 5, 6}, 1);
    SafeArrayHolder<std::int32_t> holder(array, true); // freed by the holder
    EXPECT_EQ(holder.lowerBound(), 1);
    EXPECT_EQ(holder.upperBound(), 3);
    std::int32_t *data = holder.lock();
    EXPECT_TRUE(holder.isLocked());
    EXPECT_EQ(data[2], 6);
}

class VonkResTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // Both hives are cleared, because a machine key left behind would override the user
        // location in a later test.
        for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER})
            RegDeleteTree(root, hs::productRootKey());
    }
    void setLocation(HKEY root, const QString &folder)
    {
        Registry key;
        ASSERT_TRUE(key.mbOpen(root, hs::productRootKey(), KEY_ALL_ACCESS, true));
        ASSERT_TRUE(key.mbSetString(QStringLiteral("Location"), folder));
    }
};

TEST_F(VonkResTest, LibraryPathRules)
{
    // No product root in either hive: the program's own folder.
    EXPECT_EQ(VonkRes::libraryPath(), hs::programFolder() + QStringLiteral("/Faultbook.dll"));
    // A user Location without a trailing separator.
    setLocation(HKEY_CURRENT_USER, QStringLiteral("/opt/tarnwick"));
    EXPECT_EQ(VonkRes::libraryPath(), QStringLiteral("/opt/tarnwick/Faultbook.dll"));
    // The machine root wins when it exists.
    setLocation(HKEY_LOCAL_MACHINE, QStringLiteral("/srv/zef/"));
    // The user location from the step before is still set, which is what proves the precedence.
    // The trailing slash must not be doubled.
    EXPECT_EQ(VonkRes::libraryPath(), QStringLiteral("/srv/zef/Faultbook.dll"));
}

TEST_F(VonkResTest, LoadsTheStandInAndRetriesAfterAFailure)
{
    const QString empty = hs::test::freshDir();
    setLocation(HKEY_LOCAL_MACHINE, empty);
    VonkRes res;
    EXPECT_EQ(res.mhGetInstance(), nullptr);
    // Without a library a request gives empty bytes and does not throw.
    EXPECT_TRUE(res.icon(100, 16).isEmpty());

    // The same object is used again, so a null result must not be remembered.
    setLocation(HKEY_LOCAL_MACHINE, QStringLiteral(HS_BIN_DIR));
    ASSERT_NE(res.mhGetInstance(), nullptr) << "a failed load is retried";
    for (int size : {16, 32}) {
        EXPECT_EQ(pngSize(res.icon(100, size)), QSize(size, size));
    }
    EXPECT_FALSE(res.icon(108, 32).isEmpty());
    EXPECT_EQ(pngSize(res.bitmap(208)), QSize(150, 150));
    EXPECT_TRUE(res.icon(555, 16).isEmpty());
}

} // namespace
