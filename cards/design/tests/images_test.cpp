// Card images: the shared cache and its fetch rules, image kinds, multipage
// TIFF, GIF frame timing and the AVI reader. Image files are made as bytes
// here, each as small as the rule it shows.

#include "cards/design/animctrl.h"
#include "cards/design/avireader.h"
#include "cards/design/imagemgr.h"

#include "platform/tick.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

void le32(QByteArray &b, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.append(char((v >> (8 * i)) & 0xFF));
}
void le16(QByteArray &b, std::uint16_t v)
{
    b.append(char(v & 0xFF));
    b.append(char(v >> 8));
}
QByteArray chunk(const char *id, const QByteArray &data)
{
    QByteArray b(id, 4);
    le32(b, std::uint32_t(data.size()));
    b += data;
    if (data.size() & 1)
        b.append('\0');
    return b;
}
QByteArray list(const char *type, const QByteArray &data) { return chunk("LIST", QByteArray(type, 4) + data); }

// An AVI file of 8-bit frames with a three-colour palette (1 red, 2 green,
// 3 blue) and the given compression (0 none, 1 RLE8, else a four-character
// code).
QByteArray makeAvi(int width, int height, std::uint32_t compression, const QList<QByteArray> &frames)
{
    QByteArray avih;
    for (std::uint32_t v : {40000u, 0u, 0u, 0u, std::uint32_t(frames.size()), 0u, 1u, 0u, std::uint32_t(width),
             std::uint32_t(height), 0u, 0u, 0u, 0u})
        le32(avih, v);
    QByteArray strh("vids", 4);
    strh += QByteArray("\0\0\0\0", 4);
    strh += QByteArray(48, '\0');
    QByteArray strf;
    for (std::uint32_t v : {40u, std::uint32_t(width), std::uint32_t(height)})
        le32(strf, v);
    le16(strf, 1);
    le16(strf, 8);
    for (std::uint32_t v : {compression, 0u, 0u, 0u, 4u, 0u})
        le32(strf, v);
    for (QRgb c : {qRgb(0, 0, 0), qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255)}) {
        strf.append(char(qBlue(c)));
        strf.append(char(qGreen(c)));
        strf.append(char(qRed(c)));
        strf.append('\0');
    }
    QByteArray movi;
    for (const QByteArray &f : frames)
        movi += chunk(compression == 0 ? "00db" : "00dc", f);
    const QByteArray body = QByteArray("AVI ", 4) + list("hdrl", chunk("avih", avih) + list("strl", chunk("strh", strh) + chunk("strf", strf)))
        + list("movi", movi);
    QByteArray file("RIFF", 4);
    le32(file, std::uint32_t(body.size()));
    return file + body;
}

// A 1 x 1 GIF of two colours whose frames have the given delays
// (hundredths of a second).
QByteArray makeGif(const QList<int> &delays)
{
    QByteArray b("GIF89a");
    le16(b, 1);
    le16(b, 1);
    b += QByteArray("\x80\x00\x00", 3);          // global table of 2 colours
    b += QByteArray("\xFF\x00\x00\x00\x00\xFF", 6); // red, blue
    b += QByteArray("\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00", 19);
    int pixel = 0;
    for (int delay : delays) {
        b += QByteArray("\x21\xF9\x04\x00", 4);
        le16(b, std::uint16_t(delay));
        b += QByteArray("\x00\x00", 2);
        b += QByteArray("\x2C\x00\x00\x00\x00\x01\x00\x01\x00\x00", 10);
        // Minimum code size 2; codes of 3 bits: clear, the pixel, end.
        const int bits = 4 | (pixel << 3) | (5 << 6);
        b += QByteArray("\x02\x02", 2);
        b.append(char(bits & 0xFF));
        b.append(char(bits >> 8));
        b.append('\0');
        pixel ^= 1;
    }
    b.append('\x3B');
    return b;
}

