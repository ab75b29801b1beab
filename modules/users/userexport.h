#pragma once
// The data blocks that carry users (kind 0) and groups (kind 1) inside export
// files, and their conversions: the writer always produces the newest block
// version; the readers accept every older version and upgrade the data on
// the way, so export files of earlier releases still import.
//
// Blocks never carry a password or password hash. Group ids of the source
// vault are not carried either: a user's memberships travel by group name and
// are matched to the target vault's groups by name on import.

#include "platform/hresult.h"
#include "platform/lst.h"
#include "platform/refobj.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

class ExportFileDocument;
class MenuCmdInfo;
class SpUmAgent;
class SpUmUser;
class SpUmUserGroup;
class SpUserMgr;
class VaultInfo;

namespace hs {
class ArchiveReader;
class ArchiveWriter;
} // namespace hs

namespace peoplex {

inline constexpr int kUserBlockVersion = 11;
inline constexpr int kGroupBlockVersion = 5;
// The item version of the items this module writes.
inline constexpr int kUserGroupItemVersion = 5;
// Answers of one import run kept in its options: "Ok to All" for users that
// cannot get an archive-server login, and the notice about users imported
// without an archive-server password, which is shown once per run.
inline constexpr int kImportSkipUsersWithoutLogin = 0x10;
inline constexpr int kImportPasswordNoticeShown = 0x20;

// One import walk into a vault: between the begin and the end, imported users
// are gathered and saved together at the end (one save, the archive
// server's logins read once, the password notice once); imported groups are
// gathered too and saved together before anything needs their ids (a user's
// memberships, the users' save, the end).
void gvBeginUserImportBatch(VaultInfo *vault);
HRESULT ghEndUserImportBatch(VaultInfo *vault, int *answers);
// In such a walk: true when the vault holds no active user of the login
// (the vault's logins are read once per walk), so that no look-up is
// needed; false outside a walk or when the vault may hold it.
bool gbImportedUserIsNew(VaultInfo *vault, const QString &login);
// The same for a group name (the vault's group names are read once per
// walk); a name gathered earlier in the walk is saved first.
bool gbImportedGroupIsNew(VaultInfo *vault, const QString &name);
// In such a walk: exports the vault's user (kind 0) or group (kind 1) of that
// name into `doc` from the vault's records, read on first need in one pass
// per table (users, groups, menu layouts) for the whole walk, and sets `hr`
// to the export's result. False when the walk holds no record of the name
// (outside a walk, records that could not be read, a name the vault lacks or
// one the walk has saved since): the caller then looks it up alone. With
// `withoutLanguage` the user's language is left out of the exported copy
// (see LanguageLeftOut).
bool gbExportWalkRecord(VaultInfo *vault, int kind, const QString &name, ExportFileDocument *doc, HRESULT &hr,
                        bool withoutLanguage = false);

// The settings variable that holds a user's language. A user an import
// creates gets the importing program's language when the file's user
// carries none.
inline constexpr int kLanguageSettingsVar = 0;

// Whether the user block of an export item carries a language; false for a
// block that cannot be read.
bool gbUserBlockHasLanguage(const QByteArray &block, int itemVersion);

// While it lives, the vault user's language is left out of its settings (not
// marked as a change), so that the copy of the user exported meanwhile
// compares equal to a file's user that carries no language: an import gave
// the user its language, the file says nothing of it. The destructor puts
// the language back.
class LanguageLeftOut
{
public:
    LanguageLeftOut(SpUmUser *user, bool leaveOut);
    ~LanguageLeftOut();
    LanguageLeftOut(const LanguageLeftOut &) = delete;
    LanguageLeftOut &operator=(const LanguageLeftOut &) = delete;

private:
    SpUmUser *m_user = nullptr; // set while its language is left out
    QString m_language;
};

using MenuList = Lst<RefPtr<MenuCmdInfo>>;

// The blocking-warning section shared by user and group blocks: marker 1,
// count, pairs sorted by node type, then warning. Reading with no agent
// drops the pairs; a marker other than 1 fails the read.
void gvWriteBlockingWarnings(hs::ArchiveWriter &out, const SpUmAgent &agent);
bool gbReadBlockingWarnings(hs::ArchiveReader &in, SpUmAgent *agent);

// One menu entry of a user's context-menu layout.
struct MenuEntry
{
    long menu = 0;
    long command = 0;
    long position = 0;
    long submenu = -1;
    bool operator==(const MenuEntry &o) const
    {
        return menu == o.menu && command == o.command && position == o.position && submenu == o.submenu;
    }
};
// "%d,%d,%d,%d," per entry, then "-2".
QString goMenuLayoutText(const MenuList &menus);
// Groups of four integers until an empty token or a "-2" where a group
// would begin.
std::vector<MenuEntry> gvParseMenuLayout(const QString &text);
// Brings entries read from a block of `blockVersion` up to today's menus.
void gvUpgradeMenuEntries(std::vector<MenuEntry> &entries, int blockVersion);

// What a user block holds besides the user record.
struct UserBlockExtras
{
    MenuList menus; // the user's context-menu layout
    // False when the block names no layout of the user's own ("-2"): the
    // menus above are then the complete default menu, and an import stores
    // no layout for the user.
    bool ownMenus = true;
    QString pictureName; // empty without picture
    QByteArray pictureBytes; // the picture file, unchanged (may be empty)
    int blockVersion = kUserBlockVersion;
    bool windowsLogin = false;
};

// Writes the user block of today's version. The picture bytes go in as
// given; `userType` is 0 for the built-in administrator, 2 for a Windows
// login, else 1.
QByteArray goWriteUserBlock(const SpUmUser &user, const MenuList &menus, const QString &pictureName,
                            const QByteArray &pictureBytes, int userType);
// Reads a user block of an item of `itemVersion`. S_OK, or E_VONK_IO_ERROR
// for a damaged or truncated block (`user` stays empty then).
HRESULT ghReadUserBlock(const QByteArray &block, int itemVersion, RefPtr<SpUmUser> &user, UserBlockExtras &extras);

QByteArray goWriteGroupBlock(const SpUmUserGroup &group);
// S_OK, or E_VONK_IO_ERROR for a damaged or truncated block.
HRESULT ghReadGroupBlock(const QByteArray &block, int itemVersion, RefPtr<SpUmUserGroup> &group, int &blockVersion);

// The system permissions of an imported agent: 2048 becomes 1030 and 1029;
// blocks older than `oldBelow` gain 1031.
Lst<unsigned> goAdjustImportedPermissions(const Lst<unsigned> &rights, int blockVersion, int oldBelow);

// Points the user's memberships at the target vault's groups of the same
// names; memberships whose group the vault lacks are dropped (the ids in a
// block are counters, not ids of any vault). Data-layer failures are
// returned. `dropped`, where given, receives the names of the groups of
// dropped memberships.
HRESULT ghRemapMemberships(SpUserMgr *users, SpUmUser &user, QStringList *dropped = nullptr);

// The reads of the vault that exports of users and groups made in this
// process: each pass over the vault's records for the export of a node or
// for an import walk, and each look-up of one user's or one group's record
// or one user's menu layout (an import's comparison with the vault's copy
// and its look-up of the user it updates included). An export of a whole
// node, and an import walk over objects the vault holds, read a fixed number
// of times however many objects there are.
int giExportVaultReads();
void gvCountExportVaultReads(int reads);

// Whether a membership is one that export files carry.
bool gbIsExportedMembership(long folderId, bool member, const QString &groupName);

} // namespace peoplex
