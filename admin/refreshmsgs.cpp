#include "admin/refreshmsgs.h"

#include "shared/infra/settings.h"

#include "platform/registry.h"

void gvRemoveStaleRefreshMsgs()
{
    constexpr REGSAM access = KEY_READ | KEY_SET_VALUE | KEY_CREATE_SUB_KEY;
    Registry program;
    if (!program.mbOpen(HKEY_CURRENT_USER, QString::fromUtf16(kHelmsteadKey), access, false))
        return;
    Registry refresh;
    if (!refresh.mbOpen(program.mhKey(), QString::fromUtf16(kRefreshMsgsKey), access, false))
        return;
    // Deleted keys do not shift the enumeration: the index advances only past
    // a record whose deletion failed.
    DWORD index = 0;
    QString name;
    while (refresh.mbEnumKey(index, &name, nullptr, nullptr)) {
        if (!refresh.mbDeleteKeyTree(name))
            ++index;
    }
    refresh.mvClose();
    RegDeleteKey(program.mhKey(), QString::fromUtf16(kRefreshMsgsKey));
}
