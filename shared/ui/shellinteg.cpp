/*
 * Finds the GUID stored in a folder's marker file, and the icon and description that belong to a
 * file. The GUID path reads one INI value and hands its text to gbParseGuid. The icon path starts
 * in giGetFileIcons, which cuts out the extension and asks giGetExtensionIcons; an answer of 2
 * from there means the picture must still be read from the file, which gvExtractIconFromLocation
 * does, with the theme icon as fallback. The MIME lookups share one database object.
 */
#include "shared/ui/shellinteg.h"

#include "outside/glyphery/icontheme.h"
#include "platform/paths.h"

#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QImageReader>
#include <QMimeDatabase>
#include <QMimeType>
#include <QPixmap>

namespace {

// The marker file is small; a bigger one is not ours and is not read.
constexpr qint64 kMaxDesktopIniBytes = 64 * 1024;
// The value buffer of the marker file's reader holds 49 characters.
constexpr qsizetype kMaxValueChars = 49;

// One value of an INI file as the system's private-profile reader finds it:
// section and key without regard to case, blanks around names and values
// ignored, one pair of surrounding quotes removed.
bool readIniValue(const QString &file, const QString &section, const QString &key, QString &value)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly) || in.size() > kMaxDesktopIniBytes)
        return false;
    const QByteArray bytes = in.readAll();
    QString text;
    // A UTF-16 mark is two bytes, so the text starts at offset 2 and has half as many units as
    // bytes remain; an odd last byte is dropped.
    if (bytes.startsWith("\xFF\xFE"))
        text = QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData() + 2), (bytes.size() - 2) / 2);
    else
        text = QString::fromUtf8(bytes.startsWith("\xEF\xBB\xBF") ? bytes.mid(3) : bytes);
    bool inSection = false;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (QString line : lines) {
        // Trimming also removes the '\r' that splitting at '\n' leaves on lines ending in CRLF.
        line = line.trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            const qsizetype close = line.indexOf(QLatin1Char(']'));
            // A header without ']' gives close -1 and so ends the current section instead of
            // continuing it.
            inSection = close > 0 && line.mid(1, close - 1).trimmed().compare(section, Qt::CaseInsensitive) == 0;
            continue;
        }
        if (!inSection || line.startsWith(QLatin1Char(';')))
            continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // This skips lines without '=' (eq is -1) and lines with nothing before it (eq is 0).
        if (eq <= 0 || line.left(eq).trimmed().compare(key, Qt::CaseInsensitive) != 0)
            continue;
        QString v = line.mid(eq + 1).trimmed();
        // The length test keeps a single quote character from counting as both the opening and the
        // closing one.
        if (v.size() >= 2 && v.startsWith(QLatin1Char('"')) && v.endsWith(QLatin1Char('"')))
            v = v.mid(1, v.size() - 2);
        // The first matching key decides, even when its value is empty. The cut comes after the
        // quotes are removed; a braced GUID has 38 characters and fits.
        value = v.left(kMaxValueChars);
        return true;
    }
    return false;
}

} // namespace

bool gbParseGuid(const QString &text, Guid &out)
{
    const std::optional<Guid> guid = Guid::parseBraced(text);
    if (!guid)
        return false;
    // `out` is written only on success, so after a false answer the caller still has its earlier
    // value.
    out = *guid;
    return true;
}

bool gbGetDesktopIniGuid(const QString &folder, int which, Guid &out)
{
    QString key;
    if (which == hs::shell::diViewId)
        key = QStringLiteral("ViewID");
    else if (which == hs::shell::diVaultId)
        key = QStringLiteral("VaultID");
    else
        return false;
    if (folder.isEmpty())
        return false;
    const QString file =
        hs::withTrailingSeparator(folder, QLatin1Char('/')) + QString::fromUtf16(hs::shell::kDesktopIniName);
    QString value;
    if (!readIniValue(file, QString::fromUtf16(hs::shell::kDesktopIniSection), key, value))
        return false;
    return gbParseGuid(value, out);
}

QString goGetTypeDescription(const QString &extension)
{
    if (extension.isEmpty())
        return QStringLiteral("File");
    return QStringLiteral("%1 File").arg(extension.toUpper());
}

namespace {

// The database object is built on the first call and then reused.
const QMimeDatabase &mimeDatabase()
{
    static const QMimeDatabase db;
    return db;
}

// Types whose files show their own picture rather than the type's icon.
bool showsItsOwnPicture(const QMimeType &mime)
{
    const QString name = mime.name();
    if (!name.startsWith(QLatin1String("image/")))
        return false;
    // Being an image type is not enough: Qt must also have a reader for its usual suffix.
    // Otherwise the file is treated like any other type and gets the theme icon.
    const QByteArray format = mime.preferredSuffix().toLatin1();
    return !format.isEmpty() && QImageReader::supportedImageFormats().contains(format.toLower());
}

QIcon themeIconOf(const QMimeType &mime)
{
    // Keep this call ahead of the theme lookup, as in gvExtractIconFromLocation.
    glyphery::activeIconTheme();
    QIcon icon = QIcon::fromTheme(mime.iconName());
    if (icon.isNull())
        icon = QIcon::fromTheme(mime.genericIconName());
    return icon;
}

} // namespace

