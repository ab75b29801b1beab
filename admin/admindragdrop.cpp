/*
 * Packs administration objects or a tree node into MIME data and turns dropped data back into an
 * object file. AdminDragObject announces its formats at once but renders the bytes through
 * moEncode on the first request, then keeps them. AdminDropTarget filters the window's drag
 * events, decides from the formats and the destination's id whether a drop is possible, and
 * decodes with mhDecode when the drop comes. A drop event is read immediately and handed to the
 * destination by a queued call, while mbDrop hands it over directly.
 */
#include "admin/admindragdrop.h"

#include "admin/exportfile/exportfiledata.h"
#include "admin/exportfile/vxpformat.h"
#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/wordhall/wordhall.h"
#include "platform/hresult_codes.h"
#include "platform/text.h"
#include "shared/adminbase/adminnode.h"
#include "shared/infra/archive.h"
#include "shared/infra/memfile.h"
#include "shared/ui/commandguard.h"

#include <QBuffer>
#include <QDrag>
#include <QDropEvent>
#include <QPixmap>
#include <QUrl>
#include <QWidget>

#include <algorithm>
#include <exception>
#include <new>

namespace admindrag {

// Source and target compare this string as a whole, so both must build it here. The encoding keeps
// it plain ASCII whatever the id holds: "a b;c" becomes "a%20b%3Bc".
QString moSourceFormat(const QString &sourceId)
{
    return QStringLiteral("application/x-helmstead-source;id=")
        + QString::fromLatin1(QUrl::toPercentEncoding(sourceId));
}

// The length counts UTF-16 units, not bytes. For the id "AB" the length takes 4 bytes and the text
// 4 more, so the objects start at offset 8, where mhDecode looks for them.
QByteArray moEncode(const QString &sourceId, const ObjectFileImp &file)
{
    QByteArray bytes;
    hs::ArchiveWriter out(&bytes);
    out.writeInt32(std::int32_t(sourceId.size()));
    out.writeBytes(hs::toUtf16Le(sourceId));
    // The flag selects the drag form and must agree with the one passed to VxpReader::read in
    // mhDecode.
    bytes += VxpWriter::toBytes(file, true);
    return bytes;
}

HRESULT mhDecode(const QByteArray &bytes, ObjectFileImp &file, const ObjectFileTypeTable &types, QString *sourceId)
{
    try {
        hs::ArchiveReader in(bytes);
        std::int32_t length = 0;
        // The length comes from the data, so it is checked before use. It is widened to 64 bits
        // before doubling, as a large 32-bit value would overflow and could pass the comparison.
        if (!in.readInt32(length) || length < 0 || qint64(length) * 2 > in.remaining())
            return E_VONK_INVALID_FILE;
        QByteArray id;
        if (length > 0 && !in.readBytes(id, qint64(length) * 2))
            return E_VONK_INVALID_FILE;
        // Set before the objects are read, so the caller may receive an id even when the result is
        // a failure.
        if (sourceId)
            *sourceId = hs::fromUtf16Le(id);
        // The objects follow the id: read from there without a copy.
        const qint64 offset = 4 + qint64(length) * 2;
        // The view borrows the memory of `bytes`, which outlives this call. The length check above
        // keeps the offset within the array.
        VxpReader::read(file, QByteArray::fromRawData(bytes.constData() + offset, bytes.size() - offset), types, true);
    } catch (const std::bad_alloc &) {
        // Caught ahead of std::exception, its base class; in the other order, running out of
        // memory would be reported as an invalid file.
        return E_OUTOFMEMORY;
    } catch (const std::exception &) {
        return E_VONK_INVALID_FILE;
    }
    return S_OK;
}

} // namespace admindrag

namespace {

bool sameObject(const ObjectFileItem *a, const ObjectFileDependency &d)
{
    return a->m_kind == d.kind && a->m_name.compare(d.name, Qt::CaseInsensitive) == 0;
}

} // namespace

// ---------------------------------------------------------------------------
// Drag data

