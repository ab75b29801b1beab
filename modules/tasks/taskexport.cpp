/*
 * Moves tasks between vaults as items of an export file. On export a task is found by name,
 * loaded, packed into a binary block and added to the document with the names of the objects it
 * depends on; on import the block is unpacked, matched by name against the existing tasks and
 * saved. The block has no field tags, so writeTaskBlock and readTaskBlock must handle the same
 * fields in the same order and widths. Users, groups and cards travel by name, because ids belong
 * to one vault. The translation setting is the only state shared between calls, and a mutex guards
 * it.
 */
#include "modules/tasks/taskexport.h"

#include "modules/tasks/chcommon.h"

#include "outside/querion/spcard.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/sptasks.h"
#include "outside/wordhall/wordhall.h"
#include "shared/adminbase/adminservices.h"
#include "shared/adminbase/vaultinfo.h"
#include "shared/infra/archive.h"
#include "shared/infra/errlog.h"
#include "shared/infra/settings.h"

#include "platform/registry.h"
#include "platform/tick.h"

#include <QFileInfo>
#include <QMutex>

#include <bit>

namespace choreling {

namespace {

// The reader accepts this number and no other, so a change to the layout of the block needs a new
// number and a reader that knows both.
constexpr std::int32_t kBlockVersion = 1;
constexpr std::uint32_t kTranslateCacheMs = 5000;
// The fewest bytes an entry of each list takes (numbers and empty texts):
// a count above what the bytes left can hold is refused before any entry is
// made.
constexpr qint64 kMinName = 1;
// An empty name takes one byte and the flag another.
constexpr qint64 kMinHost = 1 + 1;
// The once flag, two doubles and the interval make 24 bytes, so with 100 bytes left a count above
// 4 is refused.
constexpr qint64 kMinSchedule = 4 + 8 + 8 + 4;
constexpr qint64 kMinMenu = 4 + 1 + 4 + 1;
// The id, an empty name and the two-byte type. A value of a type that writeValue does not know
// adds nothing more, so this is the true minimum.
constexpr qint64 kMinVar = 4 + 1 + 2;
constexpr qint64 kMinSelection = 4 * 4 + 1;

// The mutex guards the other members. An override of -1 means none is set, 0 forces translation
// off and a positive number forces it on; known, on and readAt cache the registry's answer.
struct TranslateState
{
    QMutex mutex;
    bool known = false;
    bool on = true;
    std::uint32_t readAt = 0;
    int override = -1;
};

TranslateState &translateState()
{
    static TranslateState s;
    return s;
}

// An override wins over the registry. Otherwise the cached answer serves for 5000 ms, which spares
// a registry read for each text of an import. The lock is held during the read, so concurrent
// callers wait and share its result.
bool translationOn()
{
    TranslateState &s = translateState();
    QMutexLocker lock(&s.mutex);
    if (s.override >= 0)
        return s.override != 0;
    const std::uint32_t now = hs::getTickCount();
    if (!s.known || hs::tickElapsed(s.readAt, now) > kTranslateCacheMs) {
        Registry key;
        DWORD value = 1;
        // Translation is off only if the key opens, the value can be read and it is 0; a missing
        // key or value leaves it on.
        s.on = !(key.mbOpen(HKEY_LOCAL_MACHINE, hs::productRootKey(), KEY_READ, false)
                 && key.mbGetDword(QStringLiteral("TranslateVxp"), value) && value == 0);
        s.readAt = now;
        s.known = true;
    }
    return s.on;
}

void writeNames(hs::ArchiveWriter &w, const QStringList &names)
{
    w.writeInt32(std::int32_t(names.size()));
    for (const QString &n : names)
        w.writeString(n);
}

// Only the names of the recipients are stored, not their ids. readNotification expects this order:
// subject, text, users, groups.
void writeNotification(hs::ArchiveWriter &w, const TaskNotification &n)
{
    w.writeString(n.moSubject);
    w.writeString(n.moText);
    QStringList users, groups;
    for (LstPos p = n.moUsers.GetHeadPosition(); p;)
        users << QString(n.moUsers.GetNext(p).moUserName);
    for (LstPos p = n.moGroups.GetHeadPosition(); p;)
        groups << QString(n.moGroups.GetNext(p).moName);
    writeNames(w, users);
    writeNames(w, groups);
}

// The type goes first and tells readValue how many bytes follow. A new type must be added to both
// functions with the same width, or the fields after it are read from the wrong place.
void writeValue(hs::ArchiveWriter &w, const Variant &v)
{
    w.writeUInt16(v.vt());
    std::int32_t i = 0;
    double d = 0;
    bool b = false;
    BStr s;
    switch (v.vt()) {
    case VT_I2:
        v.toInt32(&i);
        w.writeInt16(std::int16_t(i));
        break;
    case VT_BOOL:
        v.toBool(&b);
        w.writeInt16(b ? VARIANT_TRUE : VARIANT_FALSE);
        break;
    case VT_I4:
        v.toInt32(&i);
        w.writeInt32(i);
        break;
    case VT_R4:
        v.toDouble(&d);
        // The bits of the float are stored as an integer, so the reader gets back exactly the same
        // value.
        w.writeUInt32(std::bit_cast<std::uint32_t>(float(d)));
        break;
    case VT_BSTR:
        v.toBStr(&s);
        w.writeString(s.toString());
        break;
    case VT_R8:
    case VT_DATE:
        v.toDouble(&d);
        w.writeDouble(d);
        break;
    default:
        break; // the type alone: the value comes back empty
    }
}

// Reads a count and checks it against the bytes left.
bool readCount(hs::ArchiveReader &r, qint64 minEntry, std::int32_t &count)
{
    // Dividing the bytes left, instead of multiplying the count, cannot overflow. With 9 bytes
    // left and entries of at least 2, counts of 0 to 4 pass; 5 or a negative count is refused.
    // This bounds the loops that follow.
    return r.readInt32(count) && count >= 0 && qint64(count) <= r.remaining() / minEntry;
}

bool readNames(hs::ArchiveReader &r, QStringList &names)
{
    std::int32_t n = 0;
    if (!readCount(r, kMinName, n))
        return false;
    for (std::int32_t i = 0; i < n; ++i) {
        QString s;
        if (!r.readString(s))
            return false;
        names << s;
    }
    return true;
}

// Everything is read into locals first, so n is unchanged on failure. On success the names are
// appended, which means that the lists should be empty beforehand.
bool readNotification(hs::ArchiveReader &r, TaskNotification &n)
{
    QString subject, text;
    QStringList users, groups;
    if (!r.readString(subject) || !r.readString(text) || !readNames(r, users) || !readNames(r, groups))
        return false;
    n.mlNotifyID = 0;
    n.moSubject = subject;
    n.moText = text;
    // Id 0 marks a user known by name alone; the id it had in the exporting vault would mean
    // nothing here.
    for (const QString &u : std::as_const(users))
        n.moUsers.AddTail(TaskUser {0, SpStr(u), SpStr()});
    for (const QString &g : std::as_const(groups))
        n.moGroups.AddTail(TaskGroup {0, SpStr(g)});
    return true;
}

// Leaves v untouched when the bytes run out.
bool readValue(hs::ArchiveReader &r, Variant &v)
{
    std::uint16_t type = 0;
    if (!r.readUInt16(type))
        return false;
    std::int16_t i16 = 0;
    std::int32_t i32 = 0;
    std::uint32_t bits = 0;
    double d = 0;
    QString s;
    switch (type) {
    case VT_I2:
        if (!r.readInt16(i16))
            return false;
        v = Variant::fromI2(i16);
        return true;
    case VT_BOOL:
        if (!r.readInt16(i16))
            return false;
        v = Variant::fromBool(i16 != 0);
        return true;
    case VT_I4:
        if (!r.readInt32(i32))
            return false;
        v = Variant::fromI4(i32);
        return true;
    case VT_R4:
        if (!r.readUInt32(bits))
            return false;
        v = Variant::fromR4(std::bit_cast<float>(bits));
        return true;
    case VT_BSTR:
        if (!r.readString(s))
            return false;
        v = Variant::fromString(s);
        return true;
    case VT_R8:
    case VT_DATE:
        if (!r.readDouble(d))
            return false;
        // Both types are stored as a double; only the type number read earlier tells a date from a
        // plain number.
        v = type == VT_R8 ? Variant::fromR8(d) : Variant::fromDate(d);
        return true;
    default:
        // Matches the writer's default case: just the type was written, so nothing more is
        // consumed and the next field is read from the right place.
        v = Variant();
        return true;
    }
}

} // namespace

// A negative state hands the decision back to the registry. Clearing known makes the next call
// read it afresh instead of using an answer up to 5 seconds old.
void setTranslationOverride(int state)
{
    TranslateState &s = translateState();
    QMutexLocker lock(&s.mutex);
    s.override = state;
    s.known = false;
}

// Replaces a marked text by its translation. "§(12,G,S)Hello" looks up id 12 with group "G",
// section "S" and default "Hello". A text without a complete marker is returned unchanged, so
// ordinary names pass through.
QString translateExportText(const QString &text)
{
    // "§(" id "," group "," section ")" default text
    if (text.size() < 2 || text[0] != QChar(0x00A7) || text[1] != QLatin1Char('('))
        return text;
    qsizetype i = 2;
    std::uint64_t id = 0;
    while (i < text.size() && text[i].unicode() >= '0' && text[i].unicode() <= '9') {
        id = id * 10 + std::uint64_t(text[i].unicode() - '0');
        // Checked after each digit, so the 64-bit number cannot overflow however long the digits
        // run. An id of 4294967296 is one too many for 32 bits, and the text is returned as it is.
        if (id > 0xFFFFFFFFu)
            return text;
        ++i;
    }
    // If i is still 2, no digit followed the bracket.
    if (i == 2 || i >= text.size() || text[i] != QLatin1Char(','))
        return text;
    const qsizetype groupFrom = ++i;
    const qsizetype groupEnd = text.indexOf(QLatin1Char(','), groupFrom);
    if (groupEnd < 0)
        return text;
    const qsizetype sectionEnd = text.indexOf(QLatin1Char(')'), groupEnd + 1);
    // The setting is asked last, so plain texts cause no registry read. With translation off the
    // marker stays in the text.
    if (sectionEnd < 0 || !translationOn())
        return text;
    return TSS_internal(std::uint32_t(id), text.mid(groupFrom, groupEnd - groupFrom),
                        text.mid(groupEnd + 1, sectionEnd - groupEnd - 1), text.mid(sectionEnd + 1));
}

// Writes the version, then the single fields, then each list as a count followed by its entries.
// The smallest entry sizes at the top of the file have to follow any change to an entry.
QByteArray writeTaskBlock(const TaskInfo &t)
{
    QByteArray out;
    hs::ArchiveWriter w(&out);
    w.writeInt32(kBlockVersion);
    w.writeString(t.moName);
    // Written without braces in lower case, or as an empty text for a null GUID.
    w.writeString(t.moTaskGUID.isNull() ? QString() : t.moTaskGUID.toString().mid(1, 36).toLower());
    w.writeString(t.moAddInName);
    w.writeString(t.moCardName);
    w.writeString(t.moRunAsUser);
    // The empty text keeps the field's place, so the reader can treat blocks with and without a
    // password alike.
    w.writeString(QString()); // the run-as password is never exported
    w.writeInt32(std::int32_t(t.mlRetries));
    w.writeInt32(std::int32_t(t.mlTimeoutMinutes));
    w.writeInt64(t.mllFlags);
    writeNotification(w, t.moSuccessNotification);
    writeNotification(w, t.moErrorNotification);
    w.writeInt32(std::int32_t(t.mlResendMinutes));
    w.writeInt32(std::int32_t(t.mlMaxResends));
    w.writeInt32(std::int32_t(t.moHosts.GetCount()));
    for (LstPos p = t.moHosts.GetHeadPosition(); p;) {
        const TaskHost &h = t.moHosts.GetNext(p);
        w.writeString(h.moName);
        w.writeUInt8(h.mbHostFlag ? 1 : 0);
    }
    w.writeInt32(std::int32_t(t.moSchedules.GetCount()));
    for (LstPos p = t.moSchedules.GetHeadPosition(); p;) {
        const TaskSchedule &s = t.moSchedules.GetNext(p);
        w.writeInt32(s.mlOnce);
        w.writeDouble(s.mdStart);
        w.writeDouble(s.mdEnd);
        w.writeInt32(s.mlIntervalMinutes);
    }
    QStringList users, groups;
    for (LstPos p = t.moUsers.GetHeadPosition(); p;)
        users << QString(t.moUsers.GetNext(p).moUserName);
    for (LstPos p = t.moGroups.GetHeadPosition(); p;)
        groups << QString(t.moGroups.GetNext(p).moName);
    writeNames(w, users);
    writeNames(w, groups);
    w.writeInt32(std::int32_t(t.moMenuCmds.GetCount()));
    for (LstPos p = t.moMenuCmds.GetHeadPosition(); p;) {
        const TaskMenu &m = t.moMenuCmds.GetNext(p);
        w.writeInt32(std::int32_t(m.mlCmdID));
        w.writeString(m.moMenuText);
        w.writeInt32(std::int32_t(m.mlCmdFlags));
        w.writeString(m.moStatusText);
    }
    w.writeInt32(std::int32_t(t.moVars.GetCount()));
    for (LstPos p = t.moVars.GetHeadPosition(); p;) {
        const TaskVar &v = t.moVars.GetNext(p);
        w.writeInt32(std::int32_t(v.mlVarID));
        w.writeString(v.moName);
        writeValue(w, v.moValue);
    }
    w.writeInt32(std::int32_t(t.moSelection.GetCount()));
    for (LstPos p = t.moSelection.GetHeadPosition(); p;) {
        const TaskSel &s = t.moSelection.GetNext(p);
        w.writeInt32(std::int32_t(s.mlSelKind));
        w.writeInt32(std::int32_t(s.mlValue1));
        w.writeInt32(std::int32_t(s.mlValue2));
        w.writeInt32(std::int32_t(s.mlValue3));
        w.writeString(s.moReserved);
    }
    return out;
}

// Fills t step by step and appends to its lists, so the caller should pass a fresh TaskInfo and
// discard it on false, when it may be half filled. The error text says which part failed; error
// may be null.
bool readTaskBlock(const QByteArray &block, TaskInfo &t, QString *error)
{
    const auto fail = [error](const QString &text) {
        if (error)
            *error = text;
        return false;
    };
    hs::ArchiveReader r(block);
    r.setMaxLength(block.size());
    std::int32_t version = 0;
    if (!r.readInt32(version) || version != kBlockVersion)
        return fail(QStringLiteral("The task data is not a task block of version 1."));
    QString name, guid, addIn, card, runAs, password;
    std::int32_t retries = 0, timeout = 0, resendMinutes = 0, maxResends = 0;
    std::int64_t flags = 0;
    // The conditions are evaluated from left to right and stop at the first failure, so their
    // order is the layout of the block. The password is read only to step over it.
    if (!r.readString(name) || !r.readString(guid) || !r.readString(addIn) || !r.readString(card)
        || !r.readString(runAs) || !r.readString(password) || !r.readInt32(retries) || !r.readInt32(timeout)
        || !r.readInt64(flags) || !readNotification(r, t.moSuccessNotification)
        || !readNotification(r, t.moErrorNotification) || !r.readInt32(resendMinutes) || !r.readInt32(maxResends))
        return fail(QStringLiteral("The task data is cut short: %1").arg(r.errorString()));
    // Task names and menu texts may carry translation markers; the names of add-ins, cards, users
    // and hosts are used as lookup keys and are taken literally.
    t.moName = translateExportText(name);
    // A text that is no GUID gives a null GUID and does not fail the read.
    t.moTaskGUID = Guid::parse(guid).value_or(Guid());
    t.moAddInName = addIn;
    t.moCardName = card;
    t.moRunAsUser = runAs;
    // A password in the block (older exports) is not taken over: it is
    // entered again in the vault that imports the task.
    t.moRunAsPassword = SpStr();
    t.mlRetries = retries;
    t.mlTimeoutMinutes = timeout;
    t.mllFlags = flags;
    t.mlResendMinutes = resendMinutes;
    t.mlMaxResends = maxResends;

    // Reused for each list below; readCount has to check it again before each loop.
    std::int32_t n = 0;
    if (!readCount(r, kMinHost, n))
        return fail(QStringLiteral("The task data announces more computers than it holds."));
    for (std::int32_t i = 0; i < n; ++i) {
        QString host;
        std::uint8_t flag = 0;
        if (!r.readString(host) || !r.readUInt8(flag))
            return fail(QStringLiteral("The task data is cut short in its computers."));
        // Any flag byte other than 0 becomes 1.
        t.moHosts.AddTail(TaskHost {0, SpStr(host), std::uint8_t(flag ? 1 : 0)});
    }
    if (!readCount(r, kMinSchedule, n))
        return fail(QStringLiteral("The task data announces more schedules than it holds."));
    for (std::int32_t i = 0; i < n; ++i) {
        TaskSchedule s;
        if (!r.readInt32(s.mlOnce) || !r.readDouble(s.mdStart) || !r.readDouble(s.mdEnd)
            || !r.readInt32(s.mlIntervalMinutes))
            return fail(QStringLiteral("The task data is cut short in its schedules."));
        t.moSchedules.AddTail(s);
    }
    QStringList users, groups;
    if (!readNames(r, users) || !readNames(r, groups))
        return fail(QStringLiteral("The task data is cut short in its users and groups."));
    for (const QString &u : std::as_const(users))
        t.moUsers.AddTail(TaskUser {0, SpStr(u), SpStr()});
    for (const QString &g : std::as_const(groups))
        t.moGroups.AddTail(TaskGroup {0, SpStr(g)});
    if (!readCount(r, kMinMenu, n))
        return fail(QStringLiteral("The task data announces more menu commands than it holds."));
    for (std::int32_t i = 0; i < n; ++i) {
        std::int32_t id = 0, cmdFlags = 0;
        QString menu, status;
        if (!r.readInt32(id) || !r.readString(menu) || !r.readInt32(cmdFlags) || !r.readString(status))
            return fail(QStringLiteral("The task data is cut short in its menu commands."));
        t.moMenuCmds.AddTail(
            TaskMenu {id, SpStr(translateExportText(menu)), cmdFlags, SpStr(translateExportText(status))});
    }
    if (!readCount(r, kMinVar, n))
        return fail(QStringLiteral("The task data announces more variables than it holds."));
    for (std::int32_t i = 0; i < n; ++i) {
        std::int32_t id = 0;
        QString varName;
        Variant value;
        if (!r.readInt32(id) || !r.readString(varName) || !readValue(r, value))
            return fail(QStringLiteral("The task data is cut short in its variables."));
        t.moVars.AddTail(TaskVar {id, SpStr(varName), value});
    }
    if (!readCount(r, kMinSelection, n))
        return fail(QStringLiteral("The task data announces more selected objects than it holds."));
    for (std::int32_t i = 0; i < n; ++i) {
        TaskSel s;
        std::int32_t kind = 0, v1 = 0, v2 = 0, v3 = 0;
        QString text;
        if (!r.readInt32(kind) || !r.readInt32(v1) || !r.readInt32(v2) || !r.readInt32(v3) || !r.readString(text))
            return fail(QStringLiteral("The task data is cut short in its selected objects."));
        s.mlSelKind = kind;
        s.mlValue1 = v1;
        s.mlValue2 = v2;
        s.mlValue3 = v3;
        s.moReserved = text;
        t.moSelection.AddTail(s);
    }
    return true;
}

// Lists by kind and name what the task refers to: groups as 1, variables as 2, its card as 20 to
// 24 and its add-in as 25. A group used both by the task and by a notification is listed once for
// each use.
QList<ObjectFileDependency> taskDependencies(const TaskInfo &t, SpMgr *mgr)
{
    QList<ObjectFileDependency> deps;
    for (LstPos p = t.moGroups.GetHeadPosition(); p;)
        deps.append({1, t.moGroups.GetNext(p).moName});
    for (const TaskNotification *n : {&t.moSuccessNotification, &t.moErrorNotification})
        for (LstPos p = n->moGroups.GetHeadPosition(); p;)
            deps.append({1, n->moGroups.GetNext(p).moName});
    SpCard *cards = mgr ? mgr->mpoGetSp<SpCard>() : nullptr;
    if (cards && !QString(t.moCardName).isEmpty()) {
        // The task stores only the card's name, so the types are tried in turn and the first that
        // answers S_OK decides the kind: type 3 gives 23. If none does, or without a card service,
        // no card is listed.
        for (int type = 0; type <= 4; ++type) {
            long id = 0;
            if (cards->mhCardExists(t.moCardName, CardType(type), 2, &id) == S_OK) {
                deps.append({20 + type, t.moCardName});
                break;
            }
        }
    }
    for (LstPos p = t.moVars.GetHeadPosition(); p;) {
        const TaskVar &v = t.moVars.GetNext(p);
        // Variables with id 0 or 1 are left out of the dependencies, though writeTaskBlock still
        // stores them with the task.
        if (v.mlVarID > 1)
            deps.append({2, v.moName});
    }
    // A task without add-in names none: a dependency that no add-in answers
    // would keep the task out of every export file.
    const QString addIn = t.moAddInName;
    // The part after the last dot is dropped: "Company.AddIn.Class" is listed as "Company.AddIn",
    // and a name without a dot is kept whole.
    const qsizetype dot = addIn.lastIndexOf(QLatin1Char('.'));
    if (!addIn.isEmpty())
        deps.append({25, dot >= 0 ? addIn.left(dot) : addIn});
    return deps;
}

HRESULT exportTask(VaultInfo *vault, long taskId, ExportFileDocument *doc)
{
    SpMgr *mgr = spMgr(vault);
    SpTasks *tasks = mgr ? mgr->mpoGetSp<SpTasks>() : nullptr;
    if (!tasks || !doc)
        return E_POINTER;
    AutoLst<TaskInfo> list;
    HRESULT hr = tasks->mhGetTaskInfo(list, long(vault->m_userId), taskId, nullptr);
    if (FAILED(hr))
        return hr;
    // A task that is not found adds nothing to the document and still counts as success.
    if (list.GetCount() != 1)
        return S_OK;
    const TaskInfo &task = *list.GetHead();
    RefPtr<ObjectFileItem> item(new ObjectFileItem);
    item->m_kind = kTaskItemKind;
    item->m_name = task.moName;
    item->m_data = writeTaskBlock(task);
    item->m_dependencies = taskDependencies(task, mgr);
    // Tells the user of the omission in two places: the status text, if the admin services are
    // there, and the information log. The export goes on either way.
    if (!QString(task.moRunAsPassword).isEmpty()) {
        const QString note = text(80,
                                  QStringLiteral("The password of the user that the task '%1' runs as is not "
                                                 "exported; enter it again after the import."))
                                 .replace(QStringLiteral("%1"), task.moName);
        if (IAdminServices *services = hs::adminServices())
            services->mvSetStatusText(note);
        gErrLog().mbAddInformation(note, QStringLiteral("choreling::exportTask"));
    }
    return doc->mhAddItem(item.get(), vault);
}

// Checks the right before it looks at the item, so a user without it gets the permission error
// whatever the item holds.
HRESULT importTask(ObjectFileItem *item, VaultInfo *vault)
{
    if (!vault || !vault->mbHasRight(kRightTasks))
        return E_VONK_PERMISSION_DENIED;
    if (!item || item->m_kind != kTaskItemKind)
        return E_INVALIDARG;
    SpMgr *mgr = spMgr(vault);
    SpTasks *tasks = mgr ? mgr->mpoGetSp<SpTasks>() : nullptr;
    if (!tasks)
        return E_POINTER;
    gvPushDefaultFile(QStringLiteral("Choreling"));
    // Undoes the push above on each return below, early failures included.
    struct Pop
    {
        ~Pop() { gvPopDefaultFile(); }
    } pop;
    TaskInfo task;
    QString why;
    if (!readTaskBlock(item->m_data, task, &why))
        return E_VONK_INVALID_FILE;
    Lst<ShortTaskInfo> existing;
    HRESULT hr = tasks->mhGetShortTaskInfo(existing, long(vault->m_userId));
    if (FAILED(hr))
        return hr;
    const QString name = QString(task.moName).isEmpty() ? text(3, QStringLiteral("New Task")) : QString(task.moName);
    // 0 asks for a new task. A task of the same name, ignoring case, lends its id instead and is
    // overwritten: importing "Backup" over "backup" with id 7 updates task 7 and changes its
    // spelling.
    task.mlTaskID = 0;
    for (LstPos p = existing.GetHeadPosition(); p;) {
        const ShortTaskInfo &s = existing.GetNext(p);
        if (QString(s.moName).compare(name, Qt::CaseInsensitive) == 0) {
            task.mlTaskID = s.mlTaskID;
            break;
        }
    }
    task.moName = name;
    task.moSuccessNotification.mlNotifyID = 0;
    task.moErrorNotification.mlNotifyID = 0;
    // The importing user is added by id with an empty name, the reverse of the users from the
    // block, which have names and id 0.
    task.moUsers.AddTail(TaskUser {long(vault->m_userId), SpStr(), SpStr()});
    // Replaces the GUID read from the block, also when an existing task is updated, so two imports
    // of one file do not share a GUID.
    task.moTaskGUID = Guid::create();
    hr = tasks->mhUpdateTask(task, long(vault->m_userId));
    // Export files carry no passwords: a task that runs as a login is
    // imported without one, and the report says so (the run would fail).
    if (SUCCEEDED(hr) && !QString(task.moRunAsUser).isEmpty())
        item->m_leftOut << QStringLiteral("The password of \"%1\", the user the task '%2' runs as: export files carry "
                                          "no passwords. Open the task and enter the password of \"%1\", or the "
                                          "task cannot run.")
                               .arg(QString(task.moRunAsUser), name);
    return hr;
}

} // namespace choreling

