/*
 * Shows export files as trees in child windows and creates, opens, fills, saves and closes the
 * documents behind them. ExportFileDocs owns the documents through m_docs; a document holds the
 * data object with the object file and points to at most one view. The view stores only names and
 * kinds in its tree items and looks the objects up in the document when it needs them. Dropped or
 * replaced contents go into the document first, which then has the view rebuild its tree. Closing
 * runs from the frame's closeEvent to mvCloseDocument, which detaches the view before frame and
 * document are deleted.
 */
#include "admin/exportfiledoc.h"

#include "admin/exportfile/vxpformat.h"
#include "admin/modulemgr.h"
#include "admin/nodedoc.h"
#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/wordhall/controlid.h"
#include "outside/wordhall/wordhall.h"
#include "platform/hresult_codes.h"
#include "platform/text.h"
#include "shared/adminbase/adminnode.h"
#include "shared/adminbase/adminnodeimp.h"
#include "shared/adminbase/shellids.h"
#include "shared/infra/errcode.h"
#include "shared/infra/memfile.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QSet>
#include <QTreeWidgetItemIterator>

#include <atomic>
#include <exception>
#include <new>

#include <unistd.h>

namespace {

// Looks up a text under the one key and section that most captions here share; the English text
// goes along as default.
QString tss(std::uint32_t id, const QString &english)
{
    return TSS_internal(id, QStringLiteral("TS"), QStringLiteral("Helmstead"), english);
}

// Item roles of the tree: the kind of a folder or object item, the level
// (0 root, 1 folder, 2 object) and the object's name.
constexpr int kKindRole = Qt::UserRole;
constexpr int kLevelRole = Qt::UserRole + 1;
constexpr int kNameRole = Qt::UserRole + 2;

// The child frame of an export-file view: closing asks to save a modified
// document, then closes the document.
class ExportFileFrame : public QMdiSubWindow
{
public:
    ExportFileFrame(ExportFileDocs &docs, ExportFileDoc *doc) : m_docs(docs), m_doc(doc)
    {
        setAttribute(Qt::WA_DeleteOnClose);
    }

protected:
    void closeEvent(QCloseEvent *event) override
    {
        // The windows opened from the file's objects write into its document:
        // they close first, so their edits can still reach the file (their
        // Yes stores the object into the document, which then asks too) and
        // none is left saving into a closed document. Exit asks every window
        // on its own and closes them all together.
        const ExportFileDocs::Hooks &hooks = m_docs.hooks();
        // Runs before the modified check below, because closing those windows can itself modify
        // the document. A false result from the hook keeps this window open as well.
        if (m_doc && !property(kCloseOnlyAsksProperty).toBool() && hooks.closeNodeViews
            && !hooks.closeNodeViews(m_doc->mpoGetData())) {
            event->ignore();
            return;
        }
        if (m_doc && m_doc->isModified() && !property(kCloseAnsweredProperty).toBool()) {
            // The question every document view of the program asks.
            const int answer = giAskSaveChanges(m_doc->title(), this);
            // Cancel keeps the window open, and so does Yes when the save fails or its file dialog
            // is cancelled; No goes on and drops the edits.
            if (answer == IDCANCEL || (answer == IDYES && !m_doc->mbDoSave())) {
                event->ignore();
                return;
            }
        }
        // In the asking pass the answer is only noted on the frame and the document stays open. A
        // later close of the same frame finds kCloseAnsweredProperty set and does not put the
        // question again.
        if (property(kCloseOnlyAsksProperty).toBool()) {
            setProperty(kCloseAnsweredProperty, true);
            event->accept();
            return;
        }
        QMdiSubWindow::closeEvent(event);
        if (m_doc) {
            // m_doc is cleared before the call, so a further close event on this frame finds no
            // document and neither asks nor closes it twice.
            ExportFileDoc *doc = m_doc;
            m_doc = nullptr;
            m_docs.mvCloseDocument(doc);
        }
    }

private:
    ExportFileDocs &m_docs;
    // A QPointer, so it turns null by itself if the document is deleted while the frame still
    // exists.
    QPointer<ExportFileDoc> m_doc;
};

// The object-properties dialog of an object that cannot be opened.
class ObjPropDlg : public QDialog
{
public:
    enum : int { IDD = 144, IDC_NAME = 1538, IDC_TYPE = 1540 };

