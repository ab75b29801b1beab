// The icon library's pictures: every picture has a theme icon or is drawn on
// purpose, theme icons come at the asked size, and drawn pictures look the
// same in every process.
#include "outside/glyphery/artwork.h"
#include "outside/glyphery/catalogue.h"
#include "outside/glyphery/themenames.h"

#include <QIcon>
#include <QPaintEngine>
#include <QPainter>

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
    // Half-checked boxes and radio buttons are pictures of their own, the
    // checked radio button differing from the one that is off.
    const QImage check = glyphery::drawPicture(QStringLiteral("PNG_CHECK"), 32);
    const QImage half = glyphery::drawPicture(QStringLiteral("PNG_CHECK_HALF"), 32);
    const QImage radioOff = glyphery::drawPicture(QStringLiteral("PNG_RADIO_BUTTON_UNCHECKED"), 32);
    const QImage radioOn = glyphery::drawPicture(QStringLiteral("PNG_RADIO_BUTTON_CHECKED"), 32);
    EXPECT_NE(half, check);
    EXPECT_NE(radioOn, check);
    EXPECT_NE(radioOn, radioOff);
    EXPECT_NE(radioOff, glyphery::drawPicture(QStringLiteral("PNG_CHECK_NO"), 32));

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

namespace {

// A paint device that draws nothing and counts the texts painted on it.
class TextCountingEngine : public QPaintEngine
{
public:
    int texts = 0;
    bool begin(QPaintDevice *) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState &) override {}
    void drawPixmap(const QRectF &, const QPixmap &, const QRectF &) override {}
    void drawImage(const QRectF &, const QImage &, const QRectF &, Qt::ImageConversionFlags) override {}
    void drawPath(const QPainterPath &) override {}
    void drawPolygon(const QPointF *, int, PolygonDrawMode) override {}
    void drawTextItem(const QPointF &, const QTextItem &) override { ++texts; }
    Type type() const override { return User; }
};

class TextCountingDevice : public QPaintDevice
{
public:
    mutable TextCountingEngine engine;
    QPaintEngine *paintEngine() const override { return &engine; }

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth:
        case PdmHeight:
            return 64;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDepth:
            return 32;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return int(QPaintDevice::devicePixelRatioFScale());
        default:
            return QPaintDevice::metric(metric);
        }
    }
};

} // namespace

// No drawn picture is a letter badge: none paints any text, at any size. The
// painting is counted, so a badge of one letter fails as surely as a word.
TEST(Glyphery, NoDrawnPictureCarriesLetters)
{
    QStringList pictures = glyphery::allPngNames();
    for (std::int32_t id : glyphery::allNumberedIds())
        pictures << glyphery::numberedResourceName(id);
    ASSERT_GT(pictures.size(), 300);
    QStringList lettered;
    for (const QString &picture : std::as_const(pictures))
        for (int size : {16, 32}) {
            TextCountingDevice device;
            QPainter p(&device);
            glyphery::paintPicture(p, picture, size);
            p.end();
            if (device.engine.texts)
                lettered << picture + QLatin1Char('@') + QString::number(size);
        }
    EXPECT_TRUE(lettered.isEmpty()) << lettered.join(QLatin1Char(' ')).toStdString();

    // The counting device sees a painted text: the check is not blind.
    TextCountingDevice device;
    QPainter p(&device);
    p.drawText(QPointF(4, 20), QStringLiteral("WB"));
    p.end();
    EXPECT_GT(device.engine.texts, 0);
}
