#pragma once
// Helpers shared by the users module's vault test files.

#include "modules/users/userpropmodel.h"

#include "shared/ui/vlistctrl.h"

#include <QPoint>

namespace peoplextest {

// The property flags of a page the user may edit.
inline constexpr int kEditable = peoplex::kPropFlagEditable | peoplex::kPropFlagSettings;

// A click on the check box of a shown list row, as the list hands it on.
inline bool clickRow(VListCtrl *list, VListCtrlItem *row, int column = 0)
{
    const int item = list->miGetItemIndex(row);
    const QPoint at = list->cellIconRect(item, column).center();
    return row->mbOnInput(VListBits_LButtonUp, at, 0, item, column, *list);
}

} // namespace peoplextest
