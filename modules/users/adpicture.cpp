/*
 * Fetches a user's picture from the directory through the archive server and converts picture
 * bytes into a temporary PNG file. The caller carries the bytes from the first step to the second.
 * Having no picture is a success in both: the bytes, and then the path, stay empty.
 */
#include "modules/users/adpicture.h"

#include "modules/users/arcserv.h"
#include "modules/users/savelogic.h"
#include "modules/users/userpics.h"

#include "shared/adminbase/vaultinfo.h"

#include "platform/hresult_codes.h"

#include <QDir>
#include <QImage>
#include <QUuid>

namespace peoplex {

HRESULT ghGetDirectoryPicture(VaultInfo *vault, const QString &principalName, QByteArray &bytes)
{
    bytes.clear();
    if (!vault || principalName.isEmpty())
        return E_INVALIDARG;
    ArcServ server(vault);
    QString answer;
    const HRESULT hr = server.mhGetAdPictures(vault->m_userName, principalName + u'\n', answer);
    if (FAILED(hr))
        return hr;
    // Names match without regard to case, and the last match wins.
    for (const AdPicture &picture : gvParseAdPictures(answer)) {
        if (picture.principalName.compare(principalName, Qt::CaseInsensitive) == 0)
            bytes = QByteArray::fromBase64(picture.content.toLatin1());
    }
    return S_OK;
}

int giSavePictureAsPng(const QByteArray &bytes, const QString &name, QString &pngPath, QString &pictureName)
{
    pngPath.clear();
    if (bytes.isEmpty())
        return 0;
    QImage image;
    if (!image.loadFromData(bytes))
        return 1;
    pictureName = QStringLiteral("__5116FA35-5F68-4FE2-B5A5-E00E2ADB6348__user_") + name + QStringLiteral(".png");
    const QString path = QDir::temp().filePath(QUuid::createUuid().toString() + QStringLiteral(".png"));
    if (!image.save(path, "PNG"))
        return 1;
    // Set last, so a path is returned only for a file that was written.
    pngPath = path;
    return 0;
}

} // namespace peoplex
