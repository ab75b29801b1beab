/*
 * Keeps tasks, their run instances, add-ins and change history in SQL tables, and converts between
 * rows and the structures callers pass in. A task is spread over a main row and several child
 * tables; the helpers at the top handle those pieces, and the SpTasks methods combine them, inside
 * a transaction when several tables are written. Instances go from mhQueueTaskInstance through
 * mhGetRunRequests to mhSetRunState, while mhSetTaskStatus records a requested state beside the
 * actual one. SpAddIns registers packages, and SpHistory reads back the log to which task and
 * add-in changes are appended.
 */
#include "outside/querion/sptasks.h"
#include "outside/querion/agentstore.h"

#include "outside/querion/mgrimpl.h"
#include "outside/querion/schema.h"

#include "platform/hresult_codes.h"
#include "platform/protect.h"

#include <cstring>

using namespace querion;

namespace {

// A NULL or non-numeric column comes out as 0, Qt's result for a failed conversion, so a lookup
// that finds nothing reads as id 0.
qint64 L64(const QVariant &v) { return v.toLongLong(); }

// Lists of agents kept per task: who may launch it and the recipients of
// the two notifications.
constexpr int kListLaunch = 0;
// List numbers are not notification kinds: the success notification has kind 1 and list 1, but the
// error notification has kind 0 and list 2. readNotification and writeTaskRows do the mapping and
// must agree.
constexpr int kListSuccess = 1;
constexpr int kListError = 2;
// Owners of variables and selections.
constexpr int kOwnerTask = 1;
// A task and an instance may carry the same number, so rows in task_vars and task_selections are
// found by owner kind and id together. A query by owner_id alone could mix the variables of task 5
// with those of instance 5.
constexpr int kOwnerInstance = 2;

// A variable's value as stored: the type code and a text. Only scalar
// values and texts can be kept; anything else is refused.
bool variantToText(const Variant &v, qint64 &type, QString &text)
{
    // The type is set before the value is examined, so after a false return type is filled while
    // text is untouched; callers must discard both.
    type = v.vt();
    switch (v.vt()) {
    // Both are stored with empty text, and the type code alone tells them apart when textToVariant
    // reads them.
    case VT_EMPTY:
    case VT_NULL:
        text.clear();
        return true;
    case VT_BSTR: {
        BStr s;
        v.toBStr(&s);
        text = s.toString();
        return true;
    }
    case VT_R4:
    case VT_R8:
    case VT_DATE: {
        double d = 0;
        v.toDouble(&d);
        // Seventeen significant digits let a double survive the trip through decimal text
        // unchanged: 0.1 is written as 0.10000000000000001 and reads back as the same number.
        text = QString::number(d, 'g', 17);
        return true;
    }
    // Unsigned 64-bit values need a case of their own because raw is signed: 18446744073709551615
    // has the same bits as -1, and the cast turns it back before printing. The shared case below
    // would write a minus sign.
    case VT_UI8: {
        std::int64_t raw = 0;
        v.rawInteger(&raw);
        text = QString::number(quint64(raw));
        return true;
    }
    case VT_I1:
    case VT_I2:
    case VT_I4:
    case VT_I8:
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_BOOL:
    case VT_ERROR:
    // Currency is stored as the integer that rawInteger gives, and textToVariant hands the same
    // integer to fromCy, so both ends must keep to one scale.
    case VT_CY: {
        std::int64_t raw = 0;
        v.rawInteger(&raw);
        text = QString::number(raw);
        return true;
    }
    // Arrays, object pointers, decimals and by-reference values end here. writeVars and
    // mhSetInstanceVar turn the refusal into E_INVALIDARG.
    default:
        return false;
    }
}

// Inverse of variantToText: the type code picks the constructor and the text supplies the value. A
// type added to one switch has to be added to the other, or a value that was saved comes back
// empty. Text that is not a number reads as 0.
Variant textToVariant(qint64 type, const QString &text)
{
    // The column holds 64 bits and a VARTYPE 16, so the cast keeps the low 16 bits.
    switch (VARTYPE(type)) {
    case VT_NULL:
        return Variant::null();
    case VT_BSTR:
        return Variant::fromString(text);
    case VT_R4:
        return Variant::fromR4(float(text.toDouble()));
    case VT_R8:
        return Variant::fromR8(text.toDouble());
    case VT_DATE:
        return Variant::fromDate(text.toDouble());
    case VT_I1:
        return Variant::fromI1(std::int8_t(text.toLongLong()));
    case VT_I2:
        return Variant::fromI2(std::int16_t(text.toLongLong()));
    case VT_I4:
        return Variant::fromI4(std::int32_t(text.toLongLong()));
    case VT_I8:
        return Variant::fromI8(text.toLongLong());
    case VT_UI1:
        return Variant::fromUI1(std::uint8_t(text.toULongLong()));
    case VT_UI2:
        return Variant::fromUI2(std::uint16_t(text.toULongLong()));
    case VT_UI4:
        return Variant::fromUI4(std::uint32_t(text.toULongLong()));
    case VT_UI8:
        return Variant::fromUI8(text.toULongLong());
    case VT_INT:
        return Variant::fromInt(std::int32_t(text.toLongLong()));
    case VT_UINT:
        return Variant::fromUInt(std::uint32_t(text.toULongLong()));
    case VT_BOOL:
        return Variant::fromBool(text.toLongLong() != 0);
    case VT_ERROR:
        return Variant::fromError(HRESULT(text.toLongLong()));
    case VT_CY:
        return Variant::fromCy(text.toLongLong());
    // VT_EMPTY lands here as well as unknown type codes, so an unfamiliar code yields a default
    // Variant and does not stop the reading of the remaining variables.
    default:
        return Variant();
    }
}

// The stored form of a run-as password, and its kind, when the text is
// one (base64 of a sealed or per-user protected blob).
QByteArray protectedBytes(const QString &text)
{
    // An over-long text is taken as clear text before decoding is tried. The limit counts base64
    // characters, four for three bytes, so 8192 characters correspond to a blob of at most 6144
    // bytes.
    if (text.isEmpty() || text.size() > 8192)
        return QByteArray();
    const QByteArray latin = text.toLatin1();
    // toLatin1 replaces characters it cannot represent, so the comparison fails for a text that
    // holds some. Without it, such a password would be tested in an altered form.
    if (QString::fromLatin1(latin) != text)
        return QByteArray();
    // Decoding has to be strict, because Qt's default mode skips characters that are not base64
    // and would produce bytes from almost any typed password.
    const auto decoded = QByteArray::fromBase64Encoding(latin, QByteArray::AbortOnBase64DecodingErrors);
    // Being valid base64 is not enough: the word "password" itself decodes to six bytes. The bytes
    // must also be recognised as a sealed or a protected secret, otherwise the text counts as
    // clear.
    if (!decoded || (!hs::isSealedSecret(*decoded) && !hs::isProtectedSecret(*decoded)))
        return QByteArray();
    return *decoded;
}

// A password sealed for the archive server, or one this program could not
// open, is stored as it came; a password in the clear is protected with
// this account's key.
QString protectPassword(const QString &plain)
{
    // No password stays an empty text rather than a protected empty one, which lets
    // mhHasStoredRunAsPassword answer by testing the column for emptiness.
    if (plain.isEmpty())
        return QString();
    // Protecting such a text again would put one blob inside another, while unprotectPassword
    // removes a single layer.
    if (!protectedBytes(plain).isEmpty())
        return plain;
    // The blob is binary and the column is text, so it is stored as base64, the same form that
    // protectedBytes recognises later.
    return QString::fromLatin1(hs::protectSecret(plain.toUtf8()).toBase64());
}

// A password protected by this account's key comes back in the clear; one
// sealed for the archive server, or protected by another account's key,
// comes back as it is stored, so that the server tells which it is and a
// save keeps it until a password is entered again.
QString unprotectPassword(const QString &stored)
{
    if (stored.isEmpty())
        return QString();
    const QByteArray bytes = protectedBytes(stored);
    // Stored text in neither of the two forms is reported as no password and is not passed on as
    // if it were one.
    if (bytes.isEmpty())
        return QString();
    if (hs::isSealedSecret(bytes))
        return stored;
    QByteArray plain;
    // When another account's key is needed, the stored text itself goes back to the caller. On the
    // next save protectPassword recognises the form and writes it again unchanged.
    if (!hs::unprotectSecret(bytes, &plain))
        return stored;
    return QString::fromUtf8(plain);
}

// Fills a fixed buffer with at most cap - 1 UTF-16 units and a terminator; a longer text is cut
// without notice. With cap 260 and 300 characters, 259 are copied and dst[259] becomes 0. cap must
// be at least 1, or the length would turn negative.
void copyText(char16_t *dst, size_t cap, const QString &s)
{
    const qsizetype n = std::min<qsizetype>(s.size(), qsizetype(cap) - 1);
    std::memcpy(dst, s.utf16(), size_t(n) * sizeof(char16_t));
    dst[n] = 0;
}

// Appends the owner's variables to out in stored order and does not empty out first. A caller that
// reuses a list has to clear it beforehand, as mhGetTaskInstance does.
HRESULT readVars(Db &db, int ownerKind, qint64 ownerId, Lst<TaskVar> &out)
{
    Rows rows;
    HRESULT hr = db.exec("SELECT var_id, name, value_type, value_text FROM task_vars WHERE owner_kind = ? AND"
                         " owner_id = ? ORDER BY seq",
                         {qint64(ownerKind), ownerId}, &rows);
    if (FAILED(hr))
        return hr;
    for (const Row &r : rows) {
        TaskVar v;
        v.mlVarID = L(r[0]);
        v.moName = r[1].toString();
        v.moValue = textToVariant(L64(r[2]), r[3].toString());
        out.AddTail(v);
    }
    return S_OK;
}

// Follows the same contract as readVars: rows are appended in seq order. The columns are taken by
// position, so the SELECT list and the indexes below must change together.
HRESULT readSelection(Db &db, int ownerKind, qint64 ownerId, Lst<TaskSel> &out)
{
    Rows rows;
    HRESULT hr = db.exec("SELECT sel_kind, value1, value2, value3, reserved_text, reserved, sel_path FROM"
                         " task_selections WHERE owner_kind = ? AND owner_id = ? ORDER BY seq",
                         {qint64(ownerKind), ownerId}, &rows);
    if (FAILED(hr))
        return hr;
    for (const Row &r : rows) {
        TaskSel s;
        s.mlSelKind = L(r[0]);
        s.mlValue1 = L(r[1]);
        s.mlValue2 = L(r[2]);
        s.mlValue3 = L(r[3]);
        s.moReserved = r[4].toString();
        s.mlReserved = L(r[5]);
        s.moSelPath = r[6].toString();
        out.AddTail(s);
    }
    return S_OK;
}

// Replaces the owner's whole list: the old rows are deleted, then the new ones are numbered from
// 0. It needs the caller's transaction, because a value that cannot be stored returns E_INVALIDARG
// after the delete and perhaps some inserts have already run.
HRESULT writeVars(Db &db, int ownerKind, qint64 ownerId, const Lst<TaskVar> &vars)
{
    HRESULT hr = db.exec("DELETE FROM task_vars WHERE owner_kind = ? AND owner_id = ?", {qint64(ownerKind), ownerId});
    qint64 seq = 0;
    // The loop also tests hr, so a failed DELETE ends it before the first insert and a failed
    // insert stops the ones after it. The error reaches the caller through the final return.
    for (LstPos p = vars.GetHeadPosition(); p && SUCCEEDED(hr);) {
        const TaskVar &v = vars.GetNext(p);
        qint64 type = 0;
        QString text;
        if (!variantToText(v.moValue, type, text))
            return E_INVALIDARG;
        hr = db.exec("INSERT INTO task_vars (owner_kind, owner_id, seq, var_id, name, value_type, value_text)"
                     " VALUES (?, ?, ?, ?, ?, ?, ?)",
                     {qint64(ownerKind), ownerId, seq++, qint64(v.mlVarID), QString(v.moName), type, text});
    }
    return hr;
}

// Works like writeVars, with delete and insert under one transaction of the caller. The fields are
// plain numbers and texts, so no entry is refused and a failure here comes from the database.
HRESULT writeSelection(Db &db, int ownerKind, qint64 ownerId, const Lst<TaskSel> &sel)
{
    HRESULT hr =
        db.exec("DELETE FROM task_selections WHERE owner_kind = ? AND owner_id = ?", {qint64(ownerKind), ownerId});
    qint64 seq = 0;
    for (LstPos p = sel.GetHeadPosition(); p && SUCCEEDED(hr);) {
        const TaskSel &s = sel.GetNext(p);
        hr = db.exec("INSERT INTO task_selections (owner_kind, owner_id, seq, sel_kind, value1, value2, value3,"
                     " reserved_text, reserved, sel_path) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                     {qint64(ownerKind), ownerId, seq++, qint64(s.mlSelKind), qint64(s.mlValue1), qint64(s.mlValue2),
                      qint64(s.mlValue3), QString(s.moReserved), qint64(s.mlReserved), QString(s.moSelPath)});
    }
    return hr;
}

