#pragma once
// An export document for tests: it keeps the items it is given, in order, and
// hands them out by kind as the program's export file does, so a test can
// export through a node and import or inspect what came out.
#include "shared/adminbase/objectfile.h"

#include <QList>
#include <QString>

#include <cstdint>

namespace hs::test {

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
    // Positions are 1 + the index of the next item of the kind.
    std::intptr_t moGetFirstPosition(ObjectFileItemTypeID kind) override { return nextOf(kind, 0); }
    ObjectFileItem *mpoGetNextItem(std::intptr_t &position) override
    {
        if (position <= 0 || position > items.size())
            return position = 0, nullptr;
        ObjectFileItem *item = items[int(position - 1)].get();
        position = nextOf(item->m_kind, int(position));
        return item;
    }

    // The first item of that name; null when none.
    ObjectFileItem *find(const QString &name) const
    {
        for (const RefPtr<ObjectFileItem> &item : items)
            if (item->m_name == name)
                return item.get();
        return nullptr;
    }

    QList<RefPtr<ObjectFileItem>> items;

private:
    std::intptr_t nextOf(ObjectFileItemTypeID kind, int from) const
    {
        for (int i = from; i < items.size(); ++i) {
            if (items[i]->m_kind == kind)
                return i + 1;
        }
        return 0;
    }
};

} // namespace hs::test
