#pragma once
// The log node: shows one log source in the view its kind selects. It sits
// under Local Settings for the program's own log, opens ".vlg" files, and
// wraps the sources other parts of the program hand to the module.

#include "shared/adminbase/adminnodeimp.h"
#include "shared/adminbase/logfilesrc.h"

#include <QIcon>
#include <QList>
#include <QPointer>

namespace journex {

inline constexpr GUID CLSID_LogFileNode = GUID::literal("{4DCF4FC7-294F-43EB-814A-0068B7E90D06}");

class LogViewBase;

class LogFileNode : public AdminNodeImp
{
public:
    enum Command { cmdOpen = 1, cmdDelete = 2 };
    struct MenuItem
    {
        int command;
        QString text;
    };

    // Takes its own reference on the source (none when it is null).
    explicit LogFileNode(LogFileSrc *source);
    ~LogFileNode() override;

    QWidget *mhCreateWindow(QWidget &parent, int cx, int cy, QObject &doc) override;
    void mvGetChildren(QList<AdminNode *> &out) override;
    bool mbHasChildren() override { return false; }
    DWORD mdwGetFlags() override { return flOpensView | flMaximized; }
    QString moGetName(NameType type) const override;
    // A vault's log is that vault's window: the log of a vault of the same
    // name on another archive server opens a window of its own.
    bool mbIsSameNode(AdminNode *other) override;
    void mvSetName(NameType, const QString &) override {}
    GUID moGetClassID() const override { return CLSID_LogFileNode; }
    WfIconID meGetIcon(IconType type) override;
    QIcon mhGetIcon(IconType type) override { return m_icon; }
    ContextMenuCmd meShowContextMenu(QWidget *parent, const QPoint &at, AdminNode **created) override;
    bool mbIsStdCmdEnabled(StdCmd) override { return false; }
    ContextMenuCmd meOnStdCmd(StdCmd, QWidget *) override { return cmcNone; }
    int miOnPrint(int, PrintInfo *, QPainter *) override { return 1; }
    ContextMenuCmd meOnBroadcast(const BroadcastData &) override { return cmcNone; }

    // The context menu's items and the command they run.
    QList<MenuItem> moMenuItems() const;
    ContextMenuCmd meOnCommand(QWidget *parent, int command, AdminNode **created);

    LogFileSrc *source() const { return m_source.get(); }
    LogViewBase *view() const;

private:
    QIcon m_icon;
    QPointer<LogViewBase> m_view;
    RefPtr<LogFileSrc> m_source;
};

// The view of a source's kind.
LogViewBase *makeLogView(LogFileSrc *source);

} // namespace journex
