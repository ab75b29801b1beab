#pragma once
// The variable editor library: the list of a vault's variables and the
// editor of one variable. The editor of one variable saves only through the
// editing context its caller gives it; the caller saves nothing afterwards.

#include "platform/hresult.h"

#include <QString>
#include <QStringList>

#include <functional>

class QWidget;
class SpMgr;
class SpStr;
struct VarDefData;

// A save the user declined when asked (E_ABORT's value).
inline constexpr HRESULT kFieldpadSaveDeclined = HRESULT(0x80004004u);

// The callback interface the caller of gbEditVariable implements.
class EditVarContext
{
public:
    // The attribute names the grid offers, one a line.
    virtual void mvGetFirstComboList(SpStr &out) = 0;
    // The extension lists the grid offers, one a line.
    virtual void mvGetSecondComboList(SpStr &out) = 0;
    // Stores the edited definition (without a vault: S_OK, nothing written).
    // kFieldpadSaveDeclined: nothing written and nothing to tell (the user
    // chose so); the editor stays open.
    virtual HRESULT mhSaveVariable(VarDefData *def) = 0;
    // The files holding `text` as the variable's value, "\n" between them
    // (without a vault: E_NOTIMPL).
    virtual HRESULT mhGetDuplicateValues(long variableId, SpStr &text, SpStr &out, int number) = 0;

protected:
    ~EditVarContext() = default;
};

// The list of all variables of the vault with New, Edit and Delete; true when
// anything was saved or deleted. `select` names the variable to select first.
// `usedBy` (when given) names the caller's open windows that use a variable:
// the delete question names them, since they lose the variable.
bool gbEditVariables(QWidget *parent, SpMgr *mgr, const QString &vaultName, long userId, const QString *select,
                     const std::function<QStringList(const QString &)> &usedBy = {});
// The editor of one variable. OK saves through the context: success closes
// and answers true with `def` as stored; a failure shows its text and keeps
// the editor open. Cancel answers false and leaves `def` unchanged.
bool gbEditVariable(QWidget *parent, const QString &vaultName, VarDefData *def, EditVarContext *context);

namespace fieldpad {

// Control ids of the editor of one variable.
enum VarEditId : int {
    idcName = 1001,
    idcType = 1002,
    idcUnique = 1003,
    idcMandatory = 1004,
    idcVersionFree = 1005,
    idcAttributes = 1006, // grid: block, attribute name (list), extensions (list)
    idcAddAttribute = 1007,
    idcRemoveAttribute = 1008,
    idcDuplicateValue = 1009,
    idcFindDuplicates = 1010,
};
// Control ids of the list of variables.
enum VarListId : int {
    idcVariables = 1101,
    idcNew = 1102,
    idcEdit = 1103,
    idcDelete = 1104,
};

} // namespace fieldpad
