#pragma once
// ImageMgr: the card editor's manager of card images. An image control names
// its picture by file name; the pictures are vault system files (type 0)
// fetched from the archive server into a local cache folder, which every card
// editor process of the user shares under an advisory lock file. The manager
// measures and draws still pictures and makes the animation windows of AVI
// and GIF images.
//
// Names from cards and vault names become cache paths only when they hold no
// separator, "..", absolute path or NUL; other names are refused (no file is
// touched). A failed fetch is remembered for a minute so that a painting
// card does not ask the vault again and again; an upload of the image clears
// it.

#include <QIcon>
#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

// The system-file type under which the vault keeps the card images.
constexpr std::int32_t kImageFileType = 0;

class CardAviCtrl;
class CardGifCtrl;
class QPainter;
class QWidget;
class SpMgr;

class ImageMgr
{
public:
    // Image kinds by extension.
    enum Kind { kOther = 0, kIco = 1, kBmp = 2, kAvi = 3, kJpeg = 4, kPng = 5, kGif = 6, kTiff = 7 };

    struct ImgInfo
    {
        std::int64_t fetchTime = 0; // local-time seconds since 1970
        QString localPath;
        QIcon icon; // ico images, loaded once
        QImage image; // other still pictures, loaded once
    };
    using ImgPtr = std::shared_ptr<ImgInfo>;

    // Downloads the system file `name` of the vault into `localPath`; true
    // when the file is there. Lists the names of the vault's card images.
    using Fetcher =
        std::function<bool(const QString &vault, SpMgr *manager, const QString &name, const QString &localPath)>;
    using Lister = std::function<bool(const QString &vault, SpMgr *manager, QStringList &names)>;

    // How long a failed fetch is remembered.
    static constexpr std::uint32_t kFailureMemoryMs = 60000;

    ImageMgr();
    virtual ~ImageMgr();
    ImageMgr(const ImageMgr &) = delete;
    ImageMgr &operator=(const ImageMgr &) = delete;

    // The application's manager.
    static ImageMgr &instance();

    // Test seams: the cache root (default: the per-user product data folder)
    // and the transfer (default: the archive server's system files). Empty
    // values restore the defaults.
    void mvSetCacheRoot(const QString &folder) { m_root = folder; }
    void mvSetFetcher(Fetcher fetcher);
    void mvSetLister(Lister lister);
    // Forgets every entry of this process (the files stay).
    void mvClear();

    bool mbGetImageNames(QStringList &names, const QString &vault, SpMgr *manager);
    static bool sbIsImageExtension(const QString &extension);
    static int meGetImageKind(const QString &fileName);
    static bool mbIsMultiPageImage(const QString &localPath);
    static QString moGetFileFilter();
    // Whether a name may become a file name in the cache folder.
    static bool sbIsSafeName(const QString &name);

    // The cache entry with a local copy not older than `stamp`, or null.
    ImgPtr mpoGetImage(const QString &name, const QString &vault, SpMgr *manager, std::int64_t stamp);
    bool mbImageExists(const QString &name, const QString &vault, SpMgr *manager, std::int64_t stamp);
    bool mbGetImageSize(const QString &name, const QString &vault, SpMgr *manager, std::int64_t stamp, int &width,
                        int &height);
    bool mbDrawImage(QPainter &painter, const QString &name, const QString &vault, SpMgr *manager, std::int64_t stamp,
                     const QRect &rect);
    // An animation window for an AVI image, child of `parent` at `rect`; a
    // codec this program cannot play shows a placeholder and is logged.
    CardAviCtrl *mpoCreateAnimation(const QString &name, QWidget *parent, const QRect &rect, const QString &vault,
                                    SpMgr *manager, std::int64_t stamp, QSize *size);
    CardGifCtrl *mpoCreateGifCtrl(const QString &name, QWidget *parent, const QRect &rect, const QString &vault,
                                  SpMgr *manager, std::int64_t stamp);

    // The image was uploaded: a remembered failure no longer holds.
    void mvOnImageUploaded(const QString &name);

    // Fetches made so far (tests).
    int miFetchCount() const { return m_fetches; }

    // Local-time seconds since 1970 of now.
    static std::int64_t slNow();

private:
    struct Slot
    {
        ImgPtr info;
        bool failed = false;
        std::uint32_t failedAt = 0;
    };
    QString cacheFolder(const QString &vault);

    std::map<QString, Slot> m_cache; // key: vault + "\n" + lower-case name
    QString m_root;
    Fetcher m_fetcher;
    Lister m_lister;
    int m_fetches = 0;
};
