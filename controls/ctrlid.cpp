#include "controls/ctrlid.h"

#include <QWidget>

namespace notepane {

namespace {
const char *const kIdProperty = "hsControlId";
}

// Until the shared dialog helpers are linked, the id is a dynamic property.
void setControlId(QWidget *widget, int id)
{
    if (widget)
        widget->setProperty(kIdProperty, id);
}

int controlId(const QWidget *widget)
{
    if (!widget)
        return 0;
    const QVariant v = widget->property(kIdProperty);
    return v.isValid() ? v.toInt() : 0;
}

QWidget *findControl(QWidget *root, int id)
{
    if (!root)
        return nullptr;
    if (controlId(root) == id)
        return root;
    const QList<QWidget *> children = root->findChildren<QWidget *>();
    for (QWidget *child : children) {
        if (controlId(child) == id)
            return child;
    }
    return nullptr;
}

} // namespace notepane