AdminDragObject::AdminDragObject(const QList<ObjectFileItem *> &objects, ObjectFileImp *source, const QString &sourceId,
                                 bool invalid)
    : m_source(source)
    , m_sourceId(sourceId)
    , m_invalid(invalid)
{
    for (ObjectFileItem *object : objects) {
        if (object)
            m_objects.append(RefPtr<ObjectFileItem>(object));
    }
    // Iterates over a copy, because mvAddDependencies prepends to m_objects and would invalidate
    // the loop's iterators.
    const QList<RefPtr<ObjectFileItem>> dragged = m_objects;
    for (const RefPtr<ObjectFileItem> &object : dragged)
        mvAddDependencies(object.get(), source);
}

AdminDragObject::AdminDragObject(AdminNode *node, const QString &sourceId, bool invalid)
    : m_node(node)
    , m_sourceId(sourceId)
    , m_invalid(invalid)
{
    if (!m_node)
        return;
    // Balanced by mlRelease in the destructor; the node must live as long as the drag data, since
    // it is exported only on request.
    m_node->mlAddRef();
    if (adminNodeHasFlag(m_node->mdwGetFlags(), AdminNode::flNoDrag))
        m_noDrop = true;
    else
        m_node->mvGetClipboardFormats(m_nodeFormats);
}

AdminDragObject::~AdminDragObject()
{
    if (m_node)
        m_node->mlRelease();
}

// Works depth first, prepending each object found before following its own dependencies. If A
// needs B and B needs C, the list grows from A to B, A and then to C, B, A.
void AdminDragObject::mvAddDependencies(ObjectFileItem *object, ObjectFileImp *source)
{
    if (!source)
        return;
    for (const ObjectFileDependency &dependency : std::as_const(object->m_dependencies)) {
        if (gbIsPseudoDependency(dependency))
            continue;
        ObjectFileItem *needed = source->mpoFindItem(dependency.name, dependency.kind);
        if (!needed) {
            alertpane::prompter().messageBox(
                hs::format(QStringLiteral("The object '%s' of type '%d' is dependent on \nobject '%s' of type '%d' "
                                          "which cannot be found."),
                           object->m_name, object->m_kind, dependency.name, dependency.kind),
                MB_OK | MB_ICONWARNING);
            continue;
        }
        // Matches the same pointer, or the same kind and name without regard to case. Since an
        // object is listed before its dependencies are followed, this also ends the recursion on a
        // cycle: with A and B needing each other, A is found listed when B is examined.
        const bool listed = std::any_of(m_objects.cbegin(), m_objects.cend(), [&](const RefPtr<ObjectFileItem> &o) {
            return o.get() == needed || sameObject(o.get(), dependency);
        });
        if (listed)
            continue;
        m_objects.prepend(RefPtr<ObjectFileItem>(needed));
        mvAddDependencies(needed, source);
    }
}

QStringList AdminDragObject::formats() const
{
    // Tested ahead of m_invalid here and in retrieveData: a node that may not be dragged offers
    // not even the invalid format.
    if (m_noDrop)
        return {};
    if (m_invalid)
        return {admindrag::kInvalidFormat};
    QStringList list {admindrag::kDataFormat};
    if (!m_sourceId.isEmpty())
        list << admindrag::moSourceFormat(m_sourceId);
    list << m_nodeFormats;
    return list;
}

bool AdminDragObject::hasFormat(const QString &mimeType) const { return formats().contains(mimeType); }

Qt::DropActions AdminDragObject::moAllowedActions() const
{
    return m_noDrop || m_invalid ? Qt::DropActions(Qt::IgnoreAction) : Qt::DropActions(Qt::CopyAction);
}