// A TIFF of `pages` 1 x 1 grey pages.
QByteArray makeTiff(int pages)
{
    QByteArray b("II*\0", 4);
    le32(b, 8);
    const int entries = 9, ifdSize = 2 + entries * 12 + 4;
    for (int p = 0; p < pages; ++p) {
        const std::uint32_t ifdAt = std::uint32_t(b.size());
        const std::uint32_t pixelAt = ifdAt + std::uint32_t(ifdSize);
        const std::uint32_t next = p + 1 < pages ? pixelAt + 2 : 0;
        le16(b, entries);
        auto entry = [&b](std::uint16_t tag, std::uint16_t type, std::uint32_t value) {
            le16(b, tag);
            le16(b, type);
            le32(b, 1);
            if (type == 3) {
                le16(b, std::uint16_t(value));
                le16(b, 0);
            } else {
                le32(b, value);
            }
        };
        entry(256, 3, 1);
        entry(257, 3, 1);
        entry(258, 3, 8);
        entry(259, 3, 1);
        entry(262, 3, 1);
        entry(273, 4, pixelAt);
        entry(277, 3, 1);
        entry(278, 3, 1);
        entry(279, 4, 1);
        le32(b, next);
        b.append(char(0x80));
        b.append('\0');
    }
    return b;
}

QString writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return path;
}

class Images : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_images.mvSetCacheRoot(m_dir.path());
        m_images.mvSetFetcher([this](const QString &, SpMgr *, const QString &name, const QString &local) {
            m_requests.append(name);
            if (m_unreachable)
                return false;
            writeFile(local, makeGif({10, 20}));
            return true;
        });
        hs::setTickSource([this] { return m_tick; });
    }
    void TearDown() override { hs::setTickSource({}); }
    QString cached(const QString &name) const { return m_dir.path() + QStringLiteral("/images/Vault/") + name; }

    QTemporaryDir m_dir;
    ImageMgr m_images;
    QStringList m_requests;
    bool m_unreachable = false;
    std::uint32_t m_tick = 5000;
};

TEST_F(Images, ANameInOtherCaseFindsTheSameEntryAndAStaleCopyIsFetchedAgain)
{
    const std::int64_t stamp = ImageMgr::slNow() - 10;
    const ImageMgr::ImgPtr first = m_images.mpoGetImage(QStringLiteral("Logo.gif"), QStringLiteral("Vault"), nullptr, stamp);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->localPath, cached(QStringLiteral("Logo.gif")));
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
    EXPECT_FALSE(m_images.mpoGetImage(name, QStringLiteral("Vault"), nullptr, 0));
    EXPECT_EQ(m_requests.size(), 1);
    m_tick += ImageMgr::kFailureMemoryMs;
    EXPECT_FALSE(m_images.mpoGetImage(name, QStringLiteral("Vault"), nullptr, 0));
    EXPECT_EQ(m_requests.size(), 2);
    m_unreachable = false;
    m_images.mvOnImageUploaded(name);
    EXPECT_TRUE(m_images.mpoGetImage(name, QStringLiteral("Vault"), nullptr, 0));
    EXPECT_EQ(m_requests.size(), 3);
}

TEST_F(Images, NamesThatWouldLeaveTheCacheFolderAreRefused)
{
    QFile outside(m_dir.path() + QStringLiteral("/images/secret.gif"));
    QDir().mkpath(m_dir.path() + QStringLiteral("/images"));
    ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
    outside.close();
    for (const QString &name : {QStringLiteral("../secret.gif"), QStringLiteral("a/b.gif"), QStringLiteral("a\\b.gif"),
             QStringLiteral("/etc/passwd"), QStringLiteral(".."), QString(QStringLiteral("x") + QChar(0) + QStringLiteral(".gif"))}) {
        EXPECT_FALSE(ImageMgr::sbIsSafeName(name)) << name.toStdString();
        EXPECT_FALSE(m_images.mpoGetImage(name, QStringLiteral("Vault"), nullptr, ImageMgr::slNow() + 100));
    }
    EXPECT_FALSE(m_images.mpoGetImage(QStringLiteral("a.gif"), QStringLiteral("../Vault"), nullptr, 0));
    EXPECT_TRUE(m_requests.isEmpty());
    EXPECT_TRUE(outside.exists());
}