    ObjPropDlg(const QString &name, const QString &kind, QWidget *parent) : QDialog(parent)
    {
        setObjectName(QStringLiteral("ObjPropDlg"));
        const QString section = QStringLiteral("ObjPropDlg");
        setWindowTitle(TSS_internal(IDD, section, QString(), QStringLiteral("Object Properties")));
        auto *grid = new QGridLayout(this);
        // The captions' mnemonics go to the texts beside them (without a
        // buddy, Qt would show the "&").
        auto *nameCaption = new QLabel(TSS_internal(1, section, QString(), QStringLiteral("&Name:")), this);
        grid->addWidget(nameCaption, 0, 0);
        auto *nameLabel = new QLabel(name, this);
        setControlId(nameLabel, IDC_NAME);
        nameCaption->setBuddy(nameLabel);
        grid->addWidget(nameLabel, 0, 1);
        auto *typeCaption = new QLabel(TSS_internal(2, section, QString(), QStringLiteral("&Type:")), this);
        grid->addWidget(typeCaption, 1, 0);
        auto *typeLabel = new QLabel(kind, this);
        setControlId(typeLabel, IDC_TYPE);
        typeCaption->setBuddy(typeLabel);
        grid->addWidget(typeLabel, 1, 1);
        auto *note =
            new QLabel(TSS_internal(3, section, QString(),
                                    QStringLiteral("Objects of this type cannot be edited directly in the export "
                                                   "file. To update this item, you must first import it into a file "
                                                   "vault.")),
                       this);
        note->setWordWrap(true);
        grid->addWidget(note, 2, 0, 1, 2);
        auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
        connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
        grid->addWidget(buttons, 3, 0, 1, 2);
    }
};

// Counts the documents of the whole process and is never reset, so a number is not used again
// after its document has closed.
std::atomic<int> g_documentCounter {0};

} // namespace

// ---------------------------------------------------------------------------
// Document

ExportFileDoc::ExportFileDoc(ExportFileDocs &docs)
    : m_docs(docs)
    , m_data(new ExportFileDataImp(tss(124, QStringLiteral("Exporting"))))
    , m_id(moMakeDocumentId())
{
    m_data->mvSetDocument(this);
    m_title = QStringLiteral("Untitled");
}

// Hands over the last path and then clears the back pointer set in the constructor, so a data
// object that is still held elsewhere does not point to a deleted document.
ExportFileDoc::~ExportFileDoc()
{
    m_data->mvSetPath(m_path);
    m_data->mvSetDocument(nullptr);
}

// Joins the process id and a running number, so documents of two running instances differ too.
// fetch_add returns the old value, hence the + 1: the first document of process 4711 gets an id
// ending in "$4711-1". Drags from the view carry this id, and moGetDropId returns the same one for
// the drop side.
QString ExportFileDoc::moMakeDocumentId()
{
    return hs::format(QStringLiteral("<<<;:---___@\u00A3$%d-%d"), int(::getpid()), g_documentCounter.fetch_add(1) + 1);
}

// Keeps the path in both the document and its data object and derives the title from it:
// "/tmp/a.vxp" gives the title "a.vxp".
void ExportFileDoc::setPathName(const QString &path)
{
    m_path = path;
    m_data->mvSetPath(path);
    SetTitle(QFileInfo(path).fileName());
}

// Reads the file into the document's existing object file. A failure is reported here and does not
// leave the function early: the document still takes the path, counts as unmodified and shows
// whatever was read. Callers that need the complete contents must therefore check the result,
// which is true only if nothing was thrown.
bool ExportFileDoc::OnOpenDocument(const QString &path)
{
    bool whole = true;
    QFile file(path);
    try {
        // Thrown inside the try block so that a file that cannot be opened takes the same route as
        // a read error: the message, and removal from the recent files.
        if (!file.open(QIODevice::ReadOnly))
            throw hs::FileException(hs::FileException::Generic, path);
        VxpReader::read(*m_data->mpoGetObjectFile(), file, exportfile::types(), false);
        if (m_docs.hooks().addRecentFile)
            m_docs.hooks().addRecentFile(path);
    } catch (const std::exception &error) {
        whole = false;
        // A file that opened but whose contents do not read as an export
        // file (damaged, or cut short by a copy or download that did not
        // finish) says so after the read error.
        QString text = hs::format(
            TSS_internal(89, QStringLiteral("TS"), QString(), QStringLiteral("Error reading the file '%s'.")), path);
        // The catch takes any standard exception, memory exhaustion included, so the cast can give
        // null; only the cause InvalidFile adds the second sentence.
        const auto *fileError = dynamic_cast<const hs::FileException *>(&error);
        if (fileError && fileError->cause() == hs::FileException::InvalidFile)
            text += QLatin1Char('\n') + QStringLiteral("The file is damaged or cut short.");
        alertpane::prompter().messageBox(text, MB_OK | MB_ICONERROR);
        if (m_docs.hooks().removeRecentFile)
            m_docs.hooks().removeRecentFile(path);
    }
    setPathName(path);
    m_modified = false;
    mvRefreshViews();
    return whole;
}

