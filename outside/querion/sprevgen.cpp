// Revision numbers and components (SpRevGen): records, names, stores,
// deletes guarded by their users, usages and history. The list reads, the
// state look-up and the preview live with the workflow calls.

#include "outside/querion/mgrimpl.h"
#include "outside/querion/schema.h"
#include "outside/querion/spworkflow.h"

#include "platform/hresult_codes.h"
#include "platform/textlength.h"

using namespace querion;

namespace {

// The right to administer revision numbers and components.
constexpr unsigned kRightRevisions = 0x8000;
// The kinds under which history entries are filed. The changes write with them and the history
// reads ask for them, so a new value would cut the reads off from entries already stored.
constexpr int kHistoryRevGenerator = 51;
constexpr int kHistoryRevNumber = 52;
// Both limits are also spelled out, as 64 and 256, in the error texts of the insert and update
// methods; change them together.
constexpr int kMaxName = 64;
constexpr int kMaxFormat = 256;

// The component ids a revision-number format refers to: a "%", one to ten
// digits giving a number above 0, and "n".
QList<qint64> referencedIds(const QString &format)
{
    // For example "A-%12n.%3n" gives 12 and 3, while "%0n" gives nothing. An id that is used twice
    // is listed twice.
    QList<qint64> ids;
    const int n = int(format.size());
    int i = 0;
    while (i < n) {
        if (format[i] != QLatin1Char('%')) {
            ++i;
            continue;
        }
        const int start = ++i;
        // Stops after ten digits. In "%12345678901n" the next character is then an eleventh digit
        // and not "n", so no id is listed.
        while (i < n && i - start < 10 && format[i] >= QLatin1Char('0') && format[i] <= QLatin1Char('9'))
            ++i;
        if (i >= n)
            break;
        // Ten digits reach 9999999999, which does not fit into 32 bits, hence the 64-bit number. A
        // "%" without digits counts as 0 and is dropped by the test below.
        const qint64 number = i > start ? format.mid(start, i - start).toLongLong() : 0;
        if (format[i] == QLatin1Char('n') && number > 0)
            ids.append(number);
        // Steps over the character that ended the digits, whatever it is. In "%%5n" that is the
        // second "%", which therefore starts no reference, and 5 is not listed.
        ++i;
    }
    return ids;
}

// Expects a trimmed name, since a name of blanks alone would pass as not empty. The callers trim
// before they ask.
HRESULT checkName(const QString &name, int max)
{
    return name.isEmpty() || hs::characterCount(name) > max ? E_VONK_INVALID_NAME : S_OK;
}

// Keeps "no such row" apart from "query failed": the result carries the query's outcome, and found
// is true only if a row came back. The record is written only then. Through the left join a number
// that has no format row is still found, with an empty format.
HRESULT readNumber(Db &db, long id, SpRevGen::RevisionNumber &number, bool &found)
{
    Rows rows;
    HRESULT hr = db.exec("SELECT n.name, f.format FROM rev_numbers n LEFT JOIN rev_number_formats f"
                         " ON f.rev_number_id = n.id WHERE n.id = ?",
                         {qint64(id)}, &rows);
    found = SUCCEEDED(hr) && !rows.isEmpty();
    if (found) {
        number.mlID = id;
        number.moName = rows.first()[0].toString();
        number.moFormat = rows.first()[1].toString();
    }
    return hr;
}

// Replaces the whole value list of a component. It must run inside the caller's transaction,
// because a failure after the delete would otherwise lose the old values. The sequence counts from
// 0 in list order, so A, B, C are stored under 0, 1, 2, and mhGetRevGenerator sorts by it.
HRESULT writeValues(Db &db, qint64 id, const Lst<SpStr> &values)
{
    HRESULT hr = db.exec("DELETE FROM rev_component_values WHERE component_id = ?", {id});
    qint64 seq = 0;
    for (const SpStr &v : values) {
        // Tested at the top of the loop, so that a failed delete also stops the work before the
        // first insert.
        if (FAILED(hr))
            break;
        hr = db.exec("INSERT INTO rev_component_values (component_id, seq, value) VALUES (?, ?, ?)",
                     {id, seq++, v.moGetText()});
    }
    return hr;
}

// The order must match the columns that follow component_id in both inserts into
// rev_component_defs. The values are bound by position, so a swap here would put settings under
// the wrong columns.
QVariantList componentFields(const SpRevGen::RevGenerator &g)
{
    return {qint64(g.mlKind),     g.moFormat.moGetText(), qint64(g.mlEndOfList),
            qint64(g.mlMailUser), qint64(g.mlMailGroup),  qint64(g.mlInitial)};
}

// The revision numbers whose format refers to a component.
HRESULT usersOf(Db &db, long componentId, Lst<SpRevGen::RevisionNumber *> &out)
{
    // The references sit inside the format text, so each format is parsed here instead of being
    // matched in SQL; a plain text search for component 1 would also hit "%12n". Numbers without a
    // format row drop out through the inner join, as they can refer to nothing.
    Rows rows;
    HRESULT hr = db.exec("SELECT n.id, n.name, f.format FROM rev_numbers n JOIN rev_number_formats f"
                         " ON f.rev_number_id = n.id ORDER BY n.id",
                         {}, &rows);
    if (FAILED(hr))
        return hr;
    for (const Row &r : rows) {
        if (!referencedIds(r[2].toString()).contains(qint64(componentId)))
            continue;
        // The record passes to the caller, who must delete it. A failed query returns before this
        // loop, so it adds nothing to the list.
        auto *rec = new SpRevGen::RevisionNumber;
        rec->mlID = long(r[0].toLongLong());
        rec->moName = r[1].toString();
        rec->moFormat = r[2].toString();
        out.AddTail(rec);
    }
    return S_OK;
}

} // namespace