TEST(ImageKinds, ExtensionsFilterAndMultipageTiff)
{
    const struct
    {
        const char *name;
        int kind;
    } rows[] = {{"a.ICO", 1}, {"a.bmp", 2}, {"x.y.avi", 3}, {"a.jpeg", 4}, {"a.JPG", 4}, {"a.png", 5}, {"a.gif", 6},
        {"a.tif", 7}, {"a.TIFF", 7}, {"noext", 0}, {"a.txt", 0}};
    for (const auto &row : rows)
        EXPECT_EQ(ImageMgr::meGetImageKind(QString::fromUtf8(row.name)), row.kind) << row.name;
    EXPECT_TRUE(ImageMgr::moGetFileFilter().startsWith(
        QStringLiteral("Image Files (*.avi,*.bmp,*.gif,*.ico,*.jpg,*.jpeg,*.png,*.tif,*.tiff)|"
                       "*.avi;*.bmp;*.gif;*.ico;*.jpg;*.jpeg;*.png;*.tif;*.tiff|")));
    EXPECT_TRUE(ImageMgr::moGetFileFilter().endsWith(QStringLiteral("All Files (*.*)|*.*||")));

    QTemporaryDir dir;
    EXPECT_TRUE(ImageMgr::mbIsMultiPageImage(writeFile(dir.filePath(QStringLiteral("two.tif")), makeTiff(2))));
    EXPECT_FALSE(ImageMgr::mbIsMultiPageImage(writeFile(dir.filePath(QStringLiteral("one.tiff")), makeTiff(1))));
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
    EXPECT_EQ(gif.miTimerInterval(), 100);
    const int expected[][2] = {{1, 200}, {2, 300}, {0, 100}, {1, 200}};
    for (const auto &step : expected) {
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
    EXPECT_EQ(reader.frameDelay(), 40);
    ASSERT_EQ(reader.frames().size(), 3);
    EXPECT_EQ(reader.frames()[0].pixel(0, 0), qRgb(255, 0, 0));
    EXPECT_EQ(reader.frames()[1].pixel(1, 0), qRgb(0, 255, 0));
    EXPECT_EQ(reader.frames()[2].pixel(0, 0), qRgb(0, 0, 255));
    EXPECT_EQ(reader.frames()[2].pixel(1, 0), qRgb(0, 255, 0));

    // Uncompressed 8-bit frames: rows padded to four bytes.
    AviReader plain;
    ASSERT_TRUE(plain.mbRead(makeAvi(2, 1, 0, {QByteArray("\x03\x01\x00\x00", 4)})));
    EXPECT_EQ(plain.frames()[0].pixel(0, 0), qRgb(0, 0, 255));
}

TEST(AviReader, RefusesDamagedFilesAndNamesAnUnknownCodec)
{
    AviReader reader;
    const QByteArray good = makeAvi(2, 1, 1, {QByteArray("\x02\x01\x00\x01", 4)});
    EXPECT_FALSE(reader.mbRead(good.left(71)));
    std::int32_t w = 0, h = 0;
    EXPECT_FALSE(AviReader::sbReadFrameSize(good.left(71), w, h));
    // A chunk that claims more bytes than the file holds.
    QByteArray cut = good;
    cut.chop(6);
    EXPECT_FALSE(reader.mbRead(cut));
    EXPECT_TRUE(reader.frames().isEmpty());
    // A frame size beyond the cap allocates nothing.
    EXPECT_FALSE(reader.mbRead(makeAvi(100000, 1, 1, {QByteArray("\x00\x01", 2)})));

    const std::uint32_t cvid = 'c' | 'v' << 8 | 'i' << 16 | 'd' << 24;
    EXPECT_FALSE(reader.mbRead(makeAvi(2, 1, cvid, {QByteArray(4, '\0')})));
    EXPECT_TRUE(reader.errorText().contains(QStringLiteral("cvid")));

    // The animation window shows a placeholder of the header's size.
    QTemporaryDir dir;
    CardAviCtrl ctrl(Qt::lightGray);
    ASSERT_TRUE(ctrl.mbLoad(writeFile(dir.filePath(QStringLiteral("c.avi")), makeAvi(6, 4, cvid, {QByteArray(4, '\0')}))));
    EXPECT_TRUE(ctrl.mbIsPlaceholder());
    EXPECT_TRUE(ctrl.errorText().contains(QStringLiteral("cvid")));
    EXPECT_EQ(ctrl.miFrameCount(), 1);
    EXPECT_EQ(ctrl.moShownImage().size(), QSize(6, 4));
}

} // namespace
