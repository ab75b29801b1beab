/*
 * Keeps local copies of vault images and turns them into sizes, drawings and animation windows.
 * The methods that take an image name, a vault and a stamp go through mpoGetImage, which looks in
 * the in-memory map, then in the vault's cache folder, and downloads through m_fetcher last. They
 * then work on the file at localPath, and decoded pictures stay on the shared ImgInfo for the next
 * paint. The stamp decides freshness: a copy with a smaller fetchTime is deleted and fetched
 * again. Both count local-time seconds, so a stamp in UTC would compare wrongly.
 */
#include "cards/design/imagemgr.h"

#include "cards/design/animctrl.h"
#include "cards/design/avireader.h"

#include "outside/wordhall/wordhall.h"
#include "platform/hresult_codes.h"
#include "platform/tick.h"
#include "shared/infra/asfilehandler.h"
#include "shared/infra/errlog.h"
#include "shared/infra/querionlink/assysfilecatalog_querion.h"
#include "shared/infra/settings.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QLockFile>
#include <QPainter>
#include <QPalette>

namespace {

// Names of the data layer are cut to this length.
constexpr qsizetype kMaxNameLength = 259;

const QStringList &extensions()
{
    static const QStringList list = {QStringLiteral("avi"), QStringLiteral("bmp"), QStringLiteral("gif"),
                                     QStringLiteral("ico"), QStringLiteral("jpg"), QStringLiteral("jpeg"),
                                     QStringLiteral("png"), QStringLiteral("tif"), QStringLiteral("tiff")};
    return list;
}

// A name without a dot is taken as the extension itself: "scan.old.GIF" and "GIF" both give "gif".
// Callers compare against lower-case literals and rely on the lowering here.
QString extensionOf(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return (dot < 0 ? name : name.mid(dot + 1)).toLower();
}

// Adds the zone offset to the UTC seconds: at UTC+1 the instant 0 becomes 3600. File times and
// slNow both pass through here, which keeps them comparable.
std::int64_t localSeconds(const QDateTime &t) { return t.toSecsSinceEpoch() + t.offsetFromUtc(); }

// Serialises the cache folder between the card editors of the user: an
// advisory lock file beside the vault folders. When the lock cannot be had
// in time the work goes on unlocked rather than leaving the card blank.
class CacheLock
{
public:
    explicit CacheLock(const QString &folder) : m_lock(folder + QStringLiteral(".lock"))
    {
        // The folder ends with a slash, so for ".../images/V/" the lock file is
        // ".../images/V/.lock". It cannot be created before the folder exists.
        QDir().mkpath(folder);
        // A lock file older than 30 seconds counts as left behind and may be taken over, so a
        // crashed editor does not block the others for good.
        m_lock.setStaleLockTime(30000);
        // Waits at most 5 seconds. The QLockFile member releases the lock in its destructor, so
        // the lock lasts as long as the CacheLock object.
        m_lock.tryLock(5000);
    }

private:
    QLockFile m_lock;
};

bool fetchFromVault(const QString &vault, SpMgr *manager, const QString &name, const QString &localPath)
{
    if (!manager)
        return false;
    ASSysFileCatalogQuerion catalog(manager);
    ASFileHandler handler(&catalog, vault, QString(), 0);
    if (FAILED(handler.mhSetVault(vault)))
        return false;
    ASSysFileRecord record;
    record.type = kImageFileType;
    record.name = name.left(kMaxNameLength);
    record.localPath = localPath.left(4096);
    QList<ASSysFileRecord> files {record};
    // The transfer's own success is not enough: the file must also be on disk, because mpoGetImage
    // hands out localPath on the strength of this result.
    return SUCCEEDED(handler.mhGetFiles(files, true)) && QFileInfo::exists(localPath);
}

// Appends to `names` without clearing it, so entries the caller already had stay in front. On
// failure the list is left untouched.
bool listFromVault(const QString &vault, SpMgr *manager, QStringList &names)
{
    if (!manager)
        return false;
    ASSysFileCatalogQuerion catalog(manager);
    ASFileHandler handler(&catalog, vault, QString(), 0);
    if (FAILED(handler.mhSetVault(vault)))
        return false;
    QList<ASSysFileRecord> files;
    if (FAILED(handler.mhGetSysFiles(kImageFileType, files)))
        return false;
    for (const ASSysFileRecord &f : files)
        names.append(f.name);
    return true;
}

} // namespace

ImageMgr::ImageMgr() : m_fetcher(fetchFromVault), m_lister(listFromVault) {}

ImageMgr::~ImageMgr() = default;

void ImageMgr::mvSetFetcher(Fetcher fetcher) { m_fetcher = fetcher ? std::move(fetcher) : Fetcher(fetchFromVault); }

