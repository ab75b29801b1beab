#include "admin/nodedoc.h"

#include "admin/mainwindow.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/wordhall/wordhall.h"
#include "platform/hresult_codes.h"
#include "platform/text.h"
#include "shared/adminbase/adminnodeimp.h"
#include "shared/adminbase/shellids.h"
#include "shared/adminbase/vaultinfo.h"

#include <QAbstractButton>
#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QLineEdit>
#include <QMdiArea>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QResizeEvent>

#include <algorithm>

// ---- HelmsteadDoc -----------------------------------------------------------

HelmsteadDoc::HelmsteadDoc(AdminTemplate &tmpl, MainFrame &frame) : m_template(tmpl), m_frame(frame) {}

HelmsteadDoc::~HelmsteadDoc()
{
    if (m_node)
        m_node->mlRelease();
}

bool HelmsteadDoc::OnNewDocument(QList<AdminNode *> &pending)
{
    if (!pending.isEmpty()) {
        m_node = pending.takeFirst();
        setTitle(m_node->moGetName(AdminNode::ntFullName));
    }
    return true;
}

void HelmsteadDoc::setTitle(const QString &title)
{
    m_title = title;
    // Another window's title may have to tell itself from this one, or no
    // longer has to.
    m_template.mvShowTitles();
}

void HelmsteadDoc::setModified(bool modified)
{
    if (m_modified == modified)
        return;
    m_modified = modified;
    mvShowTitle();
}

void HelmsteadDoc::mvShowTitle()
{
    // Unsaved changes are marked in the title until they are saved or
    // discarded, as in an export file's window.
    const QString shown = m_template.moShownTitle(*this) + (m_modified ? QStringLiteral("*") : QString());
    for (HelmsteadView *view : std::as_const(m_views))
        if (QWidget *frame = view->parentWidget())
            frame->setWindowTitle(shown);
}

void HelmsteadDoc::addView(HelmsteadView *view)
{
    if (!m_views.contains(view))
        m_views.append(view);
}

void HelmsteadDoc::removeView(HelmsteadView *view)
{
    m_views.removeAll(view);
    if (m_views.isEmpty())
        m_template.mvRemoveDocument(this);
}

QWidget *HelmsteadDoc::firstViewWindow() const { return m_views.isEmpty() ? nullptr : m_views.first(); }

AdminNode::ContextMenuCmd HelmsteadDoc::meOnSaveCmd(AdminNode::StdCmd cmd)
{
    if (!m_node)
        return AdminNode::cmcNone;
    return m_node->meOnStdCmd(cmd, firstViewWindow());
}

void HelmsteadDoc::mvOnFileSave()
{
    AdminNode::ContextMenuCmd r = meOnSaveCmd(AdminNode::scSave);
    if (r == AdminNode::cmcRenamed)
        r = AdminNode::cmcRenamedOpened;
    m_frame.mvOnNodeCmdResult(r, m_node);
}

void HelmsteadDoc::mvOnFileSaveAs() { m_frame.mvOnNodeCmdResult(meOnSaveCmd(AdminNode::scSaveAs), m_node); }

bool HelmsteadDoc::mbIsSaveEnabled(AdminNode::StdCmd cmd) const { return m_node && m_node->mbIsStdCmdEnabled(cmd); }

void HelmsteadDoc::mvOnCmdResult(AdminNode::ContextMenuCmd result, AdminNode *node)
{
    if (node && node == m_node && (result == AdminNode::cmcRenamed || result == AdminNode::cmcRenamedOpened))
        setTitle(m_node->moGetName(AdminNode::ntFullName));
}

void HelmsteadDoc::mvReplaceNode(const QList<AdminNode *> &nodes)
{
    if (!m_node)
        return;
    for (AdminNode *candidate : nodes) {
        if (!candidate || !m_node->mbIsSameNode(candidate))
            continue;
        candidate->mlAddRef();
        AdminNode *old = m_node;
        m_node = candidate;
        for (HelmsteadView *view : std::as_const(m_views))
            view->mvRecreateNodeWindow();
        old->mlRelease();
        setTitle(m_node->moGetName(AdminNode::ntFullName));
        return;
    }
}

