// The id -> PNG name table and the workflow status icon names.
#include "shared/ui/wficonid.h"

#include <gtest/gtest.h>

#include <memory>

TEST(WfIconToStrMapping, NamesOfIds)
{
    const CWfIconToStrMapping map;
    struct Row
    {
        std::int32_t id;
        const char *name;
    };
    // Several ids may share one name: 425 and 413 both give the vault folder, 416 and 465 both the
    // search picture. Ids 0, 120 and 1000 have no entry and give an empty string; PNG_UNKNOWN is
    // the name of id 851, not a fallback.
    const Row rows[] = {
        {425, "PNG_FOLDER_VAULT"},
        {413, "PNG_FOLDER_VAULT"},
        {416, "PNG_SEARCH"},
        {465, "PNG_SEARCH"},
        {128, "PNG_COMPUTER"},
        {851, "PNG_UNKNOWN"},
        {990, "PNG_DELAYEDSTATE"},
        {0, ""},
        {1000, ""},
        {120, ""},
    };
    for (const Row &r : rows)
        EXPECT_EQ(map.getWFIconStr(WfIconID(r.id)), QString::fromLatin1(r.name)) << r.id;
    EXPECT_EQ(map.size(), 84u);
}

TEST(WfIconToStrMapping, CopyOutlivesItsSource)
{
    auto source = std::make_unique<CWfIconToStrMapping>();
    CWfIconToStrMapping copy(*source);
    CWfIconToStrMapping assigned;
    assigned = *source;
    // Freeing the source before the lookups shows that the copy and the assigned map do not depend
    // on it; a shared raw pointer would be read here after its release.
    source.reset();
    EXPECT_EQ(copy.getWFIconStr(WfIcon_Search), QStringLiteral("PNG_SEARCH"));
    EXPECT_EQ(assigned.getWFIconStr(WfIcon_WebServers), QStringLiteral("PNG_WEB_SERVERS"));
    EXPECT_EQ(copy.size(), 84u);
}

TEST(StatusIconNames, OldNamesMapToPictures)
{
    const StatusIconNames names = buildStatusIconNames();
    EXPECT_EQ(names.at(QStringLiteral("idi_default_status_icon")), QStringLiteral("PNG_DEFAULT_STATUS"));
    EXPECT_EQ(names.at(QStringLiteral("idi_status_icon1")), QStringLiteral("PNG_YELLOW_LIGHT"));
    EXPECT_EQ(names.at(QStringLiteral("idi_status_icon24")), QStringLiteral("PNG_YELLOW_FLAG"));
    EXPECT_EQ(names.at(QStringLiteral("idi_status_icon25")), QStringLiteral("PNG_idi_status_icon25"));
    EXPECT_EQ(names.at(QStringLiteral("idi_status_icon167")), QStringLiteral("PNG_idi_status_icon167"));
    EXPECT_EQ(names.count(QStringLiteral("idi_status_icon168")), 0u);
    // Case-sensitive keys.
    EXPECT_EQ(names.count(QStringLiteral("IDI_STATUS_ICON1")), 0u);
    // One default icon, the icons 1 to 24, and the icons 25 to 167, which are 167 - 25 + 1 = 143
    // entries.
    EXPECT_EQ(names.size(), 1u + 24u + 143u);
}
