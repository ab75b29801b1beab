#pragma once
// The column data source of one column-set editor run: how the editor reads
// and stores a set, lists the vault's variables, users and groups, and checks
// a set's name against the vault's other sets, all through the vault's data
// access.

#include "outside/querion/spcolumnrecords.h"
#include "outside/querion/spvarrecords.h"
#include "shared/infra/querionlink/storedchange.h"

#include "platform/hresult.h"
#include "platform/lst.h"

#include <QString>

class QWidget;
class SpColumns;
class SpMgr;
class SpUmUser;
class SpUmUserGroup;
struct VarDef;

class ColumnSrc
{
public:
    virtual ~ColumnSrc() = default;
    // The set with that id (the caller deletes it); E_UNEXPECTED when the
    // vault has none.
    virtual HRESULT mhLoadColumnSet(long id, ColumnSet **set) = 0;
    virtual HRESULT mhStoreColumnSet(ColumnSet *set) = 0;
    virtual HRESULT mhGetVariableDefs(Lst<VarDefData *> &defs) = 0;
    virtual HRESULT mhGetVariables(Lst<VarDef *> &vars) = 0;
    virtual HRESULT mhGetUsers(Lst<SpUmUser *> &users) = 0;
    // `all` set: groups of every type.
    virtual HRESULT mhGetGroups(Lst<SpUmUserGroup *> &groups, bool all) = 0;
    // May the set being edited (its id and kind) take that name? Asks when
    // another set has it; tells when that set is of the other family (a
    // quick-search variable list against a column set).
    virtual bool mbCheckName(const QString &name, long setId, QWidget *dialog, int kind) = 0;
    virtual long miGetUserID() = 0;
    // Before a loaded set is stored again: false when the store must not
    // overwrite what another program saved of the set since it was loaded
    // (the user was asked, or told it is gone). A source without such a
    // record answers true.
    virtual bool mbMayStore(const ColumnSet &set, QWidget *dialog)
    {
        (void)set;
        (void)dialog;
        return true;
    }
};

class ColumnSrcDb : public ColumnSrc
{
public:
    // Takes a reference on the manager for its life.
    ColumnSrcDb(SpMgr *mgr, long userId);
    ~ColumnSrcDb() override;
    ColumnSrcDb(const ColumnSrcDb &) = delete;
    ColumnSrcDb &operator=(const ColumnSrcDb &) = delete;

    HRESULT mhLoadColumnSet(long id, ColumnSet **set) override;
    HRESULT mhStoreColumnSet(ColumnSet *set) override;
    HRESULT mhGetVariableDefs(Lst<VarDefData *> &defs) override;
    HRESULT mhGetVariables(Lst<VarDef *> &vars) override;
    HRESULT mhGetUsers(Lst<SpUmUser *> &users) override;
    HRESULT mhGetGroups(Lst<SpUmUserGroup *> &groups, bool all) override;
    bool mbCheckName(const QString &name, long setId, QWidget *dialog, int kind) override;
    long miGetUserID() override { return m_userId; }
    bool mbMayStore(const ColumnSet &set, QWidget *dialog) override;

private:
    SpMgr *m_mgr;
    SpColumns *m_columns;
    long m_userId;
    // The vault's history of the set last loaded, and its name then.
    hs::StoredChangeGuard m_stored;
    QString m_loadedName;
};