// An unknown id returns S_FALSE, which still passes a SUCCEEDED test, and leaves the record
// unchanged. Callers must compare with S_OK before they use it.
HRESULT SpRevGen::mhGetRevisionNumber(long id, RevisionNumber &number)
{
    QN_ENTER(d);
    bool found = false;
    const HRESULT hr = readNumber(*d->db, id, number, found);
    if (FAILED(hr))
        return mhFail(hr, d->db->lastError());
    return found ? S_OK : S_FALSE;
}

// Reads in two steps: the name with the settings, then the values in their stored order. An
// unknown id returns S_FALSE before anything is written to the generator.
HRESULT SpRevGen::mhGetRevGenerator(long id, RevGenerator &generator)
{
    QN_ENTER(d);
    Rows rows;
    HRESULT hr = d->db->exec("SELECT c.name, k.kind, k.format, k.end_rule, k.mail_user, k.mail_group,"
                             " k.initial_value FROM rev_components c LEFT JOIN rev_component_defs k"
                             " ON k.component_id = c.id WHERE c.id = ?",
                             {qint64(id)}, &rows);
    if (FAILED(hr))
        return mhFail(hr, d->db->lastError());
    if (rows.isEmpty())
        return S_FALSE;
    const Row &r = rows.first();
    generator.mlID = id;
    generator.moName = r[0].toString();
    // A component known only by name (made before its settings were kept)
    // reads as an empty format.
    generator.mlKind = r[1].isNull() ? 0 : long(r[1].toLongLong());
    generator.moFormat = r[2].toString();
    generator.mlEndOfList = long(r[3].toLongLong());
    // Missing settings give 1 for the mail user and the mail group, not the 0 to which a null
    // would convert, as it does for the end rule and the initial value.
    generator.mlMailUser = r[4].isNull() ? 1 : long(r[4].toLongLong());
    generator.mlMailGroup = r[5].isNull() ? 1 : long(r[5].toLongLong());
    generator.mlInitial = long(r[6].toLongLong());
    // The values are appended below, so a generator reused from an earlier read would otherwise
    // keep its old ones in front.
    generator.moValues.RemoveAll();
    Rows values;
    // A failure here returns with the settings already filled in but the value list empty, so the
    // generator must not be used after an error.
    if (FAILED(hr = d->db->exec("SELECT value FROM rev_component_values WHERE component_id = ? ORDER BY seq",
                                {qint64(id)}, &values)))
        return mhFail(hr, d->db->lastError());
    for (const Row &v : values)
        generator.moValues.AddTail(SpStr(v[0].toString()));
    return S_OK;
}

