// The history dialog's rows: the stored kinds of change are named through
// the callers' codes, entries come newest first.

#include "outside/chroniclex/chroniclex.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

ChroniclexItem entry(double date, int kind, const char16_t *name, int user)
{
    ChroniclexItem item;
    std::memset(&item, 0, sizeof item);
    item.mdDate = date;
    item.mlKind = kind;
    item.mlUserID = user;
    for (int i = 0; name[i] && i < 255; ++i)
        item.mzName[i] = name[i];
    return item;
}

const QStringList kNames {QStringLiteral("Deleted"), QStringLiteral("Added"), QStringLiteral("Modified")};
const int kCodes[] = {4, 2, 3};

TEST(Chroniclex, StoredKindsAreNamedThroughTheCallersCodes)
{
    struct Case
    {
        int stored;
        const char *name;
    };
    const Case cases[] = {
        {1, "Added"}, // created
        {2, "Modified"}, // changed
        {3, "Deleted"}, // deleted: never shown as "Modified"
        {4, "Added"}, // restored: the object is back
        {9, "9"}, // unknown: the number
    };
    for (const Case &c : cases)
        EXPECT_EQ(chroniclex::kindName(c.stored, kNames, kCodes), QString::fromLatin1(c.name)) << c.stored;
    // The other order of a caller that lists "Added\nModified\nDeleted".
    const int otherCodes[] = {2, 3, 4};
    EXPECT_EQ(chroniclex::kindName(3, {QStringLiteral("Added"), QStringLiteral("Modified"), QStringLiteral("Deleted")},
                                   otherCodes),
              QStringLiteral("Deleted"));
    // A caller that names no kinds (the add-in history) gets the dialog's
    // own names.
    EXPECT_EQ(chroniclex::kindName(3, kNames, nullptr), QStringLiteral("Deleted"));
    EXPECT_EQ(chroniclex::kindName(1, {QString()}, otherCodes), QStringLiteral("Added"));
    EXPECT_EQ(chroniclex::kindName(2, {}, nullptr), QStringLiteral("Modified"));
    EXPECT_EQ(chroniclex::kindName(9, {}, nullptr), QStringLiteral("9"));
}

TEST(Chroniclex, RowsComeNewestFirstWithTheNumberWhenNoManagerNamesTheUser)
{
    ChroniclexItem items[] = {entry(45000.0, 1, u"jane", 7), entry(45002.5, 3, u"jane", 2),
                              entry(45001.0, 2, u"jane", 7)};
    std::char_traits<char16_t>::copy(items[1].mzText, u"{A1B2}", 6);
    const QList<chroniclex::Row> rows =
        chroniclex::buildRows(items, 3, QStringLiteral("Deleted\nAdded\nModified"), kCodes, nullptr);
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0].kind, QStringLiteral("Deleted"));
    EXPECT_EQ(rows[1].kind, QStringLiteral("Modified"));
    EXPECT_EQ(rows[2].kind, QStringLiteral("Added"));
    EXPECT_EQ(rows[0].object, QStringLiteral("jane"));
    EXPECT_EQ(rows[0].user, QStringLiteral("2"));
    EXPECT_EQ(rows[0].detail, QStringLiteral("{A1B2}")) << "the entry's text for the second column";
    EXPECT_TRUE(chroniclex::buildRows(items, 0, QString(), kCodes, nullptr).isEmpty());

    // Two entries of the same millisecond: the later one (higher number)
    // comes first.
    ChroniclexItem same[] = {entry(45003.0, 1, u"first", 2), entry(45003.0, 2, u"second", 2)};
    same[0].mlNumber = 10;
    same[1].mlNumber = 11;
    const QList<chroniclex::Row> tied = chroniclex::buildRows(same, 2, QString(), nullptr, nullptr);
    ASSERT_EQ(tied.size(), 2);
    EXPECT_EQ(tied[0].object, QStringLiteral("second"));
    EXPECT_EQ(tied[1].object, QStringLiteral("first"));
}

} // namespace
