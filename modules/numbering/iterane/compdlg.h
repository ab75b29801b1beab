#pragma once
// Revision-number components: their data store, the format editor whose
// tokens show by name, and the component dialog (a format, or a list of
// values with what happens past its end and whom to tell).

#include "controls/blobrichedit.h"
#include "outside/wordhall/strwnd.h"
#include "shared/infra/querionlink/storedchange.h"

#include "platform/hresult.h"

#include <QDialog>
#include <QList>
#include <QStringList>

class SpMgr;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

namespace iterane {

struct RevComponentRecord
{
    long id = 0;
    QString name;
    long kind = 0; // 0 format, 1 list of values
    QString format;
    long endOfList = 0; // 0 restart, 1 keep the last, 2 refuse
    long mailUser = 1; // 1: none
    long mailGroup = 1; // 1: none
    long initial = 0;
    QStringList values;
};
struct RecipientEntry
{
    long id = 0;
    QString name;
};

// Where a component is read from and stored. Failures are thrown as
// ComError (revdlgs.h).
class RevGenDataStore
{
public:
    virtual ~RevGenDataStore() = default;
    // False when there is no such component.
    virtual bool mbGet(long id, RevComponentRecord &record) = 0;
    virtual HRESULT mhInsert(long userId, RevComponentRecord &record, bool imported) = 0;
    // False when it no longer exists.
    virtual bool mbUpdate(long userId, const RevComponentRecord &record, bool listChanged) = 0;
    // Before an update: false when it must not overwrite what another
    // program saved since mbGet read it (the user was asked and said No).
    virtual bool mbMayUpdate(QWidget *owner)
    {
        (void)owner;
        return true;
    }
    virtual QList<RecipientEntry> moGetGroups() = 0;
    // Enabled users, named "Full name (login)" or by login alone.
    virtual QList<RecipientEntry> moGetUsers() = 0;
    // The id of the group of that name, and the name of a group.
    virtual long miGetGroupId(const QString &name) = 0;
    virtual QString moGetGroupName(long id) = 0;
};

class DbRevGenDataStore final : public RevGenDataStore
{
public:
    explicit DbRevGenDataStore(SpMgr *mgr) : m_mgr(mgr) {}
    bool mbGet(long id, RevComponentRecord &record) override;
    HRESULT mhInsert(long userId, RevComponentRecord &record, bool imported) override;
    bool mbUpdate(long userId, const RevComponentRecord &record, bool listChanged) override;
    bool mbMayUpdate(QWidget *owner) override;
    QList<RecipientEntry> moGetGroups() override;
    QList<RecipientEntry> moGetUsers() override;
    long miGetGroupId(const QString &name) override;
    QString moGetGroupName(long id) override;

private:
    SpMgr *m_mgr; // not owned
    hs::StoredChangeGuard m_stored; // the history of the component mbGet read
    QString m_loadedName;
};

// The component format editor: tokens show their name and an example.
class FormatStringEdit : public BlobRichEdit
{
public:
    explicit FormatStringEdit(QWidget *parent = nullptr) : BlobRichEdit(parent) {}
    void mvTokenize(const QString &text, QList<BlobRichEditToken> &tokens) override;
};

// The value list text as stored values: line breaks split it, every piece
// (an empty last one too) loses its trailing white space.
QStringList splitValueList(const QString &text);

class RevComponentDlg : public QDialog, public StrWnd
{
public:
    enum Mode { modeNew = 0, modeEdit = 1 };
    enum Id : int {
        idcName = 2001,
        idcInitial = 2002,
        idcFormatRadio = 2004,
        idcListRadio = 2005,
        idcFormatMenu = 2006,
        idcFormat = 2007,
        idcList = 2008,
        idcRestart = 2009,
        idcKeepLast = 2010,
        idcRefuse = 2011,
        idcMail = 2012,
        idcRecipient = 2013,
        idcLineNumbers = 2026,
        idcGrip = 2023,
        idcOk = 1,
        idcCancel = 2,
        idcHelp = 57671
    };

    RevComponentDlg(Mode mode, long userId, long id, RevGenDataStore *store, QWidget *parent);

    void mvSetNodeName(const QString &name) { m_nodeName = name; }
    // Runs the dialog until a save succeeds (true) or it is cancelled.
    bool mbRun();
    long mlGetID() const { return m_id; }
    QString moName() const { return m_record.name; }

    // Inserts the token of a format menu command (1-based).
    void mvOnFormatCommand(int command);
    bool mbExchange();
    bool mbSave();

private:
    bool mbLoad();
    void mvFillRecipients();
    void mvApplyRadios();
    void mvUpdateLineNumbers();
    void mvShowFormatMenu();

    Mode m_mode;
    long m_userId;
    long m_id;
    RevGenDataStore *m_store; // not owned
    QString m_nodeName;
    RevComponentRecord m_record;
    QString m_loadedList;
    QString m_editedList;
    // Recipient: kind 0 none, 1 group, 2 user.
    int m_recipientKind = 0;
    long m_recipientId = 0;
    QList<std::pair<int, long>> m_recipients; // box index -> kind, id

    QLineEdit *m_name = nullptr;
    QLineEdit *m_initial = nullptr;
    QRadioButton *m_formatRadio = nullptr;
    QRadioButton *m_listRadio = nullptr;
    FormatStringEdit *m_format = nullptr;
    QPushButton *m_formatMenu = nullptr;
    QPlainTextEdit *m_lines = nullptr;
    QPlainTextEdit *m_list = nullptr;
    QRadioButton *m_ends[3] = {};
    QCheckBox *m_mail = nullptr;
    QComboBox *m_recipient = nullptr;
};

} // namespace iterane