int giAskSaveChanges(const QString &name, QWidget *parent)
{
    const QString text =
        hs::format(TSS_internal(36, QStringLiteral("TS"), QString(),
                                QStringLiteral("%s has been changed. Do you want to save the changes?")),
                   name);
    return alertpane::prompter().messageBox(text, MB_YESNOCANCEL | MB_ICONEXCLAMATION, QString(), parent);
}

bool HelmsteadDoc::SaveModified()
{
    if (!m_modified)
        return true;
    QString name = m_pathName.isEmpty() ? m_title : QFileInfo(m_pathName).fileName();
    if (name.isEmpty())
        name = QStringLiteral("Untitled");
    switch (giAskSaveChanges(name, &m_frame)) {
    case IDCANCEL:
        return false;
    case IDYES:
        return DoFileSave();
    default:
        return true;
    }
}

bool HelmsteadDoc::DoFileSave()
{
    if (!m_node || !m_node->mbIsStdCmdEnabled(AdminNode::scSave))
        return false;
    const AdminNode::ContextMenuCmd r = m_node->meOnStdCmd(AdminNode::scSave, firstViewWindow());
    m_frame.mvOnNodeCmdResult(r, m_node);
    return r != AdminNode::cmcSaveFailed;
}

void HelmsteadDoc::PreCloseFrame()
{
    if (m_node)
        m_frame.mvForgetNodeItem(m_node);
}

// ---- HelmsteadView ----------------------------------------------------------

HelmsteadView::HelmsteadView(HelmsteadDoc &doc, MainFrame &frame, QWidget *parent)
    : QWidget(parent)
    , m_doc(&doc)
    , m_frame(frame)
{
    // An empty view (a node without window) shows the window colour.
    setAutoFillBackground(true);
    setObjectName(QStringLiteral("HelmsteadView"));
    doc.addView(this);
}

HelmsteadView::~HelmsteadView()
{
    m_frame.mvViewClosed(this);
    if (m_doc)
        m_doc->removeView(this);
}

void HelmsteadView::OnInitialUpdate()
{
    AdminNode *node = mpoNode();
    if (!node || !m_doc)
        return;
    const int w = width();
    const int h = height();
    m_nodeWindow = node->mhCreateWindow(*this, w, h, *m_doc);
    if (m_nodeWindow) {
        if (m_nodeWindow->parentWidget() != this)
            m_nodeWindow->setParent(this);
        m_nodeWindow->setGeometry(0, 0, w, h);
        m_nodeWindow->show();
        // The node window covers the view: nothing to erase underneath.
        setAutoFillBackground(false);
    }
    mvSetFrameIcon();
}

void HelmsteadView::mvSetFrameIcon()
{
    AdminNode *node = mpoNode();
    QWidget *frame = parentWidget();
    if (!node || !frame)
        return;
    const QIcon icon = node->mhGetIcon(AdminNode::itWindow);
    if (!icon.isNull())
        frame->setWindowIcon(icon);
}

void HelmsteadView::mvRecreateNodeWindow()
{
    AdminNode *node = mpoNode();
    if (!m_nodeWindow || !m_doc || !node)
        return;
    const QSize size = this->size();
    delete m_nodeWindow.data();
    m_nodeWindow = node->mhCreateWindow(*this, size.width(), size.height(), *m_doc);
    if (m_nodeWindow) {
        if (m_nodeWindow->parentWidget() != this)
            m_nodeWindow->setParent(this);
        m_nodeWindow->setGeometry(0, 0, size.width(), size.height());
        m_nodeWindow->show();
    }
    mvSetFrameIcon();
    if (auto *frame = qobject_cast<ChildFrame *>(parentWidget()))
        frame->mvUpdateSizeLimits();
}

AdminNode::ContextMenuCmd HelmsteadView::meOnStdCmd(AdminNode::StdCmd cmd)
{
    AdminNode *node = mpoNode();
    return node ? node->meOnStdCmd(cmd, this) : AdminNode::cmcNone;
}

