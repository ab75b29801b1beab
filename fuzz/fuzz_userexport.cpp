// The user and group data blocks of export items (ghReadUserBlock,
// ghReadGroupBlock). The first input byte picks the block kind (bit 0) and
// the version of the item that holds it (1 to 5); the rest is the block.
//
// Property: a refused block is an I/O error and hands out no user or group;
// an accepted one, written again as a block of today's version, reads back
// (as a block of today's item version) to a user or group that writes the
// same bytes, with the same login or name, picture, memberships and menus.
// Older block versions are upgraded on the first read, so the first
// rewrite, not the input, is what must come back; its menu entries are
// written in the order the reader keeps them.

#include "fuzz/fuzz_support.h"

#include "modules/users/userexport.h"
#include "outside/querion/spuser.h"

#include "platform/hresult_codes.h"

#include <QByteArray>

#include <algorithm>
#include <vector>

namespace {

using namespace peoplex;

// The menu entries as a block's reader gives them back: by menu, then by
// position (the default menu that stands in for a block without entries is
// listed in another order). A list left empty, as when every entry of an
// old block was a command that is gone, is written as "no entries", which
// reads back as the default menu.
MenuList inReadOrder(const MenuList &menus)
{
    std::vector<RefPtr<MenuCmdInfo>> entries;
    MenuList defaults;
    if (menus.IsEmpty())
        MenuData::mzvGetCompleteDefaultMenu(defaults, false);
    for (const RefPtr<MenuCmdInfo> &m : menus.IsEmpty() ? defaults : menus)
        entries.push_back(m);
    std::stable_sort(entries.begin(), entries.end(), [](const RefPtr<MenuCmdInfo> &a, const RefPtr<MenuCmdInfo> &b) {
        return a->mlMenuID != b->mlMenuID ? a->mlMenuID < b->mlMenuID : a->mlPosition < b->mlPosition;
    });
    MenuList out;
    for (const RefPtr<MenuCmdInfo> &m : entries)
        out.AddTail(m);
    return out;
}

void checkUser(const QByteArray &block, int itemVersion)
{
    RefPtr<SpUmUser> user;
    UserBlockExtras extras;
    const HRESULT hr = ghReadUserBlock(block, itemVersion, user, extras);
    HS_FUZZ_CHECK(hr == S_OK || hr == E_VONK_IO_ERROR);
    if (hr != S_OK) {
        HS_FUZZ_CHECK(!user);
        return;
    }
    HS_FUZZ_CHECK(user);
    const QByteArray again = goWriteUserBlock(*user, inReadOrder(extras.menus), extras.pictureName, extras.pictureBytes,
                                              int(user->mlGetUserType()));
    RefPtr<SpUmUser> back;
    UserBlockExtras backExtras;
    HS_FUZZ_CHECK(ghReadUserBlock(again, kUserGroupItemVersion, back, backExtras) == S_OK);
    HS_FUZZ_CHECK(back && backExtras.blockVersion == kUserBlockVersion);
    HS_FUZZ_CHECK(goWriteUserBlock(*back, backExtras.menus, backExtras.pictureName, backExtras.pictureBytes,
                                   int(back->mlGetUserType()))
                  == again);
    HS_FUZZ_CHECK(QString(back->moGetName()) == QString(user->moGetName()));
    HS_FUZZ_CHECK(backExtras.pictureName == extras.pictureName);
    HS_FUZZ_CHECK(extras.pictureName.isEmpty() || backExtras.pictureBytes == extras.pictureBytes);
    HS_FUZZ_CHECK(backExtras.menus.GetCount() == inReadOrder(extras.menus).GetCount());
    HS_FUZZ_CHECK(back->moGetMemberships().GetCount() == user->moGetMemberships().GetCount());
    HS_FUZZ_CHECK(back->mlGetID() == 0);
}

void checkGroup(const QByteArray &block, int itemVersion)
{
    RefPtr<SpUmUserGroup> group;
    int version = -1;
    const HRESULT hr = ghReadGroupBlock(block, itemVersion, group, version);
    HS_FUZZ_CHECK(hr == S_OK || hr == E_VONK_IO_ERROR);
    if (hr != S_OK) {
        HS_FUZZ_CHECK(!group);
        return;
    }
    HS_FUZZ_CHECK(group);
    const QByteArray again = goWriteGroupBlock(*group);
    RefPtr<SpUmUserGroup> back;
    HS_FUZZ_CHECK(ghReadGroupBlock(again, kUserGroupItemVersion, back, version) == S_OK);
    HS_FUZZ_CHECK(back && version == kGroupBlockVersion);
    HS_FUZZ_CHECK(goWriteGroupBlock(*back) == again);
    HS_FUZZ_CHECK(QString(back->moGetName()) == QString(group->moGetName()));
    HS_FUZZ_CHECK(back->mlGetID() == 0);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    hs::fuzz::Input in(data, size);
    const std::uint8_t pick = in.byte();
    const int itemVersion = 1 + (pick >> 1) % kUserGroupItemVersion;
    std::size_t n = 0;
    const std::uint8_t *rest = in.rest(&n);
    const QByteArray block(reinterpret_cast<const char *>(rest), qsizetype(n));
    if (pick % 2 == 0)
        checkUser(block, itemVersion);
    else
        checkGroup(block, itemVersion);
    return 0;
}
