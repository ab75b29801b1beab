// The icon library's resources: every name and number it holds draws a
// picture of the size asked for, names are matched without regard to case,
// and names the tools use in their sources all exist.
#include "outside/glyphery/artwork.h"
#include "outside/glyphery/catalogue.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

int opaquePixels(const QImage &image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += qAlpha(image.pixel(x, y)) > 0;
    return count;
}

} // namespace

TEST(GlypheryCatalogue, EveryResourceDrawsAPictureOfTheAskedSize)
{
    for (const QString &name : glyphery::allPngNames()) {
        const QImage image = glyphery::drawPicture(name, 16);
        ASSERT_FALSE(image.isNull()) << name.toStdString();
        EXPECT_EQ(image.size(), QSize(16, 16)) << name.toStdString();
        EXPECT_GT(opaquePixels(image), 10) << name.toStdString();
    }
    for (std::int32_t id : glyphery::allNumberedIds()) {
        const QString name = glyphery::numberedResourceName(id);
        ASSERT_FALSE(name.isEmpty()) << id;
        EXPECT_EQ(glyphery::drawPicture(name, 32).size(), QSize(32, 32)) << id;
    }
    EXPECT_TRUE(glyphery::drawPicture(QStringLiteral("PNG_USER"), 0).isNull());
    EXPECT_TRUE(glyphery::drawPicture(QStringLiteral("PNG_USER"), 5000).isNull());
}

TEST(GlypheryCatalogue, NamesAreMatchedWithoutCase)
{
    struct Row { const char *asked; const char *expected; };
    const Row rows[] = {
        {"PNG_FOLDER_VAULT", "PNG_FOLDER_VAULT"},
        {"png_folder_vault", "PNG_FOLDER_VAULT"},
        {"PNG_idi_status_icon25", "PNG_IDI_STATUS_ICON25"},
        {"PNG_idi_status_icon167", "PNG_IDI_STATUS_ICON167"},
        {"PNG_idi_status_icon168", ""},
        {"PNG_DEFAULT_STATUS", "PNG_DEFAULT_STATUS"},
        {"PNG_NO_SUCH_PICTURE", ""},
        {"", ""},
    };
    for (const Row &r : rows)
        EXPECT_EQ(glyphery::pngResourceName(QString::fromLatin1(r.asked)), QString::fromLatin1(r.expected)) << r.asked;
}

TEST(GlypheryCatalogue, DistinctNamesGiveDistinctPictures)
{
    const QImage a = glyphery::drawPicture(QStringLiteral("PNG_USERS"), 32);
    const QImage b = glyphery::drawPicture(QStringLiteral("PNG_GROUPS"), 32);
    const QImage c = glyphery::drawPicture(QStringLiteral("PNG_SEARCH"), 32);
    EXPECT_NE(a, b);
    EXPECT_NE(a, c);
    EXPECT_EQ(a, glyphery::drawPicture(QStringLiteral("PNG_USERS"), 32));
}

TEST(GlypheryCatalogue, NumberedIdsAndOtherResources)
{
    EXPECT_EQ(glyphery::numberedResourceName(851), QStringLiteral("PNG_UNKNOWN"));
    EXPECT_EQ(glyphery::numberedResourceName(986), QStringLiteral("PNG_OVERLAY_LNK_ARROW"));
    EXPECT_EQ(glyphery::numberedResourceName(249), QStringLiteral("IDI_249"));
    EXPECT_TRUE(glyphery::numberedResourceName(1000).isEmpty());
    EXPECT_EQ(glyphery::drawBitmap(342).size(), QSize(400, 60));
    EXPECT_EQ(glyphery::drawBitmap(961).size(), QSize(1000, 150));
    EXPECT_FALSE(glyphery::drawBitmap(345).isNull());
    EXPECT_TRUE(glyphery::drawBitmap(1).isNull());
    const QByteArray wav = glyphery::clickSound();
    ASSERT_GT(wav.size(), 44);
    EXPECT_TRUE(wav.startsWith("RIFF"));
    EXPECT_EQ(wav.mid(8, 4), QByteArray("WAVE"));
}

// Every PNG name written as a text in the sources of the tree (tests aside,
// which ask for missing names on purpose) must be a resource of the library,
// so no tool asks for a picture that is not there.
TEST(GlypheryCatalogue, EveryNameUsedInTheSourcesExists)
{
    const QString top = QStringLiteral(HS_TEST_SOURCE_DIR "/../..");
    const QRegularExpression literal(QStringLiteral("\"(PNG_[A-Za-z0-9_]+)\""));
    QDirIterator it(top, {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files, QDirIterator::Subdirectories);
    int checked = 0;
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.contains(QLatin1String("/build")) || path.contains(QLatin1String("/.git/"))
            || path.contains(QLatin1String("/tests/")))
            continue;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QString text = QString::fromUtf8(file.readAll());
        for (auto m = literal.globalMatch(text); m.hasNext();) {
            const QString name = m.next().captured(1);
            EXPECT_FALSE(glyphery::pngResourceName(name).isEmpty()) << name.toStdString() << " in " << path.toStdString();
            ++checked;
        }
    }
    EXPECT_GT(checked, 0);
}
