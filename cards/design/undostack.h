#pragma once
// Undo of the card editor: before every undoable edit the whole card is
// written into a CardSnapShot (a card file in memory, in snapshot mode) with
// the view state that comes back with an undo (selected controls, the page
// each tab control shows, the control in the properties bar, the control
// given a temporary variable). FormwrightUndoStack keeps at most 21 of them,
// newest first.
//
// A restore reads the snapshot into a fresh control set that replaces the
// card's only when the whole read succeeded, so a snapshot that cannot be
// read leaves the card as it was.

#include "cards/design/cardfile.h"

#include <QByteArray>
#include <QSize>
#include <QString>

#include <deque>
#include <map>
#include <memory>
#include <vector>

class CardCtrl;
class CFormwrightDoc;
class QBuffer;

class CardSnapShot : public CardFile
{
public:
    CardSnapShot();
    ~CardSnapShot() override;

    // The path is ignored: the snapshot lives in memory.
    bool mbOpenForWrite(const QString &path, CardVarSource *vars, ProgressGUI *progress) override;
    bool mbOpenForRead(const QString &path, CardVarSource *vars, ProgressGUI *progress) override;
    void mvOnControlWritten(const CardCtrl &ctrl, std::uint32_t fileId) override;
    void mvOnControlRead(CardCtrl &ctrl, std::uint32_t fileId) override;

    void mvSetTabPage(const CardCtrl *ctrl, int page);
    void mvSetSelected(const CardCtrl *ctrl);
    void mvClearViewState();
    bool mbSetCurrentCtrl(const CardCtrl *ctrl);
    bool mbSetTempVarCtrl(const CardCtrl *ctrl);

    CardCtrl *mpoGetCurrentCtrl() const { return m_restoredCurrent; }
    CardCtrl *mpoGetTempVarCtrl() const { return m_restoredTempVar; }
    const std::vector<CardCtrl *> &mroGetSelectedCtrls() const { return m_restoredSelected; }
    const std::map<CardCtrl *, int> &mroGetTabPages() const { return m_restoredPages; }
    // The number each restored control had when the snapshot was taken.
    const std::map<CardCtrl *, std::int32_t> &mroGetNumbers() const { return m_restoredNumbers; }

    const QByteArray &moBytes() const { return m_bytes; }
    // Tests: damages the stored bytes.
    QByteArray &moBytesForTest() { return m_bytes; }

    bool mbModified = false;
    QString moTitle;
    // The card record's parts a card file does not carry back into the
    // document: a search form's users and groups and its result column sets.
    Lst<long> moUserIDs;
    Lst<long> moGroupIDs;
    Lst<CardNfoEx::ColumnSetEntry> moColumnSet;
    std::int32_t mlResultColumnSetID = 0;

private:
    QByteArray m_bytes;
    std::unique_ptr<QBuffer> m_buffer;
    std::map<const CardCtrl *, std::uint32_t> m_ids;
    std::uint32_t m_currentId = 0;
    std::uint32_t m_tempVarId = 0;
    std::map<std::uint32_t, bool> m_selected;
    std::map<std::uint32_t, int> m_pages;
    // The control number of each written control, by file id: a card file
    // does not carry it, and a restored card keeps the numbers it had. A
    // save stores each control's number beside the record it writes (the
    // layout's number map), and the document keeps its web-card records by
    // these numbers: with the numbers kept, a save after an undo stores the
    // same layout records and number map as a save before the undone step.
    std::map<std::uint32_t, std::int32_t> m_numbers;
    CardCtrl *m_restoredCurrent = nullptr;
    CardCtrl *m_restoredTempVar = nullptr;
    std::vector<CardCtrl *> m_restoredSelected;
    std::map<CardCtrl *, int> m_restoredPages;
    std::map<CardCtrl *, std::int32_t> m_restoredNumbers;
};

// What the undo stack needs of the design view and the properties bar.
class UndoView
{
public:
    virtual ~UndoView() = default;
    virtual QString moGetFrameTitle() const = 0;
    virtual QSize moGetFrameSize() const = 0;
    // The control shown in the properties bar, or null.
    virtual CardCtrl *mpoPropertiesCtrl() const = 0;
    virtual std::vector<CardCtrl *> moSelectedCtrls() const = 0;
    // Every tab control with a window and the page it shows.
    virtual std::map<CardCtrl *, int> moShownPages() const = 0;
    // Commits the properties bar's page; false when it refuses.
    virtual bool mbCommitProperties() { return true; }
    // Commits it as part of an undo step: the page stores what it has
    // without questions or messages.
    virtual bool mbCommitPropertiesQuietly() { return mbCommitProperties(); }
    // Before the card's controls are replaced: deselect and remove every
    // control window.
    virtual void mvReleaseControls() = 0;
    // After: make the windows again and restore the view state.
    virtual void mvRebuild(const std::map<CardCtrl *, int> &pages, const std::vector<CardCtrl *> &selected,
                           CardCtrl *current) = 0;
};

class FormwrightUndoStack
{
public:
    static constexpr int kMaxSnapshots = 21;

    FormwrightUndoStack();
    virtual ~FormwrightUndoStack();
    FormwrightUndoStack(const FormwrightUndoStack &) = delete;
    FormwrightUndoStack &operator=(const FormwrightUndoStack &) = delete;

    void mvSetDocument(CFormwrightDoc *doc) { m_doc = doc; }
    void mvSetView(UndoView *view) { m_view = view; }
    UndoView *mpoView() const { return m_view; }

    bool mbCanUndo() const;
    QString moGetLastTitle() const;
    // Marks a change; a rectangle of the frame's current size marks nothing
    // (a resize that did not change the size).
    void mvMarkModified(const QSize *frameSize = nullptr);
    void mvClear();
    void mvSaveState();
    // The same, but a state equal to the newest one (the card as it was
    // then) is not kept twice: the newest stands for it.
    void mvSaveStateIfChanged();
    bool mbUndo();

    int miCount() const { return int(m_snapshots.size()); }
    bool mbPending() const { return m_pending; }
    CardSnapShot *mpoNewest() const { return m_snapshots.empty() ? nullptr : m_snapshots.front().get(); }
    // Tests: the snapshot an undo without a pending change restores.
    CardSnapShot *mpoOlderForTest() const { return m_snapshots.size() < 2 ? nullptr : m_snapshots[1].get(); }

private:
    CardCtrl *mpoBindSelectedControl(bool bind);
    void mvRecordSelection(CardSnapShot &snapshot, CardCtrl *tempVar);
    void mvSave(bool keepSame);

    bool m_pending = true;
    CFormwrightDoc *m_doc = nullptr; // not owned
    UndoView *m_view = nullptr; // not owned
    std::deque<std::unique_ptr<CardSnapShot>> m_snapshots; // newest first
};
