#pragma once
// Node documents, views and child frames: selecting a node opens its window
// in a child frame of the main frame. The document holds the node, the view
// asks the node for its window and keeps it filling the view, and the child
// frame passes the node window's size limits on. The template keeps the
// documents and opens, finds and closes them.

#include "shared/adminbase/adminnode.h"

#include <QList>
#include <QMdiSubWindow>
#include <QObject>
#include <QPointer>
#include <QWidget>

class AdminTemplate;
class HelmsteadView;

// Closing all document windows (File > Exit, Window > Close All) first asks
// every window without closing it: a close event sent to a frame carrying
// the first property only asks to save (a Cancel ignores the event); the
// frame then carries the second property, and its close that follows does
// not ask again.
inline constexpr char kCloseOnlyAsksProperty[] = "hsCloseOnlyAsks";
inline constexpr char kCloseAnsweredProperty[] = "hsCloseAnswered";
class MainFrame;
class QPainter;
class QPrinter;

// Asks whether to save a changed document named `name` ("%s has been
// changed. Do you want to save the changes?", Yes/No/Cancel): the question
// every document window of the program asks before it closes.
int giAskSaveChanges(const QString &name, QWidget *parent);

class HelmsteadDoc : public QObject
{
    Q_OBJECT
    // Node windows outside the program's own code tell the document through
    // this property that their data changed (setProperty("modified", ...)).
    Q_PROPERTY(bool modified READ isModified WRITE setModified)
    // A node window whose object was renamed sets the new title through it.
    Q_PROPERTY(QString title READ title WRITE setTitle)
public:
    HelmsteadDoc(AdminTemplate &tmpl, MainFrame &frame);
    ~HelmsteadDoc() override; // releases the node

    // Takes the head of the pending list as the document's node (the list's
    // reference goes to the document); without one the document has none.
    bool OnNewDocument(QList<AdminNode *> &pending);

    AdminNode *mpoNode() const { return m_node; }
    QString title() const { return m_title; }
    void setTitle(const QString &title);
    QString pathName() const { return m_pathName; }
    void setPathName(const QString &path) { m_pathName = path; }
    bool isModified() const { return m_modified; }
    // Marks the title with "*" while there are unsaved changes.
    void setModified(bool modified);

    const QList<HelmsteadView *> &views() const { return m_views; }
    void addView(HelmsteadView *view);
    void removeView(HelmsteadView *view);

    // Save (1) or Save As (2) through the node; cmcNone without node.
    AdminNode::ContextMenuCmd meOnSaveCmd(AdminNode::StdCmd cmd);
    // Commands 57603 and 57604: the result goes to the tree; a Save that
    // renamed the node counts as opened as well.
    void mvOnFileSave();
    void mvOnFileSaveAs();
    bool mbIsSaveEnabled(AdminNode::StdCmd cmd) const;
    void mvOnCmdResult(AdminNode::ContextMenuCmd result, AdminNode *node);
    // The first listed node that is the same node as the document's becomes
    // its node; its views rebuild their node windows.
    void mvReplaceNode(const QList<AdminNode *> &nodes);
    // Asks to save a modified document; false: cancelled.
    bool SaveModified();
    bool DoFileSave();
    // Before a frame of the document closes.
    void PreCloseFrame();

    // Shows the title (as AdminTemplate::moShownTitle gives it) on the
    // document's frames, marked while modified.
    void mvShowTitle();

private:
    QWidget *firstViewWindow() const;

    AdminTemplate &m_template;
    MainFrame &m_frame;
    AdminNode *m_node = nullptr; // one reference
    QList<HelmsteadView *> m_views;
    QString m_title;
    QString m_pathName;
    bool m_modified = false;
};

class HelmsteadView : public QWidget
{
    Q_OBJECT
public:
    HelmsteadView(HelmsteadDoc &doc, MainFrame &frame, QWidget *parent = nullptr);
    ~HelmsteadView() override;

    HelmsteadDoc *document() const { return m_doc; }
    AdminNode *mpoNode() const { return m_doc ? m_doc->mpoNode() : nullptr; }
    QWidget *mpoNodeWindow() const { return m_nodeWindow; }