void ImageMgr::mvSetLister(Lister lister) { m_lister = lister ? std::move(lister) : Lister(listFromVault); }

ImageMgr &ImageMgr::instance()
{
    static ImageMgr manager;
    return manager;
}

// Callers that still hold an ImgPtr keep their entry alive; the map only drops its own share.
void ImageMgr::mvClear() { m_cache.clear(); }

std::int64_t ImageMgr::slNow() { return localSeconds(QDateTime::currentDateTime()); }

bool ImageMgr::mbGetImageNames(QStringList &names, const QString &vault, SpMgr *manager)
{
    return m_lister && m_lister(vault, manager, names);
}

bool ImageMgr::sbIsImageExtension(const QString &extension)
{
    return extensions().contains(extension, Qt::CaseInsensitive);
}

int ImageMgr::meGetImageKind(const QString &fileName)
{
    const QString e = extensionOf(fileName);
    if (e == u"ico")
        return kIco;
    if (e == u"bmp")
        return kBmp;
    if (e == u"avi")
        return kAvi;
    if (e == u"jpeg" || e == u"jpg")
        return kJpeg;
    if (e == u"png")
        return kPng;
    if (e == u"gif")
        return kGif;
    if (e == u"tif" || e == u"tiff")
        return kTiff;
    return kOther;
}

// The extension is tested first, so files other than TIFF are never opened. A TIFF counts as
// multi-page from two images up.
bool ImageMgr::mbIsMultiPageImage(const QString &localPath)
{
    if (meGetImageKind(localPath) != kTiff || !QFileInfo::exists(localPath))
        return false;
    QImageReader reader(localPath);
    return reader.canRead() && reader.imageCount() > 1;
}

// Builds a filter string of "description|pattern|" pairs closed by an extra bar. The text is
// translated as a whole with its "%s" marks still in it, and the extensions are filled in
// afterwards.
QString ImageMgr::moGetFileFilter()
{
    QStringList items;
    for (const QString &e : extensions())
        items.append(QStringLiteral("*.") + e);
    // The comma list is for the description the user reads, the semicolon list for the pattern:
    // "(*.avi,*.bmp,...)|*.avi;*.bmp;...|".
    const QString l1 = items.join(QLatin1Char(','));
    const QString l2 = items.join(QLatin1Char(';'));
    const QString gap27(27, QLatin1Char(' '));
    const QString gap26(26, QLatin1Char(' '));
    const QString english = QStringLiteral("Image Files (%s)|%s|") + gap27
        + QStringLiteral("Windows AVI Files (*.%s)|*.%s|") + gap26 + QStringLiteral("Windows Bitmap Files (*.%s)|*.%s|")
        + gap26 + QStringLiteral("Graphics Interchange Format Files (*.%s)|*.%s|") + gap26
        + QStringLiteral("Windows ICO Files (*.%s)|*.%s|") + gap26 + QStringLiteral("JPEG Files (*.%s,*.%s)|*.%s;*.%s|")
        + gap26 + QStringLiteral("Portable Network Graphics Files (*.%s)|*.%s|") + gap26
        + QStringLiteral("TIFF Files (*.%s,*.%s)|*.%s;*.%s|") + gap26 + QStringLiteral("All Files (*.*)|*.*||");
    QString format = TSS_internal(123, QStringLiteral("TS"), QString(), english);
    // The order must follow the "%s" marks of the English text one by one, twenty in all. JPEG and
    // TIFF take four each, two for the description and two for the pattern.
    const QStringList args = {l1,
                              l2,
                              QStringLiteral("avi"),
                              QStringLiteral("avi"),
                              QStringLiteral("bmp"),
                              QStringLiteral("bmp"),
                              QStringLiteral("gif"),
                              QStringLiteral("gif"),
                              QStringLiteral("ico"),
                              QStringLiteral("ico"),
                              QStringLiteral("jpeg"),
                              QStringLiteral("jpg"),
                              QStringLiteral("jpeg"),
                              QStringLiteral("jpg"),
                              QStringLiteral("png"),
                              QStringLiteral("png"),
                              QStringLiteral("tiff"),
                              QStringLiteral("tif"),
                              QStringLiteral("tiff"),
                              QStringLiteral("tif")};
    // Each "%s" takes the next argument; a translation with fewer keeps the
    // rest out.
    QString out;
    qsizetype next = 0;
    // Filled-in text is copied straight to `out` and not scanned again. Marks beyond the last
    // argument become empty, and a "%" not followed by "s" is kept as it is.
    for (qsizetype i = 0; i < format.size(); ++i) {
        if (format[i] == u'%' && i + 1 < format.size() && format[i + 1] == u's') {
            out += next < args.size() ? args[next++] : QString();
            ++i;
        } else {
            out += format[i];
        }
    }
    return out;
}