// Path, title, modified flag and recent files change only after the data object has written the
// file. When that fails, the document keeps its old path and stays modified, so closing it still
// asks.
bool ExportFileDoc::OnSaveDocument(const QString &path)
{
    if (!m_data->mbSaveAs(path))
        return false;
    setPathName(path);
    // Follows setPathName, which built the window title with the old flag; this call builds it
    // again without the star.
    mvSetModifiedFlag(false);
    if (m_docs.hooks().addRecentFile)
        m_docs.hooks().addRecentFile(path);
    return true;
}

// m_title holds the bare title, and the star for a modified document is added only to the window
// caption: "a.vxp" is shown as "a.vxp*". Keeping them apart lets mvSetModifiedFlag pass m_title
// back in without stars piling up.
void ExportFileDoc::SetTitle(const QString &title)
{
    m_title = title;
    if (m_view) {
        m_view->OnUpdate(2);
        if (QWidget *frame = m_view->parentWidget())
            frame->setWindowTitle(title + (m_modified ? QStringLiteral("*") : QString()));
    }
}

// Replaces the whole contents and ignores null. The modified flag is left alone, so a caller whose
// contents are not saved yet has to set it, as mpoShowObjectFile does.
void ExportFileDoc::mvSetObjectFile(ObjectFileImp *file)
{
    if (!file)
        return;
    m_data->mvSetObjectFile(file);
    mvRefreshViews();
}

// Merges the dropped objects into this document's file. The flag is set before the refresh, but
// both must follow the merge, since the rebuilt tree reads the merged folders.
bool ExportFileDoc::mbOnDrop(ObjectFileImp &dropped)
{
    mpoGetObjectFile()->mbMergeFile(dropped);
    mvSetModifiedFlag(true);
    mvRefreshViews();
    return true;
}

// Stops at the first item that cannot be removed; items removed before it stay removed. The tree
// is not refreshed here, so the caller has to rebuild it.
bool ExportFileDoc::mbRemoveItems(const QList<QPair<QString, ObjectFileItemTypeID>> &items)
{
    for (const auto &[name, kind] : items) {
        if (m_data->mhRemoveItem(name, kind) != S_OK)
            return false;
    }
    return true;
}

// Hint 1 makes the view rebuild its tree, while hint 2, sent by SetTitle, only renames the root
// item.
void ExportFileDoc::mvRefreshViews()
{
    if (m_view)
        m_view->OnUpdate(1);
}

// Sets the title to itself because SetTitle is what adds or drops the star in the window caption.
void ExportFileDoc::mvSetModifiedFlag(bool modified)
{
    m_modified = modified;
    SetTitle(m_title);
}

// Proposes the current path or, for a document without one, its title with the extension, such as
// "Export1.vxp". An empty answer means the dialog was cancelled and counts as not saved.
bool ExportFileDoc::mbSaveAs()
{
    const QString path = alertpane::prompter().getSaveFileName(
        m_view, tss(18, QStringLiteral("Save As")), m_path.isEmpty() ? m_title + QStringLiteral(".vxp") : m_path,
        ExportFileDocs::goGetExportFileFilter());
    if (path.isEmpty())
        return false;
    return OnSaveDocument(path);
}

// Asks for a path only if the document has none; otherwise it writes to the known path without a
// question.
bool ExportFileDoc::mbDoSave()
{
    if (m_path.isEmpty())
        return mbSaveAs();
    return OnSaveDocument(m_path);
}

// ---------------------------------------------------------------------------
// View

ExportFileView::ExportFileView(ExportFileDoc &doc, QWidget *parent) : QTreeWidget(parent), m_doc(&doc)
{
    setObjectName(QStringLiteral("ExportFileView"));
    setHeaderHidden(true);
    setRootIsDecorated(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    connect(this, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem *item, int) { mvOpenItem(item); });
    setDragEnabled(true);
    doc.mvSetView(this);
    rebuild();
    // Registered on the viewport, because in a Qt item view that is the widget under the mouse
    // that receives the drag and drop events.
    m_dropTarget.mbRegister(viewport(), this);
}

