#pragma once
// The where-used check before users or groups are deleted: the data layer is
// asked where they are still named as recipients of conditional
// notifications; when any use is found the deletion is refused and a dialog
// lists the uses.
//
// The answer comes through WhereUsedCheck, which holds no widget; tests
// replace the query with setQueryForTests and the dialog with
// setShowForTests.

#include "outside/querion/spuser.h"

#include "platform/hresult.h"
#include "platform/hresult_codes.h"
#include "platform/lst.h"

#include <QStringList>

#include <functional>
#include <vector>

class SpMgr;

struct WhereUsedCheck
{
    using Query =
        std::function<HRESULT(const std::vector<long> &ids, bool groups, SpMgr *mgr, Lst<SpWhereUsedInfo> &uses)>;
    using Show = std::function<void(const WhereUsedCheck &check)>;

    QList<QStringList> rows; // name, workflow, transition, source state, destination state
    bool groups = false;
    bool found = false;

    // Runs the query. A failure is returned and leaves the check empty: the
    // caller stops the deletion with the error's text (a failed query must
    // not count as "not used").
    HRESULT mhFill(const std::vector<long> &ids, bool groups, SpMgr *mgr);
    // Shows the where-used dialog when a use was found; answers found.
    bool mbShowIfUsed() const;

    // The dialog's texts for the rows (title and the sentence above the list).
    QString moTitle() const;
    QString moHeading() const;

    static void setQueryForTests(Query query);
    static void setShowForTests(Show show);
};