bool HelmsteadView::mbUpdateStdCmd(AdminNode::StdCmd cmd) const
{
    AdminNode *node = mpoNode();
    return node && node->mbIsStdCmdEnabled(cmd);
}

QSize HelmsteadView::moMinTrackSize(const QSize &own) const
{
    if (!m_nodeWindow)
        return own;
    // A node window laid out by a layout states its least size as a hint:
    // below it the layout would squeeze its controls over each other.
    return own.expandedTo(m_nodeWindow->minimumSize()).expandedTo(m_nodeWindow->minimumSizeHint());
}

QSize HelmsteadView::moMaxTrackSize(const QSize &own) const
{
    if (!m_nodeWindow)
        return own;
    return own.boundedTo(m_nodeWindow->maximumSize());
}

void HelmsteadView::OnActivateView() { m_frame.mvSetActiveView(this); }

namespace {

// The "..." beside the Print dialog's output-file box opens the prompter's
// save dialog instead of the one Qt's print support starts by itself, whose
// file-system model reads the files of each folder browsed to type them (a
// file whose reading blocks, such as /proc/kmsg, would freeze the program).
// The name chosen goes into the box and selects the file "printer", as Qt's
// own browser does.
void browseOutputFileThroughPrompter(QPrintDialog &dialog)
{
    auto *browse = dialog.findChild<QAbstractButton *>(QStringLiteral("fileBrowser"));
    auto *box = dialog.findChild<QLineEdit *>(QStringLiteral("filename"));
    auto *printers = dialog.findChild<QComboBox *>(QStringLiteral("printers"));
    if (!browse || !box || !printers)
        return;
    QObject::disconnect(browse, &QAbstractButton::clicked, nullptr, nullptr);
    QObject::connect(browse, &QAbstractButton::clicked, &dialog, [&dialog, box, printers] {
        const QString chosen =
            alertpane::prompter().getSaveFileName(&dialog, QPrintDialog::tr("Print To File ..."), box->text(), {});
        if (chosen.isEmpty())
            return;
        box->setText(chosen);
        // The file entry is the list's last, as Qt's own browser takes it.
        printers->setCurrentIndex(printers->count() - 1);
    });
}

// The Print command of the print preview: Qt's own shows a Print dialog
// whose file box and "..." list folders reading their files. This one shows
// the Print dialog made as the Print command's is (through the prompter)
// and then does what Qt's command does.
void printPreviewThroughPrompter(QPrintPreviewDialog &dialog, QPrinter &printer)
{
    auto *preview = dialog.findChild<QPrintPreviewWidget *>();
    QAction *print = nullptr;
    for (QAction *action : dialog.findChildren<QAction *>()) {
        if (action->text() == QCoreApplication::translate("QPrintPreviewDialog", "Print"))
            print = action;
    }
    if (!preview || !print)
        return;
    QObject::disconnect(print, &QAction::triggered, nullptr, nullptr);
    QObject::connect(print, &QAction::triggered, &dialog, [&dialog, &printer, preview] {
        QPrintDialog settings(&printer, &dialog);
        settings.setObjectName(QStringLiteral("PrintDialog"));
        alertpane::useNameOnlyIcons(settings);
        browseOutputFileThroughPrompter(settings);
        if (alertpane::prompter().runModal(settings) == QDialog::Accepted) {
            preview->print();
            dialog.accept();
        }
    });
}

} // namespace

bool HelmsteadView::OnPreparePrinting(PrintInfo &info, QPrinter &printer)
{
    AdminNode *node = mpoNode();
    if (!node)
        return false;
    const int a = node->miOnPrint(AdminNode::psBeforeDialog, &info, nullptr);
    if (a == 1)
        return false;
    if (a == 2)
        return true;
    QPrintDialog dialog(&printer, this);
    dialog.setObjectName(QStringLiteral("PrintDialog"));
    // The output-file box completes from the folders typed into it: listed by
    // names only, so that no file there is opened (one whose reading blocks,
    // such as /proc/kmsg, would freeze the program).
    alertpane::useNameOnlyIcons(dialog);
    browseOutputFileThroughPrompter(dialog);
    if (alertpane::prompter().runModal(dialog) != QDialog::Accepted)
        return false;
    return node->miOnPrint(AdminNode::psAfterDialog, &info, nullptr) != 1;
}

