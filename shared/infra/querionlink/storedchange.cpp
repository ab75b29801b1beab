#include "shared/infra/querionlink/storedchange.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/sprecords.h"
#include "outside/querion/sptasks.h"

#include "platform/com.h"
#include "platform/hresult_codes.h"
#include "platform/systime.h"

#include <QDateTime>
#include <QLocale>

#include <algorithm>
#include <climits>
#include <functional>

namespace hs {

namespace {

// The kind of change a history row gives for a deletion.
constexpr std::int32_t kRowDeleted = 3;

// The words of the question and of the notice, one wording for every
// editor: "by ada on <date>", or "on <date>" when the vault names nobody; the date
// is an OLE date in UTC, shown in local time.
QString storedChangeWhoAndWhen(const QString &user, double date)
{
    const QString when = QLocale().toString(dateTimeFromOleDate(date, Qt::UTC).toLocalTime(), QLocale::ShortFormat);
    return user.isEmpty() ? QStringLiteral("on %1").arg(when) : QStringLiteral("by %1 on %2").arg(user, when);
}

// `what` names the object in the middle of a sentence ("the user \"ada\"").
QString storedChangeQuestion(const QString &what, const QString &user, double date)
{
    const QString head = what.isEmpty() ? what : what.left(1).toUpper() + what.mid(1);
    return QStringLiteral("%1 was saved by another program after this window opened it (last %2). Saving now "
                          "overwrites that work with what this window shows.\n\nSave and overwrite it?\n\nYes: save "
                          "this window's version over it.\nNo: save nothing; this window keeps its edits, so that you "
                          "can open it again and redo them there.")
        .arg(head, storedChangeWhoAndWhen(user, date));
}

QString storedChangeGoneText(const QString &what, const QString &user, double date)
{
    const QString head = what.isEmpty() ? what : what.left(1).toUpper() + what.mid(1);
    return QStringLiteral("%1 was deleted by another program after this window opened it (%2), so it is not "
                          "saved.\nThis window keeps its edits.")
        .arg(head, storedChangeWhoAndWhen(user, date));
}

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
    mvTakeOwnSave();
}

void StoredChangeGuard::mvNoteKind(SpMgr *mgr, long kind)
{
    m_mgr = mgr;
    m_keys = {{kind, 0}};
    m_mark = -1;
    mvTakeOwnSave();
}

void StoredChangeGuard::mvClear()
{
    m_keys.clear();
    m_mark = -1;
}

HRESULT StoredChangeGuard::mhRows(long after, const std::function<void(const ChroniclexItem &)> &each) const
{
    SpHistory *history = m_mgr ? m_mgr->mpoGetSp<SpHistory>() : nullptr;
    if (!history)
        return E_POINTER;
    for (const HistoryKey &key : m_keys) {
        const long kinds[] = {key.kind, 0};
        SystemHistory request(QString(), key.objectId, kinds);
        // Only the rows after the mark: a kind's whole history may be long.
        request.mlAfter = std::max(0L, after);
        if (const HRESULT hr = history->mhGetSystemHistory(request); FAILED(hr))
            return hr;
        for (long i = 0; i < request.mlCount; ++i)
            each(request.mpItems[i]);
    }
    return S_OK;
}

HRESULT StoredChangeGuard::mhCheck(StoredChange &change, const StoredRowFilter &counts) const
{
    return mhCheckBetween(m_mark, LONG_MAX, change, counts);
}

HRESULT StoredChangeGuard::mhCheckBetween(long after, long upTo, StoredChange &change,
                                          const StoredRowFilter &counts) const
{
    change = StoredChange();
    if (after < 0 || m_keys.empty())
        return S_OK;
    return mhRows(after, [&](const ChroniclexItem &row) {
        if (row.mlNumber <= after || row.mlNumber > upTo || row.mlNumber <= change.number || (counts && !counts(row)))
            return;
        change.kind = row.mlKind == kRowDeleted ? StoredChange::Deleted : StoredChange::Changed;
        change.user = QString::fromUtf16(row.mzUser);
        change.date = row.mdDate;
        change.number = row.mlNumber;
    });
}

QString StoredChangeGuard::soQuestion(const QString &what, const StoredChange &change)
{
    return storedChangeQuestion(what, change.user, change.date);
}

QString StoredChangeGuard::soGoneText(const QString &what, const StoredChange &change)
{
    return storedChangeGoneText(what, change.user, change.date);
}

bool StoredChangeGuard::sbConfirm(const QString &what, const StoredChange &change, QWidget *owner)
{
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

bool StoredChangeGuard::mbConfirmSave(const QString &what, QWidget *owner, const StoredRowFilter &counts) const
{
    StoredChange change;
    // A history that cannot be read leaves the save to fail or succeed on
    // its own.
    if (FAILED(mhCheck(change, counts)))
        return true;
    // A Yes answers for the save the question named: one made while it was
    // asked is asked about in turn.
    while (change.kind != StoredChange::None) {
        if (!sbConfirm(what, change, owner))
            return false;
        if (FAILED(mhCheckBetween(change.number, LONG_MAX, change, counts)))
            return true;
    }
    return true;
}

void StoredChangeGuard::mvTakeOwnSave(int ownRows)
{
    if (!m_mgr || m_keys.empty()) {
        m_mark = -1;
        return;
    }
    const std::size_t own = std::size_t(std::max(0, ownRows));
    if (own == 0 || m_mark < 0) {
        // Every row written so far is seen: the mark is the history's newest
        // number, read from the end of its index.
        SpHistory *history = m_mgr->mpoGetSp<SpHistory>();
        long newest = 0;
        if (history && SUCCEEDED(history->mhGetNewestHistoryNumber(newest)))
            m_mark = newest;
        return;
    }
    // The rows after the mark are this program's own ones only when there
    // are no more of them than it wrote; else another program's row came
    // between and stays to be asked about.
    std::vector<long> rows;
    if (FAILED(mhRows(m_mark, [&](const ChroniclexItem &row) {
            if (row.mlNumber > m_mark)
                rows.push_back(row.mlNumber);
        })))
        return;
    if (rows.size() <= own && !rows.empty())
        m_mark = *std::max_element(rows.begin(), rows.end());
}

} // namespace hs
