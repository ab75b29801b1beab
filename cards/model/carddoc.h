#pragma once
// CFormwrightDoc: one data card being designed: its controls, its card
// record, its file extensions and the bookkeeping the views and property
// pages rely on. It is filled from the vault, from a card file or undo
// snapshot, or as a new empty card, and written back the same ways.
//
// The document holds no widgets. What it needs of the application (the vault
// connection, the vault name, the snap size) comes from the card application
// state below; what it needs of the undo stack comes through two virtual
// hooks that the undo stack's owner overrides.

#include "cards/model/cardctrl.h"

#include "outside/database/database.h"
#include "shared/infra/querionlink/storedchange.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class ProgressGUI;

// What the card editor's application object shares with its documents.
struct CardAppState
{
    RefPtr<Db> db; // the open vault (null when not logged in)
    QString vaultName; // empty when not logged in
    int snapSize = 6; // the grid snap size
    bool guiMode = false; // true once the main frame exists
    int dateFormat = 0; // the vault's date format code
    bool webDataCards = true; // the application's web data card switch
    // The application's services to documents (unset: not available).
    std::function<bool()> verifyLogin; // checks the vault login again
    std::function<void(long, long, const QString &)> addToRecentCards; // card id, folder id, name
    // The column-set editor for a new search result column set: true when
    // the user saved one, with its id and name.
    std::function<bool(long &, QString &)> editColumnSet;
    // The progress window of a card's load or save (null when none shows):
    // it stays while the pointer lives.
    std::function<std::shared_ptr<ProgressGUI>(bool saving)> showProgress;
    // The titles of the open card windows whose controls use a variable.
    std::function<QStringList(const QString &variable)> openCardsUsing;
};
CardAppState &gAppState();
// The application's open vault object, or null.
Db *gpoGetDb();

class CardNfoLayout;
class SpMgr;
class QWidget;

// Per-control information of the web card view, as the data layer delivers
// it (FrameID is a control number too).
struct WebCardCtrlInfoStruct
{
    std::int32_t mlControl = 0;
    std::int32_t mlPosition = 0;
    std::int32_t mlFrameID = 0;
    std::int32_t mlFlatIndex = 0;
    QString moLabel;
    bool operator==(const WebCardCtrlInfoStruct &) const = default;
};

class CFormwrightDoc
{
public:
    CFormwrightDoc();
    virtual ~CFormwrightDoc();
    CFormwrightDoc(const CFormwrightDoc &) = delete;
    CFormwrightDoc &operator=(const CFormwrightDoc &) = delete;

    // Framework document state.
    bool IsModified() const { return m_modified; }
    virtual void SetModifiedFlag(bool modified = true);
    const QString &moGetTitle() const { return m_title; }
    const QString &moGetPathName() const { return m_pathName; }
    // A new card: the logged-in user (when known) joins the card's user list.
    bool OnNewDocument();
    // Asks whether to save a modified card: Cancel false; Yes saves (false
    // when the save leaves the card unsaved); No true.
    bool SaveModified();
    // Saves the card (the save command of the vault, or an export when not
    // logged in); true when the card is no longer modified.
    virtual bool DoFileSave() { return false; }

    // Controls.
    CardCtrl *mpoCreateCtrl(std::int32_t type, const hs::Rect *rect = nullptr);
    void mpAddCtrl(CardCtrl *ctrl);
    void mvRemoveCtrl(CardCtrl *ctrl);
    void mvRegisterCtrl(CardCtrl *ctrl, bool add);
    int miGetNextCtrlNumber(std::int32_t type);
    int miCountControls() const;
    void mvCollectVariableNames(std::map<QString, int> &levels) const;
    void mvCollectVariableIDs(std::map<std::int32_t, int> &ids) const;
    void mvUpdateCommands(int change);
    // Deletes every control.
    void mvDeleteControls();
    const std::vector<CardCtrl *> &moGetControls() const { return m_controls; }
    const std::map<std::int32_t, CardCtrl *> &moGetControlsByNumber() const { return m_byNumber; }
    CardCtrl *mpoFindCtrl(std::int32_t number) const;
    // Gives controls back the numbers they had (a card read again from an
    // undo snapshot numbers its controls in the file's order); the control
    // map and the web card layout records follow. Nothing changes when two
    // controls would share a number.
    void mvRestoreNumbers(const std::map<CardCtrl *, std::int32_t> &numbers);

    // The card.
    void mvSetCardName(const QString &name);
    // The vault holds the card under a new name given elsewhere (a rename in
    // the Open Card dialog): the card, its title and the loaded state take
    // it, so the next save keeps it; the modified flag stays as it was.
    void mvTakeStoredName(const QString &name);
    void mvSetCardType(CardType type);
    void mvSetExtensions(const QString &text);
    QString moGetExtensions() const;
    void mvSyncFromCard(const QStringList &extensions);
    bool mbInitNewCard(const QString &name, CardType type);
    bool mbHasCardID(long cardId) const { return m_card.mlGetCardID() == cardId; }
    bool mbIsItemSearchCard() const;
    // Runs the default-values editor of a search form over the card's
    // default values; accepted, the card takes the edited values (built
    // with the card editor's windows).
    void mvEditDefaultValues(QWidget *parent);
    // Before a save: the default value of every control with a
    // multi-variable search source becomes the combined search formula of
    // its variables' default values.
    void mvBuildSearchFormulas();
    void mvTouchDesignDate();
    // Seconds since 1970 (local time); 0 when the card has no design date.
    std::int64_t moGetDesignDate() const;
    Card &moCard() { return m_card; }
    const Card &moCard() const { return m_card; }
    CardNfoEx &moInfo() { return m_card.moInfo(); }
    const QStringList &moGetExtensionList() const { return m_extensions; }

