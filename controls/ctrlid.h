#pragma once
// Dialog items by id: the control library tags its control with the id the
// owning dialog gives it and finds the dialog's other items (the button under
// which the pattern menu opens) by their ids.

class QWidget;

namespace notepane {

void setControlId(QWidget *widget, int id);
int controlId(const QWidget *widget);
// The first descendant of root (root itself included) with the id, or null.
QWidget *findControl(QWidget *root, int id);

} // namespace notepane