// The description and `registered` are set before the icon is looked for, so they hold even when
// the answer is 1. `iconFlags` is written only along with answer 2; callers set its starting value
// themselves.
int giGetExtensionIcons(const QString &extension, QIcon *small, QIcon *large, const QString &path, int *iconFlags,
                        QString *typeDescription, bool *registered)
{
    if (registered)
        *registered = false;
    // Matching goes by name alone, so an invented name serves: "png" becomes "x.png" and no file
    // needs to exist.
    const QMimeType mime = extension.isEmpty()
        ? QMimeType()
        : mimeDatabase().mimeTypeForFile(QStringLiteral("x.") + extension, QMimeDatabase::MatchExtension);
    // For an unknown extension the database returns its default type, which is valid, so isValid()
    // alone would take every extension for a known one.
    const bool known = mime.isValid() && !mime.isDefault();
    if (registered)
        *registered = known;
    if (typeDescription)
        *typeDescription = known && !mime.comment().isEmpty() ? mime.comment() : goGetTypeDescription(extension);
    if (!known)
        return 1;
    if (!path.isEmpty() && showsItsOwnPicture(mime)) {
        if (iconFlags)
            *iconFlags = hs::shell::ifPerInstance;
        // No icon has been written at this point; the caller has to take the picture from the
        // file.
        return 2;
    }
    const QIcon icon = themeIconOf(mime);
    if (icon.isNull())
        return 1;
    if (small)
        *small = icon;
    if (large)
        *large = icon;
    return 0;
}

int giGetHandlerIcons(const QString &handler, const QString &, QIcon *, QIcon *, int *iconFlags)
{
    if (iconFlags)
        *iconFlags = 0;
    Guid clsid;
    if (!gbParseGuid(handler, clsid))
        return 1;
    return 1;
}

// Every failure returns without touching `small` and `large`, so a caller detects it by passing in
// a null icon and testing it afterwards.
void gvExtractIconFromLocation(const QString &location, QIcon *small, QIcon *large)
{
    QString file = location.trimmed();
    int index = 0;
    // Only a number after the last comma is an index. "/a,b.png,-2" gives file "/a,b.png" and
    // index 2, while "/a,b.png" stays whole because "b.png" is not a number.
    const qsizetype comma = file.lastIndexOf(QLatin1Char(','));
    if (comma > 0) {
        bool ok = false;
        const int parsed = file.mid(comma + 1).trimmed().toInt(&ok);
        if (ok) {
            index = parsed < 0 ? -parsed : parsed;
            file = file.left(comma).trimmed();
        }
    }
    if (file.isEmpty())
        return;
    QIcon icon;
    if (!file.contains(QLatin1Char('/'))) {
        glyphery::activeIconTheme();
        icon = QIcon::fromTheme(file);
    } else {
        const QFileInfo info(file);
        if (!info.isFile() || info.size() > hs::shell::kMaxIconFileBytes)
            return;
        QImageReader reader(file);
        // Index 0 skips the jump, because readers of single-picture formats may refuse any jump,
        // even to the first picture.
        if (index > 0 && !reader.jumpToImage(index))
            return;
        // The size is asked for before decoding, so an oversized picture is turned away without
        // allocating its pixels. Some formats can't tell it in advance, which is why the decoded
        // image is measured again below.
        const QSize size = reader.size();
        if (size.isValid()
            && (size.width() > hs::shell::kMaxIconImageSide || size.height() > hs::shell::kMaxIconImageSide))
            return;
        const QImage image = reader.read();
        if (image.isNull() || image.width() > hs::shell::kMaxIconImageSide
            || image.height() > hs::shell::kMaxIconImageSide)
            return;
        icon = QIcon(QPixmap::fromImage(image));
    }
    if (icon.isNull())
        return;
    if (small)
        *small = icon;
    if (large)
        *large = icon;
}

int giGetFileIcons(const QString &path, QIcon *small, QIcon *large, int *iconFlags, QString *typeDescription,
                   bool *registered)
{
    if (iconFlags)
        *iconFlags = 0;
    if (registered)
        *registered = false;
    // The extension is the text after the last dot of the file name.
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    const qsizetype slash = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    // For "/tmp/some.dir/readme" the dot is at 9 and the last slash at 13, so there is no
    // extension. A name ending in a dot passes this test with an empty extension, and is described
    // as "File".
    if (dot < 0 || dot < slash) {
        if (typeDescription)
            typeDescription->clear();
        return 1;
    }
    const QString extension = path.mid(dot + 1);
    const int result = giGetExtensionIcons(extension, small, large, path, iconFlags, typeDescription, registered);
    if (result != 2)
        return result;
    // Each file shows its own picture: take it from the file; a file that is
    // missing or unreadable gives the type's icon instead.
    QIcon own;
    // A local icon receives the picture, so success can be tested even when the caller passed null
    // for `small`.
    gvExtractIconFromLocation(path, &own, nullptr);
    if (!own.isNull()) {
        if (small)
            *small = own;
        if (large)
            *large = own;
        return 2;
    }
    // giGetExtensionIcons has already set ifPerInstance; the fallback icon belongs to the type, so
    // the flag is taken back.
    if (iconFlags)
        *iconFlags = 0;
    const QMimeType mime = mimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchExtension);
    const QIcon icon = themeIconOf(mime);
    if (icon.isNull())
        return 1;
    if (small)
        *small = icon;
    if (large)
        *large = icon;
    return 0;
}