// A name is refused whole, not repaired. The ".." test looks at the entire string, so "a..b.png"
// is refused too; 259 characters pass and 260 do not.
bool ImageMgr::sbIsSafeName(const QString &name)
{
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'))
        && !name.contains(QChar(0)) && !name.contains(QStringLiteral("..")) && !QDir::isAbsolutePath(name)
        && name != u"." && name.size() <= kMaxNameLength;
}

// With the root "/data" and the vault "V" this gives "/data/images/V/". The closing slash matters,
// since callers append file names directly. An empty result means that no root is known.
QString ImageMgr::cacheFolder(const QString &vault)
{
    QString root = m_root;
    if (root.isEmpty()) {
        SettingsLight settings;
        root = settings.moGetPath(3);
    }
    if (root.isEmpty())
        return QString();
    if (!root.endsWith(QLatin1Char('/')))
        root += QLatin1Char('/');
    return root + QStringLiteral("images/") + vault + QLatin1Char('/');
}

// Returns null for a refused name, a missing root or a failed fetch, including one still
// remembered. The result may be older than `stamp` when the old file could not be deleted.
ImageMgr::ImgPtr ImageMgr::mpoGetImage(const QString &name, const QString &vault, SpMgr *manager, std::int64_t stamp)
{
    if (name.isEmpty() || !sbIsSafeName(name) || !sbIsSafeName(vault))
        return nullptr;
    const QString folder = cacheFolder(vault);
    if (folder.isEmpty())
        return nullptr;
    // Held until return, download included, so that another editor holding to the lock does not
    // delete or write the same file meanwhile.
    CacheLock lock(folder);
    // "V" and "Logo.PNG" give "V\nlogo.png", so spellings that differ only in case share one
    // entry. The path keeps the spelling of the call that made the entry.
    const QString key = vault + QLatin1Char('\n') + name.toLower();
    auto it = m_cache.find(key);
    if (it != m_cache.end()) {
        Slot &slot = it->second;
        if (slot.failed) {
            // After a failure at tick 1000, a call at 31000 returns null at once, while one at
            // 61000 has reached the full 60000 and tries again. The stamp plays no part here.
            if (hs::tickElapsed(slot.failedAt, hs::getTickCount()) < kFailureMemoryMs)
                return nullptr;
            m_cache.erase(it);
        } else if (slot.info) {
            // The disk is checked as well, because another process may have deleted the file since
            // this entry was made.
            if (slot.info->fetchTime >= stamp && QFileInfo::exists(slot.info->localPath))
                return slot.info;
            // Stale: a copy that cannot be removed (another program holds
            // it) is used as it is.
            QFile stale(slot.info->localPath);
            if (stale.exists() && !stale.remove())
                return slot.info;
            m_cache.erase(it);
        } else {
            m_cache.erase(it);
        }
    }

    auto info = std::make_shared<ImgInfo>();
    info->localPath = folder + name;
    const QFileInfo local(info->localPath);
    if (local.exists()) {
        // No entry in this process, but a file from an earlier run or another editor: its
        // modification time stands in for the fetch time.
        info->fetchTime = localSeconds(local.lastModified());
        if (info->fetchTime >= stamp) {
            m_cache[key] = Slot {info, false, 0};
            return info;
        }
        QFile stale(info->localPath);
        if (!stale.remove()) {
            // The entry keeps its old fetchTime, so the next call with the same stamp tries the
            // removal again.
            m_cache[key] = Slot {info, false, 0};
            return info;
        }
    }
    ++m_fetches;
    if (!m_fetcher || !m_fetcher(vault, manager, name, info->localPath)) {
        // Remembered without an info, which sends later calls into the failure branch above until
        // the minute is over or an upload clears the entry.
        m_cache[key] = Slot {nullptr, true, hs::getTickCount()};
        return nullptr;
    }
    info->fetchTime = slNow();
    m_cache[key] = Slot {info, false, 0};
    return info;
}

void ImageMgr::mvOnImageUploaded(const QString &name)
{
    // The leading newline anchors the match to the whole name: "logo.png" matches "V\nlogo.png"
    // but not "V\nbiglogo.png". No vault is given, so failures are cleared in every vault.
    // Successful entries stay and are replaced only through a later stamp.
    const QString suffix = QLatin1Char('\n') + name.toLower();
    for (auto it = m_cache.begin(); it != m_cache.end();) {
        if (it->first.endsWith(suffix) && it->second.failed)
            it = m_cache.erase(it);
        else
            ++it;
    }
}

