// Serial-number generators (SpSerialNo): deleting one and reading their
// history. Listing and storing live with the variables.

#include "outside/querion/mgrimpl.h"
#include "outside/querion/schema.h"
#include "outside/querion/spvariables.h"

#include "platform/hresult_codes.h"

using namespace querion;

namespace {
// The right to change serial-number generators.
constexpr unsigned kRightSerialNumbers = 0x40000;
} // namespace

HRESULT SpSerialNo::mhRemoveSerNoDef(long id, long uid, bool)
{
    QN_ENTER(d);
    HRESULT hr = d->checkWrite(uid, kRightSerialNumbers);
    if (FAILED(hr))
        return mhFail(hr, QStringLiteral("You have no permission to change serial numbers."));
    const QVariant name = d->db->scalar("SELECT name FROM serial_generators WHERE id = ?", {qint64(id)});
    if (!name.isValid())
        return mhFail(E_VONK_INVALID_ID, QStringLiteral("No serial number has the id %1.").arg(id));
    hr = inTransaction(*d->db, [&]() -> HRESULT {
        HRESULT r = d->db->exec("DELETE FROM serial_generators WHERE id = ?", {qint64(id)});
        if (SUCCEEDED(r))
            r = d->db->exec("DELETE FROM serial_values WHERE generator_id = ?", {qint64(id)});
        if (SUCCEEDED(r))
            r = d->addHistory(kHistorySerialNumber, id, name.toString(), kChangeDeleted, uid);
        return r;
    });
    return FAILED(hr) ? mhFail(hr, d->db->lastError()) : S_OK;
}

HRESULT SpSerialNo::mhGetSerNoHistory(ChroniclexItem *&items, long &count, long id)
{
    QN_ENTER(d);
    const HRESULT hr = appendHistory(*d->db, kHistorySerialNumber, id, items, count);
    return FAILED(hr) ? mhFail(hr, d->db->lastError()) : S_OK;
}

HRESULT SpSerialNo::mhGetSerNoDef(SerNoDef &def)
{
    QN_ENTER(d);
    Rows rows;
    HRESULT hr =
        d->db->exec("SELECT name, type, data, counter FROM serial_generators WHERE id = ?", {qint64(def.mlID)}, &rows);
    if (FAILED(hr))
        return mhFail(hr, d->db->lastError());
    if (rows.isEmpty())
        return mhFail(E_VONK_INVALID_ID, QStringLiteral("No serial number has the id %1.").arg(def.mlID));
    def.moName = rows.first().value(0).toString();
    def.mlType = long(rows.first().value(1).toLongLong());
    def.moData = rows.first().value(2).toString();
    def.mlCounter = rows.first().value(3).toLongLong();
    def.moValues.RemoveAll();
    Rows values;
    if (FAILED(hr = d->db->exec("SELECT value FROM serial_values WHERE generator_id = ? ORDER BY seq",
                                {qint64(def.mlID)}, &values)))
        return mhFail(hr, d->db->lastError());
    for (const Row &v : values)
        def.moValues.AddTail(SpStr(v.value(0).toString()));
    return S_OK;
}