// Reads one agent list of a task and splits it by kind into two lists. The order among users and
// the order among groups are kept, but how users and groups were interleaved is lost.
HRESULT readAgents(Db &db, qint64 taskId, int list, Lst<TaskUser> &users, Lst<TaskGroup> &groups)
{
    Rows rows;
    // The outer joins keep an agent whose user or group row no longer exists: it comes back with
    // its id and an empty name. Each join also tests agent_kind, so that group 7 does not pick up
    // the login of user 7.
    HRESULT hr = db.exec("SELECT a.agent_kind, a.agent_id, u.login, u.full_name, g.name FROM task_agents a"
                         " LEFT JOIN users u ON a.agent_kind = 1 AND u.id = a.agent_id"
                         " LEFT JOIN groups_ g ON a.agent_kind = 2 AND g.id = a.agent_id"
                         " WHERE a.task_id = ? AND a.list_kind = ? ORDER BY a.seq",
                         {taskId, qint64(list)}, &rows);
    if (FAILED(hr))
        return hr;
    for (const Row &r : rows) {
        // A kind other than AgentUser is treated as a group, and its name comes from column 4,
        // since columns 2 and 3 belong to the users join.
        if (L(r[0]) == AgentUser) {
            TaskUser u;
            u.mlUserID = L(r[1]);
            u.moUserName = r[2].toString();
            u.moUserInfo = r[3].toString();
            users.AddTail(u);
        } else {
            TaskGroup g;
            g.mlGroupID = L(r[1]);
            g.moName = r[4].toString();
            groups.AddTail(g);
        }
    }
    return S_OK;
}

// Users and groups given with id 0 (an imported task) are found by name;
// unknown names are left out.
HRESULT writeAgents(Db &db, qint64 taskId, int list, const Lst<TaskUser> &users, const Lst<TaskGroup> &groups)
{
    HRESULT hr = S_OK;
    // One counter runs through both loops, so groups are numbered after the users: two users and a
    // group get 0, 1 and 2. There is no delete here; the task's old agent rows must be gone before
    // the call.
    qint64 seq = 0;
    for (LstPos p = users.GetHeadPosition(); p && SUCCEEDED(hr);) {
        const TaskUser &u = users.GetNext(p);
        qint64 id = u.mlUserID;
        if (id == 0) {
            // The search uses nameKey because login_key holds names in that normalised form. The
            // name as typed might differ from it.
            id = db.scalar("SELECT id FROM users WHERE login_key = ?", {nameKey(u.moUserName)}).toLongLong();
            if (id == 0)
                continue;
        }
        // seq advances only as an insert is made, so a name that was left out leaves no gap in the
        // numbering.
        hr = db.exec("INSERT INTO task_agents (task_id, list_kind, seq, agent_kind, agent_id) VALUES (?, ?, ?, ?, ?)",
                     {taskId, qint64(list), seq++, qint64(AgentUser), id});
    }
    for (LstPos p = groups.GetHeadPosition(); p && SUCCEEDED(hr);) {
        const TaskGroup &g = groups.GetNext(p);
        qint64 id = g.mlGroupID;
        if (id == 0) {
            id = db.scalar("SELECT id FROM groups_ WHERE name_key = ?", {nameKey(g.moName)}).toLongLong();
            if (id == 0)
                continue;
        }
        hr = db.exec("INSERT INTO task_agents (task_id, list_kind, seq, agent_kind, agent_id) VALUES (?, ?, ?, ?, ?)",
                     {taskId, qint64(list), seq++, qint64(AgentGroup), id});
    }
    return hr;
}

// kind is 1 for success and 0 for error. A task without a notification row is not a failure:
// subject, text and id keep the values n had, and the recipients are still read.
HRESULT readNotification(Db &db, qint64 taskId, int kind, TaskNotification &n)
{
    Rows rows;
    HRESULT hr = db.exec("SELECT notify_id, subject, text FROM task_notifications WHERE task_id = ? AND kind = ?",
                         {taskId, qint64(kind)}, &rows);
    if (FAILED(hr))
        return hr;
    if (!rows.isEmpty()) {
        n.mlNotifyID = L(rows[0][0]);
        n.moSubject = rows[0][1].toString();
        n.moText = rows[0][2].toString();
    }
    return readAgents(db, taskId, kind == 1 ? kListSuccess : kListError, n.moUsers, n.moGroups);
}

