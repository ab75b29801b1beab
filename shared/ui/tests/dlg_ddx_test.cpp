// Control text exchange: a text that the dialog base accepts is copied out;
// a refused one (empty where a value is required, or too long) fails the
// exchange on that control, leaves the out text alone and skips later fields.
#include "shared/ui/dataexchange.h"

#include "outside/alertpane/prompter.h"
#include "outside/wordhall/controlid.h"
#include "outside/wordhall/strwnd.h"

#include <QDialog>
#include <QLineEdit>

#include <gtest/gtest.h>

namespace {

constexpr int kName = 1001;
constexpr int kBlock = 1002;

class TextDialog : public QDialog, public StrWnd
{
public:
    TextDialog()
    {
        name = new QLineEdit(this);
        setControlId(name, kName);
        block = new QLineEdit(this);
        setControlId(block, kBlock);
        mbInitStrWnd(this, QStringLiteral("AttribDlg"));
    }
    // The two fields the way the attribute dialog reads them.
    bool save()
    {
        return gbUpdateData(this, true, [this](DataExchange &dx) {
            goDDX_CtrlText(*this, nameOut, kName, dx, 1, 255);
            goDDX_CtrlText(*this, blockOut, kBlock, dx, 1, 255);
        });
    }
    QLineEdit *name;
    QLineEdit *block;
    QString nameOut = QStringLiteral("old name");
    QString blockOut = QStringLiteral("old block");
};

} // namespace

TEST(CtrlTextExchange, AcceptedTextsAreCopied)
{
    alertpane::ScriptedScope scope;
    TextDialog dlg;
    dlg.name->setText(QStringLiteral("TITLE"));
    dlg.block->setText(QString(255, QLatin1Char('b')));
    EXPECT_TRUE(dlg.save());
    EXPECT_EQ(dlg.nameOut, QStringLiteral("TITLE"));
    EXPECT_EQ(dlg.blockOut, QString(255, QLatin1Char('b')));
    EXPECT_TRUE(scope->records().isEmpty());
}

TEST(CtrlTextExchange, RefusedTextStopsTheExchangeOnItsControl)
{
    struct Case
    {
        const char *name;
        QString first;
        QString second;
        bool firstRefused;
    };
    const Case cases[] = {
        {"empty first", QString(), QStringLiteral("B"), true},
        {"blank first", QStringLiteral("   "), QStringLiteral("B"), true},
        {"second too long", QStringLiteral("A"), QString(256, QLatin1Char('x')), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        alertpane::ScriptedScope scope;
        scope->pushAnswer(1);
        TextDialog dlg;
        dlg.show();
        dlg.name->setText(c.first);
        dlg.block->setText(c.second);
        EXPECT_FALSE(dlg.save());
        // The dialog base told the user once; nothing else was shown.
        EXPECT_EQ(scope->records().size(), 1);
        EXPECT_EQ(dlg.blockOut, QStringLiteral("old block"));
        if (c.firstRefused) {
            EXPECT_EQ(dlg.nameOut, QStringLiteral("old name"));
            EXPECT_EQ(dlg.focusWidget(), dlg.name);
        } else {
            EXPECT_EQ(dlg.nameOut, QStringLiteral("A"));
            EXPECT_EQ(dlg.focusWidget(), dlg.block);
        }
    }
}
