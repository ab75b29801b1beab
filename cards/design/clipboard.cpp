/*
 * Moves a payload of card controls to and from the system clipboard as one block of bytes under a
 * private MIME type. A format must be registered first, because until then opening, reading and
 * writing answer false. In both directions the payload works on a ClipboardData, and the exception
 * that class throws becomes a false result here.
 */
#include "cards/design/clipboard.h"

#include "cards/model/clipboarddata.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

QString Clipboard::soMimeType(const QString &formatName)
{
    // The name is lower-cased, so "QmrFormwright" travels as
    // "application/x-qmrformwright-controls".
    return QStringLiteral("application/x-") + formatName.toLower() + QStringLiteral("-controls");
}

Clipboard &Clipboard::instance()
{
    static Clipboard clipboard;
    return clipboard;
}

bool Clipboard::mbRegister(const QString &formatName)
{
    if (mbIsRegistered() || formatName.isEmpty())
        return false;
    m_mime = soMimeType(formatName);
    return true;
}

bool Clipboard::mbOpen() const
{
    return mbIsRegistered() && qobject_cast<QGuiApplication *>(qApp) && QGuiApplication::clipboard();
}

bool Clipboard::mbIsAvailable() const
{
    if (!mbOpen())
        return false;
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    return data && data->hasFormat(m_mime);
}

bool Clipboard::mbGetData(ClipboardObject &payload) const
{
    if (!mbIsAvailable())
        return false;
    // The local byte array keeps the block alive while the reader points into it.
    const QByteArray bytes = QGuiApplication::clipboard()->mimeData()->data(m_mime);
    ClipboardData reader(reinterpret_cast<const unsigned char *>(bytes.constData()), std::size_t(bytes.size()));
    try {
        return payload.mbRead(reader, std::size_t(bytes.size()));
    } catch (ClipboardData::ClipboardDataException) {
        return false;
    }
}

bool Clipboard::mbSetData(ClipboardObject &payload)
{
    if (!mbOpen())
        return false;
    QByteArray block;
    try {
        ClipboardData measure;
        if (!payload.mbWrite(measure))
            return false;
        // The block starts uninitialized, so the second pass must write exactly the bytes the
        // first one counted.
        block = QByteArray(qsizetype(measure.miSize()), Qt::Uninitialized);
        ClipboardData writer(reinterpret_cast<unsigned char *>(block.data()), std::size_t(block.size()));
        if (!payload.mbWrite(writer))
            return false;
    } catch (ClipboardData::ClipboardDataException) {
        return false;
    }
    auto *data = new QMimeData;
    data->setData(m_mime, block);
    // The clipboard takes ownership of the MIME object, so it is not deleted here.
    QGuiApplication::clipboard()->setMimeData(data);
    const QMimeData *now = QGuiApplication::clipboard()->mimeData();
    return now && now->hasFormat(m_mime);
}