// Reads the whole record of one task row (id, name, flags).
HRESULT readTask(Db &db, const Row &base, TaskInfo &t)
{
    // base must hold id, name and flags in this order, as both SELECTs in mhGetTaskInfo supply
    // them. t has to be newly made, because the lists are appended to and fields without a stored
    // row keep their initial values.
    const qint64 id = L64(base[0]);
    t.mlTaskID = long(id);
    t.moName = base[1].toString();
    Rows rows;
    HRESULT hr = db.exec("SELECT guid, addin_name, card_name, run_as_user, run_as_password, retries,"
                         " timeout_minutes, max_resends, resend_minutes, comment, reserved0, reserved1"
                         " FROM task_details WHERE task_id = ?",
                         {id}, &rows);
    if (FAILED(hr))
        return hr;
    if (!rows.isEmpty()) {
        const Row &r = rows[0];
        // A GUID text that does not parse becomes a default Guid and does not make the task
        // unreadable.
        t.moTaskGUID = Guid::parse(r[0].toString()).value_or(Guid());
        t.moAddInName = r[1].toString();
        t.moCardName = r[2].toString();
        t.moRunAsUser = r[3].toString();
        // From here on the structure may hold a clear password, a sealed one, or one protected by
        // another account. meRunAsPasswordForm tells these apart.
        t.moRunAsPassword = unprotectPassword(r[4].toString());
        t.mlRetries = L(r[5]);
        t.mlTimeoutMinutes = L(r[6]);
        t.mlMaxResends = L(r[7]);
        t.mlResendMinutes = L(r[8]);
        t.moComment = r[9].toString();
        t.mllReserved0 = L64(r[10]);
        t.mlReserved1 = std::int32_t(L64(r[11]));
    }
    // Evaluation goes from left to right and stops at the first failure, whose code stays in hr
    // for the return. Notification recipients and launch agents come from the same table and
    // differ by list number.
    if (FAILED(hr = readNotification(db, id, 1, t.moSuccessNotification))
        || FAILED(hr = readNotification(db, id, 0, t.moErrorNotification))
        || FAILED(hr = readAgents(db, id, kListLaunch, t.moUsers, t.moGroups)))
        return hr;
    // rows serves several queries in turn, and clearing it keeps rows of the previous table out of
    // the next loop.
    rows.clear();
    // The outer join keeps a host entry whose reactor_hosts row is missing; it is returned with
    // its id and an empty name.
    hr = db.exec("SELECT h.host_id, r.computer, h.host_flag FROM task_hosts h LEFT JOIN reactor_hosts r ON"
                 " r.id = h.host_id WHERE h.task_id = ? ORDER BY h.seq",
                 {id}, &rows);
    if (FAILED(hr))
        return hr;
    for (const Row &r : rows) {
        TaskHost h;
        h.mlHostID = L(r[0]);
        h.moName = r[1].toString();
        h.mbHostFlag = std::uint8_t(L(r[2]));
        t.moHosts.AddTail(h);
    }
    rows.clear();
    hr = db.exec("SELECT reserved0, once, start_date, end_date, interval_minutes, reserved1 FROM task_schedules"
                 " WHERE task_id = ? ORDER BY seq",
                 {id}, &rows);
    if (FAILED(hr))
        return hr;
    for (const Row &r : rows) {
        TaskSchedule s;
        s.mlReserved0 = std::int32_t(L64(r[0]));
        s.mlOnce = std::int32_t(L64(r[1]));
        s.mdStart = r[2].toDouble();
        s.mdEnd = r[3].toDouble();
        s.mlIntervalMinutes = std::int32_t(L64(r[4]));
        s.mlReserved1 = std::int32_t(L64(r[5]));
        t.moSchedules.AddTail(s);
    }
    rows.clear();
    hr = db.exec("SELECT cmd_id, menu_text, cmd_flags, status_text FROM task_menus WHERE task_id = ? ORDER BY seq",
                 {id}, &rows);
    if (FAILED(hr))
        return hr;
    for (const Row &r : rows) {
        TaskMenu m;
        m.mlCmdID = L(r[0]);
        m.moMenuText = r[1].toString();
        m.mlCmdFlags = L(r[2]);
        m.moStatusText = r[3].toString();
        t.moMenuCmds.AddTail(m);
    }
    if (FAILED(hr = readVars(db, kOwnerTask, id, t.moVars)))
        return hr;
    if (FAILED(hr = readSelection(db, kOwnerTask, id, t.moSelection)))
        return hr;
    // The scheduled mark follows the stored schedule.
    t.mllFlags = (L64(base[2]) & ~std::int64_t(TaskFlag_Scheduled)) | (t.moSchedules.IsEmpty() ? 0 : 1);
    return S_OK;
}

// Removes a task's child rows, and the tasks row too when withTask is set. mhUpdateTask passes
// false, since it keeps the row and its id and writes the children afresh; mhDeleteTask passes
// true. Instances of the task are not touched. The caller's transaction must cover the call, as a
// failure can come between two deletes.
HRESULT deleteTaskRows(Db &db, qint64 id, bool withTask)
{
    // A table name cannot be a bound parameter, hence one statement per table. A new child table
    // keyed by task_id belongs in this list, otherwise an update would insert beside the rows of
    // the previous save.
    const char *const sqls[] = {
        "DELETE FROM task_details WHERE task_id = ?",   "DELETE FROM task_notifications WHERE task_id = ?",
        "DELETE FROM task_agents WHERE task_id = ?",    "DELETE FROM task_hosts WHERE task_id = ?",
        "DELETE FROM task_schedules WHERE task_id = ?", "DELETE FROM task_menus WHERE task_id = ?",
    };
    for (const char *sql : sqls) {
        HRESULT hr = db.exec(sql, {id});
        if (FAILED(hr))
            return hr;
    }
    // These two tables are shared with instances, so the owner kind is part of the condition; an
    // instance with the same number keeps its rows.
    HRESULT hr = db.exec("DELETE FROM task_vars WHERE owner_kind = ? AND owner_id = ?", {qint64(kOwnerTask), id});
    if (SUCCEEDED(hr))
        hr = db.exec("DELETE FROM task_selections WHERE owner_kind = ? AND owner_id = ?", {qint64(kOwnerTask), id});
    if (SUCCEEDED(hr) && withTask)
        hr = db.exec("DELETE FROM tasks WHERE id = ?", {id});
    return hr;
}

// Inserts the child rows of a task and assumes that none exist for id: either id is new or
// deleteTaskRows has just run. The GUID is a separate argument because mhUpdateTask may have
// created one that is not yet in t.
HRESULT writeTaskRows(Db &db, qint64 id, const TaskInfo &t, const Guid &guid)
{
    HRESULT hr =
        db.exec("INSERT INTO task_details (task_id, guid, addin_name, card_name, run_as_user, run_as_password, retries,"
                " timeout_minutes, max_resends, resend_minutes, comment, reserved0, reserved1)"
                " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                {id, guid.toString(), QString(t.moAddInName), QString(t.moCardName), QString(t.moRunAsUser),
                 // A task that runs as the launching user keeps no password.
                 QString(t.moRunAsUser).isEmpty() ? QString() : protectPassword(t.moRunAsPassword), qint64(t.mlRetries),
                 qint64(t.mlTimeoutMinutes), qint64(t.mlMaxResends), qint64(t.mlResendMinutes), QString(t.moComment),
                 qint64(t.mllReserved0), qint64(t.mlReserved1)});
    // The position in the array is the stored kind, 0 for error and 1 for success. Swapping the
    // entries would swap the notifications when readNotification loads them.
    const TaskNotification *notes[2] = {&t.moErrorNotification, &t.moSuccessNotification};
    for (int kind = 0; kind < 2 && SUCCEEDED(hr); ++kind) {
        hr = db.exec("INSERT INTO task_notifications (task_id, kind, notify_id, subject, text) VALUES (?, ?, ?, ?, ?)",
                     {id, qint64(kind), qint64(notes[kind]->mlNotifyID), QString(notes[kind]->moSubject),
                      QString(notes[kind]->moText)});
        if (SUCCEEDED(hr))
            hr =
                writeAgents(db, id, kind == 1 ? kListSuccess : kListError, notes[kind]->moUsers, notes[kind]->moGroups);
    }
    if (SUCCEEDED(hr))
        hr = writeAgents(db, id, kListLaunch, t.moUsers, t.moGroups);
    qint64 seq = 0;
    for (LstPos p = t.moHosts.GetHeadPosition(); p && SUCCEEDED(hr);) {
        const TaskHost &h = t.moHosts.GetNext(p);
        qint64 hostId = h.mlHostID;
        // A host with id 0 is looked up by its name. One computer can have a row per add-in, so
        // the lowest id is taken: rows 4 and 9 for the same computer give 4. No match makes MIN
        // return NULL, which reads as 0.
        if (hostId == 0 && !QString(h.moName).isEmpty())
            hostId =
                db.scalar("SELECT MIN(id) FROM reactor_hosts WHERE computer_key = ?", {nameKey(h.moName)}).toLongLong();
        // A host that could not be resolved is left out, without an error and without using up a
        // seq number.
        if (hostId == 0)
            continue;
        hr = db.exec("INSERT INTO task_hosts (task_id, seq, host_id, host_flag) VALUES (?, ?, ?, ?)",
                     {id, seq++, hostId, qint64(h.mbHostFlag)});
    }
    // Positions are counted per table, so the numbering starts again at 0 for schedules and later
    // for menu commands.
    seq = 0;
    for (LstPos p = t.moSchedules.GetHeadPosition(); p && SUCCEEDED(hr);) {
        const TaskSchedule &s = t.moSchedules.GetNext(p);
        hr = db.exec("INSERT INTO task_schedules (task_id, seq, reserved0, once, start_date, end_date,"
                     " interval_minutes, reserved1) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                     {id, seq++, qint64(s.mlReserved0), qint64(s.mlOnce), s.mdStart, s.mdEnd,
                      qint64(s.mlIntervalMinutes), qint64(s.mlReserved1)});
    }
    seq = 0;
    for (LstPos p = t.moMenuCmds.GetHeadPosition(); p && SUCCEEDED(hr);) {
        const TaskMenu &m = t.moMenuCmds.GetNext(p);
        hr = db.exec(
            "INSERT INTO task_menus (task_id, seq, cmd_id, menu_text, cmd_flags, status_text)"
            " VALUES (?, ?, ?, ?, ?, ?)",
            {id, seq++, qint64(m.mlCmdID), QString(m.moMenuText), qint64(m.mlCmdFlags), QString(m.moStatusText)});
    }
    if (SUCCEEDED(hr))
        hr = writeVars(db, kOwnerTask, id, t.moVars);
    if (SUCCEEDED(hr))
        hr = writeSelection(db, kOwnerTask, id, t.moSelection);
    return hr;
}

