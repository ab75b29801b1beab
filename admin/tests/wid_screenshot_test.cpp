// Renders the start page and the about box offscreen to PNG files in the
// build folder ("screenshots" beside "bin") for a look by eye, and checks a
// few pixels of each picture.

#include "admin/aboutdlg.h"
#include "admin/mainwindow.h"
#include "admin/recentitems.h"
#include "admin/startpage.h"
#include "controls/dpihelper.h"
#include "outside/gatepane/gatepane.h"
#include "outside/gatepane/logindialog.h"
#include "outside/wordhall/controlid.h"
#include "platform/registry.h"
#include "shared/infra/settings.h"
#include "shared/ui/aboutwidgets.h"
#include "shared/ui/ovdesktop.h"
#include "shared/ui/wficonloader.h"

#include <QAbstractButton>
#include <QAction>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QSet>
#include <QToolBar>

#include "main_fakenodes.h"

#include <gtest/gtest.h>

namespace {

// The folder is found by path arithmetic from HS_BIN_DIR: one step up, then "screenshots". A bin
// folder of /build/bin gives /build/screenshots/startpage.png for the name "startpage.png".
QString screenshotPath(const QString &name)
{
    QDir dir(QStringLiteral(HS_BIN_DIR));
    dir.cdUp();
    // QImage::save does not create folders, so this one has to exist before a caller saves. mkpath
    // also succeeds when the folder is already there, so each test can call this again.
    dir.mkpath(QStringLiteral("screenshots"));
    return dir.filePath(QStringLiteral("screenshots/") + name);
}

// The icon library of the build: the machine key's "Location" names the
// program folder, where the build puts it.
void useBuiltIconLibrary()
{
    Registry key;
    // An ASSERT macro needs a function that returns void, and a failure leaves this helper only:
    // the calling test runs on.
    ASSERT_TRUE(key.mbOpen(HKEY_LOCAL_MACHINE, hs::productRootKey(), KEY_ALL_ACCESS, true));
    ASSERT_TRUE(key.mbSetString(QStringLiteral("Location"), QStringLiteral(HS_BIN_DIR)));
    // The order matters: the bindings are reset after the new Location is written, so that the
    // next icon lookup goes by it.
    hs::ui::resetIconLibraryBindings();
}

// Every text a user sees in the window (title, labels, buttons, menus,
// actions) names the product only by its one name.
void expectOneProductName(QWidget *window)
{
    QStringList texts {window->windowTitle()};
    // findChildren searches all levels below the window but leaves out the window itself, so its
    // title is taken above and its own actions after the loop.
    const QList<QWidget *> widgets = window->findChildren<QWidget *>();
    for (QWidget *w : widgets) {
        if (auto *label = qobject_cast<QLabel *>(w))
            texts << label->text();
        else if (auto *button = qobject_cast<QAbstractButton *>(w))
            texts << button->text();
        // A menu is neither a label nor a button, so it gets its own test; its entries come in
        // through its actions below.
        if (auto *menu = qobject_cast<QMenu *>(w))
            texts << menu->title();
        // QAction derives a tool tip from the text when none is set, so an entry may be checked
        // twice, which does no harm.
        for (QAction *action : w->actions())
            texts << action->text() << action->toolTip();
    }
    for (QAction *action : window->actions())
        texts << action->text();
    for (const QString &text : std::as_const(texts)) {
        // The search is case-sensitive and finds parts of a text: "About Helmstead 2026" fails,
        // while "Helmstead" alone passes. EXPECT lets one run report each offending text.
        for (const char *other : {"Velmora", "TARNWICK ZEF", "About Helmstead"})
            EXPECT_FALSE(text.contains(QLatin1String(other))) << qPrintable(text);
    }
}

// A host with fixed answers, so the list and the page can be built without a main window; opening
// an item does nothing.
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
    // Stored entries are deleted before the list is made, so that an earlier run cannot add items
    // to the picture. The result is not checked, since the key may not exist yet.
    RegDeleteTree(HKEY_CURRENT_USER, RecentItems::soMruKey());
    TwoVaults host;
    RecentItems list(&host);
    StartPage page(list);
    // The pixel checks below depend on this size: (600, 340) lies 40 pixels from the right edge
    // and 20 from the bottom.
    page.resize(640, 360);
    const Guid root = Guid::literal("{11111111-2222-3333-4444-555555555555}");
    const Guid server = Guid::literal("{68F30B8D-39B0-44FA-AF76-A4D9B290AAAF}");
    list.mvAddRecentItem(MruItem::spoFile(QStringLiteral("/home/admin/exports/Workflows 2026.vxp")));
    // Both paths share their first three steps and differ only in the last, so the list gets two
    // areas of one vault.
    for (const char *area : {"Users", "Groups"}) {
        RefPtr<MruItem> item(new MruItem);
        item->addStep(QStringLiteral("Servers"), QString(), root);
        item->addStep(QStringLiteral("archive01"), QString(), server);
        item->addStep(QStringLiteral("Engineering"), QString(), kVaultNodeClassId);
        item->addStep(QString::fromLatin1(area), QString(), Guid::literal("{F303761D-C017-4BE2-8C30-24778896D22A}"));
        list.mvAddRecentItem(item);
    }
    // This path stops at the vault itself, one step shorter than the two before it.
    RefPtr<MruItem> vault(new MruItem);
    vault->addStep(QStringLiteral("Servers"), QString(), root);
    vault->addStep(QStringLiteral("archive01"), QString(), server);
    vault->addStep(QStringLiteral("Engineering"), QString(), kVaultNodeClassId);
    list.mvAddRecentItem(vault);

