/*
 * Collects the places where users or groups are still in use and shows them in a modal dialog.
 * mhFill comes first: it stores the uses as text rows and sets found, on which mbShowIfUsed then
 * decides. The title and heading are built from the same rows. Two process-wide hooks can take the
 * place of the query and of the dialog.
 */
#include "modules/users/whereused.h"

#include "modules/users/pxcommon.h"

#include "outside/alertpane/prompter.h"
#include "outside/querion/spmgr.h"
#include "outside/wordhall/controlid.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

WhereUsedCheck::Query &queryHook()
{
    static WhereUsedCheck::Query hook;
    return hook;
}

WhereUsedCheck::Show &showHook()
{
    static WhereUsedCheck::Show hook;
    return hook;
}

QString wuText(std::uint32_t id, const QString &fallback)
{
    return peoplex::sectionText(QStringLiteral("WhereUsedUsrGrp"), id, fallback);
}

} // namespace

void WhereUsedCheck::setQueryForTests(Query query) { queryHook() = std::move(query); }
void WhereUsedCheck::setShowForTests(Show show) { showHook() = std::move(show); }

HRESULT WhereUsedCheck::mhFill(const std::vector<long> &ids, bool asGroups, SpMgr *mgr)
{
    // Earlier results are dropped before the query, so a failure cannot leave old rows or a stale
    // found behind.
    groups = asGroups;
    rows.clear();
    found = false;
    Lst<SpWhereUsedInfo> uses;
    // This is the result when no hook is set and either the manager or its user service is null,
    // so the caller sees a failure instead of an empty answer.
    HRESULT hr = E_POINTER;
    if (queryHook()) {
        hr = queryHook()(ids, asGroups, mgr, uses);
    } else if (SpUserMgr *users = mgr ? mgr->mpoGetSp<SpUserMgr>() : nullptr) {
        hr = users->mhGetWhereUsedDetails(ids, asGroups, uses);
    }
    if (FAILED(hr))
        return hr;
    // Only S_OK brings rows. Another success code is returned as it is, with found left false.
    if (hr == S_OK) {
        for (const SpWhereUsedInfo &use : uses)
            rows.append({use.moAgentName, use.moWorkflow, use.moTransition, use.moSourceState, use.moDestinationState});
    }
    found = !rows.isEmpty();
    return hr;
}

QString WhereUsedCheck::moTitle() const
{
    QString title = peoplex::sectionText(QStringLiteral("WhereUsedUsrGrp"), 9, QStringLiteral("Remove - "));
    if (rows.size() > 1)
        title +=
            groups ? wuText(10, QStringLiteral("<multiple groups>")) : wuText(11, QStringLiteral("<multiple users>"));
    else if (rows.size() == 1)
        title += rows.first().value(0);
    return title;
}

QString WhereUsedCheck::moHeading() const
{
    if (rows.size() > 1)
        return groups
            ? wuText(8, QStringLiteral("Selected groups are being used in following conditional notifications:"))
            : wuText(7, QStringLiteral("Selected users are being used in following conditional notifications:"));
    // The value calls give empty strings when there are no rows, so an empty check does not read
    // out of range.
    return rows.value(0).value(0) + QLatin1Char(' ')
        + wuText(6, QStringLiteral("is being used in following conditional notifications:"));
}

bool WhereUsedCheck::mbShowIfUsed() const
{
    if (!found)
        return false;
    // The hook replaces only the dialog; the answer is still true, as it is after the real one.
    if (showHook()) {
        showHook()(*this);
        return true;
    }
    QDialog dialog;
    dialog.setObjectName(QStringLiteral("WhereUsedUsrGrp"));
    dialog.setWindowTitle(moTitle());
    dialog.setWindowIcon(peoplex::groupOrUserIcon(groups));
    auto *layout = new QVBoxLayout(&dialog);
    auto *heading = new QLabel(moHeading(), &dialog);
    setControlId(heading, 4133);
    auto *list = new QTreeWidget(&dialog);
    setControlId(list, 4008);
    list->setRootIsDecorated(false);
    list->setHeaderLabels({wuText(1, QStringLiteral("Name")), wuText(2, QStringLiteral("Workflow")),
                           wuText(3, QStringLiteral("Transition")), wuText(4, QStringLiteral("Source State")),
                           wuText(5, QStringLiteral("Destination State"))});
    for (const QStringList &row : rows)
        list->addTopLevelItem(new QTreeWidgetItem(row));
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &dialog);
    // OK merely closes the dialog. Its result is not read, because the uses are shown for
    // information and true is returned either way.
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::reject);
    layout->addWidget(heading);
    layout->addWidget(list);
    layout->addWidget(buttons);
    alertpane::prompter().runModal(dialog);
    return true;
}
