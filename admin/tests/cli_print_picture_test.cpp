// A printed properties page of an archive server or a vault, rendered into
// an image at 300 dpi: the picture beside the title is the whole picture of
// the icon library, scaled into its 150 x 150 place on the page.
#include "admin/servertree/printhelper.h"

#include "platform/registry.h"
#include "shared/adminbase/adminnode.h"
#include "shared/infra/settings.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace {

// The picture's own background, which frames its drawing on every side.
const QRgb kPictureBackground = qRgb(0xF4, 0xF7, 0xFB);

bool near(QRgb a, QRgb b, int tolerance)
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
            if (near(line[x], kPictureBackground, 1))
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
            same += near(page.pixel(place.left() + x, place.top() + y), expected.pixel(x, y), 48) ? 1 : 0;
        }
    }
    EXPECT_GE(same, points * 9 / 10) << same << " of " << points << " points match the whole picture";
}