// Returns null for the root and for folders, so only single objects can be dragged. The drag takes
// the document's object file along with the object, and the document id to tell where it came
// from.
AdminDragObject *ExportFileView::mpoBeginDrag(QTreeWidgetItem *item) const
{
    ObjectFileItem *object = mpoItemObject(item);
    if (!object || !m_doc)
        return nullptr;
    return new AdminDragObject({object}, m_doc->mpoGetObjectFile(), m_doc->moGetDocumentId(), false);
}

void ExportFileView::startDrag(Qt::DropActions)
{
    QTreeWidgetItem *item = currentItem();
    AdminDragObject *data = mpoBeginDrag(item);
    // The drag picture is the item's icon at the tree's icon size; that size is invalid until
    // someone sets it, in which case 16 by 16 is used.
    if (data)
        gbRunAdminDrag(this, data, item->icon(0).pixmap(iconSize().isValid() ? iconSize() : QSize(16, 16)));
}

QString ExportFileView::moGetDropId(const QPoint &) { return m_doc ? m_doc->moGetDocumentId() : QString(); }

bool ExportFileView::mbOnDrop(ObjectFileImp &file, const QPoint &) { return m_doc && m_doc->mbOnDrop(file); }

// Works for folder and object items alike, since both carry the kind of their folder; the root has
// none and gives null.
ObjectFileImp::TypeFolder *ExportFileView::mpoItemFolder(QTreeWidgetItem *item) const
{
    if (!item || !m_doc || item->data(0, kLevelRole).toInt() == 0)
        return nullptr;
    return m_doc->mpoGetObjectFile()->mpoGetFolder(item->data(0, kKindRole).toInt());
}

// Finds the object anew by name and kind on each call instead of keeping a pointer in the tree
// item, so a tree that lags behind the file does not lead to a deleted object. Callers must expect
// null.
ObjectFileItem *ExportFileView::mpoItemObject(QTreeWidgetItem *item) const
{
    if (!item || !m_doc || item->data(0, kLevelRole).toInt() != 2)
        return nullptr;
    return m_doc->mpoGetObjectFile()->mpoFindItem(item->data(0, kNameRole).toString(),
                                                  item->data(0, kKindRole).toInt());
}

void ExportFileView::OnUpdate(int hint)
{
    if (hint == 1)
        rebuild();
    else if (hint == 2 && topLevelItemCount() > 0 && m_doc)
        topLevelItem(0)->setText(0, m_doc->title());
}

// Builds the tree from scratch, which deletes the existing items: a QTreeWidgetItem pointer taken
// before this call must not be used after it. Folders and objects appear in the order in which the
// object file holds them.
void ExportFileView::rebuild()
{
    if (!m_doc)
        return;
    // Items collapsed now stay collapsed (remembered by their texts).
    QSet<QString> collapsed;
    for (QTreeWidgetItemIterator it(this); *it; ++it) {
        if ((*it)->childCount() > 0 && !(*it)->isExpanded())
            collapsed.insert((*it)->text(0));
    }
    // Has to be read before clear(). The first build has no earlier state to restore and leaves
    // everything expanded.
    const bool first = topLevelItemCount() == 0;
    setUpdatesEnabled(false);
    clear();
    auto *root = new QTreeWidgetItem(this, QStringList {m_doc->title()});
    root->setIcon(0, QApplication::windowIcon());
    root->setData(0, kLevelRole, 0);
    for (const auto &entry : m_doc->mpoGetObjectFile()->folders()) {
        const ObjectFileImp::TypeFolder &folder = *entry.second;
        auto *folderItem = new QTreeWidgetItem(root, QStringList {folder.m_pluralName});
        folderItem->setData(0, kLevelRole, 1);
        folderItem->setData(0, kKindRole, folder.m_kind);
        // A folder whose kind no module handles has no type; it is still listed, with empty icons.
        const QIcon folderIcon = folder.m_type ? folder.m_type->mhGetFolderIcon(folder.m_kind) : QIcon();
        const QIcon objectIcon = folder.m_type ? folder.m_type->mhGetIcon(folder.m_kind) : QIcon();
        folderItem->setIcon(0, folderIcon);
        for (const RefPtr<ObjectFileItem> &item : folder.m_items) {
            auto *objectItem = new QTreeWidgetItem(folderItem, QStringList {item->m_name});
            objectItem->setData(0, kLevelRole, 2);
            objectItem->setData(0, kKindRole, folder.m_kind);
            objectItem->setData(0, kNameRole, item->m_name);
            objectItem->setIcon(0, objectIcon);
        }
        folderItem->setExpanded(true);
    }
    root->setExpanded(true);
    if (!first) {
        for (QTreeWidgetItemIterator it(this); *it; ++it) {
            if (collapsed.contains((*it)->text(0)))
                (*it)->setExpanded(false);
        }
    }
    setUpdatesEnabled(true);
}

