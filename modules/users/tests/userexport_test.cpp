// The user and group data blocks of export files: what they write, that they
// read back byte for byte, the older versions they still read, and damaged
// blocks refused; plus the display nodes the item type makes of them.

#include "modules/users/itemtypes.h"
#include "modules/users/loginvalidation.h"
#include "modules/users/nodes.h"
#include "modules/users/userexport.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/querion/spuser.h"
#include "outside/wordhall/controlid.h"
#include "shared/adminbase/adminnodeimp.h"
#include "shared/adminbase/objectfile.h"
#include "shared/adminbase/shellids.h"
#include "shared/infra/archive.h"

#include "platform/hresult_codes.h"

#include <QFile>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace peoplex;

namespace {

// Builds users and groups in memory, turns them into blocks with the write functions and compares
// what the read functions make of those bytes. Where the layout itself matters, the expected or
// old bytes are composed field by field with hs::ArchiveWriter, so writer and reader are not
// checked against each other alone. The item tests wrap a block in an ObjectFileItem, let the item
// type create a node from it and, with scripted dialogs and a RecordingDoc, follow an edit until a
// new block comes out. The helpers keep no state; each test makes its own objects.
QList<unsigned> rightsOf(const SpUmAgent &agent)
{
    QList<unsigned> out;
    for (unsigned r : agent.moGetSystemPermissions())
        out << r;
    return out;
}

// AddTail keeps the order given. That matters to callers, because a version 11 block is expected
// to return its rights in the order written.
Lst<unsigned> lst(std::initializer_list<unsigned> values)
{
    Lst<unsigned> out;
    for (unsigned v : values)
        out.AddTail(v);
    return out;
}

// A user with something in every part of the block.
RefPtr<SpUmUser> fullUser(const QString &text)
{
    // The id 7 here and the group ids below belong to the source side. The read tests expect 0 for
    // the user and 1, 2 for the groups instead, so these values must stay different from those.
    RefPtr<SpUmUser> u(new SpUmUser(7, QStringLiteral("jsmith"), text, QStringLiteral("JS"), QStringLiteral("data"),
                                    lst({1, 1025, 1034}), QStringLiteral("js@example.org"), true));
    u->mvSetSettingsVar(44, QStringLiteral("1"));
    // The caller's text goes into three places: the full name, setting 3 and the city. One awkward
    // string thus passes through a name field, the settings pairs and the trailing address fields.
    u->mvSetSettingsVar(3, text);
    u->mvAddMembership(31, QStringLiteral("Designers"), 1, true, true);
    u->mvAddMembership(32, QStringLiteral("Checkers"), 0, true, true);
    u->mvAddMembership(33, QStringLiteral("Per folder"), 12, true, true); // not carried
    u->mvAddMembership(34, QStringLiteral("Not a member"), 1, true, false); // not carried
    Lst<SpUmAgent::BlockWarning> warnings;
    // Three warnings with node types in no sorted order, so the warning section is neither empty
    // nor already arranged.
    warnings.AddTail({55, 4});
    warnings.AddTail({44, 2});
    warnings.AddTail({10, 4});
    u->mvSetBlockingWarnings(warnings);
    u->mvSetCity(text);
    u->mvSetFirstName(QStringLiteral("John"));
    u->mvSetUserData3(QStringLiteral("third"));
    u->mvSetUserPrincipalName(QStringLiteral("jsmith@example.org"));
    u->mvSetDomain(QStringLiteral("EXAMPLE"));
    return u;
}

MenuList menus(std::initializer_list<MenuEntry> entries)
{
    MenuList out;
    for (const MenuEntry &e : entries)
        out.AddTail(RefPtr<MenuCmdInfo>(new MenuCmdInfo(e.menu, e.command, e.position, e.submenu)));
    return out;
}

TEST(UserBlocks, ReadBackByteForByteWhateverTheFieldsHold)
{
    struct Case
    {
        const char *name;
        QString text;
        QByteArray picture;
    };
    // The cases aim at length and content limits: 300 units do not fit in one length byte, and
    // 70000 picture bytes do not fit in 16 bits. The second picture is 14 characters plus the
    // literal's closing zero, hence 15. The third is a single zero byte, which must not be taken
    // for an empty picture.
    const Case cases[] = {
        {"empty texts, no picture", QString(), QByteArray()},
        {"plain text and a picture", QStringLiteral("John Smith"), QByteArray("\x89PNG\r\n\x1a\n-bytes", 15)},
        {"non-Latin text", QStringLiteral("Jürgen Øster 山田"), QByteArray(1, '\0')},
        {"text longer than 255 units", QString(300, QLatin1Char('x')), QByteArray(70000, 'p')},
    };
    for (const Case &c : cases) {
        RefPtr<SpUmUser> user = fullUser(c.text);
        // The layout must not be empty here. An empty one is written as "-2" and read back as the
        // default menu, so writing it again would give different bytes. The last entry also has a
        // submenu number other than -1.
        const MenuList layout = menus({{1, 4, 1, -1}, {1, 5, 2, -1}, {62, 118, 1, 8}});
        // A picture name is given only together with picture bytes; the first case has neither.
        const QString pictureName = c.picture.isEmpty() ? QString() : QStringLiteral("pic.png");
        const QByteArray block = goWriteUserBlock(*user, layout, pictureName, c.picture, 2);

        RefPtr<SpUmUser> read;
        UserBlockExtras extras;
        // The second argument is the version of the item around the block, not of the block
        // itself. With 5 the block starts with its own version number; with 2, as in the test of
        // older versions, it has none.
        ASSERT_EQ(ghReadUserBlock(block, 5, read, extras), S_OK) << c.name;
        ASSERT_TRUE(read);
        EXPECT_EQ(extras.blockVersion, 11);
        EXPECT_EQ(QString(read->moGetFullName()), c.text) << c.name;
        EXPECT_EQ(QString(read->moGetCity()), c.text) << c.name;
        EXPECT_EQ(QString(read->moGetSettingsVar(3)), c.text) << c.name;
        EXPECT_EQ(extras.pictureBytes, c.picture) << c.name;
        EXPECT_EQ(extras.pictureName, pictureName);
        EXPECT_TRUE(extras.windowsLogin);
        // The user type comes from the last argument of goWriteUserBlock, not from a setter on the
        // user. The second write below must therefore pass 2 again to get the same bytes.
        EXPECT_EQ(read->mlGetUserType(), 2);
        EXPECT_EQ(read->mlGetID(), 0);
        EXPECT_EQ(rightsOf(*read), (QList<unsigned> {1, 1025, 1034})) << "version 11 keeps the list as written";
        // The memberships carried, numbered in file order: ids of the source
        // vault do not travel.
        QStringList groups;
        QList<long> ids;
        for (const SpUmUser::MemberOf &m : read->moGetMemberships()) {
            groups << m.moGroupName;
            ids << m.mlGroupID;
        }
        EXPECT_EQ(groups, (QStringList {QStringLiteral("Designers"), QStringLiteral("Checkers")}));
        EXPECT_EQ(ids, (QList<long> {1, 2}));
        EXPECT_EQ(QString(read->moGetUserPrincipalName()), QStringLiteral("jsmith@example.org"));
        EXPECT_EQ(QString(read->moGetDomain()), QStringLiteral("EXAMPLE"));
        // Only the count is compared here. The content of the three entries, like that of the
        // blocking warnings, is covered by the byte comparison that follows.
        EXPECT_EQ(extras.menus.GetCount(), 3);

        // Written again from what was read: the same bytes.
        EXPECT_EQ(goWriteUserBlock(*read, extras.menus, extras.pictureName, extras.pictureBytes, 2), block) << c.name;
    }
}

TEST(UserBlocks, LayoutOfASmallBlock)
{
    // A user without anything: the fields in order, "-2" for no menus.
    RefPtr<SpUmUser> user(
        new SpUmUser(2, QStringLiteral("Admin"), QString(), QString(), QString(), Lst<unsigned>(), QString(), true));
    const QByteArray block = goWriteUserBlock(*user, MenuList(), QString(), QByteArray(), 0);
    QByteArray expected;
    hs::ArchiveWriter w(&expected);
    w.writeInt32(11);
    w.writeString(QStringLiteral("Admin"));
    for (int i = 0; i < 4; ++i)
        w.writeString(QString());
    // The count of settings is a string, not an integer. With a count of 0 no id and value strings
    // follow, and the picture name comes next.
    w.writeString(QStringLiteral("0")); // settings count
    w.writeString(QString()); // picture name
    w.writeInt32(0); // picture size
    w.writeInt32(0); // permissions
    w.writeString(QString()); // end of memberships
    // The marker that opens the warning section. It must be 1 even when the count after it is 0.
    w.writeInt32(1);
    w.writeInt32(0); // blocking warnings
    w.writeString(QStringLiteral("-2"));
    w.writeInt32(0); // user type of the administrator
    // 23 strings are the 21 that came with version 11 followed by the principal name and the
    // domain of version 10, which stay last.
    for (int i = 0; i < 23; ++i)
        w.writeString(QString());
    EXPECT_EQ(block, expected);
    // The length 4 is given explicitly because the pattern ends in a zero byte, which would
    // otherwise end the literal one byte early.
    EXPECT_TRUE(block.contains(QByteArray("\xFF\xFE\xFF\x00", 4))) << "an empty string is FF FE FF 00";

    // No menu in the block: the reader gives the complete default menu.
    RefPtr<SpUmUser> read;
    UserBlockExtras extras;
    ASSERT_EQ(ghReadUserBlock(block, 5, read, extras), S_OK);
    // The default menu is asked for at run time rather than written out here, so a change to it
    // does not break this test. The check for more than 0 entries keeps two empty lists from
    // passing as equal.
    MenuList defaults;
    MenuData::mzvGetCompleteDefaultMenu(defaults, false);
    EXPECT_EQ(extras.menus.GetCount(), defaults.GetCount());
    EXPECT_GT(extras.menus.GetCount(), 0);
}

TEST(UserBlocks, EveryTruncationAndABadWarningMarkerAreRefused)
{
    RefPtr<SpUmUser> user = fullUser(QStringLiteral("John Smith"));
    const QByteArray block =
        goWriteUserBlock(*user, menus({{1, 4, 1, -1}}), QStringLiteral("p.png"), QByteArray("abc"), 1);
    // Tries each prefix from 0 bytes to one byte short of the whole. A cut that happens to fall
    // between two fields must fail as well, so the reader may not treat missing trailing fields as
    // an older block. The output pointer must stay null on failure.
    for (qsizetype cut = 0; cut < block.size(); ++cut) {
        RefPtr<SpUmUser> read;
        UserBlockExtras extras;
        ASSERT_EQ(ghReadUserBlock(block.left(cut), 5, read, extras), E_VONK_IO_ERROR) << "cut at " << cut;
        EXPECT_FALSE(read);
    }
    // A warning section whose marker is not 1.
    const QByteArray group =
        goWriteGroupBlock(SpUmUserGroup(0, QStringLiteral("G"), Lst<unsigned>(), QString(), false));
    for (qsizetype cut = 0; cut < group.size(); ++cut) {
        RefPtr<SpUmUserGroup> read;
        int version = 0;
        ASSERT_EQ(ghReadGroupBlock(group.left(cut), 5, read, version), E_VONK_IO_ERROR) << "cut at " << cut;
    }
    QByteArray badMarker;
    hs::ArchiveWriter w(&badMarker);
    w.writeInt32(2);
    w.writeString(QStringLiteral("G"));
    w.writeString(QString());
    w.writeInt32(0);
    w.writeInt32(0);
    // Apart from this value the block is complete for its version, with a warning count after the
    // marker. The refusal therefore comes from the marker and not from missing bytes.
    w.writeInt32(2); // marker
    w.writeInt32(0);
    RefPtr<SpUmUserGroup> read;
    int version = 0;
    EXPECT_EQ(ghReadGroupBlock(badMarker, 5, read, version), E_VONK_IO_ERROR);
}

// An old user block, written field by field as earlier releases wrote it.
QByteArray oldUserBlock(int version, const QList<unsigned> &rights, bool withVersion = true)
{
    QByteArray b;
    hs::ArchiveWriter w(&b);
    if (withVersion)
        w.writeInt32(version);
    w.writeString(QStringLiteral("old"));
    w.writeString(QStringLiteral("Old User"));
    w.writeString(QStringLiteral("OU"));
    w.writeString(QString());
    w.writeString(QStringLiteral("old@example.org"));
    if (version >= 7) {
        // Count and pairs are written as ANSI strings here, while the layout test expects
        // writeString for the count. The reader has to accept both forms, since this helper is
        // also used for version 11.
        w.writeAnsiString(QStringLiteral("3"));
        for (const char *pair : {"44", "1", "5", "first", "44", "second"}) // id 44 twice
            w.writeAnsiString(QString::fromLatin1(pair));
    } else if (version >= 4) {
        // Versions 4 to 6 have seven bare strings without ids. Their place alone tells the
        // variable: s0 is expected in 34, s5 in 40 and s6 in 36.
        for (int i = 0; i < 7; ++i)
            w.writeString(QStringLiteral("s%1").arg(i));
    }
    if (version >= 4) {
        w.writeString(QString());
        w.writeInt32(0);
    }
    if (version >= 2) {
        w.writeInt32(std::int32_t(rights.size()));
        for (unsigned r : rights)
            w.writeInt32(std::int32_t(r));
    } else {
        // Below version 2 the rights are bits of one number: 1 and 4 become 5, and the reader has
        // to split them again. Rights that are not single bits would come back as something else.
        std::uint32_t mask = 0;
        for (unsigned r : rights)
            mask |= r;
        w.writeUInt32(mask);
    }
    w.writeString(QStringLiteral("Designers"));
    w.writeString(QStringLiteral("Checkers"));
    w.writeString(QStringLiteral("Viewers"));
    // The empty string ends the list of group names, which has no count. A group without a name
    // would cut the list short.
    w.writeString(QString());
    if (version >= 1) {
        w.writeInt32(1);
        w.writeInt32(1);
        w.writeInt32(44);
        w.writeInt32(2);
    }
    if (version >= 3)
        w.writeString(QStringLiteral("3,10,1,-1,-2"));
    // The version 11 fields stand before those of version 10, so the reader cannot simply append
    // newer fields at the end.
    if (version >= 11) {
        w.writeInt32(1);
        for (int i = 0; i < 21; ++i)
            w.writeString(QStringLiteral("a%1").arg(i));
    }
    if (version >= 10) {
        w.writeString(QStringLiteral("old@example.org"));
        w.writeString(QStringLiteral("EXAMPLE"));
    }
    return b;
}

TEST(UserBlocks, OlderVersionsAreReadAndUpgraded)
{
    // Item version 2: no block version, a bit mask, no warnings, default menu.
    {
        RefPtr<SpUmUser> read;
        UserBlockExtras extras;
        ASSERT_EQ(ghReadUserBlock(oldUserBlock(0, {1, 4}, false), 2, read, extras), S_OK);
        EXPECT_EQ(extras.blockVersion, 0);
        EXPECT_EQ(rightsOf(*read), (QList<unsigned> {1, 4}));
        EXPECT_TRUE(read->moGetBlockingWarnings().IsEmpty());
        EXPECT_TRUE(read->mbHasSettingsVar(34)) << "the seven old settings are set, empty";
        EXPECT_EQ(QString(read->moGetSettingsVar(34)), QString());
        QList<long> ids;
        for (const SpUmUser::MemberOf &m : read->moGetMemberships())
            ids << m.mlGroupID;
        EXPECT_EQ(ids, (QList<long> {1, 2, 3}));
    }
    // Version 5: seven settings strings in their variables.
    {
        RefPtr<SpUmUser> read;
        UserBlockExtras extras;
        ASSERT_EQ(ghReadUserBlock(oldUserBlock(5, {}), 5, read, extras), S_OK);
        EXPECT_EQ(QString(read->moGetSettingsVar(34)), QStringLiteral("s0"));
        EXPECT_EQ(QString(read->moGetSettingsVar(36)), QStringLiteral("s6"));
        EXPECT_EQ(QString(read->moGetSettingsVar(40)), QStringLiteral("s5"));
    }
    // Version 10: 1025 brings 1034, principal name and domain but no type
    // and address fields; a repeated setting keeps its first value.
    {
        RefPtr<SpUmUser> read;
        UserBlockExtras extras;
        ASSERT_EQ(ghReadUserBlock(oldUserBlock(10, {1025, 1034, 7}), 5, read, extras), S_OK);
        // Written as 1025, 1034, 7. The upgrade puts 1034 in front of 1025 and does not repeat the
        // one already in the list, so three rights stay three.
        EXPECT_EQ(rightsOf(*read), (QList<unsigned> {1034, 1025, 7}));
        EXPECT_EQ(QString(read->moGetSettingsVar(44)), QStringLiteral("1"));
        EXPECT_EQ(QString(read->moGetSettingsVar(5)), QStringLiteral("first"));
        // A version 10 block stores no user type, so 1 is the value the reader falls back to.
        EXPECT_EQ(read->mlGetUserType(), 1);
        EXPECT_EQ(QString(read->moGetDomain()), QStringLiteral("EXAMPLE"));
        EXPECT_EQ(QString(read->moGetCity()), QString());
        EXPECT_EQ(read->moGetBlockingWarnings().GetCount(), 1);
    }
    // Version 11 with the same list keeps it as written, and has the fields.
    {
        RefPtr<SpUmUser> read;
        UserBlockExtras extras;
        ASSERT_EQ(ghReadUserBlock(oldUserBlock(11, {1025, 1034}), 5, read, extras), S_OK);
        EXPECT_EQ(rightsOf(*read), (QList<unsigned> {1025, 1034}));
        EXPECT_EQ(QString(read->moGetLastName()), QStringLiteral("a0"));
        EXPECT_EQ(QString(read->moGetFirstName()), QStringLiteral("a20"));
    }
}

TEST(UserBlocks, MenusOfOldBlocksGainTheLaterCommands)
{
    // A version-8 layout: only the version-9 commands are added.
    std::vector<MenuEntry> entries = gvParseMenuLayout(QStringLiteral("3,10,1,-1,3,11,2,-1,-2"));
    ASSERT_EQ(entries.size(), 2u);
    // Menu 3 has two entries, so command 183 goes to position 3 and opens submenu 81, which
    // receives 184, 185 and 186 at positions 1 to 3.
    gvUpgradeMenuEntries(entries, 8);
    const std::vector<MenuEntry> expected = {{3, 10, 1, -1},   {3, 11, 2, -1},   {3, 183, 3, 81},
                                             {81, 184, 1, -1}, {81, 185, 2, -1}, {81, 186, 3, -1}};
    EXPECT_EQ(entries, expected);

    // Command 127 leaves its menu and the entries behind it move up.
    entries = gvParseMenuLayout(QStringLiteral("2,1,1,-1,2,127,2,-1,2,3,3,-1,-2"));
    // The removal also applies to version 11, the version goWriteUserBlock writes. Command 3 moves
    // from position 3 to 2, as no gap may stay.
    gvUpgradeMenuEntries(entries, 11);
    EXPECT_EQ(entries, (std::vector<MenuEntry> {{2, 1, 1, -1}, {2, 3, 2, -1}}));

    // Version 6, menu 62: 64 goes behind 120, 119 goes, 121 goes behind 118.
    entries = gvParseMenuLayout(QStringLiteral("62,118,1,-1,62,119,2,-1,62,120,3,-1,62,122,4,-1,-2"));
    // Traced: 118, 119, 120, 122 becomes 118, 119, 120, 64, 122, then loses 119, then gains 121
    // behind 118. The loop looks only at menu 62 up to position 5, so what the upgrade adds
    // elsewhere does not matter here.
    gvUpgradeMenuEntries(entries, 6);
    std::vector<long> menu62;
    for (const MenuEntry &e : entries) {
        if (e.menu == 62 && e.position <= 5)
            menu62.push_back(e.command);
    }
    EXPECT_EQ(menu62, (std::vector<long> {118, 121, 120, 64, 122}));
    EXPECT_EQ(goMenuLayoutText(menus({{1, 2, 3, 4}})), QStringLiteral("1,2,3,4,-2"));
}

TEST(GroupBlocks, WrittenReadBackAndOldVersionsUpgraded)
{
    RefPtr<SpUmUserGroup> group(
        new SpUmUserGroup(9, QStringLiteral("Designers"), lst({1, 1025}), QStringLiteral("People who draw"), true));
    group->mvSetType(1);
    group->mvSetOriginalName(QStringLiteral("EXAMPLE\\Designers"));
    Lst<SpUmAgent::BlockWarning> warnings;
    // Added with 66 before 44 on purpose: the expected bytes have them the other way round, which
    // shows that the writer sorts.
    warnings.AddTail({66, 3});
    warnings.AddTail({44, 2});
    group->mvSetBlockingWarnings(warnings);
    const QByteArray block = goWriteGroupBlock(*group);

    QByteArray expected;
    hs::ArchiveWriter w(&expected);
    w.writeInt32(5);
    w.writeString(QStringLiteral("Designers"));
    w.writeString(QStringLiteral("People who draw"));
    w.writeInt32(1);
    w.writeInt32(2);
    w.writeInt32(1);
    w.writeInt32(1025);
    w.writeInt32(1);
    w.writeInt32(2);
    w.writeInt32(44); // sorted by node type
    w.writeInt32(2);
    w.writeInt32(66);
    w.writeInt32(3);
    w.writeInt32(1);
    w.writeString(QStringLiteral("EXAMPLE\\Designers"));
    EXPECT_EQ(block, expected);

    RefPtr<SpUmUserGroup> read;
    int version = 0;
    ASSERT_EQ(ghReadGroupBlock(block, 5, read, version), S_OK);
    EXPECT_EQ(version, 5);
    EXPECT_EQ(read->mlGetID(), 0);
    EXPECT_TRUE(read->mbGetAutoAdd());
    EXPECT_EQ(QString(read->moGetOriginalName()), QStringLiteral("EXAMPLE\\Designers"));
    // The rights hold 1025 without 1034. Equal bytes therefore also show that a version 5 group is
    // not given 1034 on reading.
    EXPECT_EQ(goWriteGroupBlock(*read), block);

    // Version 1 (a mask) and version 3 (a list with 1025 and 1034).
    struct Old
    {
        int version;
        QList<unsigned> written;
        QList<unsigned> read;
    };
    // The mask 5 is 1 + 4 and must come back as two rights. The version 3 list must come back with
    // 1034 ahead of 1025, as for users.
    for (const Old &o : {Old {1, {5}, {1, 4}}, Old {3, {1025, 1034}, {1034, 1025}}}) {
        QByteArray b;
        hs::ArchiveWriter ow(&b);
        ow.writeInt32(o.version);
        ow.writeString(QStringLiteral("Old"));
        ow.writeString(QString());
        ow.writeInt32(0);
        // A version 1 mask has no count in front, so its list must hold exactly one value.
        if (o.version >= 2)
            ow.writeInt32(std::int32_t(o.written.size()));
        for (unsigned r : o.written)
            ow.writeInt32(std::int32_t(r));
        ow.writeInt32(1);
        ow.writeInt32(0);
        RefPtr<SpUmUserGroup> g;
        int v = 0;
        ASSERT_EQ(ghReadGroupBlock(b, 3, g, v), S_OK) << o.version;
        EXPECT_EQ(rightsOf(*g), o.read) << o.version;
        // These versions end after the warnings and carry no type, which must then read as 0.
        EXPECT_EQ(g->mlGetType(), 0);
    }
}

TEST(UserBlocks, ImportedPermissionsAreConverted)
{
    auto list = [](const Lst<unsigned> &l) {
        QList<unsigned> out;
        for (unsigned r : l)
            out << r;
        return out;
    };
    // 2048 is dropped and 1030 and 1029 are added at the end, so 1, 2048, 3 becomes 1, 3, 1030,
    // 1029. With 5 as second argument, and with 2 below, 1031 follows; with 11 it does not.
    EXPECT_EQ(list(goAdjustImportedPermissions(lst({1, 2048, 3}), 5, 6)), (QList<unsigned> {1, 3, 1030, 1029, 1031}));
    EXPECT_EQ(list(goAdjustImportedPermissions(lst({1, 2048}), 11, 6)), (QList<unsigned> {1, 1030, 1029}));
    EXPECT_EQ(list(goAdjustImportedPermissions(lst({1}), 2, 3)), (QList<unsigned> {1, 1031}));
}

TEST(UserItems, TheItemTypeMakesNodesOfItemsAndRefusesDamagedOnes)
{
    ObjectFileItemTypeImp type;
    RefPtr<SpUmUser> user = fullUser(QStringLiteral("John Smith"));
    RefPtr<ObjectFileItem> item(new ObjectFileItem);
    item->m_kind = 0;
    item->m_name = QStringLiteral("jsmith");
    item->m_data = goWriteUserBlock(*user, MenuList(), QStringLiteral("face.png"), QByteArray("PNGDATA"), 1);
    AdminNode *node = nullptr;
    ASSERT_EQ(type.mhCreateNode(item.get(), nullptr, nullptr, &node), S_OK);
    ASSERT_TRUE(node);
    // The cast holds only because the item has kind 0; kind 1 gives a group node.
    auto *userNode = static_cast<AdminNodeUser *>(node);
    EXPECT_EQ(node->moGetName(AdminNode::ntTreeText), QStringLiteral("jsmith (John Smith)"));
    // The picture became a local file of the node, removed with it.
    const QString picture = userNode->moGetPicturePath();
    ASSERT_FALSE(picture.isEmpty());
    EXPECT_TRUE(picture.endsWith(QStringLiteral(".png")));
    QFile file(picture);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("PNGDATA"));
    // Closed before the release, since an open file may not be removable on Windows and the check
    // below would then fail.
    file.close();
    node->mlRelease();
    EXPECT_FALSE(QFile::exists(picture));

