// Card images: the shared cache and its fetch rules, image kinds, multipage
// TIFF, GIF frame timing and the AVI reader. Image files are made as bytes
// here, each as small as the rule it shows.

#include "cards/design/animctrl.h"
#include "cards/design/avireader.h"
#include "cards/design/imagemgr.h"
#include "cards/design/tests/imagebytes.h"

#include "platform/text.h"
#include "platform/tick.h"
#include "shared/infra/errlog.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <limits>

namespace {

using namespace imagebytes;

// Returning the path lets a test pass the call straight to a loader as its argument. The file is
// closed when f goes out of scope, so the bytes are on disk before the caller opens it. The check
// is an EXPECT because ASSERT macros only compile in functions that return void.
QString writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return path;
}

// Gives each test its own cache folder, a fetcher that needs no server, and a clock moved by hand,
// so that fetches can be counted and time passes without waiting.
class Images : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_images.mvSetCacheRoot(m_dir.path());
        // The name is recorded before the outcome is chosen, so m_requests counts failed attempts
        // as well as successful ones. A successful fetch has to leave the file at the given local
        // path; here that is a two-frame GIF whatever the extension asked for.
        m_images.mvSetFetcher([this](const QString &, SpMgr *, const QString &name, const QString &local) {
            m_requests.append(name);
            if (m_unreachable)
                return false;
            writeFile(local, makeGif({10, 20}));
            return true;
        });
        hs::setTickSource([this] { return m_tick; });
    }
    // The tick source installed in SetUp captures this fixture and is set globally, so it must be
    // replaced before the fixture is destroyed.
    void TearDown() override { hs::setTickSource({}); }
    QString cached(const QString &name) const { return m_dir.path() + QStringLiteral("/images/Vault/") + name; }

    // Declared before m_images, so the folder is removed only after the manager that uses it has
    // gone.
    QTemporaryDir m_dir;
    ImageMgr m_images;
    QStringList m_requests;
    bool m_unreachable = false;
    std::uint32_t m_tick = 5000;
};

TEST_F(Images, ANameInOtherCaseFindsTheSameEntryAndAStaleCopyIsFetchedAgain)
{
    // A stamp slightly in the past: a copy fetched during the test counts as newer than the card
    // and may be reused.
    const std::int64_t stamp = ImageMgr::slNow() - 10;
    const ImageMgr::ImgPtr first =
        m_images.mpoGetImage(QStringLiteral("Logo.gif"), QStringLiteral("Vault"), nullptr, stamp);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->localPath, cached(QStringLiteral("Logo.gif")));
    // Comparing pointers shows that the entry itself is shared; the request count staying at 1
    // shows that the other spelling caused no second fetch.
    EXPECT_EQ(m_images.mpoGetImage(QStringLiteral("LOGO.GIF"), QStringLiteral("Vault"), nullptr, stamp), first);
    EXPECT_EQ(m_requests.size(), 1);

    // A card designed after the copy was fetched needs a fresh copy.
    const ImageMgr::ImgPtr fresh =
        m_images.mpoGetImage(QStringLiteral("logo.gif"), QStringLiteral("Vault"), nullptr, ImageMgr::slNow() + 100);
    ASSERT_TRUE(fresh);
    EXPECT_EQ(m_requests.size(), 2);

    // The fresh copy keeps the case of the request that fetched it; another
    // process uses it while it is fresh enough.
    EXPECT_EQ(fresh->localPath, cached(QStringLiteral("logo.gif")));
    // This manager shares nothing with m_images but the folder, and its fetcher always fails, so
    // an image can only come from the file already on disk.
    ImageMgr other;
    other.mvSetCacheRoot(m_dir.path());
    other.mvSetFetcher([](const QString &, SpMgr *, const QString &, const QString &) { return false; });
    EXPECT_TRUE(other.mpoGetImage(QStringLiteral("logo.gif"), QStringLiteral("Vault"), nullptr, stamp));
}

