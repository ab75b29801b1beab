// The usage list shows its names sorted, selects nothing, carries the
// message and opens its help page.

#include "modules/numbering/usagedlg/shared/usagedlg.h"

#include "outside/wordhall/controlid.h"
#include "outside/wordhall/strwnd.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QUrl>

#include <gtest/gtest.h>

TEST(UsageDlg, NamesShowSortedAndNothingIsSelected)
{
    // The names go in unsorted (gear, axle, body), so the expected order can come only from the
    // dialog's own sorting.
    UsageDlg dlg(QStringLiteral("In use by:"),
                 {QStringLiteral("gear.prt"), QStringLiteral("axle.prt"), QStringLiteral("body.asm")}, nullptr);
    auto *list = findControlAs<QListWidget>(&dlg, UsageDlg::idcList);
    ASSERT_TRUE(list);
    QStringList shown;
    for (int i = 0; i < list->count(); ++i)
        shown << list->item(i)->text();
    EXPECT_EQ(shown,
              (QStringList {QStringLiteral("axle.prt"), QStringLiteral("body.asm"), QStringLiteral("gear.prt")}));
    // In a selecting mode, making row 1 current would also select it; an empty selection
    // afterwards shows that the list selects nothing.
    list->setCurrentRow(1);
    EXPECT_TRUE(list->selectedItems().isEmpty());
    auto *message = findControlAs<QLabel>(&dlg, UsageDlg::idcMessage);
    ASSERT_TRUE(message);
    EXPECT_EQ(message->text(), QStringLiteral("In use by:"));
    EXPECT_TRUE(message->wordWrap());
}

// Help opens the list's own page of the installed help.
TEST(UsageDlg, HelpOpensItsPage)
{
    UsageDlg dlg(QStringLiteral("In use by:"), {QStringLiteral("gear.prt")}, nullptr);
    QStringList opened;
    StrWnd::mvSetHelpFolder(QStringLiteral(HS_BIN_DIR "/help"));
    // The opener records the path instead of starting a browser. It captures a local by reference,
    // so it must be taken out again before the test ends.
    StrWnd::mvSetHelpOpener([&opened](const QUrl &url) {
        opened << url.toLocalFile();
        return true;
    });
    auto *help = findControlAs<QPushButton>(&dlg, UsageDlg::idcHelp);
    ASSERT_TRUE(help);
    help->click();
    StrWnd::mvSetHelpOpener({});
    StrWnd::mvSetHelpFolder(QString());
    // The path is the help folder followed by the two "UsageDlg" strings the dialog passes, as
    // folder and as page.
    EXPECT_EQ(opened, QStringList {QStringLiteral(HS_BIN_DIR "/help/UsageDlg/UsageDlg.html")});
}
