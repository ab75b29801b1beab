#include "shared/infra/querionlink/storedchange.h"

#include "shared/infra/querionlink/storedchangetext.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/sprecords.h"
#include "outside/querion/sptasks.h"

#include "platform/com.h"
#include "platform/hresult_codes.h"

#include <algorithm>

namespace hs {

namespace {

// The kind of change a history row gives for a deletion.
constexpr std::int32_t kRowDeleted = 3;

} // namespace

void StoredChangeGuard::mvNote(SpMgr *mgr, long kind, long objectId) { mvNote(mgr, {{kind, objectId}}); }

void StoredChangeGuard::mvNote(SpMgr *mgr, const std::vector<HistoryKey> &keys)
{
    m_mgr = mgr;
    m_keys.clear();
    for (const HistoryKey &k : keys)
        if (k.objectId > 0)
            m_keys.push_back(k);
    m_mark = -1;
    long newest = 0;
    if (m_mgr && !m_keys.empty() && SUCCEEDED(mhNewest(newest, nullptr, 0)))
        m_mark = newest;
}

void StoredChangeGuard::mvClear()
{
    m_keys.clear();
    m_mark = -1;
}

HRESULT StoredChangeGuard::mhNewest(long &newest, StoredChange *change, long after) const
{
    newest = after;
    SpHistory *history = m_mgr ? m_mgr->mpoGetSp<SpHistory>() : nullptr;
    if (!history)
        return E_POINTER;
    for (const HistoryKey &key : m_keys) {
        const long kinds[] = {key.kind, 0};
        SystemHistory request(QString(), key.objectId, kinds);
        if (const HRESULT hr = history->mhGetSystemHistory(request); FAILED(hr))
            return hr;
        for (long i = 0; i < request.mlCount; ++i) {
            const ChroniclexItem &row = request.mpItems[i];
            if (row.mlNumber <= newest)
                continue;
            newest = row.mlNumber;
            if (change) {
                change->kind = row.mlKind == kRowDeleted ? StoredChange::Deleted : StoredChange::Changed;
                change->user = QString::fromUtf16(row.mzUser);
                change->date = row.mdDate;
                change->number = row.mlNumber;
            }
        }
    }
    return S_OK;
}

HRESULT StoredChangeGuard::mhCheck(StoredChange &change) const
{
    change = StoredChange();
    if (m_mark < 0)
        return S_OK;
    long newest = 0;
    return mhNewest(newest, &change, m_mark);
}

QString StoredChangeGuard::soQuestion(const QString &what, const StoredChange &change)
{
    return storedChangeQuestion(what, change.user, change.date);
}

QString StoredChangeGuard::soGoneText(const QString &what, const StoredChange &change)
{
    return storedChangeGoneText(what, change.user, change.date);
}

bool StoredChangeGuard::mbConfirmSave(const QString &what, QWidget *owner) const
{
    StoredChange change;
    // A history that cannot be read leaves the save to fail or succeed on
    // its own.
    if (FAILED(mhCheck(change)))
        return true;
    switch (change.kind) {
    case StoredChange::None:
        return true;
    case StoredChange::Deleted:
        alertpane::prompter().messageBox(soGoneText(what, change), MB_OK | MB_ICONWARNING, QString(), owner);
        return false;
    case StoredChange::Changed:
        break;
    }
    return alertpane::prompter().messageBox(soQuestion(what, change), MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2,
                                            QString(), owner)
        == IDYES;
}

void StoredChangeGuard::mvTakeOwnSave()
{
    if (!m_mgr || m_keys.empty())
        return;
    long newest = 0;
    if (SUCCEEDED(mhNewest(newest, nullptr, 0)))
        m_mark = newest;
}

} // namespace hs