TEST_F(Images, AFailedFetchIsRememberedForAMinuteAndAnUploadClearsIt)
{
    m_unreachable = true;
    const QString name = QStringLiteral("gone.png");
    EXPECT_FALSE(m_images.mpoGetImage(name, QStringLiteral("Vault"), nullptr, 0));
    // The tick has not moved since the failure, so this call is answered from memory and the count
    // stays at 1.
    EXPECT_FALSE(m_images.mpoGetImage(name, QStringLiteral("Vault"), nullptr, 0));
    EXPECT_EQ(m_requests.size(), 1);
    // The failure is now exactly kFailureMemoryMs old and the next call asks again, so the memory
    // covers only ages below that limit.
    m_tick += ImageMgr::kFailureMemoryMs;
    EXPECT_FALSE(m_images.mpoGetImage(name, QStringLiteral("Vault"), nullptr, 0));
    EXPECT_EQ(m_requests.size(), 2);
    m_unreachable = false;
    // The tick stands still after the second failure, so without this call the next request would
    // still fall within the remembered period.
    m_images.mvOnImageUploaded(name);
    EXPECT_TRUE(m_images.mpoGetImage(name, QStringLiteral("Vault"), nullptr, 0));
    EXPECT_EQ(m_requests.size(), 3);
}

TEST_F(Images, NamesThatWouldLeaveTheCacheFolderAreRefused)
{
    // From images/Vault, the name ../secret.gif leads to exactly this file. Because it exists, the
    // refusal below cannot be put down to a missing file.
    QFile outside(m_dir.path() + QStringLiteral("/images/secret.gif"));
    QDir().mkpath(m_dir.path() + QStringLiteral("/images"));
    ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
    outside.close();
    for (const QString &name : {QStringLiteral("../secret.gif"), QStringLiteral("a/b.gif"), QStringLiteral("a\\b.gif"),
                                QStringLiteral("/etc/passwd"), QStringLiteral(".."),
                                QString(QStringLiteral("x") + QChar(0) + QStringLiteral(".gif"))}) {
        EXPECT_FALSE(ImageMgr::sbIsSafeName(name)) << name.toStdString();
        // The stamp lies in the future, so a name that got past the check would need a fetch and
        // show up in m_requests.
        EXPECT_FALSE(m_images.mpoGetImage(name, QStringLiteral("Vault"), nullptr, ImageMgr::slNow() + 100));
    }
    // The vault name becomes a folder of the cache path too, so it is held to the same rule as the
    // image name.
    EXPECT_FALSE(m_images.mpoGetImage(QStringLiteral("a.gif"), QStringLiteral("../Vault"), nullptr, 0));
    EXPECT_TRUE(m_requests.isEmpty());
    EXPECT_TRUE(outside.exists());
}

