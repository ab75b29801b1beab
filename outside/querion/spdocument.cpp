/*
 * Answers who may by default see the files a user creates, and lists the vault's groups beside it.
 * Both queries finish before any record is added, so a failure leaves groupIds empty and allGroups
 * as it was.
 */
#include "outside/querion/spdocument.h"

#include "outside/querion/mgrimpl.h"

#include "platform/hresult_codes.h"

using namespace querion;

HRESULT SpDocument::mhGetDefaultFilePermissions(long userId, bool &restricted, Lst<long> &groupIds,
                                                Lst<SpDocGroupInfo *> &allGroups)
{
    QN_ENTER(d);
    restricted = false;
    groupIds.RemoveAll();
    Rows stored;
    HRESULT hr = d->db->exec("SELECT group_id FROM default_file_groups WHERE user_id = ? ORDER BY seq",
                             {qint64(userId)}, &stored);
    if (FAILED(hr))
        return mhFail(hr, d->db->lastError());
    Rows groups;
    hr = d->db->exec("SELECT id, name FROM groups_ ORDER BY name_key, id", {}, &groups);
    if (FAILED(hr))
        return mhFail(hr, d->db->lastError());

    // The user save writes {-1} for "everyone" and the chosen group ids (or
    // the single 1 for none) when restricted; nothing stored is everyone too.
    bool everyone = stored.isEmpty();
    // A -1 in any row wins: rows {-1} mean everyone and leave groupIds empty, rows {3, 5} restrict
    // to those two groups in stored order.
    for (const Row &r : stored) {
        if (r.value(0).toLongLong() == -1)
            everyone = true;
    }
    if (!everyone) {
        restricted = true;
        for (const Row &r : stored)
            groupIds.AddTail(long(r.value(0).toLongLong()));
    }
    // Unlike groupIds, this list is not cleared first, so records already in it stay.
    for (const Row &r : groups) {
        auto *info = new SpDocGroupInfo;
        info->mlID = long(r.value(0).toLongLong());
        info->moName = r.value(1).toString();
        allGroups.AddTail(info);
    }
    return S_OK;
}