    item->m_data.chop(3);
    // The old pointer refers to a released node. Reset to null, it can show below that a failed
    // call hands out no node.
    node = nullptr;
    EXPECT_EQ(type.mhCreateNode(item.get(), nullptr, nullptr, &node), E_VONK_IO_ERROR);
    EXPECT_EQ(node, nullptr);
    // The data is still the shortened block, yet the expected answer is E_INVALIDARG and not the
    // read error: the kind is checked before the data.
    item->m_kind = 5;
    EXPECT_EQ(type.mhCreateNode(item.get(), nullptr, nullptr, &node), E_INVALIDARG);

    RefPtr<ObjectFileItem> groupItem(new ObjectFileItem);
    groupItem->m_kind = 1;
    groupItem->m_data =
        goWriteGroupBlock(SpUmUserGroup(0, QStringLiteral("Designers"), Lst<unsigned>(), QString(), false));
    ASSERT_EQ(type.mhCreateNode(groupItem.get(), nullptr, nullptr, &node), S_OK);
    // The item was given no m_name, so the name shown comes from the block.
    EXPECT_EQ(node->moGetName(AdminNode::ntTreeText), QStringLiteral("Designers"));
    node->mlRelease();
}

// An export document that records what is added and removed.
class RecordingDoc : public ExportFileDocument
{
public:
    bool mbSave() override { return true; }
    void mvSetModified() override {}
    // The item is kept in a RefPtr so that the tests can read its data after the command has
    // returned.
    HRESULT mhAddItem(ObjectFileItem *item, VaultInfo *) override
    {
        added.append(RefPtr<ObjectFileItem>(item));
        return S_OK;
    }
    HRESULT mhRemoveItem(const QString &name, ObjectFileItemTypeID kind) override
    {
        removed << QStringLiteral("%1:%2").arg(kind).arg(name);
        return S_OK;
    }
    int miReserved() override { return 0; }
    // The document reports no items of its own, so a node that looks through it finds nothing.
    std::intptr_t moGetFirstPosition(ObjectFileItemTypeID) override { return 0; }
    ObjectFileItem *mpoGetNextItem(std::intptr_t &) override { return nullptr; }
    QList<RefPtr<ObjectFileItem>> added;
    QStringList removed;
};

