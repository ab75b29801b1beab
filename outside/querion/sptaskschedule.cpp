// The starts the archive server's scheduler took for the tasks' schedule
// entries (SpTasks), so that each start runs once even when several
// workers or a restarted server look at the same schedule.

#include "outside/querion/mgrimpl.h"
#include "outside/querion/sptasks.h"

using namespace querion;

HRESULT SpTasks::mhTakeScheduledStart(long taskId, long entry, double due)
{
    QN_ENTER(d);
    Db &db = *d->db;
    bool taken = false;
    HRESULT hr = inTransaction(db, [&]() -> HRESULT {
        Rows rows;
        HRESULT h = db.exec("SELECT last_start FROM task_schedule_starts WHERE task_id = ? AND entry = ?",
                            {qint64(taskId), qint64(entry)}, &rows);
        if (FAILED(h))
            return h;
        if (!rows.isEmpty() && rows.first().value(0).toDouble() >= due)
            return S_OK;
        taken = true;
        return db.exec("INSERT INTO task_schedule_starts (task_id, entry, last_start) VALUES (?, ?, ?)"
                       " ON CONFLICT (task_id, entry) DO UPDATE SET last_start = excluded.last_start",
                       {qint64(taskId), qint64(entry), due});
    });
    if (FAILED(hr))
        return mhFail(hr, db.lastError());
    return taken ? S_OK : S_FALSE;
}
