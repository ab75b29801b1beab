// Print layout: items and rows as they are filled, tab stops, page numbers
// and the header pattern, checked through a paint device that records what
// is drawn where; a properties page rendered into an image shows its whole
// picture.
#include "admin/servertree/printhelper.h"

#include "platform/registry.h"
#include "shared/adminbase/adminnode.h"
#include "shared/infra/settings.h"

#include <QImage>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QRegularExpression>
#include <QTextItem>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

struct DrawnText
{
    QPointF at;
    QString text;
};

class RecordingEngine : public QPaintEngine
{
public:
    RecordingEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}
    bool begin(QPaintDevice *) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState &) override {}
    void drawPixmap(const QRectF &, const QPixmap &, const QRectF &) override {}
    void drawImage(const QRectF &r, const QImage &, const QRectF &, Qt::ImageConversionFlags) override
    {
        images.append(r.toRect());
    }
    void drawTextItem(const QPointF &p, const QTextItem &item) override { texts.append({p, item.text()}); }
    void drawLines(const QLineF *lines, int count) override
    {
        for (int i = 0; i < count; ++i)
            this->lines.append(lines[i]);
    }
    Type type() const override { return QPaintEngine::User; }

    QList<DrawnText> texts;
    QList<QLineF> lines;
    QList<QRect> images;
};

// A page of 4800 x 6600 logical units at 600 dots per inch.
class RecordingDevice : public QPaintDevice
{
public:
    QPaintEngine *paintEngine() const override { return &engine; }
    int metric(PaintDeviceMetric m) const override
    {
        switch (m) {
        case PdmWidth:
            return 4800;
        case PdmHeight:
            return 6600;
        case PdmWidthMM:
            return 203;
        case PdmHeightMM:
            return 279;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 600;
        case PdmDepth:
            return 32;
        case PdmNumColors:
            return 0x7fffffff;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return int(QPaintDevice::devicePixelRatioFScale());
        }
        return 0;
    }
    mutable RecordingEngine engine;
};

const QRect kPage(0, 0, 4800, 6600);

// Prints every page; answers how many pages were printed.
int printAll(PrintHelper &layout, RecordingDevice &device, PrintInfo &info, QList<int> *maxPerPage = nullptr)
{
    int pages = 0;
    info.pageRect = kPage;
    for (info.currentPage = 1; info.currentPage <= 50; ++info.currentPage) {
        QPainter painter(&device);
        layout.mvPrint(&info, &painter);
        ++pages;
        if (maxPerPage)
            maxPerPage->append(info.maxPage);
        if (!info.continuePrinting)
            break;
    }
    return pages;
}

} // namespace

TEST(CliPrint, TextItemsJoinUntilTheFlagIsSet)
{
    PrintHelper layout;
    layout.mvAddText(QStringLiteral("Vault: "));
    layout.mvAddText(QStringLiteral("Drawings"));
    ASSERT_EQ(layout.rows().size(), 1u);
    ASSERT_EQ(layout.rows()[0].size(), 1u);
    EXPECT_EQ(layout.rows()[0][0]->text, QStringLiteral("Vault: Drawings"));

    layout.m_font.height = 150;
    layout.m_font.weight = 700;
    layout.m_newItem = true;
    layout.mvAddText(QStringLiteral("Title"));
    layout.mvAddText(QString()); // adds nothing
    ASSERT_EQ(layout.rows()[0].size(), 2u);
    EXPECT_EQ(layout.rows()[0][0]->font.pixelSize(), 80);
    EXPECT_EQ(layout.rows()[0][1]->font.pixelSize(), 150);
    EXPECT_EQ(layout.rows()[0][1]->font.weight(), QFont::Bold);
    EXPECT_FALSE(layout.m_newItem) << "cleared when the item was made";

    // A picture ends the current text item; a separator has a row of its own.
    layout.mvAddBitmap(QImage(16, 16, QImage::Format_RGB32), QSize(200, 200), QSize(16, 16));
    layout.mvAddText(QStringLiteral("after"));
    EXPECT_EQ(layout.rows()[0].size(), 4u);
    layout.mvAddSeparator();
    ASSERT_EQ(layout.rows().size(), 3u);
    ASSERT_EQ(layout.rows()[1].size(), 1u);
    EXPECT_EQ(layout.rows()[1][0]->kind, PrintHelper::ikSeparator);
    EXPECT_TRUE(layout.rows()[2].empty());
}