// Unlike the read by id, an unknown name is an error here, E_VONK_KEY_NOT_FOUND, and not S_FALSE.
HRESULT SpRevGen::mhGetRevisionNumberID(const SpStr &name, long &id)
{
    return mhIdOfName("SELECT id FROM rev_numbers WHERE name_key = ?", name,
                      QStringLiteral("No revision number is named \"%1\"."), id);
}

HRESULT SpRevGen::mhGetRevisionGeneratorID(const SpStr &name, long &id)
{
    return mhIdOfName("SELECT id FROM rev_components WHERE name_key = ?", name,
                      QStringLiteral("No revision number component is named \"%1\"."), id);
}

// The look-up shared by the two methods above. The statement takes the name key as its one
// parameter and selects the id; the message needs a "%1" for the name. The name is trimmed and
// passed through nameKey just as the inserts and updates do for the key they store, so both sides
// compare alike. The id is set only on success.
HRESULT SpRevGen::mhIdOfName(const char *sql, const SpStr &name, const QString &missing, long &id)
{
    QN_ENTER(d);
    HRESULT hr = S_OK;
    const QVariant v = d->db->scalar(sql, {nameKey(name.moGetText().trimmed())}, &hr);
    // Tested before the value, so that a failed query is not reported as a missing name.
    if (FAILED(hr))
        return mhFail(hr, d->db->lastError());
    if (!v.isValid())
        return mhFail(E_VONK_KEY_NOT_FOUND, missing.arg(name.moGetText()));
    id = long(v.toLongLong());
    return S_OK;
}

// Checks the right, then the texts, then whether the name is taken, and only then writes. The
// number, its format and the history entry belong to one transaction, in which each step runs only
// if those before it succeeded. The imported flag changes nothing but the text of the history
// entry.
HRESULT SpRevGen::mhInsertRevisionNumber(long uid, RevisionNumber &number, bool imported)
{
    QN_ENTER(d);
    HRESULT hr = d->checkWrite(uid, kRightRevisions);
    if (FAILED(hr))
        return mhFail(hr, QStringLiteral("You have no permission to change revision numbers."));
    const QString name = number.moName.moGetText().trimmed();
    const QString format = number.moFormat.moGetText();
    if (FAILED(checkName(name, kMaxName)) || format.isEmpty() || hs::characterCount(format) > kMaxFormat)
        return mhFail(E_VONK_INVALID_NAME,
                      QStringLiteral("A revision number needs a name of 1 to 64 characters and "
                                     "a format of 1 to 256 characters."));
    if (d->db->scalar("SELECT id FROM rev_numbers WHERE name_key = ?", {nameKey(name)}).isValid())
        return mhFail(E_VONK_REVNUM_EXISTS,
                      QStringLiteral("A revision number with the specified name already exists."));
    qint64 id = 0;
    hr = inTransaction(*d->db, [&]() -> HRESULT {
        HRESULT r = nextId(*d->db, "rev_numbers", id);
        if (SUCCEEDED(r))
            r = d->db->exec("INSERT INTO rev_numbers (id, name, name_key) VALUES (?, ?, ?)", {id, name, nameKey(name)});
        if (SUCCEEDED(r))
            r = d->db->exec("INSERT INTO rev_number_formats (rev_number_id, format) VALUES (?, ?)", {id, format});
        if (SUCCEEDED(r))
            r = d->addHistory(kHistoryRevNumber, long(id), name, kChangeCreated, uid,
                              imported ? QStringLiteral("imported") : QString());
        return r;
    });
    if (FAILED(hr))
        return mhFail(hr, d->db->lastError());
    // Handed back only after the transaction has succeeded, so a failure leaves the caller's
    // record as it was. The name returned is the trimmed one that was stored.
    number.mlID = long(id);
    number.moName = name;
    return S_OK;
}

