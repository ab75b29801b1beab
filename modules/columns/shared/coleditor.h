#pragma once
// The column-set editor as other deliverables open it (the column-set
// module's nodes, the card-list module's variable lists).

#include "platform/hresult.h"

#include <QString>

class QWidget;
class SpMgr;

// Opens the column-set editor for a set of the vault (id 0: a new set of
// the kind) as user `userId`. S_OK after the user saved (the set's name
// goes into `nameOut` when one is given), the load failure unchanged, else 1.
HRESULT ghEditColumnImpl(long id, int kind, int vaultKind, QWidget *parent, SpMgr *mgr, long userId, QString *nameOut);
