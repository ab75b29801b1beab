/*
 * Loads and stores column sets through one SpMgr, and fetches variables, users and groups from it.
 * Loading a set also notes its history and its name; mbMayStore relies on both, and a successful
 * store brings the note up to date. The order is therefore load, mbMayStore, store, because
 * mhStoreColumnSet does not ask by itself. Without a manager, the load, store and list calls
 * return E_POINTER.
 */
#include "modules/columns/colsource.h"

#include "modules/columns/colcommon.h"
#include "modules/columns/columnkinds.h"

#include "outside/alertpane/msgbox.h"
#include "outside/querion/historykinds.h"
#include "outside/querion/spcolumns.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/spuser.h"
#include "outside/querion/spworkflow.h"

#include "platform/hresult_codes.h"

using namespace pillaret;

// A null manager is accepted. Otherwise the object holds one reference to it from here until the
// destructor releases it.
ColumnSrcDb::ColumnSrcDb(SpMgr *mgr, long userId)
    : m_mgr(mgr)
    , m_columns(mgr ? mgr->mpoGetSp<SpColumns>() : nullptr)
    , m_userId(userId)
{
    if (m_mgr)
        m_mgr->AddRef();
}

ColumnSrcDb::~ColumnSrcDb()
{
    if (m_mgr)
        m_mgr->Release();
}

HRESULT ColumnSrcDb::mhLoadColumnSet(long id, ColumnSet **set)
{
    if (!set)
        return E_POINTER;
    *set = nullptr;
    if (!m_columns)
        return E_POINTER;
    // The set's history as read with it: a store asks before it overwrites
    // what another program saved meanwhile.
    m_stored.mvNote(m_mgr, querion::historykind::ColumnSet, id);
    AutoLst<ColumnSet> sets;
    const HRESULT hr = m_columns->mhGetColumnSets(sets, id);
    if (FAILED(hr))
        return hr;
    // A successful query that finds no set is still an error for the caller, who asked for one id.
    // RemoveHead takes the set out of the local list before that list goes away, and the caller
    // receives the pointer.
    if (sets.IsEmpty())
        return E_UNEXPECTED;
    *set = sets.RemoveHead();
    m_loadedName = (*set)->moName.moGetText();
    return S_OK;
}

// A set without a positive id has not been stored yet, so there is nothing to overwrite and no
// question. The question uses the name noted at load, even if the set has been renamed since.
bool ColumnSrcDb::mbMayStore(const ColumnSet &set, QWidget *dialog)
{
    if (set.mlID <= 0)
        return true;
    return m_stored.mbConfirmSave(QStringLiteral("the column set \"%1\"").arg(m_loadedName), dialog);
}

HRESULT ColumnSrcDb::mhStoreColumnSet(ColumnSet *set)
{
    if (!m_columns || !set)
        return E_POINTER;
    Lst<ColumnSet *> sets;
    sets.AddTail(set);
    const HRESULT hr = m_columns->mhUpdateColumnSets(sets, Lst<long>(), m_userId, false);
    // Done only after success, so that this save is not later taken for another program's. After a
    // failure the old note stays in force for the next attempt.
    if (SUCCEEDED(hr))
        m_stored.mvTakeOwnSave();
    return hr;
}

HRESULT ColumnSrcDb::mhGetVariableDefs(Lst<VarDefData *> &defs)
{
    auto *variables = m_mgr ? m_mgr->mpoGetSp<SpUpdateVariableDefinition>() : nullptr;
    return variables ? variables->mhGetVariables(defs, nullptr, nullptr, false) : E_POINTER;
}

HRESULT ColumnSrcDb::mhGetVariables(Lst<VarDef *> &vars)
{
    auto *variables = m_mgr ? m_mgr->mpoGetSp<SpUpdateVariableDefinition>() : nullptr;
    return variables ? variables->mhGetVariables(vars, false) : E_POINTER;
}

HRESULT ColumnSrcDb::mhGetUsers(Lst<SpUmUser *> &users)
{
    auto *mgr = m_mgr ? m_mgr->mpoGetSp<SpUserMgr>() : nullptr;
    return mgr ? mgr->mhGetUsers(users, true, 0, SpStr(), 0, 0) : E_POINTER;
}

HRESULT ColumnSrcDb::mhGetGroups(Lst<SpUmUserGroup *> &groups, bool all)
{
    auto *mgr = m_mgr ? m_mgr->mpoGetSp<SpUserMgr>() : nullptr;
    return mgr ? mgr->mhGetGroups(groups, 0, SpStr(), all ? -1 : 0, 0) : E_POINTER;
}

// True means the name may be used. The method only asks: a Yes to replacing returns true, and the
// set found is not touched here.
bool ColumnSrcDb::mbCheckName(const QString &name, long setId, QWidget *dialog, int kind)
{
    if (!m_columns)
        return false;
    ColumnSet found;
    const HRESULT hr = m_columns->mhGetColumnSetByName(name, found);
    if (FAILED(hr)) {
        showError(hr, dialog);
        return false;
    }
    // A success code other than S_OK counts as no set of that name, and a set may keep its own
    // name.
    if (hr != S_OK || found.mlID == setId)
        return true;
    const bool editedList = kind == columnkinds::kQuickSearchVarList;
    const bool foundList = found.meKind == columnkinds::kQuickSearchVarList;
    QString message;
    if (editedList && foundList) {
        message = text(29,
                       QStringLiteral("The file vault already contains a Quick Search Variable List named "
                                      "'%s'.\nDo you want to replace it?"));
        message.replace(QLatin1String("%s"), name);
        return messageBox(message, MB_YESNO | MB_ICONQUESTION, dialog) == IDYES;
    }
    // A variable list and a column set cannot replace each other, so a clash between them is
    // refused with a warning and no choice.
    if (editedList != foundList) {
        message = editedList ? text(30,
                                    QStringLiteral("The name '%s' is being currently used for column set.\n"
                                                   "Please specify name that do not match with column set "
                                                   "name."))
                             : text(31,
                                    QStringLiteral("The name '%s' is being currently used for Quick Search "
                                                   "variable list.\nPlease specify name that do not match with "
                                                   "Quick Search variable list name."));
        message.replace(QLatin1String("%s"), name);
        messageBox(message, MB_ICONWARNING, dialog);
        return false;
    }
    message = text(15,
                   QStringLiteral("The file vault already contains a column set named '%s'.\nDo you want to "
                                  "replace '%s' column set?"));
    // The two "%s" take the name typed, then the name of the set that would
    // be replaced, as the vault holds it.
    const qsizetype first = message.indexOf(QLatin1String("%s"));
    if (first >= 0) {
        message.replace(first, 2, name);
        // The search resumes behind the inserted name, so a "%s" typed as part of it is not filled
        // in. With `first` at 10 and the name "A%s", it starts at 13. A translation with a single
        // "%s" leaves `second` at -1 and is shown as it is.
        const qsizetype second = message.indexOf(QLatin1String("%s"), first + name.size());
        if (second >= 0)
            message.replace(second, 2, found.moName.moGetText());
    }
    return messageBox(message, MB_YESNO | MB_ICONQUESTION, dialog) == IDYES;
}