// Takes the same path as mhInsertRevisionNumber, with the settings and the value list as further
// rows of the transaction. An empty format is accepted here, while a revision number without a
// format is refused.
HRESULT SpRevGen::mhInsertRevGenerator(long uid, RevGenerator &generator, bool imported)
{
    QN_ENTER(d);
    HRESULT hr = d->checkWrite(uid, kRightRevisions);
    if (FAILED(hr))
        return mhFail(hr, QStringLiteral("You have no permission to change revision number components."));
    const QString name = generator.moName.moGetText().trimmed();
    if (FAILED(checkName(name, kMaxName)) || hs::characterCount(generator.moFormat.moGetText()) > kMaxFormat)
        return mhFail(E_VONK_INVALID_NAME,
                      QStringLiteral("A revision number component needs a name of 1 to 64 "
                                     "characters and a format of at most 256 characters."));
    if (d->db->scalar("SELECT id FROM rev_components WHERE name_key = ?", {nameKey(name)}).isValid())
        return mhFail(E_VONK_REVGEN_EXISTS,
                      QStringLiteral("A revision number component with the specified name already exists."));
    qint64 id = 0;
    hr = inTransaction(*d->db, [&]() -> HRESULT {
        HRESULT r = nextId(*d->db, "rev_components", id);
        if (SUCCEEDED(r))
            r = d->db->exec("INSERT INTO rev_components (id, name, name_key) VALUES (?, ?, ?)",
                            {id, name, nameKey(name)});
        if (SUCCEEDED(r))
            r = d->db->exec("INSERT INTO rev_component_defs (component_id, kind, format, end_rule, mail_user,"
                            " mail_group, initial_value) VALUES (?, ?, ?, ?, ?, ?, ?)",
                            QVariantList {id} + componentFields(generator));
        if (SUCCEEDED(r))
            r = writeValues(*d->db, id, generator.moValues);
        if (SUCCEEDED(r))
            r = d->addHistory(kHistoryRevGenerator, long(id), name, kChangeCreated, uid,
                              imported ? QStringLiteral("imported") : QString());
        return r;
    });
    if (FAILED(hr))
        return mhFail(hr, d->db->lastError());
    generator.mlID = long(id);
    generator.moName = name;
    return S_OK;
}

// The id selects the number, and name and format are both overwritten, so a caller that changes
// one must pass the other as well. An unknown id returns S_FALSE with nothing written.
HRESULT SpRevGen::mhUpdateRevisionNumber(long uid, const RevisionNumber &number)
{
    QN_ENTER(d);
    HRESULT hr = d->checkWrite(uid, kRightRevisions);
    if (FAILED(hr))
        return mhFail(hr, QStringLiteral("You have no permission to change revision numbers."));
    const QString name = number.moName.moGetText().trimmed();
    const QString format = number.moFormat.moGetText();
    if (FAILED(checkName(name, kMaxName)) || format.isEmpty() || hs::characterCount(format) > kMaxFormat)
        return mhFail(E_VONK_INVALID_NAME,
                      QStringLiteral("A revision number needs a name of 1 to 64 characters and "
                                     "a format of 1 to 256 characters."));
    const qint64 id = number.mlID;
    if (!d->db->scalar("SELECT id FROM rev_numbers WHERE id = ?", {id}).isValid())
        return S_FALSE;
    // The number's own row is left out of the search. Otherwise saving a new format under an
    // unchanged name would be refused as a duplicate.
    if (d->db->scalar("SELECT id FROM rev_numbers WHERE name_key = ? AND id <> ?", {nameKey(name), id}).isValid())
        return mhFail(E_VONK_REVNUM_EXISTS,
                      QStringLiteral("A revision number with the specified name already exists."));
    hr = inTransaction(*d->db, [&]() -> HRESULT {
        HRESULT r =
            d->db->exec("UPDATE rev_numbers SET name = ?, name_key = ? WHERE id = ?", {name, nameKey(name), id});
        // Deleted and inserted again rather than updated, because an update would touch no row,
        // and so lose the format, for a number that has no format row yet.
        if (SUCCEEDED(r))
            r = d->db->exec("DELETE FROM rev_number_formats WHERE rev_number_id = ?", {id});
        if (SUCCEEDED(r))
            r = d->db->exec("INSERT INTO rev_number_formats (rev_number_id, format) VALUES (?, ?)", {id, format});
        if (SUCCEEDED(r))
            r = d->addHistory(kHistoryRevNumber, long(id), name, kChangeChanged, uid);
        return r;
    });
    return FAILED(hr) ? mhFail(hr, d->db->lastError()) : S_OK;
}

