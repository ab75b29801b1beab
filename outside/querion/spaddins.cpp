// SpAddIns: the uses of an add-in, its removal and its history.

#include "outside/querion/mgrimpl.h"
#include "outside/querion/schema.h"
#include "outside/querion/sptasks.h"

#include "platform/hresult_codes.h"

using namespace querion;

namespace {
constexpr long kUsageTask = 26;
constexpr long kUsageSerialNumber = 17;
// The generator kind that asks an add-in for its numbers.
constexpr qint64 kSerialAddIn = 3;
} // namespace

HRESULT SpAddIns::mhCheckAddInUsage(long addInId, Lst<Usage> &uses)
{
    QN_ENTER(d);
    Db &db = *d->db;
    HRESULT hr = S_OK;
    Rows found;
    hr = db.exec("SELECT package_name, name FROM addins WHERE id = ?", {qint64(addInId)}, &found);
    if (FAILED(hr))
        return mhFail(hr, db.lastError());
    if (found.isEmpty())
        return S_OK;
    const QString package = found[0][0].toString();
    const QString addInName = found[0][1].toString();
    // Tasks name their add-in by its package file name, compared as keys.
    Rows rows;
    hr = db.exec("SELECT t.name, d.addin_name FROM tasks t JOIN task_details d ON d.task_id = t.id ORDER BY t.name_key",
                 {}, &rows);
    if (FAILED(hr))
        return mhFail(hr, db.lastError());
    const QString key = nameKey(package);
    for (const Row &r : rows) {
        if (package.isEmpty() || nameKey(r[1].toString()) != key)
            continue;
        Usage u;
        u.mlObjectType = kUsageTask;
        u.moObjectName = r[0].toString().toStdU16String();
        u.mbWarnOnly = 0; // the task could no longer run
        uses.AddTail(u);
    }
    // Add-in serial-number generators name their add-in in their data: the
    // serial-number dialog stores the add-in's name followed by the package
    // extension ".VAF", data written by older versions the bare name. Both
    // are compared as keys; without the add-in the generator could give no
    // number.
    if (addInName.trimmed().isEmpty())
        return S_OK;
    rows.clear();
    hr = db.exec("SELECT name, data FROM serial_generators WHERE type = ? ORDER BY name_key", {kSerialAddIn}, &rows);
    if (FAILED(hr))
        return mhFail(hr, db.lastError());
    const QString bareName = nameKey(addInName.trimmed());
    const QString storedName = nameKey(addInName.trimmed() + QStringLiteral(".VAF"));
    for (const Row &r : rows) {
        const QString named = nameKey(r[1].toString().trimmed());
        if (named != bareName && named != storedName)
            continue;
        Usage u;
        u.mlObjectType = kUsageSerialNumber;
        u.moObjectName = r[0].toString().toStdU16String();
        u.mbWarnOnly = 0;
        uses.AddTail(u);
    }
    return S_OK;
}

HRESULT SpAddIns::mhRemoveAddIn(long addInId, long userId, Lst<long> &fileIds,
                                const std::function<HRESULT(const Lst<long> &fileIds)> &removeFiles)
{
    QN_ENTER(d);
    HRESULT hr = d->checkWrite(userId, 4);
    if (FAILED(hr))
        return mhFail(hr, QStringLiteral("You do not have permission to change add-ins."));
    Db &db = *d->db;
    qint64 fileId = 0;
    HRESULT filesResult = S_OK;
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
        h = d->addHistory(kHistoryAddIn, addInId, rows[0][1].toString(), kChangeDeleted, userId, rows[0][2].toString());
        if (FAILED(h) || !removeFiles)
            return h;
        // The files go while the records can still be put back.
        Lst<long> ids;
        if (fileId != 0)
            ids.AddTail(long(fileId));
        filesResult = removeFiles(ids);
        return filesResult;
    });
    if (hr == E_VONK_ADDIN_NOT_FOUND)
        return mhFail(hr, QStringLiteral("The add-in %1 does not exist.").arg(addInId));
    if (FAILED(filesResult))
        return filesResult; // the caller's failure, with its own error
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
