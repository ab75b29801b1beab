#include "waitcursor.h"

#include <QApplication>
#include <QGuiApplication>

WaitCursor::WaitCursor() : m_set(qobject_cast<QApplication *>(QCoreApplication::instance()) != nullptr)
{
    if (m_set)
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
}

WaitCursor::~WaitCursor()
{
    // Restores only what this object set, and only while the application lives.
    if (m_set && qobject_cast<QApplication *>(QCoreApplication::instance()))
        QGuiApplication::restoreOverrideCursor();
}