    const QImage shot = page.grab().toImage();
    ASSERT_TRUE(shot.save(screenshotPath(QStringLiteral("startpage.png"))));
    // The values are opaque ARGB: 0xFF8BA0BC is red 139, green 160, blue 188. This point lies on
    // the page's left edge.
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
              goGetProductName() + QStringLiteral(" 2026 (SP 2.1)"));
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("About ") + goGetProductName() + QStringLiteral(" Administration"));
    EXPECT_EQ(dlg.background()->header()->productName(), goGetProductName());
    expectOneProductName(&dlg);
    // The header shows only over its banner: without the icon library the
    // picture would be a blank box.
    ASSERT_TRUE(dlg.background()->header());
    EXPECT_TRUE(dlg.background()->header()->hasBitmap()) << "no banner from the icon library in " HS_BIN_DIR;
    // Five pixels in from the top right corner lies in the header; white there would mean that
    // nothing was painted.
    EXPECT_NE(shot.pixel(dlg.width() - 5, 5), qRgb(255, 255, 255));
    // Below the header and its grey rows the box is white.
    const int below = dlg.background()->header()->height() + 10;
    EXPECT_EQ(shot.pixel(dlg.width() - 5, below), qRgb(255, 255, 255));
}

TEST(WidAboutBox, ProductBitmapAndNewHeaderEachOpening)
{
    // The widths sit on both sides of each change: 23 still gives 345 and 24 gives 962, 39 still
    // gives 963 and 40 gives 964. A limit shifted by one fails a row.
    const std::pair<int, int> rows[] = {{16, 345}, {23, 345}, {24, 962}, {32, 963}, {39, 963}, {40, 964}};
    for (auto [width, resource] : rows)
        EXPECT_EQ(CAboutDlg::siProductBitmapResource(width), resource) << width;

    CAboutDlg first;
    // This reference keeps the first header alive. Were it freed, the new one could get the same
    // address and the pointer comparison would prove nothing.
    const RefPtr<Lumo::AboutHeader> firstHeader(first.background()->header());
    first.mvInitDialog();
    EXPECT_NE(first.background()->header(), firstHeader.get());
    EXPECT_EQ(first.background()->header()->width(), first.width());
}

