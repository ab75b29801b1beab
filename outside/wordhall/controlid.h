#pragma once
// Control ids on widgets. Every control that the system addresses by a
// number (a dialog's edit box 1569, a menu command 32781, ...) carries that
// number, so dialog code, StrWnd and tests find it by id.

class QWidget;

// Gives a widget its control id (0 removes it).
void setControlId(QWidget *widget, int id);
// The same, returning the widget, so a control is made, numbered and placed
// in one expression.
template <typename W> W *withId(W *widget, int id)
{
    setControlId(widget, id);
    return widget;
}
// A new control of type T in `parent`, with its control id.
template <typename T> T *newControl(QWidget *parent, int id) { return withId(new T(parent), id); }
// The widget's control id, 0 when it has none.
int controlId(const QWidget *widget);
// The first descendant of `parent` (or `parent` itself) with that id; null
// when there is none.
QWidget *findControl(QWidget *parent, int id);

template <typename T> T *findControlAs(QWidget *parent, int id) { return qobject_cast<T *>(findControl(parent, id)); }