// Takes the 21 columns of kInstanceSelect by position, 0 to 20, so a column added there must go at
// the end or move the indexes here. A task that has been deleted leaves its name, flags and GUID
// columns NULL, which read as empty or 0.
void fillInstance(Db &db, const Row &r, TaskInstance &i)
{
    i.mllInstanceID = L64(r[0]);
    i.moInstanceGUID = Guid::parse(r[1].toString()).value_or(Guid());
    i.mlTaskID = L(r[2]);
    i.moHost.mlHostID = L(r[3]);
    i.moHost.moName = r[4].toString();
    i.mdStartTime = r[5].toDouble();
    i.mdEndTime = r[6].toDouble();
    i.mlStatus = L(r[7]);
    i.mlAttempt = L(r[8]);
    i.mlProgress = L(r[9]);
    i.mlProgressMax = L(r[10]);
    i.mlErrorCode = L(r[11]);
    i.moErrorText = r[12].toString();
    i.moInstanceText = r[13].toString();
    i.moStartedBy = r[14].toString();
    i.moStartedFrom = r[15].toString();
    i.moExecutedAs = r[16].toString();
    i.moName = r[17].toString();
    i.mllTaskFlags = L64(r[18]);
    i.moTaskGUID = Guid::parse(r[19].toString()).value_or(Guid());
    const QString addIn = r[20].toString();
    // Tasks name their add-in by package, so its id takes one more query for each instance. A
    // package that is not registered gives 0; without a package name mlAddInID keeps the value it
    // had.
    if (!addIn.isEmpty())
        i.mlAddInID = long(db.scalar("SELECT id FROM addins WHERE package_key = ?", {nameKey(addIn)}).toLongLong());
}

// The outer joins are needed for two cases: a queued instance has host 0, which matches no
// computer, and deleteTaskRows leaves the instances of a deleted task behind. Inner joins would
// hide both. Callers append their own WHERE or ORDER BY, beginning with a space.
const char kInstanceSelect[] =
    "SELECT i.id, i.guid, i.task_id, i.host_id, r.computer, i.start_time, i.end_time, i.status, i.attempt,"
    " i.progress, i.progress_max, i.error_code, i.error_text, i.instance_text, i.started_by, i.started_from,"
    " i.executed_as, t.name, t.flags, d.guid, d.addin_name FROM task_instances i"
    " LEFT JOIN tasks t ON t.id = i.task_id LEFT JOIN task_details d ON d.task_id = i.task_id"
    " LEFT JOIN reactor_hosts r ON r.id = i.host_id";

} // namespace

// ---------------------------------------------------------------- SpTasks

HRESULT SpTasks::mhGetShortTaskInfo(Lst<ShortTaskInfo> &tasks, long)
{
    QN_ENTER(d);
    Rows rows;
    // Counting in a subquery gives one row per task and keeps tasks without a schedule, which an
    // inner join would drop.
    HRESULT hr = d->db->exec("SELECT t.id, t.name, t.flags, (SELECT COUNT(*) FROM task_schedules s WHERE s.task_id ="
                             " t.id) FROM tasks t ORDER BY t.name_key, t.id",
                             {}, &rows);
    if (FAILED(hr))
        return mhFail(hr, d->db->lastError());
    for (const Row &r : rows) {
        ShortTaskInfo s;
        s.mlTaskID = L(r[0]);
        s.moName = r[1].toString();
        // The stored mark is masked out and set again from the count, so the list shows a task as
        // scheduled exactly when schedule rows exist.
        s.mllFlags = (L64(r[2]) & ~std::int64_t(TaskFlag_Scheduled)) | (L64(r[3]) > 0 ? 1 : 0);
        tasks.AddTail(s);
    }
    return S_OK;
}

// Task id 0 asks for every task, and an empty table is then a success with no entries; a specific
// id that is missing is an error. The caller's list is extended only after all tasks have been
// read, so a failure leaves it as it was. On success the pointers pass to the caller, as nothing
// here deletes them afterwards.
HRESULT SpTasks::mhGetTaskInfo(Lst<TaskInfo *> &tasks, long, long taskId, const char16_t *)
{
    QN_ENTER(d);
    Rows rows;
    HRESULT hr = taskId == 0 ? d->db->exec("SELECT id, name, flags FROM tasks ORDER BY id", {}, &rows)
                             : d->db->exec("SELECT id, name, flags FROM tasks WHERE id = ?", {qint64(taskId)}, &rows);
    if (FAILED(hr))
        return mhFail(hr, d->db->lastError());
    if (taskId != 0 && rows.isEmpty())
        return mhFail(E_VONK_DATABASE_ACCESS, QStringLiteral("The task %1 does not exist.").arg(taskId));
    // Holds the objects until the last one has been read. If one fails, the loop below deletes
    // those already made, including the half-filled one, which was added before readTask ran.
    std::vector<TaskInfo *> read;
    for (const Row &r : rows) {
        auto *t = new TaskInfo;
        read.push_back(t);
        if (FAILED(hr = readTask(*d->db, r, *t))) {
            for (TaskInfo *x : read)
                delete x;
            return mhFail(hr, d->db->lastError());
        }
    }
    for (TaskInfo *t : read)
        tasks.AddTail(t);
    return S_OK;
}

// Creates the task when its id is 0 and otherwise replaces the stored one completely, child lists
// included. A list the caller leaves empty is therefore emptied in the database too. The final id,
// GUID, name and flags are copied back into task after the transaction has succeeded.
HRESULT SpTasks::mhUpdateTask(TaskInfo &task, long userId)
{
    QN_ENTER(d);
    HRESULT hr = d->checkWrite(userId, kRightTasks);
    if (FAILED(hr))
        return mhFail(hr, QStringLiteral("You do not have permission to change tasks."));
    const QString name = QString(task.moName).trimmed();
    if (name.isEmpty())
        return mhFail(E_VONK_INVALID_NAME, QStringLiteral("A task needs a name."));
    // A task without a GUID gets one now. This applies to an existing task as well, so callers
    // should send back the GUID they read if it is to stay the same.
    const Guid guid = task.moTaskGUID.isNull() ? Guid::create() : task.moTaskGUID;
    // id is a copy that the lambda fills in for a new task. task.mlTaskID stays 0 meanwhile, and
    // the history entry depends on that to tell a creation from a change.
    qint64 id = task.mlTaskID;
    Db &db = *d->db;
    hr = inTransaction(db, [&]() -> HRESULT {
        Rows rows;
        // The task's own row is excluded, so it can be saved again under its name. Testing
        // name_key rather than name applies the normalisation of nameKey to the comparison.
        HRESULT h = db.exec("SELECT id FROM tasks WHERE name_key = ? AND id <> ?", {nameKey(name), id}, &rows);
        if (FAILED(h))
            return h;
        if (!rows.isEmpty())
            return E_VONK_NAME_ALREADY_EXISTS;
        // The scheduled mark follows the schedule list.
        const qint64 flags = (task.mllFlags & ~std::int64_t(TaskFlag_Scheduled)) | (task.moSchedules.IsEmpty() ? 0 : 1);
        if (id == 0) {
            if (FAILED(h = nextId(db, "tasks", id)))
                return h;
            h = db.exec("INSERT INTO tasks (id, name, name_key, flags) VALUES (?, ?, ?, ?)",
                        {id, name, nameKey(name), flags});
        } else {
            rows.clear();
            // An UPDATE that matches no row would still succeed, and the child rows would then be
            // written for a task that does not exist. Looking for the row first turns this into
            // E_VONK_INVALID_ID.
            if (FAILED(h = db.exec("SELECT id FROM tasks WHERE id = ?", {id}, &rows)))
                return h;
            if (rows.isEmpty())
                return E_VONK_INVALID_ID;
            h = db.exec("UPDATE tasks SET name = ?, name_key = ?, flags = ? WHERE id = ?",
                        {name, nameKey(name), flags, id});
            if (SUCCEEDED(h))
                h = deleteTaskRows(db, id, false);
        }
        if (FAILED(h))
            return h;
        // Both branches meet here: the new id has no child rows yet, and the existing one has just
        // lost them. That is the state writeTaskRows requires.
        if (FAILED(h = writeTaskRows(db, id, task, guid)))
            return h;
        return d->addHistory(kHistoryTask, long(id), name, task.mlTaskID == 0 ? kChangeCreated : kChangeChanged, userId,
                             task.moComment);
    });
    if (hr == E_VONK_NAME_ALREADY_EXISTS)
        return mhFail(hr, QStringLiteral("There is already a task named \"%1\".").arg(name));
    // This is the code writeVars returns for a value that variantToText refuses. It gets its own
    // message because the database has no error text for it.
    if (hr == E_INVALIDARG)
        return mhFail(hr, QStringLiteral("A task variable holds a value that cannot be stored."));
    if (FAILED(hr))
        return mhFail(hr, db.lastError());
    // The caller's structure is changed only at this point, so after a failed save it still holds
    // what was passed in and can be sent again.
    task.mlTaskID = long(id);
    task.moTaskGUID = guid;
    task.moName = name;
    task.mllFlags = (task.mllFlags & ~std::int64_t(TaskFlag_Scheduled)) | (task.moSchedules.IsEmpty() ? 0 : 1);
    // Matches the stored row, where writeTaskRows leaves the password empty if no run-as user is
    // set.
    if (QString(task.moRunAsUser).isEmpty())
        task.moRunAsPassword = SpStr();
    return S_OK;
}

// Classifies a password as it is held in a TaskInfo. readTask opens what this account's key can
// open, so a protected blob that remains after reading belongs to another account. An empty
// password counts as plain.
SpTasks::RunAsPasswordForm SpTasks::meRunAsPasswordForm(const SpStr &password)
{
    const QByteArray bytes = protectedBytes(QString(password));
    if (bytes.isEmpty())
        return RunAsPlain;
    return hs::isSealedSecret(bytes) ? RunAsSealed : RunAsOtherAccount;
}

// Returns the decoded bytes of a sealed password and an empty array for the other forms: clear
// text, no password, or one protected by an account's key.
QByteArray SpTasks::moSealedRunAsPassword(const SpStr &password)
{
    const QByteArray bytes = protectedBytes(QString(password));
    return hs::isSealedSecret(bytes) ? bytes : QByteArray();
}