// Objects get Open and Remove; the root and folders get the commands that fit the current state of
// the tree. With the root and one folder expanded and a second folder collapsed, a click on the
// expanded folder gives Collapse, Close All and Expand All. Objects are left out of the count
// because they have nothing to expand.
QList<int> ExportFileView::moMenuCommands(QTreeWidgetItem *item) const
{
    if (!item)
        return {};
    if (item->data(0, kLevelRole).toInt() == 2)
        return {cmdOpen, cmdRemove};
    bool anyExpanded = false, anyCollapsed = false;
    for (QTreeWidgetItemIterator it(const_cast<ExportFileView *>(this)); *it; ++it) {
        if ((*it)->data(0, kLevelRole).toInt() == 2)
            continue;
        ((*it)->isExpanded() ? anyExpanded : anyCollapsed) = true;
    }
    QList<int> commands {item->isExpanded() ? int(cmdCollapse) : int(cmdExpand)};
    if (anyExpanded)
        commands << cmdCloseAll;
    if (anyCollapsed)
        commands << cmdExpandAll;
    return commands;
}

void ExportFileView::mvRunCommand(int command, QTreeWidgetItem *item)
{
    switch (command) {
    case cmdOpen:
        mvOpenItem(item);
        break;
    case cmdRemove:
        mvRemoveItem(item);
        break;
    case cmdExpand:
        if (item)
            item->setExpanded(true);
        break;
    case cmdCollapse:
        if (item)
            item->setExpanded(false);
        break;
    case cmdCloseAll: {
        // Deepest first, then the root.
        QList<QTreeWidgetItem *> items;
        for (QTreeWidgetItemIterator it(this); *it; ++it) {
            // The iterator visits parents before children, so prepending reverses the order: root,
            // A, B becomes B, A, root.
            if ((*it)->childCount() > 0)
                items.prepend(*it);
        }
        for (QTreeWidgetItem *i : std::as_const(items))
            i->setExpanded(false);
        break;
    }
    case cmdExpandAll:
        for (QTreeWidgetItemIterator it(this); *it; ++it) {
            if ((*it)->childCount() > 0)
                (*it)->setExpanded(true);
        }
        break;
    default:
        break;
    }
}

// Creates a node for the object and tries three ways in turn: show the node's view through the
// hook, run its Open command, or show the properties dialog. Each branch releases the node
// reference once. A double click on the root, on a folder or on an object of an unhandled kind
// ends at the first check.
void ExportFileView::mvOpenItem(QTreeWidgetItem *treeItem)
{
    ObjectFileItem *item = mpoItemObject(treeItem);
    ObjectFileImp::TypeFolder *folder = mpoItemFolder(treeItem);
    if (!item || !folder || !folder->m_type || !m_doc)
        return;
    AdminNode *node = nullptr;
    const HRESULT hr = folder->m_type->mhCreateNode(item, m_doc->mpoGetObjectFile(), nullptr, &node);
    if (SUCCEEDED(hr) && node) {
        // The node is told its export document before anything opens it, so that its edits can be
        // stored in this file and not elsewhere.
        void *itf = nullptr;
        if (SUCCEEDED(node->mhQueryInterface(hs::ids::IID_IExportDocumentNode, &itf)) && itf)
            static_cast<IExportDocumentNode *>(itf)->mvSetExportDocument(m_doc->mpoGetData());
        if (node->mdwGetFlags() & AdminNode::flOpensView) {
            const ExportFileDocs::Hooks &hooks = m_doc->docs().hooks();
            if (hooks.activateNodeView)
                hooks.activateNodeView(node);
            node->mlRelease();
            return;
        }
        if (node->mbIsStdCmdEnabled(AdminNode::scOpen)) {
            node->meOnStdCmd(AdminNode::scOpen, this);
            node->mlRelease();
            return;
        }
        // A node that opens nothing outside its vault: the item's properties.
        node->mlRelease();
    }
    // Reached when the type creates no nodes (E_NOTIMPL) or when creation succeeded but nothing
    // could be opened. Any other failure code goes to the message below with its text.
    if (hr == E_NOTIMPL || SUCCEEDED(hr)) {
        ObjPropDlg dialog(item->m_name, folder->m_name, this);
        alertpane::prompter().runModal(dialog);
        return;
    }
    alertpane::prompter().messageBox(
        hs::format(tss(34, QStringLiteral("Failed to import data.\nCause: %s")), ErrCode(hr).moGetText()),
        MB_OK | MB_ICONERROR);
}

