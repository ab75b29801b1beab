// The history dialog as the user reads it: no column cuts its texts.

#include "outside/alertpane/prompter.h"
#include "outside/chroniclex/chroniclex.h"

#include <QDialog>
#include <QFontMetrics>
#include <QHeaderView>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <cstring>

// The library's export, called as its callers do once they have loaded it.
extern "C" void gvChroniclexDlg(const QString &caption, const ChroniclexItem *items, long count,
                                const QString &objectTitle, const QString *secondTitle, const QString &kindNames,
                                const int *kindCodes, SpMgr *mgr, QWidget *parent, long userId,
                                const QString &historyKey);

namespace {

TEST(ChroniclexDialog, EveryColumnIsAsWideAsItsLongestText)
{
    ChroniclexItem items[2];
    std::memset(items, 0, sizeof items);
    const char16_t *names[] = {u"Standard File List for the Engineering Department", u"T78 BOM Renamed"};
    for (int i = 0; i < 2; ++i) {
        items[i].mdDate = 46000.5 + i;
        items[i].mlKind = 2;
        items[i].mlUserID = 2;
        std::char_traits<char16_t>::copy(items[i].mzName, names[i], std::char_traits<char16_t>::length(names[i]));
    }
    alertpane::ScriptedScope prompter;
    QStringList cut;
    prompter->pushModalAnswer(QDialog::Rejected, [&](QDialog &dialog) {
        auto *table = dialog.findChild<QTreeWidget *>(QStringLiteral("history"));
        ASSERT_NE(table, nullptr);
        const QFontMetrics metrics(table->font());
        for (int row = 0; row < table->topLevelItemCount(); ++row) {
            for (int column = 0; column < table->columnCount(); ++column) {
                const QString text = table->topLevelItem(row)->text(column);
                if (metrics.horizontalAdvance(text) > table->columnWidth(column))
                    cut << text;
            }
        }
        EXPECT_GE(dialog.width(), table->header()->length());
    });
    gvChroniclexDlg(QStringLiteral("Column View History"), items, 2, QStringLiteral("View"), nullptr,
                    QStringLiteral("Deleted\nAdded\nModified"), nullptr, nullptr, nullptr, 2, QString());
    EXPECT_EQ(cut, QStringList());
}

} // namespace
