/*
 * Converts user and group records to byte blocks and back. The blocks have no field tags, so a
 * reader must take the fields in exactly the order the writer put them; the version number decides
 * which sections are expected and which conversions run. Both readers fill a fresh record and hand
 * it to the caller only after the last field was read. A user's menu layout travels as text, is
 * parsed into entries, upgraded step by step and then turned into menu commands. Further helpers
 * fit a record that was read to the target vault, and leave a user's language out for a while.
 */
#include "modules/users/userexport.h"

#include "outside/querion/spuser.h"
#include "shared/infra/archive.h"

#include "platform/hresult_codes.h"

#include <QMap>
#include <QStringList>

#include <algorithm>
#include <atomic>

namespace peoplex {

namespace {

// The 21 address fields of a user block, in block order.
const SpUserField kAddressFields[] = {
    UF_LastName,   UF_Title,          UF_Department,    UF_Telephone, UF_Mobile,    UF_MiddleName, UF_Company,
    UF_HomePhone,  UF_OfficeLocation, UF_OfficeAddress, UF_ZipCode,   UF_City,      UF_State,      UF_Country,
    UF_NamePrefix, UF_NameSuffix,     UF_Email2,        UF_Email3,    UF_UserData2, UF_UserData3,  UF_FirstName,
};

// The settings variables that blocks of versions 4 to 6 carry as seven
// plain strings, in block order.
const int kOldSettingsVars[] = {34, 35, 37, 38, 39, 40, 36};

// Before block version 11 (users) or 5 (groups), 1025 always brought 1034
// with it: a listed 1034 is dropped and each 1025 is preceded by 1034.
void upgradeOldRights(Lst<unsigned> &rights)
{
    // Collected in a second list, since adding and dropping entries in `rights` would disturb the
    // loop over it. {1025, 7, 1034} becomes {1034, 1025, 7}.
    Lst<unsigned> out;
    for (unsigned r : rights) {
        if (r == 1034)
            continue;
        if (r == 1025)
            out.AddTail(1034);
        out.AddTail(r);
    }
    rights = out;
}

// A right from a mask is numbered by the bit's value, not by its index: mask 0x805 gives 1, 4 and
// 2048.
void maskToRights(std::uint32_t mask, Lst<unsigned> &rights)
{
    for (int bit = 0; bit < 32; ++bit) {
        if (mask & (1u << bit))
            rights.AddTail(1u << bit);
    }
}

bool readRightsList(hs::ArchiveReader &in, Lst<unsigned> &rights)
{
    std::int32_t count = 0;
    // The count is held against the bytes left before the loop starts, so a damaged count fails at
    // once instead of filling the list. The product is taken in 64 bits because a count of
    // 0x40000000 times 4 would wrap to 0 in 32 bits.
    if (!in.readInt32(count) || count < 0 || qint64(count) * 4 > in.remaining())
        return false;
    for (std::int32_t i = 0; i < count; ++i) {
        std::int32_t r = 0;
        if (!in.readInt32(r))
            return false;
        rights.AddTail(unsigned(r));
    }
    return true;
}

void sortEntries(std::vector<MenuEntry> &entries)
{
    // Stable, so entries that share a menu and a position keep the order in which they were added.
    std::stable_sort(entries.begin(), entries.end(), [](const MenuEntry &a, const MenuEntry &b) {
        return a.menu != b.menu ? a.menu < b.menu : a.position < b.position;
    });
}

// The last position in a menu, or `none` when the menu has no entry.
long lastPosition(const std::vector<MenuEntry> &entries, long menu, long none)
{
    long last = none;
    // Needed because `none` is only a fallback and not a lower bound: a menu whose sole entry sits
    // at -5 must yield -5 even when `none` is 0.
    bool any = false;
    for (const MenuEntry &e : entries) {
        if (e.menu == menu && (!any || e.position > last)) {
            last = e.position;
            any = true;
        }
    }
    return last;
}

// Inserts `count` commands directly behind `after` in `menu`: they take the
// position of the entry that followed it, and that entry and the later ones
// move down by `count`. Without `after` in the menu they go behind its last
// entry.
void insertBehind(std::vector<MenuEntry> &entries, long menu, long after, const std::vector<MenuEntry> &added)
{
    sortEntries(entries);
    const long count = long(added.size());
    long anchor = 0;
    bool found = false;
    // If the command occurs more than once in the menu, the last one in sorted order becomes the
    // anchor.
    for (const MenuEntry &e : entries) {
        if (e.menu == menu && e.command == after) {
            anchor = e.position;
            found = true;
        }
    }
    long start;
    // Positions may have gaps, so the next occupied position is searched for. With entries at 1, 2
    // and 6, the anchor at 2 and two commands to add, the new ones take 6 and 7 and the old 6
    // moves to 8. With nothing behind the anchor they start at 3.
    if (found) {
        long next = anchor + 1;
        bool hasNext = false;
        for (const MenuEntry &e : entries) {
            if (e.menu == menu && e.position > anchor && (!hasNext || e.position < next)) {
                next = e.position;
                hasNext = true;
            }
        }
        start = hasNext ? next : anchor + 1;
        for (MenuEntry &e : entries) {
            if (e.menu == menu && e.position >= start && !(e.command == after && e.position == anchor))
                e.position += count;
        }
    } else {
        start = lastPosition(entries, menu, 0) + 1;
    }
    for (long i = 0; i < count; ++i) {
        // Menu and position of the passed entry are overwritten here, which is why callers can
        // pass 0 as the position.
        MenuEntry e = added[size_t(i)];
        e.menu = menu;
        e.position = start + i;
        entries.push_back(e);
    }
    sortEntries(entries);
}

void addMenuCommandsOfVersion8(std::vector<MenuEntry> &entries, long menu)
{
    sortEntries(entries);
    // With -1 as the fallback, the first command of an empty menu lands on position 0; a menu that
    // ends at 9 gets the seven commands at 10 to 16.
    const long b = lastPosition(entries, menu, -1);
    const long commands[] = {4, 5, 7, 24, 25, 177, 176};
    long pos = b + 1;
    for (long c : commands)
        entries.push_back({menu, c, pos++, -1});
    // These run after the seven commands are in place, so a missing anchor puts the new entry
    // behind them. In a menu that was empty, the seven take 0 to 6, then 174 goes to 7, 172 to 8
    // and 173 to 9.
    insertBehind(entries, menu, 110, {{menu, 174, 0, -1}});
    insertBehind(entries, menu, menu == 42 ? 98 : 60, {{menu, 172, 0, -1}, {menu, 173, 0, -1}});
}

} // namespace

// An empty name must not pass, because the membership list in a user block ends with an empty
// string and the reader would stop there. Negative folder ids count as vault-wide too.
bool gbIsExportedMembership(long folderId, bool member, const QString &groupName)
{
    // Folder 0 and 1 both name the vault-wide membership.
    return (folderId <= 0 ? 1 : folderId) == 1 && member && !groupName.isEmpty();
}

void gvWriteBlockingWarnings(hs::ArchiveWriter &out, const SpUmAgent &agent)
{
    std::vector<SpUmAgent::BlockWarning> pairs;
    for (const SpUmAgent::BlockWarning &w : agent.moGetBlockingWarnings())
        pairs.push_back(w);
    // Gives the same bytes for the same set of pairs, whatever order the agent holds them in.
    std::stable_sort(pairs.begin(), pairs.end(), [](const auto &a, const auto &b) {
        return a.mlNodeType != b.mlNodeType ? a.mlNodeType < b.mlNodeType : a.mlWarning < b.mlWarning;
    });
    out.writeInt32(1);
    out.writeInt32(std::int32_t(pairs.size()));
    for (const auto &w : pairs) {
        // The warning is written before the node type although the node type is the first sort
        // key; gbReadBlockingWarnings relies on this order.
        out.writeInt32(std::int32_t(w.mlWarning));
        out.writeInt32(std::int32_t(w.mlNodeType));
    }
}

bool gbReadBlockingWarnings(hs::ArchiveReader &in, SpUmAgent *agent)
{
    std::int32_t marker = 0, count = 0;
    // A pair takes 8 bytes, so a count that the rest of the block cannot hold is refused before
    // anything is read.
    if (!in.readInt32(marker) || marker != 1 || !in.readInt32(count) || count < 0 || qint64(count) * 8 > in.remaining())
        return false;
    Lst<SpUmAgent::BlockWarning> warnings;
    for (std::int32_t i = 0; i < count; ++i) {
        std::int32_t a = 0, b = 0;
        if (!in.readInt32(a) || !in.readInt32(b))
            return false;
        SpUmAgent::BlockWarning w;
        w.mlWarning = a;
        w.mlNodeType = b;
        warnings.AddTail(w);
    }
    // The agent is touched only once every pair has been read, so a failed read leaves its
    // warnings as they were. Without an agent the pairs are still consumed, which leaves the
    // reader at the next section.
    if (agent)
        agent->mvSetBlockingWarnings(warnings, true);
    return true;
}

// One entry {5, 130, 3, -1} gives "5,130,3,-1,-2"; an empty list gives just "-2", which
// gvParseMenuLayout reads back as no entries. Null pointers in the list are skipped.
QString goMenuLayoutText(const MenuList &menus)
{
    QString text;
    for (const RefPtr<MenuCmdInfo> &m : menus) {
        if (!m)
            continue;
        text +=
            QStringLiteral("%1,%2,%3,%4,").arg(m->mlMenuID).arg(m->mlCommandID).arg(m->mlPosition).arg(m->mlSubMenuID);
    }
    return text + QStringLiteral("-2");
}

std::vector<MenuEntry> gvParseMenuLayout(const QString &text)
{
    std::vector<MenuEntry> entries;
    const QStringList tokens = text.split(QLatin1Char(','));
    long values[4] = {};
    int filled = 0;
    for (const QString &token : tokens) {
        const QString t = token.trimmed();
        // "-2" ends the list where an entry would begin; inside an entry it
        // is a value (a position an upgrade moved up).
        if (t.isEmpty() || (filled == 0 && t == QLatin1String("-2")))
            break;
        // Text that is not a number counts as 0 here and does not fail the parse.
        values[filled++] = t.toLong();
        if (filled == 4) {
            entries.push_back({values[0], values[1], values[2], values[3]});
            filled = 0;
        }
    }
    // A group cut short by the end of the text or by an empty token is dropped: "1,2,3,4,5,6"
    // gives a single entry.
    return entries;
}

// The steps run from the oldest version to the newest, and each works on the positions the earlier
// ones left, so their order must stay. A layout of version 6 skips the first step and gets those
// for 7, 8 and 9; the removal of command 127 runs for every version.
void gvUpgradeMenuEntries(std::vector<MenuEntry> &entries, int v)
{
    if (v < 5) {
        // Taken once before the entries are added, so that the three follow each other: a menu 5
        // that ends at 4 gets them at 5, 6 and 7.
        const long n = lastPosition(entries, 5, 0);
        entries.push_back({5, 130, n + 1, -1});
        entries.push_back({5, 132, n + 2, 76});
        entries.push_back({5, 131, n + 3, -1});
        entries.push_back({76, 132, 1, 0});
        entries.push_back({62, 114, 9, 0});
        entries.push_back({62, 115, 10, 0});
    }
    // Only reached with an empty list from version 5 on, as the step above adds entries. Returning
    // here keeps a user without a layout from getting one made of upgrade commands alone.
    if (entries.empty())
        return;
    if (v < 7) {
        sortEntries(entries);
        entries.push_back({1, 136, lastPosition(entries, 1, 0) + 1, -1});
        insertBehind(entries, 62, 120, {{62, 64, 0, 8}});
        // Command 119 leaves menu 62; the entries behind it move up.
        for (size_t i = 0; i < entries.size(); ++i) {
            if (entries[i].menu == 62 && entries[i].command == 119) {
                // The position is saved first, because after the erase index i names the entry
                // that followed. The loop ends after one removal.
                const long at = entries[i].position;
                entries.erase(entries.begin() + long(i));
                for (MenuEntry &e : entries) {
                    if (e.menu == 62 && e.position > at)
                        --e.position;
                }
                break;
            }
        }
        insertBehind(entries, 62, 118, {{62, 121, 0, -1}});
    }
    // Command 127 is gone from every menu; the entries behind it move up.
    sortEntries(entries);
    QMap<long, long> removedAt;
    for (const MenuEntry &e : entries) {
        if (e.command == 127)
            removedAt[e.menu] = e.position;
    }
    // The gap is closed while the 127 entries are still in the list: with 127 at 4, entries at 5
    // and 6 move to 4 and 5. They are erased afterwards, in one pass over all menus.
    for (auto it = removedAt.cbegin(); it != removedAt.cend(); ++it) {
        for (MenuEntry &e : entries) {
            if (e.menu == it.key() && e.command != 127 && e.position > it.value())
                --e.position;
        }
    }
    entries.erase(std::remove_if(entries.begin(), entries.end(), [](const MenuEntry &e) { return e.command == 127; }),
                  entries.end());
    if (v < 8) {
        for (long menu : {1L, 42L, 62L})
            addMenuCommandsOfVersion8(entries, menu);
    }
    if (v < 9) {
        sortEntries(entries);
        // Command 183 in menu 3 names 81 as its submenu, and the next three entries fill that menu
        // from position 1.
        entries.push_back({3, 183, lastPosition(entries, 3, 0) + 1, 81});
        entries.push_back({81, 184, 1, -1});
        entries.push_back({81, 185, 2, -1});
        entries.push_back({81, 186, 3, -1});
    }
    sortEntries(entries);
}

QByteArray goWriteUserBlock(const SpUmUser &user, const MenuList &menus, const QString &pictureName,
                            const QByteArray &pictureBytes, int userType)
{
    QByteArray block;
    hs::ArchiveWriter out(&block);
    out.writeInt32(kUserBlockVersion);
    out.writeString(user.moGetName());
    out.writeString(user.moGetFullName());
    out.writeString(user.moGetInitials());
    out.writeString(user.moGetUserData());
    out.writeString(user.moGetEmail());
    // The number of settings and their keys are written as text, not as integers, and
    // ghReadUserBlock parses them back the same way.
    const QMap<int, SpStr> settings = user.moGetSettingsVarMapCopy();
    out.writeString(QString::number(settings.size()));
    for (auto it = settings.cbegin(); it != settings.cend(); ++it) {
        out.writeString(QString::number(it.key()));
        out.writeString(it.value());
    }
    out.writeString(pictureName);
    // The size must be 0 without a picture name even if bytes were passed in, because the bytes
    // are then not written and the reader would take the rights list for picture data.
    out.writeInt32(pictureName.isEmpty() ? 0 : std::int32_t(pictureBytes.size()));
    if (!pictureName.isEmpty())
        out.writeBytes(pictureBytes);
    const Lst<unsigned> &rights = user.moGetSystemPermissions();
    out.writeInt32(std::int32_t(rights.GetCount()));
    for (unsigned r : rights)
        out.writeInt32(std::int32_t(r));
    for (const SpUmUser::MemberOf &m : user.moGetMemberships()) {
        if (gbIsExportedMembership(m.mlFolderID, m.mbMember, m.moGroupName))
            out.writeString(m.moGroupName);
    }
    // Ends the membership names, which have no count in front of them.
    out.writeString(QString());
    gvWriteBlockingWarnings(out, user);
    out.writeString(goMenuLayoutText(menus));
    out.writeInt32(userType);
    for (SpUserField f : kAddressFields)
        out.writeString(user.moGetField(f));
    out.writeString(user.moGetUserPrincipalName(false));
    out.writeString(user.moGetDomain());
    return block;
}

// The version tests below mirror the block versions that carry each section, so a new field needs
// its own test at the place where the writer puts it. `extras` is filled along the way and can be
// partly changed when the read fails; `user` is not.
HRESULT ghReadUserBlock(const QByteArray &block, int itemVersion, RefPtr<SpUmUser> &user, UserBlockExtras &extras)
{
    hs::ArchiveReader in(block);
    std::int32_t v = 0;
    // Items older than version 3 have no version number in front of the block, so v stays 0 and
    // the oldest layout is read.
    if (itemVersion >= 3 && !in.readInt32(v))
        return E_VONK_IO_ERROR;
    if (v < 0)
        return E_VONK_IO_ERROR;
    extras.blockVersion = v;
    QString login, fullName, initials, userData, email;
    if (!in.readString(login) || !in.readString(fullName) || !in.readString(initials) || !in.readString(userData)
        || !in.readString(email))
        return E_VONK_IO_ERROR;

    QMap<int, SpStr> settings;
    QString oldSettings[7];
    if (v >= 4) {
        if (v >= 7) {
            QString countText;
            if (!in.readString(countText))
                return E_VONK_IO_ERROR;
            // A count that is not a number becomes 0, so no settings are read.
            const int count = countText.trimmed().toInt();
            for (int i = 0; i < count; ++i) {
                QString id, value;
                if (!in.readString(id) || !in.readString(value))
                    return E_VONK_IO_ERROR;
                const int key = id.trimmed().toInt();
                // When a key is repeated, its first value is kept.
                if (!settings.contains(key))
                    settings.insert(key, value);
            }
        } else {
            for (QString &s : oldSettings) {
                if (!in.readString(s))
                    return E_VONK_IO_ERROR;
            }
        }
        std::int32_t size = 0;
        if (!in.readString(extras.pictureName) || !in.readInt32(size) || size < 0)
            return E_VONK_IO_ERROR;
        extras.pictureBytes.clear();
        if (size > 0 && !in.readBytes(extras.pictureBytes, size))
            return E_VONK_IO_ERROR;
    }

    Lst<unsigned> rights;
    if (v >= 2) {
        if (!readRightsList(in, rights))
            return E_VONK_IO_ERROR;
    } else {
        std::uint32_t mask = 0;
        if (!in.readUInt32(mask))
            return E_VONK_IO_ERROR;
        maskToRights(mask, rights);
    }
    // Affects rights read as a list only: a mask yields powers of two, and neither 1025 nor 1034
    // is one.
    if (v < 11)
        upgradeOldRights(rights);

    RefPtr<SpUmUser> read(new SpUmUser(0, login, fullName, initials, userData, rights, email, true));
    if (v >= 7) {
        read->mvSetSettingsVarMap(settings, true);
    } else {
        // Blocks before version 7 set all seven variables, with empty strings when the block is
        // older than version 4 and has none. The seventh string belongs to 36, not to 41, so the
        // index must go through the table.
        for (int i = 0; i < 7; ++i)
            read->mvSetSettingsVar(kOldSettingsVars[i], v >= 4 ? oldSettings[i] : QString(), true);
    }

    long counter = 0;
    for (;;) {
        QString group;
        if (!in.readString(group))
            return E_VONK_IO_ERROR;
        if (group.isEmpty())
            break;
        // The running number merely tells the memberships apart until ghRemapMemberships looks up
        // real group ids by name.
        read->mvAddMembership(++counter, group, 1, true, true);
    }
    read->mvSetMembershipsLoaded(true);

    if (v >= 1 && !gbReadBlockingWarnings(in, read.get()))
        return E_VONK_IO_ERROR;

    std::vector<MenuEntry> entries;
    if (v >= 3) {
        QString layout;
        if (!in.readString(layout))
            return E_VONK_IO_ERROR;
        entries = gvParseMenuLayout(layout);
    }
    extras.menus.RemoveAll();
    // Has to be settled before the default menu is filled in or the upgrade adds entries, since
    // afterwards the block's own layout can no longer be told from them.
    extras.ownMenus = !entries.empty();
    if (entries.empty()) {
        MenuData::mzvGetCompleteDefaultMenu(extras.menus, false);
    } else {
        gvUpgradeMenuEntries(entries, v);
        for (const MenuEntry &e : entries)
            extras.menus.AddTail(RefPtr<MenuCmdInfo>(new MenuCmdInfo(e.menu, e.command, e.position, e.submenu)));
    }

    // Older blocks carry no type: the built-in administrator is known by its
    // login, everybody else logs in on the archive server.
    read->mvSetUserType(login.compare(QLatin1String("Admin"), Qt::CaseInsensitive) == 0 ? 0 : 1, true);
    extras.windowsLogin = false;
    // The type read here replaces the one guessed from the login above.
    if (v >= 11) {
        std::int32_t type = 1;
        if (!in.readInt32(type))
            return E_VONK_IO_ERROR;
        read->mvSetUserType(type, true);
        extras.windowsLogin = type == 2;
        for (SpUserField f : kAddressFields) {
            QString value;
            if (!in.readString(value))
                return E_VONK_IO_ERROR;
            read->mvSetField(f, value, true);
        }
    }
    // Principal name and domain come after the version 11 fields although they are the older
    // addition, so a version 10 block goes straight from the menu layout to them. Swapping the two
    // sections would misread version 11 blocks.
    if (v >= 10) {
        QString upn, domain;
        if (!in.readString(upn) || !in.readString(domain))
            return E_VONK_IO_ERROR;
        read->mvSetUserPrincipalName(upn, true);
        read->mvSetDomain(domain, true);
    }
    // A last check of the reader's state before the record is handed over.
    if (!in.ok())
        return E_VONK_IO_ERROR;
    user = read;
    return S_OK;
}

QByteArray goWriteGroupBlock(const SpUmUserGroup &group)
{
    QByteArray block;
    hs::ArchiveWriter out(&block);
    out.writeInt32(kGroupBlockVersion);
    out.writeString(group.moGetName());
    out.writeString(group.moGetDescription());
    out.writeInt32(group.mbGetAutoAdd() ? 1 : 0);
    const Lst<unsigned> &rights = group.moGetSystemPermissions();
    out.writeInt32(std::int32_t(rights.GetCount()));
    for (unsigned r : rights)
        out.writeInt32(std::int32_t(r));
    gvWriteBlockingWarnings(out, group);
    // Type and original name close the block, and ghReadGroupBlock expects them from version 4 on.
    out.writeInt32(std::int32_t(group.mlGetType()));
    out.writeString(group.moGetOriginalName());
    return block;
}

// Works like ghReadUserBlock: no version number in items before version 3, a mask instead of a
// list before block version 2, and both outputs set only on success.
HRESULT ghReadGroupBlock(const QByteArray &block, int itemVersion, RefPtr<SpUmUserGroup> &group, int &blockVersion)
{
    hs::ArchiveReader in(block);
    std::int32_t v = 0;
    if (itemVersion >= 3 && !in.readInt32(v))
        return E_VONK_IO_ERROR;
    if (v < 0)
        return E_VONK_IO_ERROR;
    QString name, description;
    std::int32_t autoAdd = 0;
    if (!in.readString(name) || !in.readString(description) || !in.readInt32(autoAdd))
        return E_VONK_IO_ERROR;
    Lst<unsigned> rights;
    if (v >= 2) {
        if (!readRightsList(in, rights))
            return E_VONK_IO_ERROR;
    } else {
        std::uint32_t mask = 0;
        if (!in.readUInt32(mask))
            return E_VONK_IO_ERROR;
        maskToRights(mask, rights);
    }
    if (v < 5)
        upgradeOldRights(rights);
    RefPtr<SpUmUserGroup> read(new SpUmUserGroup(0, name, rights, description, autoAdd != 0));
    if (v >= 1 && !gbReadBlockingWarnings(in, read.get()))
        return E_VONK_IO_ERROR;
    // A group from an older block keeps the type and original name its constructor gave it.
    if (v >= 4) {
        std::int32_t type = 0;
        QString windowsName;
        if (!in.readInt32(type) || !in.readString(windowsName))
            return E_VONK_IO_ERROR;
        read->mvSetType(type, true);
        read->mvSetOriginalName(windowsName, true);
    }
    if (!in.ok())
        return E_VONK_IO_ERROR;
    blockVersion = v;
    group = read;
    return S_OK;
}

// For {2048, 7} with `blockVersion` 4 and `oldBelow` 5 the result is {7, 1030, 1029, 1031}. The
// passed list is left unchanged.
Lst<unsigned> goAdjustImportedPermissions(const Lst<unsigned> &rights, int blockVersion, int oldBelow)
{
    Lst<unsigned> out = rights;
    if (out.Find(2048u)) {
        out.AddTail(1030);
        out.AddTail(1029);
    }
    if (blockVersion < oldBelow)
        out.AddTail(1031);
    if (LstPos pos = out.Find(2048u))
        out.RemoveAt(pos);
    return out;
}

HRESULT ghRemapMemberships(SpUserMgr *users, SpUmUser &user, QStringList *dropped)
{
    if (!users)
        return E_POINTER;
    // The list is copied because the next call clears the user's own, and the loop still needs the
    // names.
    const Lst<SpUmUser::MemberOf> memberships = user.moGetMemberships();
    user.mvClearMemberships();
    for (const SpUmUser::MemberOf &m : memberships) {
        long id = 0;
        const HRESULT hr = users->mhGetGroupID(m.moGroupName, id);
        if (FAILED(hr))
            return hr;
        // A look-up that succeeds with another code than S_OK, or without a positive id, counts as
        // a missing group. A failed one returns at once, with only the memberships matched so far
        // put back.
        if (hr == S_OK && id > 0)
            user.mvAddMembership(id, m.moGroupName, 1, true, true);
        else if (dropped)
            *dropped << QString(m.moGroupName);
    }
    user.mvSetMembershipsLoaded(true);
    return S_OK;
}

namespace {
// Atomic, so that counts added from several threads are not lost.
std::atomic<int> exportVaultReads {0};
} // namespace

int giExportVaultReads() { return exportVaultReads.load(); }

// Decodes the whole block, so damage behind the settings also gives false.
bool gbUserBlockHasLanguage(const QByteArray &block, int itemVersion)
{
    RefPtr<SpUmUser> user;
    UserBlockExtras extras;
    return SUCCEEDED(ghReadUserBlock(block, itemVersion, user, extras)) && user
        && user->mbHasSettingsVar(kLanguageSettingsVar);
}

LanguageLeftOut::LanguageLeftOut(SpUmUser *user, bool leaveOut)
{
    if (!leaveOut || !user || !user->mbHasSettingsVar(kLanguageSettingsVar))
        return;
    // Set only when there is a language to put back, so the destructor does nothing in the other
    // cases. The pointer is a plain one: the user must outlive this object.
    m_user = user;
    // Saved before the settings are replaced, since the new map no longer holds it.
    m_language = user->moGetSettingsVar(kLanguageSettingsVar);
    QMap<int, SpStr> settings = user->moGetSettingsVarMapCopy();
    settings.remove(kLanguageSettingsVar);
    user->mvSetSettingsVarMap(settings, false);
}

LanguageLeftOut::~LanguageLeftOut()
{
    // Writes back just the one variable, so other settings changed in the meantime are kept.
    if (m_user)
        m_user->mvSetSettingsVar(kLanguageSettingsVar, m_language, false);
}

void gvCountExportVaultReads(int reads) { exportVaultReads += reads; }

} // namespace peoplex
