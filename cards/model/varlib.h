#pragma once
// VarLib: the card editor's process-wide cache of the vault's variable
// definitions. Lookups ask the cache; the cache asks the vault for the time
// of the last variable change at most every 3000 ms (and at most once inside
// a VarLibRestrictor scope) and reloads when that time moved.
//
// The cache holds the special search variables first, sorted by their
// translated type name, then the plain variables in the vault's order.

#include "outside/querion/spvarrecords.h"

#include "platform/hresult.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <vector>

class Db;
class QWidget;

class VarLib
{
public:
    VarLib();
    virtual ~VarLib();
    VarLib(const VarLib &) = delete;
    VarLib &operator=(const VarLib &) = delete;

    // The instance of the process.
    static VarLib &instance();

    // Binds the vault (one reference held) and empties the cache; null
    // unbinds.
    bool mbInit(Db *db, const QString &vaultName);
    HRESULT mhRefresh();
    HRESULT mhLoadVariables();
    // The cache after a refresh; empty without a vault or on failure.
    const std::vector<VarDefData> *mpGetVariables();
    // Appends the names of the plain variables in cache order.
    void mvGetVariableNames(QStringList &names);
    // Hands each passing variable to the callback with (name, running index,
    // type): plain variables whose type is in `plainTypes` (all when empty);
    // special variables only for search cards (card type 3), whose base type
    // is in `baseTypes` (all when empty).
    void mvEnumVariables(const std::function<void(const QString &, int, std::int32_t)> &callback, int cardType,
                         const std::vector<std::int32_t> &plainTypes = {},
                         const std::vector<std::int32_t> &baseTypes = {});
    // Mode 0: by name (no regard to case) or special type; mode 1: by id.
    bool mbGetVarDef(VarDefData &def, int mode);
    bool mbGetSearchVarID(std::int32_t type, std::int32_t &id);
    // Saves a new or extended definition. When the vault refuses the unique
    // or mandatory flag, the definition is saved again without it and the
    // dropped flag is named in `droppedFlags` ("Unique", "Mandatory").
    bool mbUpdateVariable(VarDefData &def, QStringList *droppedFlags = nullptr);

    // Opens the vault's variable editor showing `name` (may be empty); true
    // when it reports changes, and then the cache is emptied. Defined with
    // the card editor's windows.
    bool mbEditVariables(QWidget *parent, const QString &name);
    Db *mpoGetDb() const;
    // Empties the cache; the next lookup reloads it.
    void mvInvalidate();

    // The number of last-change queries and reloads made so far (tests).
    int miQueryCount() const;
    int miReloadCount() const;

    // Restriction scopes.
    void mvEnterRestriction();
    void mvLeaveRestriction();

private:
    struct Impl;
    Impl *d;
};

class VarLibRestrictor
{
public:
    explicit VarLibRestrictor(VarLib &lib = VarLib::instance()) : m_lib(lib) { m_lib.mvEnterRestriction(); }
    ~VarLibRestrictor() { m_lib.mvLeaveRestriction(); }
    VarLibRestrictor(const VarLibRestrictor &) = delete;
    VarLibRestrictor &operator=(const VarLibRestrictor &) = delete;

private:
    VarLib &m_lib;
};