void ExportFileView::mvRemoveItem(QTreeWidgetItem *treeItem)
{
    ObjectFileItem *item = mpoItemObject(treeItem);
    if (!item || !m_doc)
        return;
    // Name and kind are copied first because the removal may free the object they belong to.
    const QString name = item->m_name;
    const ObjectFileItemTypeID kind = item->m_kind;
    if (m_doc->mbRemoveItems({{name, kind}}))
        rebuild();
}

void ExportFileView::keyPressEvent(QKeyEvent *event)
{
    // Delete is taken only when an object is current; on the root or a folder the key goes on to
    // the tree's own handling.
    if (event->key() == Qt::Key_Delete && mpoItemObject(currentItem())) {
        mvRemoveItem(currentItem());
        return;
    }
    QTreeWidget::keyPressEvent(event);
}

// A click beside the items gives a null item, for which moMenuCommands returns no commands, so no
// menu appears. The command number travels in the action's data and comes back to mvRunCommand
// with the clicked item.
void ExportFileView::contextMenuEvent(QContextMenuEvent *event)
{
    QTreeWidgetItem *item = itemAt(event->pos());
    const QList<int> commands = moMenuCommands(item);
    if (commands.isEmpty())
        return;
    QMenu menu(this);
    for (int command : commands) {
        QString text;
        switch (command) {
        case cmdOpen:
            text = tss(39, QStringLiteral("Open..."));
            break;
        case cmdRemove:
            text = tss(38, QStringLiteral("Remove..."));
            break;
        case cmdExpandAll:
            text = tss(186, QStringLiteral("Expand All Nodes"));
            break;
        case cmdCloseAll:
            text = tss(187, QStringLiteral("Close All Nodes"));
            break;
        case cmdExpand:
            text = tss(188, QStringLiteral("Expand"));
            break;
        // Only cmdCollapse is left at this point; a new command added to moMenuCommands needs its
        // own case or it would be labelled "Collapse".
        default:
            text = tss(189, QStringLiteral("Collapse"));
            break;
        }
        menu.addAction(text)->setData(command);
    }
    if (QAction *chosen = menu.exec(event->globalPos()))
        mvRunCommand(chosen->data().toInt(), item);
}

// ---------------------------------------------------------------------------
// Document manager

ExportFileDocs::ExportFileDocs(ModuleMgr *modules, QMdiArea *mdi, Hooks hooks)
    : m_modules(modules)
    , m_mdi(mdi)
    , m_hooks(std::move(hooks))
{}

// Empties m_docs before deleting, so a call to mvCloseDocument during the teardown finds nothing
// to remove and returns. The view is detached before its frame is deleted, and deleting the frame
// takes the view with it as its child. Nobody is asked about unsaved edits here.
ExportFileDocs::~ExportFileDocs()
{
    const QList<ExportFileDoc *> docs = m_docs;
    m_docs.clear();
    for (ExportFileDoc *doc : docs) {
        if (ExportFileView *view = doc->mpoView()) {
            doc->mvSetView(nullptr);
            if (QWidget *frame = view->parentWidget())
                delete frame;
        }
        delete doc;
    }
}

// The extension is filled in twice, so a translated text needs both %s: the English one becomes
// "Velmora Export Files (*.vxp)|*.vxp|All Files (*.*)|*.*||".
QString ExportFileDocs::goGetExportFileFilter()
{
    const QString ext = QStringLiteral(".vxp");
    return hs::format(TSS_internal(16, QStringLiteral("TS"), QString(),
                                   QStringLiteral("Velmora Export Files (*%s)|*%s|All Files (*.*)|*.*||")),
                      ext, ext);
}

