// The menu layouts of many users written in one transaction, as an import of
// thousands of users needs them: rows go in many at a time (Db::insertRows),
// and the statements are sent without waiting for each answer. And the
// layouts of all users read in one pass, as an export of thousands of users
// needs them.

#include "outside/querion/spuser.h"

#include "outside/querion/db.h"
#include "outside/querion/mgrimpl.h"

#include "platform/hresult_codes.h"

#include <QByteArray>
#include <QVariantList>

#include <algorithm>
#include <vector>

using namespace querion;

namespace {

// How many ids the next statement takes: 512 while there are that many,
// then powers of two, so that few statement texts are prepared.
int chunkFor(qsizetype remaining)
{
    int n = 512;
    while (n > remaining)
        n /= 2;
    return n;
}

// The menu rows handed to one write: on PostgreSQL each write is one COPY
// (two waits for the server), so a write takes many rows; their values stand
// at once, about 2 MiB.
constexpr qsizetype kMenuRowsPerWrite = 8192;

} // namespace

HRESULT SpMenu::mhSetUserMenus(const QList<QPair<long, Lst<RefPtr<MenuCmdInfo>>>> &menus, bool replace)
{
    QN_ENTER(d);
    if (menus.isEmpty())
        return S_OK;
    // The same rule as for one user: one's own layout needs no right,
    // another user's the right to users and groups. The answer depends only
    // on whether the user is the bound one, so it is asked once per case.
    HRESULT own = S_FALSE, others = S_FALSE;
    for (const auto &[userId, layout] : menus) {
        if (userId <= 0)
            return mhFail(E_VONK_INVALID_ID, QStringLiteral("A user id is not valid."));
        HRESULT &checked = userId == d->boundUserId ? own : others;
        if (checked == S_FALSE)
            checked = d->checkWrite(userId, userId == d->boundUserId ? 0 : kRightUsersAndGroups);
        if (FAILED(checked))
            return mhFail(checked, QStringLiteral("Permission denied."));
    }
    // Each row by its user and entry; the values of a statement are made
    // only when it is sent, so that a hundred thousand rows never stand as
    // lists of values at once.
    struct MenuRow
    {
        qint64 userId;
        qint64 seq;
        const MenuCmdInfo *entry;
    };
    std::vector<MenuRow> rows;
    QVariantList ids;
    ids.reserve(menus.size());
    for (const auto &[userId, layout] : menus) {
        ids.append(qint64(userId));
        qint64 seq = 0;
        for (const auto &m : layout)
            rows.push_back({qint64(userId), seq++, m.get()});
    }
    const HRESULT hr = inTransaction(*d->db, [&]() -> HRESULT {
        DeferredWrites batch(*d->db);
        for (qsizetype at = 0; replace && at < ids.size();) {
            const int n = chunkFor(ids.size() - at);
            QByteArray sql = "DELETE FROM user_menus WHERE user_id IN (";
            for (int i = 0; i < n; ++i)
                sql += i ? ", ?" : "?";
            sql += ')';
            if (HRESULT r = d->db->exec(sql.constData(), ids.mid(at, n)); FAILED(r))
                return r;
            at += n;
        }
        for (size_t at = 0; at < rows.size();) {
            const int n = int(std::min(kMenuRowsPerWrite, qsizetype(rows.size() - at)));
            QVariantList values;
            values.reserve(n * 7);
            for (int i = 0; i < n; ++i) {
                const MenuRow &row = rows[at + size_t(i)];
                values << row.userId << row.seq << qint64(row.entry->mlMenuID) << qint64(row.entry->mlCommandID)
                       << qint64(row.entry->mlPosition) << qint64(row.entry->mlSubMenuID) << qint64(row.entry->mlFifth);
            }
            if (HRESULT r = d->db->insertRows(
                    "user_menus", "user_id, seq, menu_id, command_id, position, submenu_id, fifth", 7, values);
                FAILED(r))
                return r;
            at += size_t(n);
        }
        return batch.finish();
    });
    return FAILED(hr) ? mhFail(hr, d->db->lastError()) : S_OK;
}

HRESULT SpMenu::mhGetAllUserMenus(QHash<long, Lst<RefPtr<MenuCmdInfo>>> &menus)
{
    QN_ENTER(d);
    // Rows come in table order and are put in each user's order by seq
    // afterwards: the table has no index by user, and one pass with a sort
    // per user costs n log n however many users there are.
    struct Entry
    {
        qint64 seq;
        RefPtr<MenuCmdInfo> info;
    };
    QHash<long, std::vector<Entry>> read;
    const HRESULT hr = d->db->eachRow(
        "SELECT user_id, seq, menu_id, command_id, position, submenu_id, fifth FROM user_menus", {},
        [&read](const Row &r) {
            read[L(r[0])].push_back(
                {r[1].toLongLong(), RefPtr<MenuCmdInfo>(new MenuCmdInfo(L(r[2]), L(r[3]), L(r[4]), L(r[5]), L(r[6])))});
        });
    if (FAILED(hr))
        return mhFail(hr, d->db->lastError());
    menus.reserve(read.size());
    for (auto it = read.begin(); it != read.end(); ++it) {
        std::vector<Entry> &entries = it.value();
        std::stable_sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) { return a.seq < b.seq; });
        Lst<RefPtr<MenuCmdInfo>> &layout = menus[it.key()];
        for (Entry &e : entries)
            layout.AddTail(e.info);
    }
    return S_OK;
}