TEST_F(Images, AnAnimationOfAnotherCodecShowsAPlaceholderAndIsLogged)
{
    // The first character goes into the lowest byte. makeAvi writes the value low byte first, so
    // the file holds the letters in reading order.
    const std::uint32_t cvid = 'c' | 'v' << 8 | 'i' << 16 | 'd' << 24;
    // Replaces the fetcher from SetUp, so m_requests stays empty in this test.
    m_images.mvSetFetcher([cvid](const QString &, SpMgr *, const QString &, const QString &local) {
        writeFile(local, makeAvi(6, 4, cvid, {QByteArray(4, '\0')}));
        return true;
    });
    QWidget parent;
    CardAviCtrl *ctrl = m_images.mpoCreateAnimation(QStringLiteral("clip.avi"), &parent, QRect(0, 0, 6, 4),
                                                    QStringLiteral("Vault"), nullptr, 0, nullptr);
    ASSERT_NE(ctrl, nullptr);
    EXPECT_TRUE(ctrl->mbIsPlaceholder());
    QFile log(gErrLog().logPath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray bytes = log.readAll();
    // The name and the codec are accepted either as UTF-16LE or as single bytes, so the test does
    // not depend on the log's encoding.
    EXPECT_TRUE(bytes.contains(hs::toUtf16Le(QStringLiteral("clip.avi"))) || bytes.contains("clip.avi"));
    EXPECT_TRUE(bytes.contains(hs::toUtf16Le(QStringLiteral("cvid"))) || bytes.contains("cvid"));
}

TEST(ImageKinds, ExtensionsFilterAndMultipageTiff)
{
    // The last extension decides, in either case: x.y.avi is kind 3 and a.JPG equals a.jpeg. A
    // missing or unknown extension gives 0.
    const struct
    {
        const char *name;
        int kind;
    } rows[] = {{"a.ICO", 1}, {"a.bmp", 2}, {"x.y.avi", 3}, {"a.jpeg", 4}, {"a.JPG", 4}, {"a.png", 5},
                {"a.gif", 6}, {"a.tif", 7}, {"a.TIFF", 7},  {"noext", 0},  {"a.txt", 0}};
    for (const auto &row : rows)
        EXPECT_EQ(ImageMgr::meGetImageKind(QString::fromUtf8(row.name)), row.kind) << row.name;
    EXPECT_TRUE(ImageMgr::moGetFileFilter().startsWith(
        QStringLiteral("Image Files (*.avi,*.bmp,*.gif,*.ico,*.jpg,*.jpeg,*.png,*.tif,*.tiff)|"
                       "*.avi;*.bmp;*.gif;*.ico;*.jpg;*.jpeg;*.png;*.tif;*.tiff|")));
    EXPECT_TRUE(ImageMgr::moGetFileFilter().endsWith(QStringLiteral("All Files (*.*)|*.*||")));

    QTemporaryDir dir;
    EXPECT_TRUE(ImageMgr::mbIsMultiPageImage(writeFile(dir.filePath(QStringLiteral("two.tif")), makeTiff(2))));
    EXPECT_FALSE(ImageMgr::mbIsMultiPageImage(writeFile(dir.filePath(QStringLiteral("one.tiff")), makeTiff(1))));
    // The content is the same two-page TIFF as in two.tif; only the extension differs, so the page
    // count alone is not enough for a true answer.
    EXPECT_FALSE(ImageMgr::mbIsMultiPageImage(writeFile(dir.filePath(QStringLiteral("two.gif")), makeTiff(2))));
}

TEST(GifCtrl, EachFrameShowsForItsOwnDelayThenTheFirstFollows)
{
    QTemporaryDir dir;
    CardGifCtrl gif(Qt::lightGray);
    ASSERT_TRUE(gif.mbLoad(writeFile(dir.filePath(QStringLiteral("a.gif")), makeGif({10, 20, 30}))));
    ASSERT_EQ(gif.miFrameCount(), 3);
    gif.mvPlay();
    EXPECT_EQ(gif.miShownFrame(), 0);
    // GIF delays are in hundredths of a second and the timer runs in milliseconds: 10 becomes 100.
    EXPECT_EQ(gif.miTimerInterval(), 100);
    // Each row is the frame shown after a tick and the interval then set. The interval belongs to
    // the frame now showing, not the one just left; after frame 2 the sequence wraps to frame 0
    // with its 100 ms.
    const int expected[][2] = {{1, 200}, {2, 300}, {0, 100}, {1, 200}};
    for (const auto &step : expected) {
        // The handler is called directly, so the test neither runs an event loop nor waits for the
        // delays.
        gif.mvOnTimer();
        EXPECT_EQ(gif.miShownFrame(), step[0]);
        EXPECT_EQ(gif.miTimerInterval(), step[1]);
    }
    gif.mvStop();
    EXPECT_EQ(gif.miTimerInterval(), -1);
}

TEST(AviReader, PlaysRle8FramesInOrder)
{
    // Frame k paints both pixels with colour k + 1 (a run, then end of
    // bitmap); the third frame paints only the first pixel (a delta skips
    // nothing before it) so the second keeps the earlier frame's colour.
    const QList<QByteArray> frames = {QByteArray("\x02\x01\x00\x01", 4), QByteArray("\x02\x02\x00\x01", 4),
                                      QByteArray("\x01\x03\x00\x01", 4)};
    const QByteArray avi = makeAvi(2, 1, 1, frames);
    std::int32_t w = 0, h = 0;
    ASSERT_TRUE(AviReader::sbReadFrameSize(avi, w, h));
    EXPECT_EQ(w, 2);
    EXPECT_EQ(h, 1);
    AviReader reader;
    ASSERT_TRUE(reader.mbRead(avi)) << reader.errorText().toStdString();
    EXPECT_EQ(reader.codec(), QStringLiteral("RLE8"));
    // The main header made by makeAvi gives 40000 microseconds per frame, which is 40 ms.
    EXPECT_EQ(reader.frameDelay(), 40);
    ASSERT_EQ(reader.frames().size(), 3);
    EXPECT_EQ(reader.frames()[0].pixel(0, 0), qRgb(255, 0, 0));
    EXPECT_EQ(reader.frames()[1].pixel(1, 0), qRgb(0, 255, 0));
    EXPECT_EQ(reader.frames()[2].pixel(0, 0), qRgb(0, 0, 255));
    // Frame 2 writes one blue pixel and ends, so this green comes from frame 1. Each frame must be
    // decoded onto the picture before it, not onto an empty one.
    EXPECT_EQ(reader.frames()[2].pixel(1, 0), qRgb(0, 255, 0));

    // Uncompressed 8-bit frames: rows padded to four bytes.
    AviReader plain;
    // Two one-byte pixels, indices 3 and 1, are followed by two bytes of padding. Index 3 is the
    // palette's blue.
    ASSERT_TRUE(plain.mbRead(makeAvi(2, 1, 0, {QByteArray("\x03\x01\x00\x00", 4)})));
    EXPECT_EQ(plain.frames()[0].pixel(0, 0), qRgb(0, 0, 255));
}

TEST(AviReader, RefusesDamagedFilesAndNamesAnUnknownCodec)
{
    AviReader reader;
    const QByteArray good = makeAvi(2, 1, 1, {QByteArray("\x02\x01\x00\x01", 4)});
    // The avih data starts at byte 32 and its height field takes bytes 68 to 71, so a cut to 71
    // bytes loses the last byte of the height.
    EXPECT_FALSE(reader.mbRead(good.left(71)));
    std::int32_t w = 0, h = 0;
    EXPECT_FALSE(AviReader::sbReadFrameSize(good.left(71), w, h));
    // A chunk that claims more bytes than the file holds.
    QByteArray cut = good;
    // This removes the frame's four data bytes and half of its chunk's size field. The movi list
    // still claims 16 bytes, but only 10 are left.
    cut.chop(6);
    EXPECT_FALSE(reader.mbRead(cut));
    EXPECT_TRUE(reader.frames().isEmpty());
    // A frame size beyond the cap allocates nothing.
    EXPECT_FALSE(reader.mbRead(makeAvi(100000, 1, 1, {QByteArray("\x00\x01", 2)})));
    // The least height (a top-down frame of 2^31 lines) has no positive
    // counterpart: refused, without the overflow of negating it.
    EXPECT_FALSE(reader.mbRead(makeAvi(2, std::numeric_limits<std::int32_t>::min(), 1, {QByteArray(4, '\0')})));
    // The message shows that the size check refused the file, not the decoding of its frame data.
    EXPECT_EQ(reader.errorText(), QStringLiteral("The AVI frame size is invalid."));
    EXPECT_TRUE(reader.frames().isEmpty());

    const std::uint32_t cvid = 'c' | 'v' << 8 | 'i' << 16 | 'd' << 24;
    EXPECT_FALSE(reader.mbRead(makeAvi(2, 1, cvid, {QByteArray(4, '\0')})));
    EXPECT_TRUE(reader.errorText().contains(QStringLiteral("cvid")));

    // The animation window shows a placeholder of the header's size.
    QTemporaryDir dir;
    CardAviCtrl ctrl(Qt::lightGray);
    // Loading succeeds here although AviReader refuses the same codec: the control turns that
    // refusal into a single placeholder frame and keeps the reason in errorText.
    ASSERT_TRUE(
        ctrl.mbLoad(writeFile(dir.filePath(QStringLiteral("c.avi")), makeAvi(6, 4, cvid, {QByteArray(4, '\0')}))));
    EXPECT_TRUE(ctrl.mbIsPlaceholder());
    EXPECT_TRUE(ctrl.errorText().contains(QStringLiteral("cvid")));
    EXPECT_EQ(ctrl.miFrameCount(), 1);
    EXPECT_EQ(ctrl.moShownImage().size(), QSize(6, 4));
}

} // namespace
