#pragma once
// The document-type dialog: name, description and the conditions of one
// document type, read and stored through a data store so that the same
// dialog serves the vault and other sources.

#include "outside/querion/spworkflow.h"
#include "shared/infra/querionlink/storedchange.h"

#include <QDialog>

#include <memory>
#include <vector>

class Clausewright;
class QLineEdit;
class SpMgr;

// Where the dialog reads and stores a type.
class DocTypeDataStore
{
public:
    virtual ~DocTypeDataStore() = default;
    virtual HRESULT mhGetDocType(long id, SpDocType::DocType &out) = 0;
    virtual HRESULT mhGetConditions(long id, std::vector<TransCond> &out) = 0;
    virtual HRESULT mhSaveDocType(long userId, SpDocType::DocType &type, const std::vector<TransCond> &conditions,
                                  bool flag) = 0;
};

// The store of a vault: the document types of its data layer.
class DbDocTypeDataStore final : public DocTypeDataStore
{
public:
    explicit DbDocTypeDataStore(SpMgr *mgr) : m_mgr(mgr) {}
    HRESULT mhGetDocType(long id, SpDocType::DocType &out) override;
    HRESULT mhGetConditions(long id, std::vector<TransCond> &out) override;
    HRESULT mhSaveDocType(long userId, SpDocType::DocType &type, const std::vector<TransCond> &conditions,
                          bool flag) override;

private:
    SpDocType *types() const;
    SpMgr *m_mgr; // the vault's; not referenced
    // The vault's history of the type mhGetDocType read: a save (not an
    // import) asks before it overwrites another program's save, and answers
    // kStoredChangeDeclined when the user says No.
    hs::StoredChangeGuard m_stored;
    QString m_loadedName;
};

class DocTypeDlg : public QDialog
{
public:
    enum Mode { modeNew = 0, modeEdit = 1 };
    enum Id : int {
        idcIntro = 3010,
        idcNameLabel = 3003,
        idcName = 3000,
        idcDescriptionLabel = 3004,
        idcDescription = 3001,
        idcBuilderPlace = 3006,
        idcGrip = 3005,
        idcHelp = 57671,
    };
    static constexpr int kMaxName = 128;
    static constexpr int kMaxDescription = 256;

    DocTypeDlg(Mode mode, SpMgr *mgr, long userId, long typeId, DocTypeDataStore *store, QWidget *parent);
    ~DocTypeDlg() override;

    // Opens, runs and stores: IDOK once the type is stored, IDCANCEL when
    // cancelled or when it could not be read. A store that refuses keeps the
    // dialog open with the reason.
    int miRun();

    const SpDocType::DocType &moGetDocType() const { return m_type; }
    Clausewright *builder() const { return m_builder.get(); }

private:
    bool mbOpen();

    Mode m_mode;
    long m_userId;
    DocTypeDataStore *m_store; // not owned
    SpDocType::DocType m_type;
    std::vector<TransCond> m_conditions;
    std::unique_ptr<Clausewright> m_builder;
    QLineEdit *m_name = nullptr;
    QLineEdit *m_description = nullptr;
};