// The value list is rewritten only if listChanged is set. Without it the stored values stay and
// those in the generator are ignored, even if they differ, so a caller that edited the list must
// say so.
HRESULT SpRevGen::mhUpdateRevGenerator(long uid, const RevGenerator &generator, bool listChanged)
{
    QN_ENTER(d);
    HRESULT hr = d->checkWrite(uid, kRightRevisions);
    if (FAILED(hr))
        return mhFail(hr, QStringLiteral("You have no permission to change revision number components."));
    const QString name = generator.moName.moGetText().trimmed();
    if (FAILED(checkName(name, kMaxName)) || hs::characterCount(generator.moFormat.moGetText()) > kMaxFormat)
        return mhFail(E_VONK_INVALID_NAME,
                      QStringLiteral("A revision number component needs a name of 1 to 64 "
                                     "characters and a format of at most 256 characters."));
    const qint64 id = generator.mlID;
    if (!d->db->scalar("SELECT id FROM rev_components WHERE id = ?", {id}).isValid())
        return S_FALSE;
    if (d->db->scalar("SELECT id FROM rev_components WHERE name_key = ? AND id <> ?", {nameKey(name), id}).isValid())
        return mhFail(E_VONK_REVGEN_EXISTS,
                      QStringLiteral("A revision number component with the specified name already exists."));
    hr = inTransaction(*d->db, [&]() -> HRESULT {
        HRESULT r =
            d->db->exec("UPDATE rev_components SET name = ?, name_key = ? WHERE id = ?", {name, nameKey(name), id});
        // Replaced as a whole, so that a component known only by its name gets its settings row
        // here.
        if (SUCCEEDED(r))
            r = d->db->exec("DELETE FROM rev_component_defs WHERE component_id = ?", {id});
        if (SUCCEEDED(r))
            r = d->db->exec("INSERT INTO rev_component_defs (component_id, kind, format, end_rule, mail_user,"
                            " mail_group, initial_value) VALUES (?, ?, ?, ?, ?, ?, ?)",
                            QVariantList {id} + componentFields(generator));
        if (SUCCEEDED(r) && listChanged)
            r = writeValues(*d->db, id, generator.moValues);
        if (SUCCEEDED(r))
            r = d->addHistory(kHistoryRevGenerator, long(id), name, kChangeChanged, uid);
        return r;
    });
    return FAILED(hr) ? mhFail(hr, d->db->lastError()) : S_OK;
}

// Refuses as long as a workflow state uses the number. An unknown id is an error here,
// E_VONK_INVALID_ID, where the update answers S_FALSE.
HRESULT SpRevGen::mhDeleteRevisionNumber(long uid, long id)
{
    QN_ENTER(d);
    HRESULT hr = d->checkWrite(uid, kRightRevisions);
    if (FAILED(hr))
        return mhFail(hr, QStringLiteral("You have no permission to change revision numbers."));
    // A check that fails refuses the deletion: only a query that answers
    // tells that the number exists and that no state uses it.
    const QVariant name = d->db->scalar("SELECT name FROM rev_numbers WHERE id = ?", {qint64(id)}, &hr);
    if (FAILED(hr))
        return mhFail(hr, d->db->lastError());
    if (!name.isValid())
        return mhFail(E_VONK_INVALID_ID, QStringLiteral("No revision number has the id %1.").arg(id));
    const QVariant state = d->db->scalar("SELECT id FROM states WHERE rev_number_id = ?", {qint64(id)}, &hr);
    if (FAILED(hr))
        return mhFail(hr, d->db->lastError());
    if (state.isValid())
        return mhFail(E_VONK_REVNUMBER_IN_USE, QStringLiteral("The revision number is used by workflow states."));
    hr = inTransaction(*d->db, [&]() -> HRESULT {
        HRESULT r = d->db->exec("DELETE FROM rev_number_formats WHERE rev_number_id = ?", {qint64(id)});
        if (SUCCEEDED(r))
            r = d->db->exec("DELETE FROM rev_numbers WHERE id = ?", {qint64(id)});
        // The name was read before the transaction, because its row is gone by now and the history
        // entry still needs it.
        if (SUCCEEDED(r))
            r = d->addHistory(kHistoryRevNumber, id, name.toString(), kChangeDeleted, uid);
        return r;
    });
    return FAILED(hr) ? mhFail(hr, d->db->lastError()) : S_OK;
}