namespace {

// The pixels of two icons at 16 by 16 that differ by more than a rounding
// step in any channel.
int differingPixels(const QIcon &a, const QIcon &b)
{
    const QImage x = a.pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
    const QImage y = b.pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
    // An empty icon, or a picture of another size, counts as wholly different: 256, the highest
    // possible result. This also keeps the pixel reads below in range.
    if (x.size() != QSize(16, 16) || y.size() != QSize(16, 16))
        return 16 * 16;
    int count = 0;
    for (int j = 0; j < 16; ++j) {
        for (int i = 0; i < 16; ++i) {
            const QRgb p = x.pixel(i, j), q = y.pixel(i, j);
            // A difference of 8 is still accepted and 9 is not. A pixel counts once, however many
            // of its channels differ.
            if (std::abs(qRed(p) - qRed(q)) > 8 || std::abs(qGreen(p) - qGreen(q)) > 8
                || std::abs(qBlue(p) - qBlue(q)) > 8 || std::abs(qAlpha(p) - qAlpha(q)) > 8)
                ++count;
        }
    }
    return count;
}

} // namespace

TEST(WidScreenshot, MainWindow)
{
    useBuiltIconLibrary();
    FakeTree tree;
    FakeHost host {tree.root};
    MainFrame frame(host);
    ASSERT_TRUE(frame.mbCreate());
    frame.resize(900, 600);
    frame.show();
    frame.mvOnCommand(MainFrame::kCmdStatusBar);
    const QImage shot = frame.grab().toImage();
    ASSERT_TRUE(shot.save(screenshotPath(QStringLiteral("mainwindow.png"))));
    EXPECT_EQ(frame.windowTitle(), goGetProductName() + QStringLiteral(" Administration"));
    expectOneProductName(&frame);
    // The toolbar's pictures are the icon theme's, not drawn letter badges.
    const std::pair<int, const char *> themed[] = {{MainFrame::kCmdSave, "document-save"},
                                                   {MainFrame::kCmdCopy, "edit-copy"},
                                                   {MainFrame::kCmdUndo, "edit-undo"},
                                                   {MainFrame::kCmdCut, "edit-cut"},
                                                   {MainFrame::kCmdPrint, "document-print"}};
    for (const auto &[id, name] : themed) {
        QAction *action = frame.mpoCommandAction(id);
        ASSERT_NE(action, nullptr) << id;
        const QIcon theme = QIcon::fromTheme(QString::fromLatin1(name));
        // fromTheme gives a null icon when the theme lacks the name. Stopping here names the
        // cause, where the comparison would only report 256 differing pixels.
        ASSERT_FALSE(theme.isNull()) << name << ": no icon theme (scripts/install-deps.sh installs one)";
        // The integer division makes the limit 25, so at most 24 of the 256 pixels may differ.
        EXPECT_LT(differingPixels(action->icon(), theme), 16 * 16 / 10) << name;
    }
}

namespace {

// A login callback with fixed answers: it supplies a user and a domain through the reference
// parameters and returns 0 throughout, so the dialog can be shown without a server.
class RememberedUser : public LoginDialog
{
public:
    int miGetOptions() override { return 0; }
    int miGetDefaultUser(QString &u) override
    {
        u = QStringLiteral("Admin");
        return 0;
    }
    int miGetSavePassword(bool &s) override
    {
        s = false;
        return 0;
    }
    int miGetDefaultDomain(QString &d) override
    {
        d = QStringLiteral("Demo");
        return 0;
    }
    int miGetPrompt(QString &p) override
    {
        p.clear();
        return 0;
    }
    int miLoginNoDomain(const QString &, const QString &, QWidget *) override { return 0; }
    int miGetDomainList(QStringList &) override { return 0; }
    int miLogin(const QString &, const QString &, const QString &, QWidget *) override { return 0; }
};

} // namespace

TEST(WidScreenshot, LoginDialog)
{
    RememberedUser callback;
    gatepane::GatepaneDialog dialog(&callback, nullptr);
    dialog.adjustSize();
    dialog.show();
    const QImage shot = dialog.grab().toImage();
    ASSERT_TRUE(shot.save(screenshotPath(QStringLiteral("logindialog.png"))));
    expectOneProductName(&dialog);
    EXPECT_EQ(findControlAs<QLineEdit>(&dialog, gatepane::kIdUser)->text(), QStringLiteral("Admin"));
    // With the user name already filled in, the password is the next thing to type, so it must
    // hold the focus.
    EXPECT_EQ(dialog.focusWidget(), findControl(&dialog, gatepane::kIdPassword));
    EXPECT_GE(dialog.width(), dialog.miTitleWidth());
}
