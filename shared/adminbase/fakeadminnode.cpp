/*
 * Makes a bare node without an icon and passes its one reference to the caller, who must release
 * it.
 */
#include "shared/adminbase/fakeadminnode.h"

#include <QIcon>

QIcon FakeAdminNode::mhGetIcon(IconType) { return {}; }

void FakeAdminNode::svHandOut(const QString &name, const GUID &classId, AdminNode **created)
{
    auto *node = new FakeAdminNode(name, classId);
    node->mlAddRef();
    if (created)
        *created = node;
    else
        node->mlRelease();
}
