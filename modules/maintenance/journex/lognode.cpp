/*
 * Binds a log source to a window and a context menu. Creating the window picks a view class by the
 * source's kind and hands it the source; the menu offers deletion only when the source allows it
 * and passes the chosen command to meOnCommand(). The node deletes its view itself but watches it
 * through a QPointer, since a parent widget may destroy it first.
 */
#include "modules/maintenance/journex/lognode.h"

#include "modules/maintenance/journex/jxcommon.h"
#include "modules/maintenance/journex/logview.h"

#include "shared/adminbase/vaultwindow.h"
#include "shared/ui/wficonloader.h"

#include <QMenu>

namespace journex {

LogViewBase *makeLogView(LogFileSrc *source)
{
    // A null source gives an empty kind. A kind that matches neither name gets the plain view, and
    // the caller owns the result.
    const QString kind = source ? source->moGetKind() : QString();
    if (kind.compare(QString::fromUtf16(hs::logkind::kFileAccess), Qt::CaseInsensitive) == 0)
        return new LogViewFileAccess;
    if (kind.compare(QString::fromUtf16(hs::logkind::kLogin), Qt::CaseInsensitive) == 0)
        return new LogViewLogin;
    return new LogView;
}

LogFileNode::LogFileNode(LogFileSrc *source) : m_source(source)
{
    m_icon = ghLoadWfPngIconAsPerDPI(QStringLiteral("PNG_LOGFILE"), 3).icon();
}

LogFileNode::~LogFileNode() { delete m_view.data(); }

LogViewBase *LogFileNode::view() const { return m_view.data(); }

QWidget *LogFileNode::mhCreateWindow(QWidget &parent, int cx, int cy, QObject &)
{
    // The node holds one view at a time, so the old one goes before its successor is made.
    delete m_view.data();
    m_view = makeLogView(m_source.get());
    if (!m_view->mbCreate(m_source.get(), &parent, cx, cy)) {
        delete m_view.data();
        m_view = nullptr;
        return nullptr;
    }
    return m_view.data();
}

void LogFileNode::mvGetChildren(QList<AdminNode *> &) {}

QString LogFileNode::moGetName(NameType type) const
{
    if (type == ntKey)
        return QStringLiteral("LogFileNode");
    const QString name = tss(3, u"Log File");
    if (type == ntFullName)
        return name + QLatin1String(" - ") + (m_source ? m_source->moGetDisplayName() : QString());
    return name;
}

bool LogFileNode::mbIsSameNode(AdminNode *other) { return vaultwindow::isSameNodeOfVault(*this, other); }

WfIconID LogFileNode::meGetIcon(IconType) { return WfIconID(918); }

QList<LogFileNode::MenuItem> LogFileNode::moMenuItems() const
{
    QList<MenuItem> items {{cmdOpen, tss(1, u"Open")}};
    if (m_source && m_source->mbCanDo(LogFileSrc::cmdDelete))
        items.append({cmdDelete, tss(2, u"Delete...")});
    return items;
}

AdminNode::ContextMenuCmd LogFileNode::meOnCommand(QWidget *parent, int command, AdminNode **created)
{
    if (command == cmdOpen) {
        // The pointer handed out carries a reference of its own, which the receiver has to
        // release.
        if (created) {
            mlAddRef();
            *created = this;
        }
        return cmcOpened;
    }
    // Asked again because this method is public and can be reached without the menu's filtering.
    if (command == cmdDelete && m_source && m_source->mbCanDo(LogFileSrc::cmdDelete))
        m_source->mbDeleteLog(parent);
    return cmcNone;
}

AdminNode::ContextMenuCmd LogFileNode::meShowContextMenu(QWidget *parent, const QPoint &at, AdminNode **created)
{
    QMenu menu(parent);
    for (const MenuItem &item : moMenuItems()) {
        QAction *action = menu.addAction(item.text);
        action->setData(item.command);
        if (item.command == cmdOpen)
            menu.setDefaultAction(action);
    }
    QAction *chosen = menu.exec(at);
    // exec() gives null when the menu is dismissed.
    return chosen ? meOnCommand(parent, chosen->data().toInt(), created) : cmcNone;
}

} // namespace journex