QVariant AdminDragObject::retrieveData(const QString &mimeType, QMetaType) const
{
    if (m_noDrop)
        return QVariant();
    // An empty byte array, unlike a null QVariant, still answers that the format is present.
    if (m_invalid)
        return mimeType == admindrag::kInvalidFormat ? QVariant(QByteArray()) : QVariant();
    if (mimeType == admindrag::kDataFormat) {
        const QByteArray data = moRender();
        // A failed rendering yields a null QVariant, so the target receives no data rather than an
        // empty export.
        return data.isEmpty() ? QVariant() : QVariant(data);
    }
    if (!m_sourceId.isEmpty() && mimeType == admindrag::moSourceFormat(m_sourceId))
        return QVariant(QByteArray());
    if (m_node && m_nodeFormats.contains(mimeType)) {
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        if (!m_node->mbRenderClipboardFormat(mimeType, &buffer))
            return QVariant();
        return QVariant(buffer.data());
    }
    return QVariant();
}

QByteArray AdminDragObject::moRender() const
{
    if (m_rendered)
        return m_data;
    // Set before the work starts, so a failed rendering is not repeated, nor its message shown
    // again, when a target asks several times. Later requests get the empty m_data.
    m_rendered = true;
    try {
        if (m_node) {
            // The node exports itself and what it needs, as its Export does.
            RefPtr<ExportFileDataImp> export_(new ExportFileDataImp(
                TSS_internal(124, QStringLiteral("TS"), QStringLiteral("Helmstead"), QStringLiteral("Exporting"))));
            if (FAILED(m_node->mhExport(export_.get())))
                return m_data;
            m_data = admindrag::moEncode(m_sourceId, *export_->mpoGetObjectFile());
        } else {
            // The dependencies are in the list already, needed ones first.
            RefPtr<ObjectFileImp> file(new ObjectFileImp);
            QList<ObjectFileItem *> items;
            for (const RefPtr<ObjectFileItem> &object : m_objects)
                items.append(object.get());
            file->mvAddItems(items, exportfile::types(), nullptr, ofaSkipDependencies);
            m_data = admindrag::moEncode(m_sourceId, *file);
        }
    } catch (const std::bad_alloc &) {
        m_data.clear();
        alertpane::prompter().messageBox(QStringLiteral("Out of memory!"), MB_OK | MB_ICONERROR);
    }
    return m_data;
}

// QDrag takes ownership of the data, so the caller must not delete it once the drag has started.
// When the source is null the function returns earlier and the data stays with the caller.
bool gbRunAdminDrag(QWidget *source, QMimeData *data, const QPixmap &pixmap)
{
    if (!source || !data)
        return false;
    Qt::DropActions actions = Qt::CopyAction;
    // Data of another class keeps the copy action; ours may reduce it to none.
    if (auto *ours = dynamic_cast<AdminDragObject *>(data))
        actions = ours->moAllowedActions();
    auto *drag = new QDrag(source);
    drag->setMimeData(data);
    if (!pixmap.isNull())
        drag->setPixmap(pixmap);
    return drag->exec(actions) != Qt::IgnoreAction;
}

// ---------------------------------------------------------------------------
// Drop target

bool AdminDropTarget::mbRegister(QWidget *window, AdminDropTargetDestination *destination)
{
    if (!window || !destination)
        return false;
    m_window = window;
    m_destination = destination;
    window->setAcceptDrops(true);
    // The filter sees the window's events before its own handlers do.
    window->installEventFilter(this);
    return true;
}

// Needs only the formats, so it can run on each mouse move without making the source render.
// Asking for the id may set the destination's drop highlight, which the callers have to clear when
// the drop is refused or done.
bool AdminDropTarget::mbCanDrop(const QMimeData &data, const QPoint &point) const
{
    if (!m_destination || !data.hasFormat(admindrag::kDataFormat))
        return false;
    const QString id = m_destination->moGetDropId(point);
    if (id.isEmpty())
        return false;
    // Objects never drop where they came from.
    return !data.hasFormat(admindrag::moSourceFormat(id));
}