TEST(CliPrint, HeaderPatterns)
{
    struct Row
    {
        const char *name;
        int date, time;
        const char *pattern;
    };
    const Row rows[] = {
        {"month-day-year, 12-hour", 0, 0, "%m-%d-%Y %I:%M:%S %p"},
        {"day-month-year, 24-hour", 1, 1, "%d-%m-%Y %H:%M:%S"},
        {"year-month-day", 2, 1, "%Y-%m-%d %H:%M:%S"},
    };
    for (const Row &row : rows)
        EXPECT_EQ(PrintHelper::soHeaderPattern(row.date, row.time), QString::fromLatin1(row.pattern)) << row.name;
    EXPECT_EQ(PrintHelper::siLocaleDateOrder(QLocale(QLocale::German, QLocale::Germany)), 1);
    EXPECT_EQ(PrintHelper::siLocaleTimeFormat(QLocale(QLocale::German, QLocale::Germany)), 1);
    EXPECT_EQ(PrintHelper::siLocaleDateOrder(QLocale(QLocale::English, QLocale::UnitedStates)), 0);
    EXPECT_EQ(PrintHelper::siLocaleTimeFormat(QLocale(QLocale::English, QLocale::UnitedStates)), 0);
    EXPECT_EQ(PrintHelper::siLocaleDateOrder(QLocale(QLocale::Swedish, QLocale::Sweden)), 2);
}

TEST(CliPrint, TabStops)
{
    const QRect page(300, 200, 4000, 6000);
    EXPECT_EQ(PrintHelper::soTabPositions({-30, -40}, page, 10000), (QList<int> {300 + 1200, 300 + 2800}));
    EXPECT_EQ(PrintHelper::soTabPositions({1000}, page, 3500), (QList<int> {1000, 2000, 3000}));
    EXPECT_EQ(PrintHelper::soTabPositions({500, 2500}, page, 10000), (QList<int> {500, 2500}));

    // Drawn: the run after a tab starts at the stop, 30 % and 70 % across.
    RecordingDevice device;
    PrintHelper layout;
    layout.m_tabStops = {-30, -40};
    layout.mvAddText(QStringLiteral("Name\tValue\tMore"));
    PrintInfo info;
    printAll(layout, device, info);
    ASSERT_EQ(device.engine.texts.size(), 3);
    const int left = 300, width = 4800 - 300 - 200;
    EXPECT_EQ(int(device.engine.texts[0].at.x()), left);
    EXPECT_EQ(int(device.engine.texts[1].at.x()), left + width * 30 / 100);
    EXPECT_EQ(int(device.engine.texts[2].at.x()), left + width * 70 / 100);

    // The default single stop at 1000 leaves short text where it is.
    RecordingDevice plain;
    PrintHelper simple;
    simple.mvAddText(QStringLiteral("short"));
    PrintInfo info2;
    printAll(simple, plain, info2);
    ASSERT_EQ(plain.engine.texts.size(), 1);
    EXPECT_EQ(int(plain.engine.texts[0].at.x()), 300);
}

TEST(CliPrint, HeaderAndPageNumbersOnEveryPage)
{
    RecordingDevice device;
    PrintHelper layout(true, QString(), QLocale(QLocale::German, QLocale::Germany));
    // 200 rows of 80-unit text do not fit on one page.
    layout.mvAddSeparator();
    for (int i = 0; i < 200; ++i) {
        layout.mvAddText(QStringLiteral("row %1").arg(i));
        layout.mvNewLine();
    }
    PrintInfo info;
    QList<int> counted;
    const int pages = printAll(layout, device, info, &counted);
    ASSERT_GE(pages, 2);
    EXPECT_EQ(counted.first(), pages) << "counted on the first page";
    EXPECT_EQ(info.maxPage, 0xFFFF) << "reset for the next job";

    // Every row once, in order; the header's date and page number on each page.
    QStringList body;
    QList<QString> numbers;
    const QRegularExpression date(QStringLiteral("^\\d\\d-\\d\\d-\\d{4} \\d\\d:\\d\\d:\\d\\d$"));
    int dates = 0;
    const int rightEdge = 4800 - 200;
    for (const DrawnText &t : std::as_const(device.engine.texts)) {
        if (t.text.startsWith(QLatin1String("row ")))
            body.append(t.text);
        else if (date.match(t.text).hasMatch())
            ++dates;
        else
            numbers.append(t.text);
        if (!t.text.startsWith(QLatin1String("row "))) {
            EXPECT_GT(int(t.at.x()), rightEdge / 2) << qPrintable(t.text) << " sits at the right margin";
        }
    }
    ASSERT_EQ(body.size(), 200);
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(body[i], QStringLiteral("row %1").arg(i));
    EXPECT_EQ(dates, pages);
    ASSERT_EQ(numbers.size(), pages);
    for (int p = 1; p <= pages; ++p)
        EXPECT_EQ(numbers[p - 1], QStringLiteral("%1/%2").arg(p).arg(pages));

    // The separator: a 3-unit black line across the page rectangle, 40 below
    // its row's top (the first body row, under the header).
    ASSERT_EQ(device.engine.lines.size(), 1);
    EXPECT_EQ(device.engine.lines[0].x1(), 300);
    EXPECT_EQ(device.engine.lines[0].x2(), 4800 - 200);
}