// Prepares a task so that its password can be opened by the holder of the server's private key. It
// belongs before mhUpdateTask: a password sealed here is stored as it is, while a clear one would
// be protected with this account's key.
bool SpTasks::mbSealRunAsPassword(TaskInfo &task, const QByteArray &serverPublicKey, QString *error)
{
    if (QString(task.moRunAsUser).isEmpty()) {
        task.moRunAsPassword = SpStr();
        return true;
    }
    // A password already sealed is left alone, and one protected by another account cannot be read
    // here and so cannot be sealed. Both count as success, so callers who need a sealed result
    // should check with meRunAsPasswordForm or moSealedRunAsPassword.
    if (meRunAsPasswordForm(task.moRunAsPassword) != RunAsPlain)
        return true;
    // An empty result is the failure signal, with the reason passed through error; the task keeps
    // its clear password in that case.
    const QByteArray sealed = hs::sealSecret(QString(task.moRunAsPassword).toUtf8(), serverPublicKey, error);
    if (sealed.isEmpty())
        return false;
    task.moRunAsPassword = QString::fromLatin1(sealed.toBase64());
    return true;
}

// Answers without opening the password: S_OK if one is stored, S_FALSE if not, an error if the
// task has no details row. SUCCEEDED is true for both answers, so callers must compare with S_OK.
HRESULT SpTasks::mhHasStoredRunAsPassword(long taskId)
{
    QN_ENTER(d);
    Rows rows;
    const HRESULT hr =
        d->db->exec("SELECT run_as_password FROM task_details WHERE task_id = ?", {qint64(taskId)}, &rows);
    if (FAILED(hr))
        return mhFail(hr, d->db->lastError());
    if (rows.isEmpty())
        return mhFail(E_VONK_INVALID_ID, QStringLiteral("The task %1 does not exist.").arg(taskId));
    return rows.first().value(0).toString().isEmpty() ? S_FALSE : S_OK;
}

// Deletes the task with its child rows and records the deletion in one transaction. Instances that
// have already been queued or run stay and are listed without a task name.
HRESULT SpTasks::mhDeleteTask(long taskId, long userId)
{
    QN_ENTER(d);
    HRESULT hr = d->checkWrite(userId, kRightTasks);
    if (FAILED(hr))
        return mhFail(hr, QStringLiteral("You do not have permission to change tasks."));
    Db &db = *d->db;
    hr = inTransaction(db, [&]() -> HRESULT {
        // The name has to be read before the rows go, because the history entry needs it. An empty
        // result can stand for a missing task, since mhUpdateTask refuses empty names.
        const QString name = db.scalar("SELECT name FROM tasks WHERE id = ?", {qint64(taskId)}).toString();
        if (name.isEmpty())
            return E_VONK_INVALID_ID;
        HRESULT h = deleteTaskRows(db, taskId, true);
        return FAILED(h) ? h : d->addHistory(kHistoryTask, taskId, name, kChangeDeleted, userId);
    });
    return FAILED(hr) ? mhFail(hr, db.lastError()) : S_OK;
}

// Appends the workflow uses that forbid removing the task. mhDeleteTask does not ask here itself,
// so the caller has to do it first.
HRESULT SpTasks::mhCheckTaskUsage(long taskId, Lst<Usage> &uses)
{
    QN_ENTER(d);
    // A workflow transition's "Execute task" action (kind 8) names the task
    // by id. Without the task the action would run nothing, so such a use
    // forbids the removal; the transition is the use's detail.
    constexpr long kActionExecuteTask = 8;
    constexpr long kUsageWorkflow = 3;
    Rows rows;
    // The workflow is joined strictly and the transition loosely: an action whose transition is
    // not found is still reported, with an empty detail.
    const HRESULT hr = d->db->exec("SELECT w.name, t.name FROM wf_actions a JOIN workflows w ON w.id = a.workflow_id"
                                   " LEFT JOIN transitions t ON t.id = a.transition_id"
                                   " WHERE a.kind = ? AND a.task_id = ? ORDER BY w.name_key, t.name",
                                   {qint64(kActionExecuteTask), qint64(taskId)}, &rows);
    if (FAILED(hr))
        return mhFail(hr, d->db->lastError());
    for (const Row &r : rows) {
        Usage u;
        u.mlObjectType = kUsageWorkflow;
        u.moObjectName = r[0].toString().toStdU16String();
        u.moObjectDetail = r[1].toString().toStdU16String();
        u.mlRemovable = 0;
        uses.AddTail(u);
    }
    return S_OK;
}

// Lists the computers registered for one add-in, or those of all add-ins when addInId is -1. The
// objects are created here and handed over through the list.
HRESULT SpTasks::mhGetReactorHosts(long addInId, Lst<TaskHost *> &hosts)
{
    QN_ENTER(d);
    Rows rows;
    // Grouping by key shows a computer once however many add-ins it serves: with ids 3 and 7 it
    // appears under id 3. The displayed spelling is chosen with MIN as well, so it may come from a
    // different row than the id.
    HRESULT hr = addInId == -1 ? d->db->exec("SELECT MIN(id), MIN(computer) FROM reactor_hosts GROUP BY computer_key"
                                             " ORDER BY MIN(computer_key)",
                                             {}, &rows)
                               : d->db->exec("SELECT id, computer FROM reactor_hosts WHERE addin_id = ? ORDER BY"
                                             " computer_key",
                                             {qint64(addInId)}, &rows);
    if (FAILED(hr))
        return mhFail(hr, d->db->lastError());
    for (const Row &r : rows) {
        auto *h = new TaskHost;
        h->mlHostID = L(r[0]);
        h->moName = r[1].toString();
        h->mbHostFlag = 1;
        hosts.AddTail(h);
    }
    return S_OK;
}

// Finds the tasks assigned to a computer, whichever add-in the host row belongs to.
HRESULT SpTasks::mhGetTaskList(const SpStr &computer, Lst<TaskData *> &tasks)
{
    QN_ENTER(d);
    Rows rows;
    // A task can be assigned to two host rows of the same computer, one per add-in. DISTINCT keeps
    // it from being listed twice.
    HRESULT hr = d->db->exec("SELECT DISTINCT t.id, t.name, d.addin_name FROM tasks t"
                             " JOIN task_hosts h ON h.task_id = t.id JOIN reactor_hosts r ON r.id = h.host_id"
                             " LEFT JOIN task_details d ON d.task_id = t.id"
                             " WHERE r.computer_key = ? ORDER BY t.name",
                             {nameKey(computer)}, &rows);
    if (FAILED(hr))
        return mhFail(hr, d->db->lastError());
    for (const Row &r : rows) {
        auto *t = new TaskData;
        // The result is 0 when no add-in is registered under the task's package name; the task is
        // still listed.
        t->mlAddInID =
            long(d->db->scalar("SELECT id FROM addins WHERE package_key = ?", {nameKey(r[2].toString())}).toLongLong());
        t->moName = r[1].toString();
        t->moDetail = r[2].toString();
        tasks.AddTail(t);
    }
    return S_OK;
}

// Withdraws computer and add-in pairs and the task assignments that point to them, in one
// transaction for the whole list. There is no user argument, so the right is checked for the user
// bound to the connection data. An unknown pair deletes nothing and is no error.
HRESULT SpTasks::mhRemoveTaskHostsComputers(const Lst<HostReactor> &computers)
{
    QN_ENTER(d);
    HRESULT hr = d->checkWrite(d->boundUserId, kRightTasks);
    if (FAILED(hr))
        return mhFail(hr, QStringLiteral("You do not have permission to change tasks."));
    Db &db = *d->db;
    hr = inTransaction(db, [&]() -> HRESULT {
        for (LstPos p = computers.GetHeadPosition(); p;) {
            const HostReactor &c = computers.GetNext(p);
            const QVariantList args = {nameKey(c.moName), qint64(c.mlAddInID)};
            // Assignments go first because they are found through the ids in reactor_hosts. In the
            // reverse order the subquery would come back empty and leave task_hosts rows pointing
            // at no host.
            HRESULT h = db.exec("DELETE FROM task_hosts WHERE host_id IN (SELECT id FROM reactor_hosts WHERE"
                                " computer_key = ? AND addin_id = ?)",
                                args);
            if (SUCCEEDED(h))
                h = db.exec("DELETE FROM reactor_hosts WHERE computer_key = ? AND addin_id = ?", args);
            if (FAILED(h))
                return h;
        }
        return S_OK;
    });
    return FAILED(hr) ? mhFail(hr, db.lastError()) : S_OK;
}

// Registers a computer for an add-in or returns the id it already has, so repeated calls do not
// add rows. The same computer under a second add-in is a row of its own. hostId is set only on
// success.
HRESULT SpTasks::mhAddReactorHost(const SpStr &computer, long addInId, long &hostId)
{
    QN_ENTER(d);
    if (QString(computer).trimmed().isEmpty())
        return mhFail(E_VONK_INVALID_NAME, QStringLiteral("A computer needs a name."));
    Db &db = *d->db;
    qint64 id = 0;
    HRESULT hr = inTransaction(db, [&]() -> HRESULT {
        id = db.scalar("SELECT id FROM reactor_hosts WHERE computer_key = ? AND addin_id = ?",
                       {nameKey(computer), qint64(addInId)})
                 .toLongLong();
        // Leaving with S_OK keeps id at the existing row's number, which is then reported like a
        // new one.
        if (id)
            return S_OK;
        HRESULT h = nextId(db, "reactor_hosts", id);
        return FAILED(h)
            ? h
            : db.exec("INSERT INTO reactor_hosts (id, computer, computer_key, addin_id) VALUES (?, ?, ?, ?)",
                      {id, QString(computer), nameKey(computer), qint64(addInId)});
    });
    if (FAILED(hr))
        return mhFail(hr, db.lastError());
    hostId = long(id);
    return S_OK;
}

