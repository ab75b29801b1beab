#pragma once
// Helpers shared by the editor's test files.

#include "modules/workflow/editor/transdlg.h"
#include "modules/workflow/editor/transpages.h"
#include "modules/workflow/editor/wfeditor.h"
#include "modules/workflow/editor/wfnodes.h"

#include "shared/adminbase/objectfile.h"
#include "testsupport/keepingdoc.h"
#include "testsupport/lumobars.h"

#include <QList>
#include <QPoint>
#include <QTimer>

#include <cstdint>

namespace wfedtest {

// The editor of a workflow document node in a frame, as the shell opens it.
struct OpenEditor
{
    explicit OpenEditor(WorkflowDocNode *node) : doc(node)
    {
        frame.resize(1280, 600);
        view = static_cast<WorkflowEditor *>(doc->mhCreateWindow(frame, 1280, 600, shellDoc));
    }
    WorkflowDocNode *doc;
    QWidget frame;
    QObject shellDoc;
    WorkflowEditor *view = nullptr;
};

// Chooses the page's tab on its dialog's strip, as the user does.
inline void showPage(WfPropertyPage *page)
{
    // The strip shown (a dialog that rebuilt its tabs may still hold the
    // old strip until it is deleted); the strip has no meta-object of its
    // own, so the widgets are told apart by their C++ type.
    for (QWidget *child : page->window()->findChildren<QWidget *>()) {
        auto *strip = dynamic_cast<OfficeTabStrip *>(child);
        if (!strip || !strip->isVisible())
            continue;
        for (int i = 0; i < strip->moTabs().size(); ++i) {
            if (strip->moTabs()[i].title == page->moGetTitle()) {
                QTest::mouseClick(strip, Qt::LeftButton, {}, strip->moTabRect(i).center());
                return;
            }
        }
    }
}

// Shows the page, then clicks the command of that text on the page's
// toolbar; false when the page is not shown or its toolbar does not show
// the command.
inline bool clickPageCommand(WfPropertyPage *page, const QString &command)
{
    showPage(page);
    Lumo::BarWindow *bar = nullptr;
    for (QWidget *child : page->findChildren<QWidget *>(QStringLiteral("toolbar")))
        bar = bar ? bar : dynamic_cast<Lumo::BarWindow *>(child);
    return bar && page->isVisible() && hs::test::clickBarItem(bar, command);
}

// Shows the state's revision-numbers page and opens the menu of its
// revision-number button on the toolbar; chooses the entry of that text
// (none: closes the menu) and answers the entries as the user reads them.
inline QStringList chooseRevNumber(WfStateRevNumbersPage *page, const QString &choose)
{
    showPage(page);
    return hs::test::chooseFromMenu(
        [page] {
            if (!page->isVisible())
                return false;
            page->toolbar()->grab(); // lays the bar out as a paint does
            const hs::Rect r = page->mpoRevNumberButton()->mvGetRect();
            hs::test::clickBarAt(page->toolbar(), QPoint(r.left + r.width() / 2, r.top + r.height() / 2));
            return true;
        },
        choose);
}

using KeepingDoc = hs::test::KeepingDoc;

// A click on the editor's canvas at a client point, once the event loop runs
// (the pick of a new state's place runs through such a click).
inline void clickLater(WorkflowEditor *view, QPoint client)
{
    QTimer::singleShot(0, view, [view, client] {
        view->mvLeftDown(client, {});
        view->mvLeftUp(client, {});
    });
}

// The client point of an object's name, the part a click on which showed
// the hand cursor; (-1, -1) when the object shows none.
inline QPoint namePoint(WorkflowEditor *view, WorkflowObject *object)
{
    const hs::Rect &r = object->mpoGetRect();
    const double z = view->mdGetZoom();
    for (int y = r.top; y <= r.bottom; ++y)
        for (int x = r.left; x <= r.right; ++x) {
            RefPtr<WorkflowObject> hit;
            const QPoint at = QPoint(int(x * z), int(y * z)) - view->moScrollPos();
            if (view->miHitTest(view->moClientToDoc(at), hit) == 64 && hit.get() == object)
                return at;
        }
    return QPoint(-1, -1);
}

} // namespace wfedtest
