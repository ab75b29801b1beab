#pragma once
// Helpers shared by the editor's test files.

#include "modules/workflow/editor/wfeditor.h"

#include "shared/adminbase/objectfile.h"

#include <QList>
#include <QPoint>
#include <QTimer>

#include <cstdint>

namespace wfedtest {

// An export document that keeps what is added to it and saves nothing.
class KeepingDoc : public ExportFileDocument
{
public:
    bool mbSave() override { return true; }
    void mvSetModified() override {}
    HRESULT mhAddItem(ObjectFileItem *item, VaultInfo *) override
    {
        items.append(RefPtr<ObjectFileItem>(item));
        return S_OK;
    }
    HRESULT mhRemoveItem(const QString &, ObjectFileItemTypeID) override { return S_FALSE; }
    int miReserved() override { return 0; }
    std::intptr_t moGetFirstPosition(ObjectFileItemTypeID) override { return 0; }
    ObjectFileItem *mpoGetNextItem(std::intptr_t &) override { return nullptr; }
    QList<RefPtr<ObjectFileItem>> items;
};

// A click on the editor's canvas at a client point, once the event loop runs
// (the pick of a new state's place runs through such a click).
inline void clickLater(WorkflowEditor *view, QPoint client)
{
    QTimer::singleShot(0, view, [view, client] {
        view->mvLeftDown(client, {});
        view->mvLeftUp(client, {});
    });
}

} // namespace wfedtest