    // Asks the node for its window at the view's size and sets the frame's icon.
    void OnInitialUpdate();
    void mvRecreateNodeWindow();
    AdminNode::ContextMenuCmd meOnStdCmd(AdminNode::StdCmd cmd);
    bool mbUpdateStdCmd(AdminNode::StdCmd cmd) const;
    // The node window's size limits combined with the view's own.
    QSize moMinTrackSize(const QSize &own) const;
    QSize moMaxTrackSize(const QSize &own) const;
    // Called when the view's frame became the active one.
    void OnActivateView();

    // Printing through the node (miOnPrint). Preparing asks the node first:
    // 1 cancels, 2 prints without the print dialog; otherwise the dialog
    // runs and the node may still cancel. False: nothing is printed.
    bool OnPreparePrinting(PrintInfo &info, QPrinter &printer);
    void OnPrint(PrintInfo &info, QPainter &painter);
    void OnEndPrinting(PrintInfo &info, QPainter &painter);
    // Prints every page onto the printer (the preview dialog's printer when
    // `preview`); false when nothing was printed.
    bool mbPrint(QPrinter &printer, bool preview);
    // Runs the page loop: pages from the first on while the node continues
    // and the page count (once known) is not passed; answers the pages printed.
    int miPrintPages(PrintInfo &info, QPrinter &printer, QPainter &painter);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void mvSetFrameIcon();

    QPointer<HelmsteadDoc> m_doc;
    MainFrame &m_frame;
    QPointer<QWidget> m_nodeWindow; // the node's implementation owns it; a child of the view
};

class ChildFrame : public QMdiSubWindow
{
    Q_OBJECT
public:
    explicit ChildFrame(QWidget *parent = nullptr);

    HelmsteadView *mpoView() const;
    // Passes the view's limits (its node window's) on to the frame.
    void mvUpdateSizeLimits();

protected:
    void closeEvent(QCloseEvent *event) override;
};

class AdminTemplate
{
public:
    explicit AdminTemplate(MainFrame &frame);
    ~AdminTemplate();
    AdminTemplate(const AdminTemplate &) = delete;
    AdminTemplate &operator=(const AdminTemplate &) = delete;

    // Brings the node's view to the front or opens document, frame and view.
    HRESULT mhActivateNodeView(AdminNode *node);
    HelmsteadDoc *mpoFindNodeDocument(AdminNode *node) const;
    AdminNode *mpoFindViewNode(AdminNode *node) const;
    void mvCloseNodeViews(AdminNode *node);
    // Closes the frames of the documents whose node writes into the export
    // data, each asking about its edits as any close does; false when one
    // stays open.
    bool mbCloseExportNodeViews(ExportFileDocument *data);
    void mvNotifyDocuments(AdminNode::ContextMenuCmd result, AdminNode *node);

    const QList<HelmsteadDoc *> &documents() const { return m_docs; }
    // A document whose last frame closed.
    void mvRemoveDocument(HelmsteadDoc *doc);
    // The title a document's frames show: its own, unless another open
    // document of another vault carries the same one (two vaults of one
    // name on two archive servers, or on two ports of one): then each
    // names its vault's archive server after the title ("... (Vm)"), with
    // the port when the servers' names are the same as well.
    QString moShownTitle(const HelmsteadDoc &doc) const;
    // Shows every document's title again (a document opened, closed or
    // was retitled).
    void mvShowTitles();
    // Puts a frame inside the area's `room`: narrowed to it as far as the
    // frame's least size lets it, and moved back from the right and bottom
    // edges.
    static void mvKeepInside(QMdiSubWindow &frame, const QSize &room);

private:
    // File New: a document of this template, only while a node is pending.
    HelmsteadDoc *mpoOpenDocument();

    MainFrame &m_frame;
    QList<HelmsteadDoc *> m_docs; // owned
    QList<AdminNode *> m_pending; // one reference each
    QList<QPointer<HelmsteadDoc>> m_closing; // deleted later, or with the template
};
