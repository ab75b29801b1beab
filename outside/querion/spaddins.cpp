// SpAddIns: the uses of an add-in, its removal and its history.

#include "outside/querion/mgrimpl.h"
#include "outside/querion/schema.h"
#include "outside/querion/sptasks.h"

#include "platform/hresult_codes.h"

using namespace querion;

namespace {
constexpr long kUsageTask = 26;
} // namespace

HRESULT SpAddIns::mhCheckAddInUsage(long addInId, Lst<Usage> &uses)
{
    QN_ENTER(d);
    Db &db = *d->db;
    HRESULT hr = S_OK;
    const QString package =
        db.scalar("SELECT package_name FROM addins WHERE id = ?", {qint64(addInId)}, &hr).toString();
    if (FAILED(hr))
        return mhFail(hr, db.lastError());
    if (package.isEmpty())
        return S_OK;
    // Tasks name their add-in by its package file name, compared as keys.
    Rows rows;
    hr = db.exec("SELECT t.name, d.addin_name FROM tasks t JOIN task_details d ON d.task_id = t.id ORDER BY t.name_key",
                 {}, &rows);
    if (FAILED(hr))
        return mhFail(hr, db.lastError());
    const QString key = nameKey(package);
    for (const Row &r : rows) {
        if (nameKey(r[1].toString()) != key)
            continue;
        Usage u;
        u.mlObjectType = kUsageTask;
        u.moObjectName = r[0].toString().toStdU16String();
        u.mbWarnOnly = 0; // the task could no longer run
        uses.AddTail(u);
    }
    return S_OK;
}

HRESULT SpAddIns::mhRemoveAddIn(long addInId, long userId, Lst<long> &fileIds)
{
    QN_ENTER(d);
    HRESULT hr = d->checkWrite(userId, 4);
    if (FAILED(hr))
        return mhFail(hr, QStringLiteral("You do not have permission to change add-ins."));
    Db &db = *d->db;
    qint64 fileId = 0;
    hr = inTransaction(db, [&]() -> HRESULT {
        Rows rows;
        HRESULT h = db.exec("SELECT package_file_id, package_name, class_id FROM addins WHERE id = ?",
                            {qint64(addInId)}, &rows);
        if (FAILED(h))
            return h;
        if (rows.isEmpty())
            return E_VONK_ADDIN_NOT_FOUND;
        fileId = rows[0][0].toLongLong();
        const QVariantList id = {qint64(addInId)};
        if (FAILED(h = db.exec("DELETE FROM addin_files WHERE addin_id = ?", id))
            || FAILED(h = db.exec("DELETE FROM addin_commands WHERE addin_id = ?", id))
            || FAILED(h = db.exec("DELETE FROM reactor_hosts WHERE addin_id = ?", id))
            || FAILED(h = db.exec("DELETE FROM addins WHERE id = ?", id)))
            return h;
        return d->addHistory(kHistoryAddIn, addInId, rows[0][1].toString(), kChangeDeleted, userId,
                             rows[0][2].toString());
    });
    if (hr == E_VONK_ADDIN_NOT_FOUND)
        return mhFail(hr, QStringLiteral("The add-in %1 does not exist.").arg(addInId));
    if (FAILED(hr))
        return mhFail(hr, db.lastError());
    if (fileId != 0)
        fileIds.AddTail(long(fileId));
    return S_OK;
}

HRESULT SpAddIns::mhGetHistory(ChroniclexItem *&items, long &count, long addInId)
{
    QN_ENTER(d);
    items = nullptr;
    count = 0;
    const HRESULT hr = appendHistory(*d->db, kHistoryAddIn, addInId, items, count);
    if (FAILED(hr)) {
        CoTaskMemFree(items);
        items = nullptr;
        count = 0;
        return mhFail(hr, d->db->lastError());
    }
    return S_OK;
}