TEST(CliPrint, HeaderTextGivenAndPicturesCentred)
{
    RecordingDevice device;
    PrintHelper layout(true, QStringLiteral("Vault report"));
    layout.m_newItem = true;
    layout.m_font.height = 400;
    layout.mvAddText(QStringLiteral("Big"));
    layout.mvAddBitmap(QImage(8, 8, QImage::Format_RGB32), QSize(100, 100), QSize(8, 8));
    PrintInfo info;
    EXPECT_EQ(printAll(layout, device, info), 1);
    ASSERT_EQ(device.engine.texts.size(), 3);
    EXPECT_EQ(device.engine.texts[0].text, QStringLiteral("Vault report"));
    EXPECT_EQ(device.engine.texts[1].text, QStringLiteral("1/1"));
    ASSERT_EQ(device.engine.images.size(), 1);
    // Centred in the row that the 400-unit text makes tall; the text's
    // bottom is the row's bottom.
    const QRect image = device.engine.images[0];
    EXPECT_EQ(image.size(), QSize(100, 100));
    const QFontMetrics big(layout.rows()[0][0]->font, &device);
    const int rowBottom = int(device.engine.texts[2].at.y()) + big.descent();
    const int rowTop = rowBottom - big.height();
    EXPECT_EQ(image.top(), rowTop + big.height() / 2 - 50);
}

// A printed properties page of an archive server or a vault, rendered into
// an image at 300 dpi: the picture beside the title is the whole picture of
// the icon library, scaled into its 150 x 150 place on the page.
namespace {

// The picture's own background, which frames its drawing on every side.
const QRgb kPictureBackground = qRgb(0xF4, 0xF7, 0xFB);

bool pixelNear(QRgb a, QRgb b, int tolerance)
{
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance
        && std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

} // namespace

TEST(CliPrintPicture, ThePropertiesPageShowsTheWholePictureScaledIntoItsPlace)
{
    // The icon library is found through the installation folder.
    Registry machine;
    ASSERT_TRUE(machine.mbOpen(HKEY_LOCAL_MACHINE, hs::productRootKey(), KEY_ALL_ACCESS, true));
    ASSERT_TRUE(machine.mbSetString(QStringLiteral("Location"), QStringLiteral(HS_BIN_DIR "/")));
    const QImage picture = hs::tree::faultbookBitmap(208).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(picture.isNull());
    ASSERT_GT(picture.width(), 40) << "the picture is larger than the corner the page once showed";

    PrintHelper layout(true);
    hs::tree::layoutPropertiesPage(layout, QStringLiteral("Archive Server Properties"),
                                   {{QStringLiteral("Server name:"), QStringLiteral("alpha")},
                                    {QStringLiteral("Port number:"), QStringLiteral("3030")}});
    // The top of a letter page at 300 dpi (the layout's 600-dpi units are
    // halved): the picture's place is 75 x 75 pixels.
    constexpr int kDpi = 300;
    QImage page(2550, 900, QImage::Format_RGB32);
    page.setDotsPerMeterX(qRound(kDpi / 0.0254));
    page.setDotsPerMeterY(qRound(kDpi / 0.0254));
    page.fill(Qt::white);
    PrintInfo info;
    info.pageRect = QRect(0, 0, 2550, 3300);
    info.currentPage = 1;
    {
        QPainter painter(&page);
        layout.mvPrint(&info, &painter);
    }

    // The picture's place: the pixels of its background.
    QRect place;
    for (int y = 0; y < page.height(); ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(page.constScanLine(y));
        for (int x = 0; x < page.width(); ++x) {
            if (pixelNear(line[x], kPictureBackground, 1))
                place |= QRect(x, y, 1, 1);
        }
    }
    ASSERT_FALSE(place.isEmpty()) << "no picture on the page";
    EXPECT_NEAR(place.width(), 75, 2);
    EXPECT_NEAR(place.height(), 75, 2);

    // Every point of a grid over the place shows the picture's point at the
    // same relative position.
    const QImage expected = picture.scaled(place.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    int same = 0, points = 0;
    for (int gy = 1; gy < 10; ++gy) {
        for (int gx = 1; gx < 10; ++gx) {
            const int x = place.width() * gx / 10, y = place.height() * gy / 10;
            ++points;
            same += pixelNear(page.pixel(place.left() + x, place.top() + y), expected.pixel(x, y), 48) ? 1 : 0;
        }
    }
    EXPECT_GE(same, points * 9 / 10) << same << " of " << points << " points match the whole picture";
}