// Brings a path into the form that mpoFindDocument compares. The leading quote goes first, then
// everything from the last remaining quote on: "/tmp/x/../a.vxp" in quotes followed by further
// text becomes /tmp/a.vxp. A path with only a leading quote keeps its whole text.
QString ExportFileDocs::moNormalisePath(const QString &path)
{
    QString p = path;
    if (p.startsWith(QLatin1Char('"')))
        p.remove(0, 1);
    const qsizetype quote = p.lastIndexOf(QLatin1Char('"'));
    if (quote >= 0)
        p.truncate(quote);
    p = p.left(260);
    QFileInfo info(p);
    QString absolute = info.absoluteFilePath();
    // A shortcut to an export file is a symbolic link here.
    if (info.isSymLink()) {
        // Following the link lets a file opened through it match the document already open under
        // the target's path.
        const QString target = info.symLinkTarget();
        if (!target.isEmpty())
            absolute = target;
    }
    return QDir::cleanPath(absolute);
}

// Compares paths exactly, so the argument should come from moNormalisePath. Documents never saved
// have an empty path and are passed over, which means an empty argument matches nothing.
ExportFileDoc *ExportFileDocs::mpoFindDocument(const QString &path) const
{
    for (ExportFileDoc *doc : m_docs) {
        if (!doc->moGetPathName().isEmpty() && doc->moGetPathName() == path)
            return doc;
    }
    return nullptr;
}

// Matches a widget that encloses the document's view, usually the child frame. The view itself is
// not its own ancestor and gives null, as does a null frame.
ExportFileDoc *ExportFileDocs::mpoDocumentIn(const QWidget *frame) const
{
    for (ExportFileDoc *doc : m_docs) {
        if (frame && doc->mpoView() && frame->isAncestorOf(doc->mpoView()))
            return doc;
    }
    return nullptr;
}

bool ExportFileDocs::mbShowsExportFile(const QWidget *frame) const { return mpoDocumentIn(frame) != nullptr; }

// The result says whether the frame shows an export file, not whether the save succeeded; false
// means that the command is not ours to handle.
bool ExportFileDocs::mbSaveExportFile(const QWidget *frame, bool askPath)
{
    ExportFileDoc *doc = mpoDocumentIn(frame);
    if (!doc)
        return false;
    // A cancelled or failed save has told the user already (or was theirs).
    if (askPath)
        doc->mbSaveAs();
    else
        doc->mbDoSave();
    return true;
}

// Without an MDI area no window is made and the document simply stays without a view. The view's
// constructor registers it with the document and builds the tree, so contents already loaded show
// at once.
QMdiSubWindow *ExportFileDocs::mpoShow(ExportFileDoc *doc)
{
    if (!m_mdi)
        return nullptr;
    auto *frame = new ExportFileFrame(*this, doc);
    auto *view = new ExportFileView(*doc, frame);
    frame->setWidget(view);
    frame->setWindowTitle(doc->title());
    frame->setWindowIcon(QApplication::windowIcon());
    m_mdi->addSubWindow(frame);
    frame->resize(420, 360);
    frame->show();
    m_mdi->setActiveSubWindow(frame);
    return frame;
}

// The document belongs to m_docs from here on and lives until mvCloseDocument or the destructor.
// The number in the title counts up for the whole process: Export1, Export2 and so on, also after
// earlier ones were closed.
ExportFileDoc *ExportFileDocs::mpoNewExportFile(bool visible)
{
    auto *doc = new ExportFileDoc(*this);
    m_docs.append(doc);
    static std::atomic<int> untitled {0};
    doc->SetTitle(hs::format(QStringLiteral("Export%d"), untitled.fetch_add(1) + 1));
    if (visible)
        mpoShow(doc);
    return doc;
}

// Returns the open document of that path without reading the file again, and gives it a window if
// one is wanted and it has none. Otherwise a new document is read and returned even if the read
// failed; only `whole` tells the caller about that.
ExportFileDoc *ExportFileDocs::mpoOpenExportFile(const QString &rawPath, bool withWindow, bool *whole)
{
    if (whole)
        *whole = true;
    const QString path = moNormalisePath(rawPath);
    if (ExportFileDoc *open = mpoFindDocument(path)) {
        if (withWindow) {
            if (ExportFileView *view = open->mpoView()) {
                if (auto *frame = qobject_cast<QMdiSubWindow *>(view->parentWidget())) {
                    if (m_mdi)
                        m_mdi->setActiveSubWindow(frame);
                    if (QWidget *top = frame->window())
                        top->activateWindow();
                }
            } else {
                mpoShow(open);
            }
        }
        return open;
    }
    auto *doc = new ExportFileDoc(*this);
    m_docs.append(doc);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Read before the window is created, so the view's first build already finds the objects.
    const bool read = doc->OnOpenDocument(path);
    QApplication::restoreOverrideCursor();
    if (whole)
        *whole = read;
    if (withWindow)
        mpoShow(doc);
    return doc;
}