// Returns the instances in the order they were queued, without variables or selections;
// mhGetTaskInstance loads those for a single instance. The two unnamed arguments have no influence
// on the result.
HRESULT SpTasks::mhGetTaskInstances(long, Lst<TaskInstance *> &instances, long)
{
    QN_ENTER(d);
    Rows rows;
    // The joined text is a temporary that lives to the end of this statement, so the pointer from
    // constData stays valid while exec runs. Storing that pointer for later use would leave it
    // dangling.
    HRESULT hr = d->db->exec(QByteArray(QByteArray(kInstanceSelect) + " ORDER BY i.id").constData(), {}, &rows);
    if (FAILED(hr))
        return mhFail(hr, d->db->lastError());
    for (const Row &r : rows) {
        auto *i = new TaskInstance;
        fillInstance(*d->db, r, *i);
        instances.AddTail(i);
    }
    return S_OK;
}

// Expects the wanted id in mllInstanceID and fills in the rest of the same object, which makes it
// usable for refreshing an instance already held.
HRESULT SpTasks::mhGetTaskInstance(TaskInstanceEx &instance)
{
    QN_ENTER(d);
    Rows rows;
    HRESULT hr = d->db->exec(QByteArray(QByteArray(kInstanceSelect) + " WHERE i.id = ?").constData(),
                             {qint64(instance.mllInstanceID)}, &rows);
    if (FAILED(hr))
        return mhFail(hr, d->db->lastError());
    if (rows.isEmpty())
        return mhFail(E_VONK_INVALID_ID, QStringLiteral("The task instance has been removed."));
    fillInstance(*d->db, rows[0], instance);
    // readVars and readSelection append, so without this a refresh would show the variables and
    // selections twice.
    instance.moVars.RemoveAll();
    instance.moSelection.RemoveAll();
    if (FAILED(hr = readVars(*d->db, kOwnerInstance, instance.mllInstanceID, instance.moVars))
        || FAILED(hr = readSelection(*d->db, kOwnerInstance, instance.mllInstanceID, instance.moSelection)))
        return mhFail(hr, d->db->lastError());
    return S_OK;
}

// Leaves a request and does not change the status itself. mhGetRunRequests reports it, and
// mhSetRunState writes the real status and can clear the request. A second request made before
// that replaces the first.
HRESULT SpTasks::mhSetTaskStatus(std::int64_t instanceId, long status, long userId, long, const char16_t *,
                                 const char16_t *, const char16_t *)
{
    QN_ENTER(d);
    // Only these four states can be asked for; the others are results of a run and are set through
    // mhSetRunState.
    if (status != TaskStatus_Restart && status != TaskStatus_Cancel && status != TaskStatus_Suspend
        && status != TaskStatus_Resume)
        return mhFail(E_INVALIDARG, QStringLiteral("A task instance cannot be asked for this state."));
    HRESULT hr = d->checkWrite(userId, 0);
    if (FAILED(hr))
        return mhFail(hr, QStringLiteral("You do not have permission to change this task instance."));
    Rows rows;
    // RETURNING gives back a row only if the instance existed, so update and existence test are
    // one statement and no removal can slip in between them.
    hr = d->db->exec("UPDATE task_instances SET requested_status = ? WHERE id = ? RETURNING id",
                     {qint64(status), qint64(instanceId)}, &rows);
    if (FAILED(hr))
        return mhFail(hr, d->db->lastError());
    return rows.isEmpty() ? mhFail(E_VONK_INVALID_ID, QStringLiteral("The task instance has been removed.")) : S_OK;
}

// Deletes the finished instances among ids. Those still queued or running, and ids that do not
// exist, are passed over without an error, so success does not mean that all of them are gone.
HRESULT SpTasks::mhDeleteTaskInstances(const Lst<std::int64_t> &ids, long userId)
{
    QN_ENTER(d);
    HRESULT hr = d->checkWrite(userId, kRightTasks);
    if (FAILED(hr))
        return mhFail(hr, QStringLiteral("You do not have permission to change tasks."));
    Db &db = *d->db;
    hr = inTransaction(db, [&]() -> HRESULT {
        for (LstPos p = ids.GetHeadPosition(); p;) {
            const qint64 id = ids.GetNext(p);
            // Only finished instances (succeeded, cancelled, failed) go.
            Rows rows;
            HRESULT h =
                db.exec("DELETE FROM task_instances WHERE id = ? AND status IN (7, 8, 9) RETURNING id", {id}, &rows);
            // A returned row proves that the instance was deleted. Without this test the variables
            // and selections of an instance that is still running would be removed.
            if (SUCCEEDED(h) && !rows.isEmpty()) {
                h = db.exec("DELETE FROM task_vars WHERE owner_kind = ? AND owner_id = ?",
                            {qint64(kOwnerInstance), id});
                if (SUCCEEDED(h))
                    h = db.exec("DELETE FROM task_selections WHERE owner_kind = ? AND owner_id = ?",
                                {qint64(kOwnerInstance), id});
            }
            if (FAILED(h))
                return h;
        }
        return S_OK;
    });
    return FAILED(hr) ? mhFail(hr, db.lastError()) : S_OK;
}

// Returns the flags as stored, without counting schedules; mhUpdateTask has set the scheduled mark
// at saving. value is set to 0 for every task that exists.
HRESULT SpTasks::mhGetLaunchTaskInfo(long taskId, std::int64_t &taskFlags, long &value)
{
    QN_ENTER(d);
    Rows rows;
    HRESULT hr = d->db->exec("SELECT flags FROM tasks WHERE id = ?", {qint64(taskId)}, &rows);
    if (FAILED(hr))
        return mhFail(hr, d->db->lastError());
    if (rows.isEmpty())
        return mhFail(E_VONK_INVALID_ID, QStringLiteral("The task %1 does not exist.").arg(taskId));
    taskFlags = L64(rows[0][0]);
    value = 0;
    return S_OK;
}

// ------------------------------------------------- task instances of runs

HRESULT SpTasks::mhQueueTaskInstance(TaskInstanceEx &instance, long, const SpStr &startedBy, const SpStr &startedFrom)
{
    QN_ENTER(d);
    Db &db = *d->db;
    // The GUID and the id are kept outside the lambda, since both are copied into the caller's
    // instance after the transaction has succeeded.
    const Guid guid = Guid::create();
    qint64 id = 0;
    HRESULT hr = inTransaction(db, [&]() -> HRESULT {
        Rows rows;
        // The outer join tells two cases apart: no row means that the task does not exist, while a
        // row with NULL means a task without details, which is treated like one without a run-as
        // user.
        HRESULT h = db.exec("SELECT d.run_as_user FROM tasks t LEFT JOIN task_details d ON d.task_id = t.id"
                            " WHERE t.id = ?",
                            {qint64(instance.mlTaskID)}, &rows);
        if (FAILED(h))
            return h;
        if (rows.isEmpty())
            return E_VONK_INVALID_ID;
        const QString runAs = rows[0][0].toString();
        if (FAILED(h = nextId(db, "task_instances", id)))
            return h;
        // A new instance starts with status 1, which mhGetRunRequests looks for, and with host 0
        // and zero times until mhSetRunState reports a run. Without a run-as user, the person who
        // started it is recorded as the executing account.
        h = db.exec("INSERT INTO task_instances (id, guid, task_id, host_id, start_time, end_time, status, attempt,"
                    " progress, progress_max, error_code, error_text, instance_text, started_by, started_from,"
                    " executed_as, requested_status) VALUES (?, ?, ?, 0, 0, 0, 1, 0, 0, 0, 0, '', ?, ?, ?, ?, 0)",
                    {id, guid.toString(), qint64(instance.mlTaskID), QString(instance.moInstanceText),
                     QString(startedBy), QString(startedFrom), runAs.isEmpty() ? QString(startedBy) : runAs});
        if (FAILED(h))
            return h;
        // The variables and selections come from the instance passed in. The ones stored with the
        // task are not merged, so the caller must copy in what the run should see.
        h = writeVars(db, kOwnerInstance, id, instance.moVars);
        return FAILED(h) ? h : writeSelection(db, kOwnerInstance, id, instance.moSelection);
    });
    if (hr == E_VONK_INVALID_ID)
        return mhFail(hr, QStringLiteral("The task %1 does not exist.").arg(instance.mlTaskID));
    if (FAILED(hr))
        return mhFail(hr, db.lastError());
    instance.mllInstanceID = id;
    instance.moInstanceGUID = guid;
    // Reports the status 1 that was just inserted, so this constant and the literal in the INSERT
    // must stay equal.
    instance.mlStatus = TaskStatus_Restart;
    return S_OK;
}

// Gives a runner its work: instances in status 1 or 4, and others for which a request is pending.
// Ordering by id puts the oldest first. Reading changes nothing, so an entry is returned again
// until mhSetRunState moves it on or clears its request.
HRESULT SpTasks::mhGetRunRequests(Lst<RunRequest> &requests)
{
    QN_ENTER(d);
    Rows rows;
    HRESULT hr = d->db->exec("SELECT id, status, requested_status FROM task_instances"
                             " WHERE status IN (1, 4) OR requested_status <> 0 ORDER BY id",
                             {}, &rows);
    if (FAILED(hr))
        return mhFail(hr, d->db->lastError());
    for (const Row &r : rows)
        requests.AddTail(RunRequest {L64(r[0]), L(r[1]), L(r[2])});
    return S_OK;
}

