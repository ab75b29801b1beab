#pragma once
// The revision-number data store and dialog: the name and a format whose
// component references show by the components' names.

#include "controls/blobrichedit.h"

#include "shared/infra/querionlink/storedchange.h"

#include "platform/hresult.h"

#include <QDialog>
#include <QMap>

class SpMgr;
class QLineEdit;
class QPushButton;

namespace iterane {

struct RevNumberRecord
{
    long id = 0;
    QString name;
    QString format;
};
struct ComponentName
{
    long id = 0;
    QString name;
};

// Where a revision number is read from and stored. Failures are thrown as
// ComError.
class RevNumDataStore
{
public:
    virtual ~RevNumDataStore() = default;
    // False when there is no such revision number.
    virtual bool mbGet(long id, RevNumberRecord &record) = 0;
    // Creates it; the id is set.
    virtual HRESULT mhInsert(long userId, RevNumberRecord &record, bool imported) = 0;
    // False when it no longer exists.
    virtual bool mbUpdate(long userId, const RevNumberRecord &record) = 0;
    // Before an update: false when it must not overwrite what another
    // program saved since mbGet read it (the user was asked and said No).
    virtual bool mbMayUpdate(QWidget *owner)
    {
        (void)owner;
        return true;
    }
    virtual QList<ComponentName> moGetComponents() = 0;
    // The id that the component of that name has in this store's vault (an
    // export file records the pair and answers the id it came with).
    virtual long miGetComponentId(const QString &name, long fileId) = 0;
};

// The store over the vault's data layer.
class DbRevNumDataStore final : public RevNumDataStore
{
public:
    explicit DbRevNumDataStore(SpMgr *mgr) : m_mgr(mgr) {}
    bool mbGet(long id, RevNumberRecord &record) override;
    HRESULT mhInsert(long userId, RevNumberRecord &record, bool imported) override;
    bool mbUpdate(long userId, const RevNumberRecord &record) override;
    bool mbMayUpdate(QWidget *owner) override;
    QList<ComponentName> moGetComponents() override;
    long miGetComponentId(const QString &name, long fileId) override;

private:
    SpMgr *m_mgr; // not owned
    hs::StoredChangeGuard m_stored; // the history of the number mbGet read
    QString m_loadedName;
};

// A failing data-layer call.
struct ComError
{
    HRESULT hr;
};

// The format editor of a revision number: references show the component's
// name, or "<error>" for an id it does not know.
class RevNumberEdit : public BlobRichEdit
{
public:
    explicit RevNumberEdit(QWidget *parent = nullptr);
    // The first name of an id wins.
    void mvAddComponent(long id, const QString &name);
    const QMap<long, QString> &components() const { return m_components; }
    void mvTokenize(const QString &text, QList<BlobRichEditToken> &tokens) override;

private:
    QMap<long, QString> m_components;
};

class RevNumberDlg : public QDialog
{
public:
    enum Mode { modeNew = 0, modeEdit = 1 };
    enum Id : int {
        idcNameLabel = 2000,
        idcName = 2001,
        idcFormatLabel = 2018,
        idcFormat = 2019,
        idcComponents = 2020,
        idcGrip = 2023,
        idcOk = 1,
        idcCancel = 2,
        idcHelp = 57671
    };
    // The command of "New component..." in the component menu.
    static constexpr int kNewComponent = -1;

    RevNumberDlg(Mode mode, SpMgr *mgr, long userId, long id, RevNumDataStore *store, QWidget *parent);

    // The name the node shows, for the not-found message.
    void mvSetNodeName(const QString &name) { m_nodeName = name; }
    // Runs the dialog until a save succeeds (true) or it is cancelled.
    bool mbRun();

    long mlGetID() const { return m_id; }
    QString moName() const { return m_name; }
    bool mbComponentsCreated() const { return m_componentsCreated; }
    RevNumberEdit *editor() const { return m_edit; }

    struct ComponentMenuItem
    {
        int command; // the component id, or kNewComponent
        QString text;
        bool enabled = true;
        bool separatorBefore = false;
    };
    QList<ComponentMenuItem> moComponentMenu() const;
    // Acts on a component menu command: a component id is inserted as its
    // reference.
    void mvOnComponentCommand(int command);

    // Checks the controls and takes their values; false (the message shown,
    // the control focused) when they are refused.
    bool mbExchange();
    bool mbSave();

private:
    bool mbLoad();
    bool mbLoadComponents();
    void mvShowComponentMenu();

    Mode m_mode;
    SpMgr *m_mgr;
    long m_userId;
    long m_id;
    RevNumDataStore *m_store; // not owned
    QString m_name;
    QString m_format;
    QString m_nodeName;
    bool m_componentsCreated = false;
    QLineEdit *m_nameEdit = nullptr;
    RevNumberEdit *m_edit = nullptr;
    QPushButton *m_menuButton = nullptr;
};

} // namespace iterane