// Refuses as long as a revision number's format refers to the component: with "A-%12n" stored,
// component 12 cannot be deleted. The rule is kept by parsing the formats, so it depends on
// referencedIds knowing the same notation as the code that fills formats in.
HRESULT SpRevGen::mhDeleteRevGenerator(long uid, long id)
{
    QN_ENTER(d);
    HRESULT hr = d->checkWrite(uid, kRightRevisions);
    if (FAILED(hr))
        return mhFail(hr, QStringLiteral("You have no permission to change revision number components."));
    const QVariant name = d->db->scalar("SELECT name FROM rev_components WHERE id = ?", {qint64(id)}, &hr);
    if (FAILED(hr))
        return mhFail(hr, d->db->lastError());
    if (!name.isValid())
        return mhFail(E_VONK_INVALID_ID, QStringLiteral("No revision number component has the id %1.").arg(id));
    Lst<RevisionNumber *> users;
    hr = usersOf(*d->db, id, users);
    // Noted before the records are freed, since the list's pointers must not be followed
    // afterwards.
    const bool used = !users.IsEmpty();
    // Only the fact of use matters here. Freeing the records ahead of the returns below keeps them
    // from leaking on a refusal.
    for (RevisionNumber *u : users)
        delete u;
    // Must come before the test of used: a failed query also leaves the list empty and would pass
    // for a component without users.
    if (FAILED(hr))
        return mhFail(hr, d->db->lastError());
    if (used)
        return mhFail(E_VONK_REVGENERATOR_IN_USE,
                      QStringLiteral("The revision number component is used by revision numbers."));
    hr = inTransaction(*d->db, [&]() -> HRESULT {
        // The rows that hang on the component go first, then the component itself, and the history
        // entry last, so that it is written only for a deletion that went through.
        HRESULT r = d->db->exec("DELETE FROM rev_component_values WHERE component_id = ?", {qint64(id)});
        if (SUCCEEDED(r))
            r = d->db->exec("DELETE FROM rev_component_defs WHERE component_id = ?", {qint64(id)});
        if (SUCCEEDED(r))
            r = d->db->exec("DELETE FROM rev_components WHERE id = ?", {qint64(id)});
        if (SUCCEEDED(r))
            r = d->addHistory(kHistoryRevGenerator, id, name.toString(), kChangeDeleted, uid);
        return r;
    });
    return FAILED(hr) ? mhFail(hr, d->db->lastError()) : S_OK;
}

// Adds the state names to the list, in order of state id, without emptying it first. A number that
// is unused or unknown adds nothing and still gives S_OK.
HRESULT SpRevGen::mhGetRevNumUsages(long id, Lst<SpStr> &states)
{
    QN_ENTER(d);
    Rows rows;
    const HRESULT hr = d->db->exec("SELECT name FROM states WHERE rev_number_id = ? ORDER BY id", {qint64(id)}, &rows);
    if (FAILED(hr))
        return mhFail(hr, d->db->lastError());
    for (const Row &r : rows)
        states.AddTail(SpStr(r[0].toString()));
    return S_OK;
}

// Hands over the records that usersOf allocates, so the caller must delete each of them, as
// mhDeleteRevGenerator does for its own list. The list is not emptied first.
HRESULT SpRevGen::mhGetRevGenUsages(long id, Lst<RevisionNumber *> &numbers)
{
    QN_ENTER(d);
    const HRESULT hr = usersOf(*d->db, id, numbers);
    return FAILED(hr) ? mhFail(hr, d->db->lastError()) : S_OK;
}

// Asks for the kind under which the insert, update and delete of revision numbers file their
// entries. The array belongs to the caller, who frees it with CoTaskMemFree.
HRESULT SpRevGen::mhGetRevNumHistory(ChroniclexItem *&items, long &count)
{
    QN_ENTER(d);
    const HRESULT hr = appendHistory(*d->db, kHistoryRevNumber, 0, items, count);
    return FAILED(hr) ? mhFail(hr, d->db->lastError()) : S_OK;
}

// The same read for the components, which are filed under a kind of their own; the caller owns
// this array too.
HRESULT SpRevGen::mhGetRevGenHistory(ChroniclexItem *&items, long &count)
{
    QN_ENTER(d);
    const HRESULT hr = appendHistory(*d->db, kHistoryRevGenerator, 0, items, count);
    return FAILED(hr) ? mhFail(hr, d->db->lastError()) : S_OK;
}