    // The vault. Loading: false when the card could not be read (the card
    // id is cleared); a conversion that stopped part-way still opens the card
    // but leaves it unable to save until it is loaded again.
    bool mbLoadCard(Db *db, long cardId);
    // The save command: rights checks (template and search cards need their
    // system right and go to folder 2; other cards need the folder right),
    // then mbSaveCard. A card never saved goes to mbSaveAs.
    bool mbOnFileSave();
    // Takes the newest event of the card's history as this window's own:
    // after a load or a save; after `ownEvents` changes this program made
    // elsewhere (renames in the Open Card dialog) only when no other event
    // came since the last one taken.
    void mvTakeVaultEvent(SpMgr *manager, int ownEvents = 0);
    // Validates, stores name, type, folder and extensions (file cards without
    // ".", folder cards exactly ".", others none) and saves the layout.
    bool mbSaveCard(const QString &name, CardType type, const QStringList &extensions, ProjectID folder);
    bool mbValidateControls(CardCtrl *&failing);
    // Before the card is written into a card file or snapshot: what the card
    // type does not use leaves its top-level controls (every card but a file
    // card drops "Updates All Configurations"; a search card also drops the
    // default special value, serial number, folder attribute and, unless the
    // control has a multi-variable source, the default and its type).
    void mvNormaliseForFile();
    // Whether the archive server has the image a control names (the model
    // itself keeps no images: the editor's document asks its image store).
    virtual bool mbImageExists(const QString &name) const
    {
        (void)name;
        return true;
    }
    HRESULT mhSaveCardLayout(SpMgr *manager, long userId);

    // Web card information.
    const WebCardCtrlInfoStruct *mpGetWebCardCtrlInfo(std::int32_t number) const;
    void mvSetWebCardCtrlInfo(const WebCardCtrlInfoStruct *info);
    std::map<std::int32_t, WebCardCtrlInfoStruct> &moWebCardInfo() { return m_webInfo; }
    // The layout the card was loaded with from the vault (null otherwise).
    const CardNfoLayout *mpoGetLayout() const { return m_layout; }
    std::int32_t mlWebCardView = 0;

    int miGetSnapSize() const { return gAppState().snapSize; }
    QString moGetVaultName() const { return gAppState().vaultName; }

    // The state of the last vault load or save.
    QString moLoadedName;
    QString moLoadedExtensions;
    std::int32_t mlLoadedType = 0;
    std::int32_t mlLoadedFolder = 0;
    // The card's history in the vault as this window last loaded or saved
    // the card (the newest event then), and the card it was noted for.
    hs::StoredChangeGuard m_stored;
    long mlStoredCard = 0;
    // Control number -> id in the last written layout or file.
    std::map<std::int32_t, std::int32_t> moWrittenIds;
    // Width and height of the card's drawing area.
    std::int32_t mlWidth = 0;
    std::int32_t mlHeight = 0;
    int miSourceFileVersion = 0;
    bool mbSnapshotGuard = true;
    int miPasteOffsetX = 0;
    int miPasteOffsetY = 0;
    // Cleared when a load stopped part-way: saving such a card would store
    // fewer controls than the vault holds. A reload sets it again.
    bool mbSaveAllowed = true;

protected:
    // Save As (the card dialog); not part of the model.
    virtual bool mbSaveAs(bool keepCardId) { return false; }
    // Selects a control that failed validation in the first view.
    virtual void mvSelectControl(CardCtrl *) {}
    // Before a save: commits the shown property page (false: it refused).
    virtual bool mbCommitProperties() { return true; }
    // After a save was tried (validation passed): the undo stack is emptied.
    virtual void mvAfterSave() {}
    // The refresh broadcast after a save: one message per change kind.
    virtual void mvSendRefresh(int cardType, long cardId, int kind);
    void mvPostRefresh(bool isNew);
    HRESULT mhConvertLayout(CardNfoLayout &layout, SpFormwrightorInfo &info);

    // The undo stack's part: the title kept with the newest snapshot, and the
    // notice that the card changed.
    virtual QString moGetLastUndoTitle() const { return QString(); }
    virtual void mvMarkUndoModified() {}

public:
    // The document's path name, which is also its title.
    void mvSetPathName(const QString &path);

private:
    bool m_modified = false;
    QString m_title;
    QString m_pathName;
    std::vector<CardCtrl *> m_controls; // owned
    std::map<std::int32_t, CardCtrl *> m_byNumber;
    std::map<std::int32_t, int> m_nameCounters;
    Card m_card;
    QStringList m_extensions;
    bool m_designTouched = false;
    std::int64_t m_designTime = 0;
    std::map<std::int32_t, WebCardCtrlInfoStruct> m_webInfo;
    CardNfoLayout *m_layout = nullptr; // one reference while set
};
