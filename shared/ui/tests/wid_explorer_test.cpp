// The embedded browser: local pages inside, folders and web addresses on the
// desktop, anything else refused.
#include "shared/ui/explorer.h"

#include "outside/wordhall/controlid.h"
#include "testsupport/testenv.h"

#include <QDir>
#include <QFile>
#include <QTextBrowser>

#include <gtest/gtest.h>

namespace {

// Stands in for the desktop while a test runs: a URL handed over is recorded and reported as
// opened. The lambda captures this, so the destructor puts an empty opener back before the list
// goes away.
struct OpenerScope
{
    OpenerScope()
    {
        CExplorer::mvSetDesktopOpener([this](const QUrl &url) {
            opened << url;
            return true;
        });
    }
    ~OpenerScope() { CExplorer::mvSetDesktopOpener({}); }
    QList<QUrl> opened;
};

} // namespace

TEST(Explorer, PagesInsideFoldersAndWebOnTheDesktopOthersRefused)
{
    OpenerScope desktop;
    const QString dir = hs::test::freshDir();
    QFile page(dir + QStringLiteral("/page.html"));
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    page.write("<html><body><p>Vault report</p><a href=\"sub\">folder</a></body></html>");
    page.close();
    ASSERT_TRUE(QDir().mkpath(dir + QStringLiteral("/sub")));

    // The parent is declared first and so destroyed last; the explorer on the stack leaves it
    // before the parent can try to delete its children.
    QWidget parent;
    CExplorer explorer;
    // Without a parent the creation fails, and the same object can still be created afterwards.
    ASSERT_FALSE(explorer.Create(QStringLiteral("Browser"), 0, QRect(0, 0, 300, 200), nullptr, 1200));
    ASSERT_TRUE(explorer.Create(QStringLiteral("Browser"), 0, QRect(0, 0, 300, 200), &parent, 1200));
    EXPECT_EQ(findControl(&parent, 1200), &explorer);

    struct Row
    {
        const char *name;
        QUrl url;
        CExplorer::Shown shown;
    };
    // The order matters: the local page is navigated to first, and the location checked after the
    // loop must still be that page, so the desktop and refused rows may not move it.
    const Row rows[] = {
        {"local page", QUrl::fromLocalFile(page.fileName()), CExplorer::Shown::Inside},
        {"folder", QUrl::fromLocalFile(dir + QStringLiteral("/sub")), CExplorer::Shown::Desktop},
        {"web address", QUrl(QStringLiteral("https://example.org/help")), CExplorer::Shown::Desktop},
        {"missing file", QUrl::fromLocalFile(dir + QStringLiteral("/none.html")), CExplorer::Shown::Refused},
        {"script scheme", QUrl(QStringLiteral("javascript:alert(1)")), CExplorer::Shown::Refused},
        {"other scheme", QUrl(QStringLiteral("ftp://example.org/x")), CExplorer::Shown::Refused},
    };
    for (const Row &row : rows)
        EXPECT_EQ(explorer.mvNavigate(row.url), row.shown) << row.name;
    // The folder and the web address reached the opener; the three refused addresses did not.
    EXPECT_EQ(desktop.opened.size(), 2);
    EXPECT_EQ(explorer.moLocation(), QUrl::fromLocalFile(page.fileName()));
    EXPECT_TRUE(explorer.mpoBrowser()->toPlainText().contains(QStringLiteral("Vault report")));

    // A relative link of the shown page resolves against it.
    desktop.opened.clear();
    // The signal is emitted by hand in place of a click. With the page at dir/page.html, "sub"
    // becomes dir/sub, which is a folder and therefore goes to the desktop.
    emit explorer.mpoBrowser()->anchorClicked(QUrl(QStringLiteral("sub")));
    ASSERT_EQ(desktop.opened.size(), 1);
    EXPECT_EQ(desktop.opened.first(), QUrl::fromLocalFile(dir + QStringLiteral("/sub")));
}