void HelmsteadView::OnPrint(PrintInfo &info, QPainter &painter)
{
    if (AdminNode *node = mpoNode())
        node->miOnPrint(AdminNode::psPrintPage, &info, &painter);
}

void HelmsteadView::OnEndPrinting(PrintInfo &info, QPainter &painter)
{
    if (AdminNode *node = mpoNode())
        node->miOnPrint(AdminNode::psEnd, &info, &painter);
}

int HelmsteadView::miPrintPages(PrintInfo &info, QPrinter &printer, QPainter &painter)
{
    constexpr int kUncounted = 0xFFFF;
    int printed = 0;
    info.pageRect = QRect(0, 0, printer.width(), printer.height());
    for (int page = info.minPage; page <= info.maxPage; ++page) {
        info.currentPage = page;
        // While the node has not counted its pages only the first one is sure.
        if (info.maxPage == kUncounted)
            info.continuePrinting = page == info.minPage;
        if (!info.continuePrinting)
            break;
        if (printed > 0 && !printer.newPage())
            break;
        OnPrint(info, painter);
        ++printed;
    }
    return printed;
}

bool HelmsteadView::mbPrint(QPrinter &printer, bool preview)
{
    PrintInfo info;
    info.preview = preview;
    if (!preview && !OnPreparePrinting(info, printer))
        return false;
    if (preview) {
        AdminNode *node = mpoNode();
        if (!node || node->miOnPrint(AdminNode::psBeforeDialog, &info, nullptr) == 1)
            return false;
        QPrintPreviewDialog dialog(&printer, this);
        dialog.setObjectName(QStringLiteral("PrintPreviewDialog"));
        bool prepared = true;
        connect(&dialog, &QPrintPreviewDialog::paintRequested, this, [this, preview, &prepared](QPrinter *target) {
            PrintInfo pageInfo;
            pageInfo.preview = preview;
            // The end of each painting lets the node drop its layout: the
            // preview paints again (zoom, page set-up) from a fresh one.
            AdminNode *node = mpoNode();
            if (!node || (!prepared && node->miOnPrint(AdminNode::psBeforeDialog, &pageInfo, nullptr) == 1))
                return;
            prepared = false;
            QPainter painter(target);
            miPrintPages(pageInfo, *target, painter);
            OnEndPrinting(pageInfo, painter);
        });
        printPreviewThroughPrompter(dialog, printer);
        alertpane::prompter().runModal(dialog);
        return true;
    }
    QPainter painter;
    if (!painter.begin(&printer))
        return false;
    const int pages = miPrintPages(info, printer, painter);
    OnEndPrinting(info, painter);
    painter.end();
    return pages > 0;
}

void HelmsteadView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_nodeWindow)
        m_nodeWindow->setGeometry(0, 0, event->size().width(), event->size().height());
}

// ---- ChildFrame -------------------------------------------------------------

ChildFrame::ChildFrame(QWidget *parent) : QMdiSubWindow(parent)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("ChildFrame"));
}

HelmsteadView *ChildFrame::mpoView() const { return qobject_cast<HelmsteadView *>(widget()); }

