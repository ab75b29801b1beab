/*
 * Fills in which drawing extensions belong to the model types of a vault, from a fixed table and
 * in one transaction.
 */
#include "outside/querion/spfilefmt.h"

#include "outside/querion/mgrimpl.h"

#include "platform/hresult_codes.h"

using namespace querion;

namespace {

// Model type and the drawing extensions that document it.
const char *const kDrawingPairs[][2] = {{"vmkprt", "vmkdrw"}, {"vmkasm", "vmkdrw"}, {"prt", "drw"},
                                        {"asm", "drw"},       {"ipt", "idw;dwg"},   {"iam", "idw;dwg"},
                                        {"par", "dft"},       {"easm", "dwg"},      {"eprt", "dwg"}};

} // namespace

HRESULT SpFileFmt::mhInitializeDrawingExtensions()
{
    QN_ENTER(d);
    // Outside maintenance mode, only a session bound to the administrator may do this.
    if (!d->maintenance && d->boundUserId != kAdminUserId)
        return mhFail(E_VONK_PERMISSION_DENIED, QStringLiteral("Permission denied."));
    HRESULT hr = inTransaction(*d->db, [&]() -> HRESULT {
        // The updates below succeed even when they match nothing, so an empty table has to be
        // detected beforehand.
        if (d->db->scalar("SELECT COUNT(*) FROM file_types").toLongLong() == 0)
            return E_VONK_KEY_NOT_FOUND;
        for (const auto &p : kDrawingPairs) {
            // Overwrites the drawings of a known extension, "prt" getting "drw" for example; a
            // pair whose extension the vault lacks changes nothing.
            HRESULT r = d->db->exec("UPDATE file_types SET drawings = ? WHERE extension_key = ?",
                                    {QString::fromLatin1(p[1]), QString::fromLatin1(p[0])});
            if (FAILED(r))
                return r;
        }
        return S_OK;
    });
    if (hr == E_VONK_KEY_NOT_FOUND)
        return mhFail(hr, QStringLiteral("The vault has no file types."));
    return FAILED(hr) ? mhFail(hr, d->db->lastError()) : S_OK;
}