// Writes the complete progress of a run: status, counters, times, error and account are
// overwritten with the fields of s. The caller must therefore send current values for all of them
// and not just the changed ones. Host and request are the exceptions and can be left as they are.
HRESULT SpTasks::mhSetRunState(const RunState &s)
{
    QN_ENTER(d);
    Db &db = *d->db;
    HRESULT hr = inTransaction(db, [&]() -> HRESULT {
        // -1 means that no host was given, and the UPDATE then keeps the stored host_id. 0 cannot
        // serve for this, because below it is the result of a lookup without a match.
        qint64 hostId = -1;
        if (!QString(s.moHost).isEmpty()) {
            const QString addIn = db.scalar("SELECT d.addin_name FROM task_instances i JOIN task_details d"
                                            " ON d.task_id = i.task_id WHERE i.id = ?",
                                            {qint64(s.mllInstanceID)})
                                      .toString();
            const qint64 addInId =
                db.scalar("SELECT id FROM addins WHERE package_key = ?", {nameKey(addIn)}).toLongLong();
            // Host rows belong to a computer and an add-in together, so the add-in of the
            // instance's task is found first. A computer that reports for the first time is
            // registered here on its own.
            hostId = db.scalar("SELECT id FROM reactor_hosts WHERE computer_key = ? AND addin_id = ?",
                               {nameKey(s.moHost), addInId})
                         .toLongLong();
            if (!hostId) {
                HRESULT h = nextId(db, "reactor_hosts", hostId);
                if (SUCCEEDED(h))
                    h = db.exec("INSERT INTO reactor_hosts (id, computer, computer_key, addin_id) VALUES (?, ?, ?, ?)",
                                {hostId, QString(s.moHost), nameKey(s.moHost), addInId});
                if (FAILED(h))
                    return h;
            }
        }
        Rows rows;
        // hostId is bound twice, for the test and for the value of the CASE: -1 keeps the old
        // host, while 12 stores 12. Likewise a pending request is reset only if mbClearRequest is
        // set, so that a progress report does not swallow a request not yet acted upon.
        HRESULT h =
            db.exec("UPDATE task_instances SET status = ?, attempt = ?, progress = ?, progress_max = ?, start_time = ?,"
                    " end_time = ?, error_code = ?, error_text = ?, executed_as = ?,"
                    " host_id = CASE WHEN ? < 0 THEN host_id ELSE ? END,"
                    " requested_status = CASE WHEN ? <> 0 THEN 0 ELSE requested_status END WHERE id = ? RETURNING id",
                    {qint64(s.mlStatus), qint64(s.mlAttempt), qint64(s.mlProgress), qint64(s.mlProgressMax),
                     s.mdStartTime, s.mdEndTime, qint64(s.mlErrorCode), QString(s.moErrorText), QString(s.moExecutedAs),
                     hostId, hostId, qint64(s.mbClearRequest ? 1 : 0), qint64(s.mllInstanceID)},
                    &rows);
        if (FAILED(h))
            return h;
        // An instance removed during its run gives no row. Returning an error, and not just
        // stopping, makes the transaction fail, so a host registered above is not kept for it.
        return rows.isEmpty() ? E_VONK_INVALID_ID : S_OK;
    });
    if (hr == E_VONK_INVALID_ID)
        return mhFail(hr, QStringLiteral("The task instance has been removed."));
    return FAILED(hr) ? mhFail(hr, db.lastError()) : S_OK;
}

// Sets one variable of an instance by name, replacing one of that name or adding it. Other
// variables are untouched, unlike with writeVars, which rewrites the whole list.
HRESULT SpTasks::mhSetInstanceVar(std::int64_t instanceId, const SpStr &name, const SpVariant &value)
{
    QN_ENTER(d);
    Db &db = *d->db;
    qint64 type = 0;
    QString text;
    // The conversion comes before the transaction, so a value that cannot be stored leaves the old
    // variable in place.
    if (!variantToText(value, type, text))
        return mhFail(E_INVALIDARG, QStringLiteral("The value cannot be stored."));
    HRESULT hr = inTransaction(db, [&]() -> HRESULT {
        HRESULT h = db.exec("DELETE FROM task_vars WHERE owner_kind = ? AND owner_id = ? AND name = ?",
                            {qint64(kOwnerInstance), qint64(instanceId), QString(name)});
        if (FAILED(h))
            return h;
        // The new row goes to the end. With variables at 0, 1 and 2, replacing the one at 1 leaves
        // 0 and 2, and the new one gets 3. With none left MAX is NULL, and COALESCE makes the
        // first number 0. The replaced variable's id is not carried over; var_id becomes 0.
        const qint64 seq = db.scalar("SELECT COALESCE(MAX(seq), -1) + 1 FROM task_vars WHERE owner_kind = ?"
                                     " AND owner_id = ?",
                                     {qint64(kOwnerInstance), qint64(instanceId)})
                               .toLongLong();
        return db.exec("INSERT INTO task_vars (owner_kind, owner_id, seq, var_id, name, value_type, value_text)"
                       " VALUES (?, ?, ?, 0, ?, ?, ?)",
                       {qint64(kOwnerInstance), qint64(instanceId), seq, QString(name), type, text});
    });
    return FAILED(hr) ? mhFail(hr, db.lastError()) : S_OK;
}

// ---------------------------------------------------------------- SpAddIns

void AddInData::mvSetPackageName(const QString &name) { copyText(mzPackageName, 260, name); }

// Loads one add-in, or all for id 0, with files and commands. Unlike mhGetTaskInfo, an unknown id
// is a success without entries, so callers must look at the list. The list is extended only when
// everything was read, and it then holds the only pointers to the objects.
HRESULT SpAddIns::mhGetAddIns(Lst<AddInData *> &addIns, long addInId)
{
    QN_ENTER(d);
    Db &db = *d->db;
    const char *base = "SELECT id, class_id, version, package_file_id, package_name, reserved, name, company,"
                       " required_minor, required_major, description, version_supported, package_sha256 FROM addins";
    Rows rows;
    HRESULT hr = addInId == 0
        ? db.exec(QByteArray(QByteArray(base) + " ORDER BY id").constData(), {}, &rows)
        : db.exec(QByteArray(QByteArray(base) + " WHERE id = ?").constData(), {qint64(addInId)}, &rows);
    if (FAILED(hr))
        return mhFail(hr, db.lastError());
    std::vector<AddInData *> read;
    for (const Row &r : rows) {
        auto *a = new AddInData;
        read.push_back(a);
        a->mlID = L(r[0]);
        a->moClassID = Guid::parse(r[1].toString()).value_or(Guid());
        a->mlVersion = L(r[2]);
        a->mlPackageFileID = L(r[3]);
        // The name goes into a fixed buffer of 260 units, so a stored name longer than 259
        // characters is cut on reading.
        a->mvSetPackageName(r[4].toString());
        a->mlReserved = L(r[5]);
        a->moName = r[6].toString();
        a->moCompany = r[7].toString();
        a->mlRequiredMinor = L(r[8]);
        a->mlRequiredMajor = L(r[9]);
        a->moDescription = r[10].toString();
        a->mbVersionSupported = std::uint8_t(L(r[11]));
        a->moPackageSha256 = r[12].toString().toLatin1();
        Rows sub;
        hr = db.exec("SELECT flags, name FROM addin_files WHERE addin_id = ? ORDER BY seq", {qint64(a->mlID)}, &sub);
        for (const Row &f : sub)
            a->moFiles.AddTail(AddInFile {L(f[0]), SpStr(f[1].toString())});
        // The file rows must be gone before the commands are read. If the second query is skipped
        // or fails, the loop after it would otherwise treat two-column file rows as commands and
        // reach for a third column.
        sub.clear();
        if (SUCCEEDED(hr))
            hr = db.exec("SELECT cmd_id, menu_text, status_text FROM addin_commands WHERE addin_id = ? ORDER BY seq",
                         {qint64(a->mlID)}, &sub);
        for (const Row &c : sub)
            a->moCommands.AddTail(AddInCommand {L(c[0]), SpStr(c[1].toString()), SpStr(c[2].toString())});
        // One check covers both queries, as the second runs only if the first succeeded. The
        // object being filled is already in read, so it is deleted with the others.
        if (FAILED(hr)) {
            for (AddInData *x : read)
                delete x;
            return mhFail(hr, db.lastError());
        }
    }
    for (AddInData *a : read)
        addIns.AddTail(a);
    return S_OK;
}

// Answers S_OK if add-ins exist and S_FALSE if there are none; both pass SUCCEEDED, so compare
// with S_OK.
HRESULT SpAddIns::mhHasAddIns()
{
    QN_ENTER(d);
    HRESULT hr = S_OK;
    // scalar returns just a value, and a failed query would look like a count of 0. The status
    // comes through the third argument and is tested first.
    const qint64 n = d->db->scalar("SELECT COUNT(*) FROM addins", {}, &hr).toLongLong();
    if (FAILED(hr))
        return mhFail(hr, d->db->lastError());
    return n > 0 ? S_OK : S_FALSE;
}

