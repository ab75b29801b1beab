// The file types of a vault as the file-types tool lists them.

#include "outside/querion/mgrimpl.h"
#include "outside/querion/spfilefmt.h"

#include "platform/hresult_codes.h"

using namespace querion;

// Appends one new record for each stored file type and leaves existing list entries alone.
// moNumbers stays empty, because the query does not read it.
HRESULT SpFileFmt::mhGetExtensionsWithDrawings(Lst<FileType *> &types)
{
    QN_ENTER(d);
    Rows rows;
    const HRESULT hr =
        d->db->exec("SELECT id, flags, extension, drawings FROM file_types ORDER BY extension_key", {}, &rows);
    if (FAILED(hr))
        return mhFail(hr, d->db->lastError());
    for (const Row &r : rows) {
        auto *t = new FileType;
        // The indexes depend on the column order of the SELECT above.
        t->mlID = long(r[0].toLongLong());
        t->mlFlags = long(r[1].toLongLong());
        t->moExtension = r[2].toString();
        t->moDrawings = r[3].toString();
        types.AddTail(t);
    }
    return S_OK;
}
