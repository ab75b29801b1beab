// The icon library's pictures: every picture has a theme icon or is drawn on
// purpose, theme icons come at the asked size, and drawn pictures look the
// same in every process.
#include "outside/glyphery/artwork.h"
#include "outside/glyphery/catalogue.h"
#include "outside/glyphery/themenames.h"

#include <QIcon>

#include <gtest/gtest.h>

TEST(Glyphery, EveryPictureHasAThemeEntry)
{
    QStringList pictures = glyphery::allPngNames();
    for (std::int32_t id : glyphery::allNumberedIds())
        pictures << glyphery::numberedResourceName(id);
    ASSERT_GT(pictures.size(), 300);
    int themed = 0;
    for (const QString &picture : std::as_const(pictures)) {
        EXPECT_TRUE(glyphery::hasThemeEntry(picture)) << picture.toStdString();
        if (!glyphery::themeIconName(picture).isEmpty())
            ++themed;
    }
    // Most named pictures show a standard icon; a handful stay drawn.
    EXPECT_GT(themed, 120);
    EXPECT_FALSE(glyphery::hasThemeEntry(QStringLiteral("PNG_NOT_IN_THE_CATALOGUE")));
}

TEST(Glyphery, ThemeIconsExistAndComeAtTheAskedSize)
{
    if (glyphery::activeIconTheme().isEmpty())
        GTEST_SKIP() << "no icon theme installed (scripts/install-deps.sh installs one)";
    QStringList missing;
    for (const QString &picture : glyphery::allPngNames()) {
        const QString name = glyphery::themeIconName(picture);
        if (!name.isEmpty() && QIcon::fromTheme(name).isNull())
            missing << picture + QLatin1Char('=') + name;
    }
    EXPECT_TRUE(missing.isEmpty()) << missing.join(QLatin1Char(' ')).toStdString();
    for (int size : {16, 20, 24, 32, 48}) {
        const QImage image = glyphery::themePicture(QStringLiteral("PNG_SEARCH"), size);
        ASSERT_FALSE(image.isNull()) << size;
        EXPECT_EQ(image.size(), QSize(size, size));
        EXPECT_NE(image.pixel(size / 2, size / 2), image.pixel(0, 0)) << "an empty picture at " << size;
    }
    EXPECT_TRUE(glyphery::themePicture(QStringLiteral("PNG_VELMORA"), 16).isNull()) << "drawn, not themed";
    EXPECT_TRUE(glyphery::themePicture(QStringLiteral("PNG_SEARCH"), 0).isNull());
}

TEST(Glyphery, DrawnPicturesKeepTheirColourAcrossProcesses)
{
    // The colour of a drawn tile comes from a fixed hash of its name: these
    // values hold in every process (a per-process hash seed would change them).
    struct Case
    {
        const char *picture;
        QRgb centre;
    };
    const Case cases[] = {
        {"PNG_OINK", 0xff79219fu},
        {"PNG_VELMORA", 0xff562cc1u},
        {"IDI_147", 0xffb23955u},
    };
    for (const Case &c : cases) {
        const QImage image = glyphery::drawPicture(QString::fromLatin1(c.picture), 32);
        ASSERT_FALSE(image.isNull()) << c.picture;
        // The edge of the tile, off its inner frame.
        const QRgb pixel = image.pixel(5, 16);
        EXPECT_EQ(pixel, c.centre) << c.picture;
        EXPECT_EQ(glyphery::drawPicture(QString::fromLatin1(c.picture), 32), image) << c.picture;
    }
}

TEST(Glyphery, DrawnPicturesShowWhatTheyMean)
{
    // An unticked box stays unticked when it is also disabled; the ticked
    // boxes carry a tick where the unticked ones are white.
    const QPoint tick(13, 22); // on the tick's lower bend, at 32 px
    const QRgb white = qRgb(255, 255, 255);
    for (const char *unticked : {"PNG_CHECK_NO", "PNG_CHECK_DISABLED_NO"})
        EXPECT_EQ(glyphery::drawPicture(QString::fromLatin1(unticked), 32).pixel(tick), white) << unticked;
    for (const char *ticked : {"PNG_CHECK", "PNG_CHECK_DISABLED"})
        EXPECT_NE(glyphery::drawPicture(QString::fromLatin1(ticked), 32).pixel(tick), white) << ticked;

    // A user and a group never share a picture, themed or drawn.
    auto picture = [](const char *name) {
        const QString n = QString::fromLatin1(name);
        const QImage themed = glyphery::themePicture(n, 16);
        return themed.isNull() ? glyphery::drawPicture(n, 16) : themed;
    };
    EXPECT_NE(picture("PNG_USER"), picture("PNG_GROUPS"));
    EXPECT_NE(picture("PNG_WIN_USER"), picture("PNG_WIN_GROUPS"));

    // Workflow pictures are drawn as what they name, and differ from each
    // other: a workflow, a transition, a state.
    const QImage flow = glyphery::drawPicture(QStringLiteral("PNG_WORKFLOW"), 32);
    const QImage link = glyphery::drawPicture(QStringLiteral("PNG_WORKFLOW_LINK"), 32);
    const QImage state = glyphery::drawPicture(QStringLiteral("PNG_DEFAULT_STATUS"), 32);
    EXPECT_NE(flow, link);
    EXPECT_NE(flow, state);
    EXPECT_NE(link, state);
}
