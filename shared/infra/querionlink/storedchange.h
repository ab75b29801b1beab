#pragma once
// Saves over another program's work. The vault writes a history row for
// every save of most stored objects, numbered in the order they are
// written. An editor notes the newest row of its object when it loads it;
// before it saves, rows written since then tell that another program saved
// the object meanwhile (and who did, and when). The editor then asks before
// it overwrites that work: Yes saves, No saves nothing and keeps the editor
// open with its edits. Nothing is stored for it beyond what the vault
// already records.

#include "platform/hresult.h"

#include <QString>

#include <vector>

class QWidget;
class SpMgr;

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

class StoredChangeGuard
{
public:
    StoredChangeGuard() = default;
    // Notes the newest history row of the object(s) now, as the editor
    // loads them. An object not stored yet (id <= 0) or a history that
    // cannot be read leaves nothing to compare: a save then asks nothing.
    void mvNote(SpMgr *mgr, long kind, long objectId);
    void mvNote(SpMgr *mgr, const std::vector<HistoryKey> &keys);
    // Forgets the note (an editor whose object went away).
    void mvClear();
    bool mbIsNoted() const { return m_mark >= 0; }

    // The rows written after the note.
    HRESULT mhCheck(StoredChange &change) const;

    // Before the editor saves: true to go on saving. When another program
    // saved the object since the note, the user is asked through the
    // prompter, naming who and when: Yes (true) overwrites, No (false)
    // saves nothing. A deletion by another program is told, and nothing is
    // saved. `what` names the object for the user, as "the user \"ada\"".
    bool mbConfirmSave(const QString &what, QWidget *owner) const;

    // After the editor's own save: its rows are the editor's own, so the
    // newest row becomes the mark (a question answered Yes included).
    void mvTakeOwnSave();

    // The question mbConfirmSave asks (kept in one place so that every
    // editor words it alike); the text told for a deletion.
    static QString soQuestion(const QString &what, const StoredChange &change);
    static QString soGoneText(const QString &what, const StoredChange &change);

private:
    HRESULT mhNewest(long &newest, StoredChange *change, long after) const;

    SpMgr *m_mgr = nullptr;
    std::vector<HistoryKey> m_keys;
    long m_mark = -1;
};

} // namespace hs
