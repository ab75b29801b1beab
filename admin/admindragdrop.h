#pragma once
// Drag and drop of administration objects between the program's windows and
// between two running programs: a node of the tree or objects of an
// export-file view are dragged; a vault in the tree or an export-file view
// receives them. What travels is an export file in its drag form (each item
// followed by its item version) behind the source's id, rendered only when a
// target asks for it. A per-source format marks where a drag comes from, so
// that objects never drop on the document or into the vault they came from.
//
// The drop data is never trusted: it is read with the bounds-checked codec,
// and data that is cut short or is not ours is refused with nothing changed.

#include "platform/hresult.h"
#include "platform/refobj.h"
#include "shared/adminbase/objectfile.h"

#include <QMimeData>
#include <QPointer>

class AdminNode;
class ObjectFileImp;
class QPixmap;
class QWidget;

namespace admindrag {

// The data: the source id, then the objects.
inline const QString kDataFormat = QStringLiteral("application/x-helmstead-dragdrop");
// Offered instead of the data by a node that cannot be dropped anywhere.
inline const QString kInvalidFormat = QStringLiteral("application/x-helmstead-dragdrop-invalid");
// The per-source format of a source id (the id percent-encoded); it carries
// no data of its own.
QString moSourceFormat(const QString &sourceId);

// The drag data: the source id (32-bit length in characters and UTF-16LE
// units) followed by the object file in its drag form.
QByteArray moEncode(const QString &sourceId, const ObjectFileImp &file);
// Reads drag data into an empty object file with the item types given. S_OK;
// E_VONK_INVALID_FILE when the bytes are cut short or are no export data (the
// file may then hold what was read before the fault); E_OUTOFMEMORY.
HRESULT mhDecode(const QByteArray &bytes, ObjectFileImp &file, const ObjectFileTypeTable &types,
                 QString *sourceId = nullptr);

} // namespace admindrag

// The data of one drag: from export-file objects (with the objects they need)
// or from a tree node (exported when a target asks for the data).
class AdminDragObject : public QMimeData
{
public:
    // Keeps the objects and adds what they depend on from the source file,
    // needed objects ahead of those that need them; a dependency missing
    // from the file is reported and passed over.
    AdminDragObject(const QList<ObjectFileItem *> &objects, ObjectFileImp *source, const QString &sourceId,
                    bool invalid);
    // Keeps the node (one reference); a node flagged flNoDrag offers nothing.
    AdminDragObject(AdminNode *node, const QString &sourceId, bool invalid);
    ~AdminDragObject() override;

    QStringList formats() const override;
    bool hasFormat(const QString &mimeType) const override;

    bool mbInvalid() const { return m_invalid; }
    bool mbNoDrop() const { return m_noDrop; }
    QString moSourceId() const { return m_sourceId; }
    // Copy, or nothing for a drag that cannot drop anywhere.
    Qt::DropActions moAllowedActions() const;
    // The objects of an export-file drag, in the order they are written.
    const QList<RefPtr<ObjectFileItem>> &objects() const { return m_objects; }

protected:
    QVariant retrieveData(const QString &mimeType, QMetaType type) const override;

private:
    void mvAddDependencies(ObjectFileItem *object, ObjectFileImp *source);
    // The data format, rendered once; empty when the rendering failed.
    QByteArray moRender() const;

    AdminNode *m_node = nullptr; // one reference
    RefPtr<ObjectFileImp> m_source;
    QList<RefPtr<ObjectFileItem>> m_objects;
    QString m_sourceId;
    bool m_invalid = false;
    bool m_noDrop = false;
    QStringList m_nodeFormats;
    mutable bool m_rendered = false;
    mutable QByteArray m_data;
};

// Runs a drag of the data from the widget until it is dropped or cancelled;
// true when a target accepted it.
bool gbRunAdminDrag(QWidget *source, QMimeData *data, const QPixmap &pixmap);

// The window that receives drops: says what may be dropped where and takes
// the objects.
class AdminDropTargetDestination
{
public:
    virtual ~AdminDropTargetDestination() = default;
    // The dropped objects at a point of the window; true when taken.
    virtual bool mbOnDrop(ObjectFileImp &file, const QPoint &point) = 0;
    // The id of the document or vault at a point (empty: no drop there).
    virtual QString moGetDropId(const QPoint &point) = 0;
    // Removes the drop highlight that moGetDropId set.
    virtual void mvClearDropHighlight() {}
};

// The drop target of a window: accepts drag data of ours that may be dropped
// at the point and hands the objects read from it to the destination.
class AdminDropTarget : public QObject
{
public:
    AdminDropTarget() = default;

    // Watches the window's drag events (the destination outlives the
    // target); false without a window or destination.
    bool mbRegister(QWidget *window, AdminDropTargetDestination *destination);

    // True when the data offers ours and may be dropped at the point: the
    // destination has an id there and the data does not come from it.
    bool mbCanDrop(const QMimeData &data, const QPoint &point) const;
    // Reads the data into a new object file; S_OK or the reading's failure
    // (E_VONK_INVALID_FILE, E_OUTOFMEMORY).
    static HRESULT mhReadDrop(const QMimeData &data, RefPtr<ObjectFileImp> &file);
    // The drop at a point: when it may be dropped, reads the data and answers
    // what the destination answers; a file that cannot be read refuses the
    // drop without a message, running out of memory says so. `read` receives
    // the reading's result (S_FALSE when the drop was refused before).
    bool mbDrop(const QMimeData &data, const QPoint &point, HRESULT *read = nullptr);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The common start of a drop: clears the highlight and, when the data
    // may be dropped at the point, reads it (S_FALSE without a file when it
    // may not; running out of memory is for the caller to say).
    HRESULT mhTakeDrop(const QMimeData &data, const QPoint &point, bool copyAllowed, RefPtr<ObjectFileImp> &file);

    QPointer<QWidget> m_window;
    AdminDropTargetDestination *m_destination = nullptr; // not owned
};