using namespace choreling;

// This is the one kind handled here, which is why the other methods ignore the type id they are
// given.
void TaskObjectType::mvGetTypeIDs(QList<ObjectFileItemTypeID> &kinds) { kinds.append(kTaskItemKind); }

QString TaskObjectType::moGetName(ObjectFileItemTypeID) { return text(47, QStringLiteral("Task")); }

QIcon TaskObjectType::mhGetIcon(ObjectFileItemTypeID) { return namedIcon(QStringLiteral("PNG_TASK")); }

QString TaskObjectType::moGetPluralName(ObjectFileItemTypeID) { return text(1, QStringLiteral("Tasks")); }

QIcon TaskObjectType::mhGetFolderIcon(ObjectFileItemTypeID) { return namedIcon(QStringLiteral("PNG_TASK")); }

// Finds the id among the tasks listed for the current user, ignoring case, and leaves the rest to
// exportTask. The first match wins; a null vault or an unknown name adds nothing and returns S_OK.
HRESULT TaskObjectType::mhExportByName(const QString &name, ObjectFileItemTypeID, VaultInfo *vault,
                                       ExportFileDocument *doc)
{
    if (!vault)
        return S_OK;
    SpMgr *mgr = spMgr(vault);
    SpTasks *tasks = mgr ? mgr->mpoGetSp<SpTasks>() : nullptr;
    if (!tasks)
        return E_POINTER;
    Lst<ShortTaskInfo> list;
    const HRESULT hr = tasks->mhGetShortTaskInfo(list, long(vault->m_userId));
    if (FAILED(hr))
        return hr;
    for (LstPos p = list.GetHeadPosition(); p;) {
        const ShortTaskInfo &s = list.GetNext(p);
        if (QString(s.moName).compare(name, Qt::CaseInsensitive) == 0)
            return exportTask(vault, s.mlTaskID, doc);
    }
    return S_OK;
}

// Looks at the user's right alone and not at the item; importTask tests the right again, together
// with the item's kind and content.
HRESULT TaskObjectType::mhCanImport(ObjectFileItem *, VaultInfo *vault)
{
    return vault && vault->mbHasRight(kRightTasks) ? S_OK : E_VONK_PERMISSION_DENIED;
}

HRESULT TaskObjectType::mhImport(ObjectFileItem *item, VaultInfo *vault) { return importTask(item, vault); }
