#pragma once
// Saves over another program's work. The vault writes a history row for
// every save of most stored objects, numbered in the order they are
// written. An editor notes the newest row of its object when it loads it;
// before it saves, rows written since then tell that another program saved
// the object meanwhile (and who did, and when). The editor then asks before
// it overwrites that work: Yes saves, No saves nothing and keeps the editor
// open with its edits. Nothing is stored for it beyond what the vault
// already records. One guard for every editor: the administration modules,
// the card editor and the variable editor library use it alike.

#include "platform/hresult.h"

#include <QString>

#include <functional>
#include <vector>

class QWidget;
class SpMgr;
struct ChroniclexItem;

namespace hs {

// What a save path answers when the user chose not to overwrite another
// program's save: nothing was written and nothing more is told (E_ABORT's
// value).
inline constexpr HRESULT kStoredChangeDeclined = HRESULT(0x80004004u);

// The history rows of one stored object: their object kind and object id.
struct HistoryKey
{
    long kind = 0;
    long objectId = 0;
};

// What the vault recorded after the mark: the newest row written by a save
// of the object (or its deletion).
struct StoredChange
{
    enum Kind { None, Changed, Deleted };
    Kind kind = None;
    QString user; // the login the row names (may be empty)
    double date = 0; // OLE date, UTC
    long number = 0; // the row's running number
};

// Which of the rows read are saves of the editor's object that count: an
// editor whose rows name several objects (a whole kind's) picks its own, and
// passes over rows whose change a save loses nothing of. None: every row.
using StoredRowFilter = std::function<bool(const ChroniclexItem &)>;

class StoredChangeGuard
{
public:
    StoredChangeGuard() = default;
    // Notes the newest history row now, as the editor loads the object(s):
    // the vault's newest row number, so that a check reads only the rows
    // after it, however long the history. An object not stored yet
    // (id <= 0) or a history that cannot be read leaves nothing to compare:
    // a save then asks nothing.
    void mvNote(SpMgr *mgr, long kind, long objectId);
    void mvNote(SpMgr *mgr, const std::vector<HistoryKey> &keys);
    // Notes the same for rows of every object of the kind (an object whose
    // rows do not carry a stable id): the checks' filter picks the object's
    // rows among those written after the note.
    void mvNoteKind(SpMgr *mgr, long kind);
    // The connection later reads go through (an editor that outlives a
    // reconnection hands the one it uses now).
    void mvUseManager(SpMgr *mgr) { m_mgr = mgr; }
    // Forgets the note (an editor whose object went away).
    void mvClear();
    bool mbIsNoted() const { return m_mark >= 0; }
    // The newest row noted or taken (-1: none).
    long mlMark() const { return m_mark; }

    // The rows written after the note that `counts` keeps.
    HRESULT mhCheck(StoredChange &change, const StoredRowFilter &counts = {}) const;
    // The rows kept after `after` up to `upTo` (a save handed on from
    // another editor of this program: the rows up to its own).
    HRESULT mhCheckBetween(long after, long upTo, StoredChange &change, const StoredRowFilter &counts = {}) const;

    // Before the editor saves: true to go on saving. When another program
    // saved the object since the note, the user is asked through the
    // prompter, naming who and when: Yes (true) overwrites, No (false)
    // saves nothing. After Yes the history is read again: a save made while
    // the question was shown is asked about in its turn. A deletion by another program is told, and nothing is
    // saved. `what` names the object for the user, as "the user \"ada\"".
    bool mbConfirmSave(const QString &what, QWidget *owner, const StoredRowFilter &counts = {}) const;
    // What mbConfirmSave asks or tells of a change found (an editor that
    // checks on its own, or tells a deletion in words of its own first).
    static bool sbConfirm(const QString &what, const StoredChange &change, QWidget *owner);

    // After the editor's own save: its rows are the editor's own, so the
    // newest row becomes the mark (a question answered Yes included). After
    // `ownRows` rows this program wrote elsewhere (a rename in another
    // window), only when no other row came between the mark and them.
    void mvTakeOwnSave(int ownRows = 0);
    // Takes the rows up to `mark` as seen (a save handed on from another
    // editor of this program that was checked to be its own).
    void mvTakeMark(long mark) { m_mark = mark; }

    // The question mbConfirmSave asks (kept in one place so that every
    // editor words it alike); the text told for a deletion.
    static QString soQuestion(const QString &what, const StoredChange &change);
    static QString soGoneText(const QString &what, const StoredChange &change);

private:
    // Calls `each` for every row of the noted object(s) numbered above
    // `after`.
    HRESULT mhRows(long after, const std::function<void(const ChroniclexItem &)> &each) const;

    SpMgr *m_mgr = nullptr;
    std::vector<HistoryKey> m_keys;
    long m_mark = -1;
};

} // namespace hs