// Registers an add-in or replaces the one it matches, and reserves the package's file id for the
// upload. On success addIn holds both ids, and the caller needs mlPackageFileID to upload the
// package.
HRESULT SpAddIns::mhAddAddIn(AddInData &addIn, long userId, bool)
{
    QN_ENTER(d);
    // Add-ins are code the vault hands to its clients: only an administrator
    // of add-ins (system right 4) may store one.
    HRESULT hr = d->checkWrite(userId, 4);
    if (FAILED(hr))
        return mhFail(hr, QStringLiteral("You do not have permission to change add-ins."));
    const QString package = addIn.moGetPackageName().trimmed();
    if (package.isEmpty() || addIn.moClassID.isNull())
        return mhFail(E_VONK_INVALID_NAME, QStringLiteral("An add-in needs a package name and a class id."));
    Db &db = *d->db;
    qint64 id = 0, fileId = 0;
    bool replaced = false;
    hr = inTransaction(db, [&]() -> HRESULT {
        Rows rows;
        // Either the class id or the package name identifies an add-in, so one of them may change
        // in an update. If X is stored with package P, then X with package Q replaces it. If Q
        // already belongs to another add-in, two rows match and the save is refused.
        HRESULT h = db.exec("SELECT id, package_file_id FROM addins WHERE class_id = ? OR package_key = ? ORDER BY id",
                            {addIn.moClassID.toString(), nameKey(package)}, &rows);
        if (FAILED(h))
            return h;
        if (rows.size() > 1)
            return E_VONK_NAME_ALREADY_EXISTS; // the class id and the package name belong to two add-ins
        if (!rows.isEmpty()) {
            replaced = true;
            // Both ids are taken over from the old row, so whatever refers to the add-in or its
            // package file by number still finds it after the delete and the new insert.
            id = L64(rows[0][0]);
            fileId = L64(rows[0][1]);
            if (FAILED(h = db.exec("DELETE FROM addins WHERE id = ?", {id}))
                || FAILED(h = db.exec("DELETE FROM addin_files WHERE addin_id = ?", {id}))
                || FAILED(h = db.exec("DELETE FROM addin_commands WHERE addin_id = ?", {id})))
                return h;
        } else if (FAILED(h = nextId(db, "addins", id)) || FAILED(h = nextId(db, "system_files", fileId))) {
            return h;
        }
        // The package's system file is reserved under its id, so the upload
        // that follows registers it there (a replaced package's record is
        // reserved again; the caller's rollback restores it).
        Rows file;
        // A replaced add-in normally has its file record already, but it may be missing. The
        // record is looked up so that it is either set back to state 0 or created under the known
        // id.
        if (FAILED(h = db.exec("SELECT id FROM system_files WHERE id = ?", {fileId}, &file)))
            return h;
        h = file.isEmpty() ? db.exec("INSERT INTO system_files (id, type, name, name_key, size, state, registered_by,"
                                     " registered) VALUES (?, 1, ?, ?, 0, 0, ?, ?)",
                                     {fileId, package, nameKey(package), qint64(userId), nowOleDate()})
                           : db.exec("UPDATE system_files SET state = 0 WHERE id = ?", {fileId});
        if (FAILED(h))
            return h;
        h = db.exec("INSERT INTO addins (id, class_id, version, package_file_id, package_name, package_key, reserved,"
                    " name, company, required_minor, required_major, description, version_supported,"
                    " package_sha256) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                    {id, addIn.moClassID.toString(), qint64(addIn.mlVersion), fileId, package, nameKey(package),
                     qint64(addIn.mlReserved), QString(addIn.moName), QString(addIn.moCompany),
                     qint64(addIn.mlRequiredMinor), qint64(addIn.mlRequiredMajor), QString(addIn.moDescription),
                     qint64(addIn.mbVersionSupported), QString::fromLatin1(addIn.moPackageSha256)});
        qint64 seq = 0;
        // Files and commands are numbered from 0 in list order, which mhGetAddIns restores. If the
        // insert of the add-in failed, h keeps both loops from running.
        for (LstPos p = addIn.moFiles.GetHeadPosition(); p && SUCCEEDED(h);) {
            const AddInFile &f = addIn.moFiles.GetNext(p);
            h = db.exec("INSERT INTO addin_files (addin_id, seq, flags, name) VALUES (?, ?, ?, ?)",
                        {id, seq++, qint64(f.mlFlags), QString(f.moName)});
        }
        seq = 0;
        for (LstPos p = addIn.moCommands.GetHeadPosition(); p && SUCCEEDED(h);) {
            const AddInCommand &c = addIn.moCommands.GetNext(p);
            h = db.exec("INSERT INTO addin_commands (addin_id, seq, cmd_id, menu_text, status_text) VALUES (?, ?, ?,"
                        " ?, ?)",
                        {id, seq++, qint64(c.mlID), QString(c.moMenuText), QString(c.moStatusText)});
        }
        if (FAILED(h))
            return h;
        return d->addHistory(kHistoryAddIn, long(id), package, replaced ? kChangeChanged : kChangeCreated, userId,
                             addIn.moClassID.toString());
    });
    if (hr == E_VONK_NAME_ALREADY_EXISTS)
        return mhFail(hr, QStringLiteral("The class id and the package name belong to two different add-ins."));
    if (FAILED(hr))
        return mhFail(hr, db.lastError());
    // The ids are handed out only after success, so an addIn whose save failed does not carry
    // numbers that were never stored.
    addIn.mlID = long(id);
    addIn.mlPackageFileID = long(fileId);
    return S_OK;
}

// ---------------------------------------------------------------- SpHistory

SystemHistory::SystemHistory(const QString &name, long objectId, const long *kinds) : mlObjectID(objectId)
{
    copyText(mzName, 261, name);
    // kinds is an array ended by 0, and a null pointer is allowed. In both the null and the empty
    // case moKinds stays empty, and mhGetSystemHistory then does not filter by kind.
    for (const long *k = kinds; k && *k; ++k)
        moKinds.push_back(*k);
}

// The items were allocated with CoTaskMemAlloc in mhGetSystemHistory and must be freed by its
// counterpart, not by delete. A null pointer is accepted.
SystemHistory::~SystemHistory() { CoTaskMemFree(mpItems); }

// Fills the request with the history rows that pass its filters, in rising order of number. A
// caller who polls can use the last number as mlAfter of the next request and gets just what was
// added since.
HRESULT SpHistory::mhGetSystemHistory(SystemHistory &request)
{
    QN_ENTER(d);
    // The condition 1 = 1 lets each filter below be added with AND, whether or not another
    // precedes it. Values are appended to args in the order of their question marks, so clause and
    // argument must be added together.
    QByteArray sql = "SELECT id, changed, name, change_kind, user_id, user_name, text FROM history WHERE 1 = 1";
    QVariantList args;
    if (request.mlAfter > 0) {
        // The rows after a number come from the end of the primary key's
        // index; the kind is then a filter over those few rows ("+" keeps the
        // kind's index out of the plan, whose rows of a kind would be many).
        sql += " AND id > ?";
        args.append(qint64(request.mlAfter));
    }
    if (request.mlObjectID != 0) {
        sql += " AND object_id = ?";
        args.append(qint64(request.mlObjectID));
    }
    if (!request.moKinds.empty()) {
        // The "+" is used only when no object id is given. With an object id, the kind condition
        // stays free for an index, as that filter narrows the rows as well.
        sql += request.mlAfter > 0 && request.mlObjectID == 0 ? " AND +object_kind IN (" : " AND object_kind IN (";
        for (size_t i = 0; i < request.moKinds.size(); ++i) {
            // Writes one placeholder per kind, so three kinds give "?, ?, ?". Just the number of
            // marks depends on the input; the values are bound.
            sql += i ? ", ?" : "?";
            args.append(qint64(request.moKinds[i]));
        }
        sql += ")";
    }
    sql += " ORDER BY id";
    Rows rows;
    HRESULT hr = d->db->exec(sql.constData(), args, &rows);
    if (FAILED(hr))
        return mhFail(hr, d->db->lastError());
    // At least one item is allocated, so an empty result still gives a valid pointer with a count
    // of 0, and a null pointer can only mean that memory ran out.
    auto *items = static_cast<ChroniclexItem *>(
        CoTaskMemAlloc(std::max<size_t>(1, size_t(rows.size())) * sizeof(ChroniclexItem)));
    if (!items)
        return mhFail(E_OUTOFMEMORY, QStringLiteral("Out of memory."));
    long n = 0;
    for (const Row &r : rows) {
        ChroniclexItem &it = items[n++];
        // copyText writes no further than the terminator, so without this the rest of the text
        // buffers would hold whatever was in the fresh memory.
        std::memset(&it, 0, sizeof it);
        it.mlNumber = std::int32_t(r[0].toLongLong());
        it.mdDate = r[1].toDouble();
        copyText(it.mzName, 256, r[2].toString());
        it.mlKind = std::int32_t(r[3].toLongLong());
        it.mlUserID = std::int32_t(r[4].toLongLong());
        copyText(it.mzUser, 130, r[5].toString());
        copyText(it.mzText, 256, r[6].toString());
    }
    // The old array is released only when the new one is complete, so a failed call leaves the
    // request with its previous result. mpItems must be null or come from the same allocator.
    CoTaskMemFree(request.mpItems);
    request.mpItems = items;
    request.mlCount = n;
    return S_OK;
}

// Gives the starting point for polling with mlAfter. An empty history makes MAX return NULL and
// number 0, and mhGetSystemHistory takes an mlAfter of 0 as no lower limit, so the first entries
// written later are found. number is 0 after a failure too, so the result code has to be checked.
HRESULT SpHistory::mhGetNewestHistoryNumber(long &number)
{
    QN_ENTER(d);
    number = 0;
    HRESULT hr = S_OK;
    const QVariant newest = d->db->scalar("SELECT MAX(id) FROM history", {}, &hr);
    if (FAILED(hr))
        return mhFail(hr, d->db->lastError());
    number = long(newest.toLongLong());
    return S_OK;
}