void ChildFrame::mvUpdateSizeLimits()
{
    HelmsteadView *view = mpoView();
    if (!view)
        return;
    // The view's own limits are the widget defaults; the node window narrows them.
    const QSize viewMin = view->moMinTrackSize(QSize(0, 0));
    const QSize viewMax = view->moMaxTrackSize(QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
    view->setMinimumSize(viewMin);
    view->setMaximumSize(viewMax);
    // The frame adds its border and title bar around the view.
    const QSize deco = (size() - view->size()).expandedTo(QSize(0, 0));
    const QSize frameMax(viewMax.width() >= QWIDGETSIZE_MAX ? QWIDGETSIZE_MAX : viewMax.width() + deco.width(),
                         viewMax.height() >= QWIDGETSIZE_MAX ? QWIDGETSIZE_MAX : viewMax.height() + deco.height());
    setMaximumSize(frameMax);
    setMinimumSize(minimumSizeHint().expandedTo(viewMin + deco));
}

void ChildFrame::closeEvent(QCloseEvent *event)
{
    HelmsteadView *view = mpoView();
    HelmsteadDoc *doc = view ? view->document() : nullptr;
    // Whether a frame of the document has been asked already.
    bool answered = false;
    if (doc) {
        for (HelmsteadView *v : doc->views())
            if (QWidget *frame = v->parentWidget(); frame && frame->property(kCloseAnsweredProperty).toBool())
                answered = true;
    }
    if (property(kCloseOnlyAsksProperty).toBool()) {
        if (doc && !answered && !doc->SaveModified()) {
            event->ignore();
            return;
        }
        setProperty(kCloseAnsweredProperty, true);
        event->accept();
        return;
    }
    // The last frame of a modified document asks first.
    if (doc && doc->views().size() == 1 && !answered && !doc->SaveModified()) {
        event->ignore();
        return;
    }
    if (doc)
        doc->PreCloseFrame();
    QMdiSubWindow::closeEvent(event);
}

// ---- AdminTemplate ----------------------------------------------------------

AdminTemplate::AdminTemplate(MainFrame &frame) : m_frame(frame) {}

AdminTemplate::~AdminTemplate()
{
    for (AdminNode *node : std::as_const(m_pending))
        node->mlRelease();
    const QList<HelmsteadDoc *> docs = m_docs;
    m_docs.clear();
    qDeleteAll(docs);
    for (const QPointer<HelmsteadDoc> &doc : std::as_const(m_closing))
        delete doc.data();
}

HelmsteadDoc *AdminTemplate::mpoOpenDocument()
{
    if (m_pending.isEmpty())
        return nullptr;
    auto *doc = new HelmsteadDoc(*this, m_frame);
    doc->OnNewDocument(m_pending);
    m_docs.append(doc);
    auto *frame = new ChildFrame;
    auto *view = new HelmsteadView(*doc, m_frame);
    frame->setWidget(view);
    mvShowTitles();
    QMdiArea *area = m_frame.mpoMdiArea();
    area->addSubWindow(frame);
    // The node window is made at the size the frame opens with.
    const QSize start = area->viewport()->size() * 3 / 4;
    frame->resize(start.expandedTo(QSize(320, 240)));
    view->OnInitialUpdate();
    frame->mvUpdateSizeLimits();
    frame->show();
    mvKeepInside(*frame, area->viewport()->size());
    area->setActiveSubWindow(frame);
    return doc;
}

void AdminTemplate::mvKeepInside(QMdiSubWindow &frame, const QSize &room)
{
    // A node window's least size can make the frame wider or taller than it
    // opened, and the area's placement can put it next to others: it is
    // narrowed to the area as far as its least size lets it, and moved back
    // so that it does not reach past the area's right or bottom edge.
    QRect g = frame.geometry();
    g.setWidth(std::max(frame.minimumWidth(), std::min(g.width(), room.width())));
    g.setHeight(std::max(frame.minimumHeight(), std::min(g.height(), room.height())));
    if (g.right() >= room.width())
        g.moveLeft(std::max(0, room.width() - g.width()));
    if (g.bottom() >= room.height())
        g.moveTop(std::max(0, room.height() - g.height()));
    if (g != frame.geometry())
        frame.setGeometry(g);
}

HRESULT AdminTemplate::mhActivateNodeView(AdminNode *node)
{
    if (!node)
        return E_POINTER;
    if (HelmsteadDoc *doc = mpoFindNodeDocument(node)) {
        for (HelmsteadView *view : doc->views())
            if (auto *frame = qobject_cast<QMdiSubWindow *>(view->parentWidget())) {
                frame->showNormal();
                m_frame.mpoMdiArea()->setActiveSubWindow(frame);
            }
        return S_OK;
    }
    node->mlAddRef();
    m_pending.append(node);
    HelmsteadView *before = m_frame.mpoActiveView();
    HelmsteadDoc *doc = mpoOpenDocument();
    if (!doc)
        return E_FAIL;
    if (adminNodeHasFlag(node->mdwGetFlags(), AdminNode::flMaximized) && m_frame.mpoActiveView() != before) {
        QMdiSubWindow *active = m_frame.mpoMdiArea()->activeSubWindow();
        if (active && !active->isMaximized())
            active->showMaximized();
    }
    return S_OK;
}

HelmsteadDoc *AdminTemplate::mpoFindNodeDocument(AdminNode *node) const
{
    if (!node)
        return nullptr;
    for (HelmsteadDoc *doc : m_docs)
        if (doc->mpoNode() && doc->mpoNode()->mbIsSameNode(node))
            return doc;
    return nullptr;
}

AdminNode *AdminTemplate::mpoFindViewNode(AdminNode *node) const
{
    if (!node)
        return nullptr;
    for (HelmsteadDoc *doc : m_docs)
        for (HelmsteadView *view : doc->views()) {
            AdminNode *own = view->mpoNode();
            if (own && own->mbIsSameNode(node))
                return own;
        }
    return nullptr;
}

void AdminTemplate::mvCloseNodeViews(AdminNode *node)
{
    HelmsteadDoc *doc = mpoFindNodeDocument(node);
    if (!doc)
        return;
    // The frames go without asking to save: the node is gone or reloaded.
    const QList<HelmsteadView *> views = doc->views();
    for (HelmsteadView *view : views) {
        doc->PreCloseFrame();
        if (QWidget *frame = view->parentWidget())
            delete frame;
    }
}

bool AdminTemplate::mbCloseExportNodeViews(ExportFileDocument *data)
{
    if (!data)
        return true;
    QList<QPointer<QWidget>> frames;
    for (HelmsteadDoc *doc : std::as_const(m_docs)) {
        AdminNode *node = doc->mpoNode();
        void *itf = nullptr;
        if (!node || FAILED(node->mhQueryInterface(hs::ids::IID_IExportDocumentNode, &itf)) || !itf
            || static_cast<IExportDocumentNode *>(itf)->mpoGetExportDocument() != data)
            continue;
        for (HelmsteadView *view : doc->views())
            frames << view->parentWidget();
    }
    for (const QPointer<QWidget> &frame : std::as_const(frames))
        if (frame && !frame->close())
            return false;
    return true;
}

void AdminTemplate::mvNotifyDocuments(AdminNode::ContextMenuCmd result, AdminNode *node)
{
    const QList<HelmsteadDoc *> docs = m_docs;
    for (HelmsteadDoc *doc : docs)
        if (m_docs.contains(doc))
            doc->mvOnCmdResult(result, node);
}

void AdminTemplate::mvRemoveDocument(HelmsteadDoc *doc)
{
    if (m_docs.removeAll(doc) > 0) {
        m_closing.removeAll(nullptr);
        m_closing.append(doc);
        doc->deleteLater();
        mvShowTitles();
    }
}

QString AdminTemplate::moShownTitle(const HelmsteadDoc &doc) const
{
    const AdminNode *node = doc.mpoNode();
    const VaultInfo *vault = node ? node->mpoVaultInfo() : nullptr;
    if (!vault)
        return doc.title();
    bool clash = false;
    bool sameServer = false;
    for (const HelmsteadDoc *other : m_docs) {
        if (other == &doc || !other->mpoNode() || other->title() != doc.title())
            continue;
        const VaultInfo *theirs = other->mpoNode()->mpoVaultInfo();
        if (!theirs || VaultInfo::mbIsSameVault(theirs, vault))
            continue;
        clash = true;
        sameServer = sameServer || theirs->m_archiveServer.compare(vault->m_archiveServer, Qt::CaseInsensitive) == 0;
    }
    if (!clash)
        return doc.title();
    QString server = vault->m_archiveServer;
    if (sameServer)
        server += QLatin1Char(':') + QString::number(vault->m_archivePort);
    return doc.title() + QStringLiteral(" (") + server + QLatin1Char(')');
}

void AdminTemplate::mvShowTitles()
{
    for (HelmsteadDoc *doc : std::as_const(m_docs))
        doc->mvShowTitle();
}

#include "moc_nodedoc.cpp"