HRESULT AdminDropTarget::mhReadDrop(const QMimeData &data, RefPtr<ObjectFileImp> &file)
{
    file = nullptr;
    RefPtr<ObjectFileImp> read;
    try {
        read = new ObjectFileImp;
    } catch (const std::bad_alloc &) {
        return E_OUTOFMEMORY;
    }
    const HRESULT hr = admindrag::mhDecode(data.data(admindrag::kDataFormat), *read, exportfile::types());
    // Handed out only on success, so a partly read file never reaches the caller.
    if (SUCCEEDED(hr))
        file = read;
    return hr;
}

HRESULT AdminDropTarget::mhTakeDrop(const QMimeData &data, const QPoint &point, bool copyAllowed,
                                    RefPtr<ObjectFileImp> &file)
{
    file = nullptr;
    // Evaluated before the highlight is cleared: the check can set it again, and in the reverse
    // order it would stay visible after the drop.
    const bool allowed = copyAllowed && mbCanDrop(data, point);
    if (m_destination)
        m_destination->mvClearDropHighlight();
    // S_FALSE counts as success for FAILED, so callers must also test whether they got a file.
    return allowed ? mhReadDrop(data, file) : S_FALSE;
}

bool AdminDropTarget::mbDrop(const QMimeData &data, const QPoint &point, HRESULT *read)
{
    RefPtr<ObjectFileImp> file;
    const HRESULT hr = mhTakeDrop(data, point, true, file);
    if (read)
        *read = hr;
    if (hr == E_OUTOFMEMORY)
        alertpane::prompter().messageBox(QStringLiteral("Out of memory!"), MB_OK | MB_ICONERROR);
    if (FAILED(hr) || !file)
        return false;
    // m_destination cannot be null here: a file is returned only after mbCanDrop has found a
    // destination.
    return m_destination->mbOnDrop(*file, point);
}

bool AdminDropTarget::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_window.data() || !m_destination)
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        // Serves both cases, as QDragEnterEvent derives from QDragMoveEvent.
        auto *drag = static_cast<QDragMoveEvent *>(event);
        if ((drag->possibleActions() & Qt::CopyAction) && mbCanDrop(*drag->mimeData(), drag->position().toPoint())) {
            drag->setDropAction(Qt::CopyAction);
            drag->accept();
        } else {
            m_destination->mvClearDropHighlight();
            drag->ignore();
        }
        return true;
    }
    case QEvent::DragLeave:
        m_destination->mvClearDropHighlight();
        return true;
    case QEvent::Drop: {
        auto *drop = static_cast<QDropEvent *>(event);
        const QPoint point = drop->position().toPoint();
        RefPtr<ObjectFileImp> file;
        const HRESULT hr = mhTakeDrop(*drop->mimeData(), point, (drop->possibleActions() & Qt::CopyAction) != 0, file);
        if (FAILED(hr) || !file) {
            drop->ignore();
            // Queued, so that the message box opens after this handler has returned and not inside
            // the drop event.
            if (hr == E_OUTOFMEMORY)
                QMetaObject::invokeMethod(
                    this,
                    [] { alertpane::prompter().messageBox(QStringLiteral("Out of memory!"), MB_OK | MB_ICONERROR); },
                    Qt::QueuedConnection);
            return true;
        }
        // The data is read while the drag lasts; the destination takes it
        // after the drag has ended, so that its questions and messages do
        // not hold up the source's drag loop. Called from the event loop, it
        // is guarded as a command is: a failure is reported, not thrown on.
        drop->setDropAction(Qt::CopyAction);
        drop->accept();
        // The lambda holds a reference to the file, which keeps it alive until the call runs. With
        // `this` as context, Qt discards the call if the target is destroyed first.
        QMetaObject::invokeMethod(
            this,
            [this, file, point] {
                // The window may have been destroyed between the drop and this call; the QPointer
                // is then null and the objects are let go.
                if (m_window && m_destination)
                    hs::ui::runGuarded(m_window, QStringLiteral("AdminDropTarget::drop"),
                                       [&] { m_destination->mbOnDrop(*file, point); });
            },
            Qt::QueuedConnection);
        return true;
    }
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