// Not a mere lookup: a missing or outdated copy is downloaded first.
bool ImageMgr::mbImageExists(const QString &name, const QString &vault, SpMgr *manager, std::int64_t stamp)
{
    return mpoGetImage(name, vault, manager, stamp) != nullptr;
}

// True means that the local file is there. When its dimensions cannot be read, width and height
// keep the caller's values, so they need initial values.
bool ImageMgr::mbGetImageSize(const QString &name, const QString &vault, SpMgr *manager, std::int64_t stamp, int &width,
                              int &height)
{
    const ImgPtr info = mpoGetImage(name, vault, manager, stamp);
    if (!info || !QFileInfo::exists(info->localPath) || info->localPath.size() < 4)
        return false;
    const QString e = extensionOf(name);
    if (e == u"avi") {
        QFile file(info->localPath);
        std::int32_t w = 0, h = 0;
        if (file.open(QIODevice::ReadOnly) && AviReader::sbReadFrameSize(file.read(72), w, h)) {
            width = w;
            height = h;
        }
    } else if (sbIsImageExtension(e)) {
        QImageReader reader(info->localPath);
        // Asks the reader for the dimensions without decoding the pixels.
        const QSize size = reader.size();
        if (size.isValid()) {
            width = size.width();
            height = size.height();
        }
    }
    return true;
}

bool ImageMgr::mbDrawImage(QPainter &painter, const QString &name, const QString &vault, SpMgr *manager,
                           std::int64_t stamp, const QRect &rect)
{
    const ImgPtr info = mpoGetImage(name, vault, manager, stamp);
    if (!info || !QFileInfo::exists(info->localPath))
        return false;
    if (meGetImageKind(name) == kIco) {
        if (info->icon.isNull())
            info->icon = QIcon(info->localPath);
        // An icon without sizes has nothing to paint and is refused like a null one.
        if (info->icon.isNull() || info->icon.availableSizes().isEmpty())
            return false;
        info->icon.paint(&painter, rect);
        return true;
    }
    if (info->image.isNull()) {
        QImageReader reader(info->localPath);
        // The content decides the format, so a PNG saved under a .jpg name still loads.
        reader.setDecideFormatFromContent(true);
        info->image = reader.read();
        // A failed decode leaves the image null, so the next paint tries the file again.
        if (info->image.isNull())
            return false;
    }
    // The picture is stretched to fill rect without keeping its proportions: 100x50 drawn into
    // 200x200 doubles the width and quadruples the height.
    painter.drawImage(rect, info->image);
    return true;
}

// The extension is not examined, so the caller must choose between this and mpoCreateGifCtrl.
// `size` may be null; otherwise it receives the size of rect, not that of the film.
CardAviCtrl *ImageMgr::mpoCreateAnimation(const QString &name, QWidget *parent, const QRect &rect, const QString &vault,
                                          SpMgr *manager, std::int64_t stamp, QSize *size)
{
    const ImgPtr info = mpoGetImage(name, vault, manager, stamp);
    if (!info || !QFileInfo::exists(info->localPath) || !parent)
        return nullptr;
    auto *ctrl = new CardAviCtrl(parent->palette().color(QPalette::Button));
    // The control is built without a parent, so it has to be deleted here when either step fails.
    if (!ctrl->mbLoad(info->localPath) || !ctrl->mbCreate(rect, parent)) {
        delete ctrl;
        return nullptr;
    }
    if (ctrl->mbIsPlaceholder())
        gErrLog().mbAddEntry(QStringLiteral("The card image \"%1\" cannot be played: %2").arg(name, ctrl->errorText()),
                             E_FAIL, QStringLiteral("ImageMgr::mpoCreateAnimation"));
    if (size)
        *size = rect.size();
    ctrl->mvPlay();
    return ctrl;
}

// There is no placeholder case as with AVI: if either step fails, the control is deleted, null is
// returned and nothing is logged.
CardGifCtrl *ImageMgr::mpoCreateGifCtrl(const QString &name, QWidget *parent, const QRect &rect, const QString &vault,
                                        SpMgr *manager, std::int64_t stamp)
{
    const ImgPtr info = mpoGetImage(name, vault, manager, stamp);
    if (!info || !QFileInfo::exists(info->localPath) || !parent)
        return nullptr;
    auto *ctrl = new CardGifCtrl(parent->palette().color(QPalette::Button));
    if (!ctrl->mbCreate(rect, parent) || !ctrl->mbLoad(info->localPath)) {
        delete ctrl;
        return nullptr;
    }
    ctrl->mvPlay();
    return ctrl;
}