TEST(UserItems, UsersAndGroupsOfAnExportFileAreEditedThereAndWrittenBack)
{
    // Has to exist before a command opens a dialog. Each pushed answer is queued first and used by
    // the next modal dialog.
    alertpane::ScriptedScope prompter;
    ObjectFileItemTypeImp type;
    RefPtr<RecordingDoc> doc(new RecordingDoc);
    auto open = [&](ObjectFileItem *item) {
        AdminNode *node = nullptr;
        // EXPECT and not ASSERT, because a fatal assertion returns without a value and this lambda
        // returns the node. Callers check the pointer themselves.
        EXPECT_EQ(type.mhCreateNode(item, nullptr, nullptr, &node), S_OK);
        void *itf = nullptr;
        if (node && SUCCEEDED(node->mhQueryInterface(hs::ids::IID_IExportDocumentNode, &itf)) && itf)
            static_cast<IExportDocumentNode *>(itf)->mvSetExportDocument(doc.get());
        return node;
    };

    RefPtr<ObjectFileItem> groupItem(new ObjectFileItem);
    groupItem->m_kind = 1;
    groupItem->m_name = QStringLiteral("Designers");
    groupItem->m_data =
        goWriteGroupBlock(SpUmUserGroup(0, QStringLiteral("Designers"), Lst<unsigned>(), QString(), false));
    AdminNode *group = open(groupItem.get());
    ASSERT_TRUE(group);
    ASSERT_TRUE(group->mbIsStdCmdEnabled(AdminNode::scOpen));
    prompter->pushModalAnswer(QDialog::Accepted, [&](QDialog &d) {
        auto *name = findControlAs<QLineEdit>(&d, 4001);
        // Leaves only this callback when it fails, not the test; the dialog is then not filled in
        // and the checks after the command fail too.
        ASSERT_TRUE(name);
        name->setText(QStringLiteral("Drafters"));
        findControlAs<QPushButton>(&d, 1)->click();
    });
    EXPECT_EQ(group->meOnStdCmd(AdminNode::scOpen, nullptr), AdminNode::cmcCreatedRefreshParent);
    // A renamed group is removed under its old name and added under the new one. Removing it by
    // the new name would leave the old item in the document.
    EXPECT_EQ(doc->removed, QStringList {QStringLiteral("1:Designers")});
    ASSERT_EQ(doc->added.size(), 1);
    EXPECT_EQ(doc->added[0]->m_name, QStringLiteral("Drafters"));
    RefPtr<SpUmUserGroup> read;
    int version = 0;
    ASSERT_EQ(ghReadGroupBlock(doc->added[0]->m_data, 5, read, version), S_OK);
    EXPECT_EQ(QString(read->moGetName()), QStringLiteral("Drafters"));
    group->mlRelease();

    RefPtr<ObjectFileItem> userItem(new ObjectFileItem);
    userItem->m_kind = 0;
    userItem->m_name = QStringLiteral("jsmith");
    userItem->m_data =
        goWriteUserBlock(*fullUser(QStringLiteral("John Smith")), MenuList(), QString(), QByteArray(), 1);
    AdminNode *user = open(userItem.get());
    ASSERT_TRUE(user);
    prompter->pushModalAnswer(QDialog::Accepted, [&](QDialog &d) {
        findControlAs<QLineEdit>(&d, 4004)->setText(QStringLiteral("John Q. Smith"));
        findControlAs<QPushButton>(&d, 1)->click();
    });
    // The full name changes but the login does not, so the item is replaced under the same name,
    // and the command reports another result than for the group.
    EXPECT_EQ(user->meOnStdCmd(AdminNode::scOpen, nullptr), AdminNode::cmcRenamedOpened);
    EXPECT_EQ(doc->removed.last(), QStringLiteral("0:jsmith"));
    // The document is shared by both halves of the test: entry 0 is the group, entry 1 the user.
    ASSERT_EQ(doc->added.size(), 2);
    RefPtr<SpUmUser> readUser;
    UserBlockExtras extras;
    ASSERT_EQ(ghReadUserBlock(doc->added[1]->m_data, 5, readUser, extras), S_OK);
    EXPECT_EQ(QString(readUser->moGetFullName()), QStringLiteral("John Q. Smith"));
    user->mlRelease();
}

TEST(LoginValidation, KnownLoginsAreDroppedIgnoringCaseAndDomain)
{
    QSet<QString> names {QStringLiteral("Admin"), QStringLiteral("jsmith"), QStringLiteral("EXAMPLE\\ann"),
                         QStringLiteral("bob"), QStringLiteral("nobody")};
    // The domain may stand on either side: EXAMPLE\JSmith removes jsmith, and ann removes
    // EXAMPLE\ann. No pair here has a domain on both sides, so the test does not settle what
    // happens when two domains differ.
    gvDropKnownLogins(names,
                      {QStringLiteral("admin"), QStringLiteral("EXAMPLE\\JSmith"), QStringLiteral("ann"),
                       QStringLiteral("OTHER\\bob")});
    EXPECT_EQ(names, (QSet<QString> {QStringLiteral("nobody")}));
}

} // namespace
