// Renders the start page and the about box offscreen to PNG files in the
// build folder ("screenshots" beside "bin") for a look by eye, and checks a
// few pixels of each picture.

#include "admin/aboutdlg.h"
#include "admin/recentitems.h"
#include "admin/startpage.h"
#include "controls/dpihelper.h"
#include "outside/wordhall/controlid.h"
#include "platform/registry.h"
#include "shared/ui/ovdesktop.h"
#include "shared/infra/settings.h"
#include "shared/ui/aboutwidgets.h"
#include "shared/ui/wficonloader.h"

#include <QDir>
#include <QLabel>
#include <QPixmap>

#include <gtest/gtest.h>

namespace {

QString screenshotPath(const QString &name)
{
    QDir dir(QStringLiteral(HS_BIN_DIR));
    dir.cdUp();
    dir.mkpath(QStringLiteral("screenshots"));
    return dir.filePath(QStringLiteral("screenshots/") + name);
}

// The icon library of the build: the machine key's "Location" names the
// program folder, where the build puts it.
void useBuiltIconLibrary()
{
    Registry key;
    ASSERT_TRUE(key.mbOpen(HKEY_LOCAL_MACHINE, hs::productRootKey(), KEY_ALL_ACCESS, true));
    ASSERT_TRUE(key.mbSetString(QStringLiteral("Location"), QStringLiteral(HS_BIN_DIR)));
    hs::ui::resetIconLibraryBindings();
}

struct TwoVaults : RecentItemsHost
{
    int miOpenRecentPath(const MruItem &) override { return 0; }
    void mvOpenFile(const QString &) override {}
    int miCountVaults() override { return 2; }
};

} // namespace

TEST(WidScreenshot, StartPage)
{
    useBuiltIconLibrary();
    RegDeleteTree(HKEY_CURRENT_USER, RecentItems::soMruKey());
    TwoVaults host;
    RecentItems list(&host);
    StartPage page(list);
    page.resize(640, 360);
    const Guid root = Guid::literal("{11111111-2222-3333-4444-555555555555}");
    const Guid server = Guid::literal("{68F30B8D-39B0-44FA-AF76-A4D9B290AAAF}");
    list.mvAddRecentItem(MruItem::spoFile(QStringLiteral("/home/admin/exports/Workflows 2026.vxp")));
    for (const char *area : {"Users", "Groups"}) {
        RefPtr<MruItem> item(new MruItem);
        item->addStep(QStringLiteral("Servers"), QString(), root);
        item->addStep(QStringLiteral("archive01"), QString(), server);
        item->addStep(QStringLiteral("Engineering"), QString(), kVaultNodeClassId);
        item->addStep(QString::fromLatin1(area), QString(), Guid::literal("{F303761D-C017-4BE2-8C30-24778896D22A}"));
        list.mvAddRecentItem(item);
    }
    RefPtr<MruItem> vault(new MruItem);
    vault->addStep(QStringLiteral("Servers"), QString(), root);
    vault->addStep(QStringLiteral("archive01"), QString(), server);
    vault->addStep(QStringLiteral("Engineering"), QString(), kVaultNodeClassId);
    list.mvAddRecentItem(vault);

    const QImage shot = page.grab().toImage();
    ASSERT_TRUE(shot.save(screenshotPath(QStringLiteral("startpage.png"))));
    EXPECT_EQ(shot.pixel(0, 100), 0xFF8BA0BCu);
    EXPECT_EQ(shot.pixel(600, 340), 0xFFCFDDEEu);
    EXPECT_TRUE(page.painter().isClearShown());
}

TEST(WidScreenshot, AboutBox)
{
    useBuiltIconLibrary();
    CAboutDlg dlg;
    const QImage shot = dlg.grab().toImage();
    ASSERT_TRUE(shot.save(screenshotPath(QStringLiteral("aboutbox.png"))));
    EXPECT_EQ(findControlAs<QLabel>(&dlg, CAboutDlg::IDC_BUILD)->text(), QStringLiteral("34.2 (B2)"));
    EXPECT_EQ(findControlAs<QLabel>(&dlg, CAboutDlg::IDC_CLIENT_VERSION)->text(),
              QStringLiteral("TARNWICK ZEF 2026 (SP 2.1)"));
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("About Velmora Administration"));
    // The header shows only over its banner: without the icon library the
    // picture would be a blank box.
    ASSERT_TRUE(dlg.background()->header());
    EXPECT_TRUE(dlg.background()->header()->hasBitmap()) << "no banner from the icon library in " HS_BIN_DIR;
    EXPECT_NE(shot.pixel(dlg.width() - 5, 5), qRgb(255, 255, 255));
    // Below the header and its grey rows the box is white.
    const int below = dlg.background()->header()->height() + 10;
    EXPECT_EQ(shot.pixel(dlg.width() - 5, below), qRgb(255, 255, 255));
}

TEST(WidAboutBox, ProductBitmapAndNewHeaderEachOpening)
{
    const std::pair<int, int> rows[] = {{16, 345}, {23, 345}, {24, 962}, {32, 963}, {39, 963}, {40, 964}};
    for (auto [width, resource] : rows)
        EXPECT_EQ(CAboutDlg::siProductBitmapResource(width), resource) << width;

    CAboutDlg first;
    const RefPtr<Lumo::AboutHeader> firstHeader(first.background()->header());
    first.mvInitDialog();
    EXPECT_NE(first.background()->header(), firstHeader.get());
    EXPECT_EQ(first.background()->header()->width(), first.width());
}
