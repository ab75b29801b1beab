#pragma once
// Export files as documents of the administration program: the document
// (ExportFileDoc) around its export-file data, the tree view of its kinds and
// objects (ExportFileView) in a child frame of the main frame, and the
// document manager (ExportFileDocs) that opens, creates, finds and closes
// them and serves the shell's export-file commands.

#include "admin/admindragdrop.h"
#include "admin/exportfile/exportfiledata.h"
#include "admin/exportfilesupport.h"

#include <QObject>
#include <QPointer>
#include <QTreeWidget>

#include <functional>

class ExportFileDocs;
class ExportFileView;
class ModuleMgr;
class QMdiArea;
class QMdiSubWindow;

class ExportFileDoc : public QObject, public ExportFileDocHost
{
public:
    explicit ExportFileDoc(ExportFileDocs &docs);
    ~ExportFileDoc() override;

    // Reads the file into the data's object file; on failure shows "Error
    // reading the file '%s'." and keeps what was read. The document opens
    // in both cases (answers whether the file was read whole).
    bool OnOpenDocument(const QString &path);
    bool OnSaveDocument(const QString &path);
    void SetTitle(const QString &title);
    QString title() const { return m_title; }
    // Makes the object file the data's and refreshes the views.
    void mvSetObjectFile(ObjectFileImp *file);
    // Objects dropped from elsewhere: merged, the document marked modified.
    bool mbOnDrop(ObjectFileImp &dropped);
    // Removes the objects in order, stopping at the first that is not removed.
    bool mbRemoveItems(const QList<QPair<QString, ObjectFileItemTypeID>> &items);

    // ExportFileDocHost
    void mvRefreshViews() override;
    void mvSetModifiedFlag(bool modified) override;
    bool mbDoSave() override;
    QString moGetPathName() const override { return m_path; }

    bool isModified() const { return m_modified; }
    void setPathName(const QString &path);
    ExportFileDataImp *mpoGetData() const { return m_data.get(); }
    ObjectFileImp *mpoGetObjectFile() const { return m_data->mpoGetObjectFile(); }
    QString moGetDocumentId() const { return m_id; }
    ExportFileView *mpoView() const { return m_view; }
    ExportFileDocs &docs() const { return m_docs; }
    void mvSetView(ExportFileView *view) { m_view = view; }
    // Asks the Save As path and saves; false when cancelled or failed.
    bool mbSaveAs();
    // The document id: "<<<;:---___@£$%d-%d" with the process id and a
    // counter of the documents made in this process.
    static QString moMakeDocumentId();

private:
    ExportFileDocs &m_docs;
    RefPtr<ExportFileDataImp> m_data;
    QString m_id;
    QString m_path;
    QString m_title;
    bool m_modified = false;
    QPointer<ExportFileView> m_view;
};

class ExportFileView : public QTreeWidget, public AdminDropTargetDestination
{
public:
    // Context menu commands.
    enum Command : int {
        cmdOpen = 1,
        cmdRemove = 2,
        cmdExpandAll = 3,
        cmdCloseAll = 4,
        cmdExpand = 5,
        cmdCollapse = 6
    };

    ExportFileView(ExportFileDoc &doc, QWidget *parent = nullptr);
    ExportFileDoc *document() const { return m_doc; }

    // Hint 1 rebuilds the tree (collapsed items stay collapsed by text), 2
    // sets the root's text to the title.
    void OnUpdate(int hint);
    // The commands the context menu offers for an item, in menu order.
    QList<int> moMenuCommands(QTreeWidgetItem *item) const;
    void mvRunCommand(int command, QTreeWidgetItem *item);
    // Opens an object item through its kind's item type.
    void mvOpenItem(QTreeWidgetItem *item);
    void mvRemoveItem(QTreeWidgetItem *item);

    // The object and folder of an item (null for the root and folders).
    ObjectFileItem *mpoItemObject(QTreeWidgetItem *item) const;
    ObjectFileImp::TypeFolder *mpoItemFolder(QTreeWidgetItem *item) const;

    // Drag and drop: an object item drags the object (and what it needs from
    // the file) with the document's id as its source id; null for other
    // items. The whole view is one drop place, the document's id.
    AdminDragObject *mpoBeginDrag(QTreeWidgetItem *item) const;
    QString moGetDropId(const QPoint &point) override;
    bool mbOnDrop(ObjectFileImp &file, const QPoint &point) override;
    AdminDropTarget &dropTarget() { return m_dropTarget; }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void rebuild();

    QPointer<ExportFileDoc> m_doc;
    AdminDropTarget m_dropTarget;
};

class ExportFileDocs : public ExportFileSupport
{
public:
    struct Hooks
    {
        std::function<void(const QString &)> addRecentFile;
        std::function<void(const QString &)> removeRecentFile;
        std::function<HRESULT(AdminNode *)> activateNodeView;
        // Closes the node views that write into the export data, each
        // asking about its own edits first; false when one stays open.
        std::function<bool(ExportFileDocument *)> closeNodeViews;
    };

    // `mdi` is where visible documents open (null: only hidden ones).
    ExportFileDocs(ModuleMgr *modules, QMdiArea *mdi, Hooks hooks = {});
    ~ExportFileDocs() override;

    // ExportFileSupport
    void mvImport(QWidget *owner) override;
    bool mbNewExportFile() override;
    bool mbOpenExportFile(const QString &path) override;
    bool mbShowExtractedFile(const QString &path) override;
    bool mbShowsExportFile(const QWidget *frame) const override;
    bool mbSaveExportFile(const QWidget *frame, bool askPath) override;

    // Opens the file; a document of that path that is open already is
    // activated instead. Hidden documents are not deleted when closed.
    // `whole`, when given, tells whether the file was read to its end (a
    // document already open counts as read).
    ExportFileDoc *mpoOpenExportFile(const QString &path, bool withWindow, bool *whole = nullptr);
    ExportFileDoc *mpoNewExportFile(bool visible);
    // A new visible document holding the object file, marked modified.
    ExportFileDoc *mpoShowObjectFile(ObjectFileImp *file);
    // The import dialog: opens the chosen files; with a list, hidden and
    // appended to it.
    void mvOpenExportFiles(QWidget *owner, QList<ExportFileDoc *> *list);
    ExportFileDoc *mpoFindDocument(const QString &path) const;
    // The document whose view `frame` holds; null for none.
    ExportFileDoc *mpoDocumentIn(const QWidget *frame) const;
    void mvCloseDocument(ExportFileDoc *doc);
    const QList<ExportFileDoc *> &documents() const { return m_docs; }
    const Hooks &hooks() const { return m_hooks; }
    ModuleMgr *moduleMgr() const { return m_modules; }

    // The path of a file to open: quotation marks stripped, made absolute and
    // a symbolic link followed.
    static QString moNormalisePath(const QString &path);
    // "Velmora Export Files (*.vxp)|*.vxp|All Files (*.*)|*.*||".
    static QString goGetExportFileFilter();

private:
    QMdiSubWindow *mpoShow(ExportFileDoc *doc);

    ModuleMgr *m_modules;
    QPointer<QMdiArea> m_mdi;
    Hooks m_hooks;
    QList<ExportFileDoc *> m_docs; // owned
};