// The new document starts out modified, since its contents have not been saved as an export file;
// closing the window therefore asks.
ExportFileDoc *ExportFileDocs::mpoShowObjectFile(ObjectFileImp *file)
{
    ExportFileDoc *doc = mpoNewExportFile(true);
    doc->mvSetObjectFile(file);
    doc->mvSetModifiedFlag(true);
    return doc;
}

// A document no longer in the list is ignored, so a repeated call does nothing. Frame and document
// are deleted later, not at once, because this call can come from the frame's own closeEvent,
// which still has to return.
void ExportFileDocs::mvCloseDocument(ExportFileDoc *doc)
{
    if (!m_docs.removeOne(doc))
        return;
    if (ExportFileView *view = doc->mpoView()) {
        doc->mvSetView(nullptr);
        if (QWidget *frame = view->parentWidget()) {
            frame->hide();
            frame->deleteLater();
        }
    }
    doc->deleteLater();
}

// Without a list each chosen file is shown in a window; with one, the documents of export files
// stay windowless and are handed to the caller in the list. A file is tried as a registered
// extension first, then as ".vxp", and is otherwise reported as unsupported. One file's failure
// does not stop the others.
void ExportFileDocs::mvOpenExportFiles(QWidget *owner, QList<ExportFileDoc *> *list)
{
    QSet<QString> extensions;
    const QString filter =
        m_modules ? m_modules->moGetImportFilter(goGetExportFileFilter(), extensions) : goGetExportFileFilter();
    const QStringList paths = alertpane::prompter().getOpenFileNames(
        owner, TSS_internal(17, QStringLiteral("TS"), QString(), QStringLiteral("Open")), QString(), filter);
    for (const QString &path : paths) {
        const QString extension = ModuleMgr::moExtensionOf(path).toLower();
        if (!extension.isEmpty() && extensions.contains(extension) && m_modules) {
            AdminNode *node = nullptr;
            // A module that takes the file finishes it here, with or without a node to show, and
            // nothing is added to the list. Only if it declines is extraction into an export file
            // tried.
            if (m_modules->mbOpenRegExtensionFile(path, &node)) {
                if (node) {
                    if (m_hooks.activateNodeView)
                        m_hooks.activateNodeView(node);
                    node->mlRelease();
                }
                continue;
            }
            RefPtr<ExportFileDataImp> data(new ExportFileDataImp(tss(124, QStringLiteral("Exporting"))));
            if (m_modules->mbExtractExportFile(path, data.get())) {
                ExportFileDoc *doc = mpoNewExportFile(!list);
                doc->setPathName(path);
                if (m_hooks.addRecentFile)
                    m_hooks.addRecentFile(path);
                doc->mvSetObjectFile(data->mpoGetObjectFile());
                if (list)
                    list->append(doc);
            }
            continue;
        }
        if (path.endsWith(QStringLiteral(".vxp"), Qt::CaseInsensitive)) {
            // A document that was open before leaves this true, so the close below only hits one
            // that was just created for this import.
            bool whole = true;
            ExportFileDoc *doc = mpoOpenExportFile(path, !list, &whole);
            // A file that could not be read whole is not imported: its read
            // error was the one message about it.
            if (list && doc && !whole) {
                mvCloseDocument(doc);
                continue;
            }
            if (list && doc)
                list->append(doc);
            continue;
        }
        alertpane::prompter().messageBox(
            hs::format(tss(140, QStringLiteral("The file '%s' does not have a supported file format.")),
                       QFileInfo(path).fileName()),
            MB_OK);
    }
}

void ExportFileDocs::mvImport(QWidget *owner) { mvOpenExportFiles(owner, nullptr); }

bool ExportFileDocs::mbNewExportFile() { return mpoNewExportFile(true) != nullptr; }

// True does not mean that the file could be read: after a read error the document exists all the
// same, and the user has seen the message.
bool ExportFileDocs::mbOpenExportFile(const QString &path) { return mpoOpenExportFile(path, true) != nullptr; }

// Extracts into a temporary data object first, so a failed extraction leaves no empty document or
// window behind.
bool ExportFileDocs::mbShowExtractedFile(const QString &path)
{
    if (!m_modules)
        return false;
    RefPtr<ExportFileDataImp> data(new ExportFileDataImp(tss(124, QStringLiteral("Exporting"))));
    if (!m_modules->mbExtractExportFile(path, data.get()))
        return false;
    mpoShowObjectFile(data->mpoGetObjectFile());
    return true;
}
