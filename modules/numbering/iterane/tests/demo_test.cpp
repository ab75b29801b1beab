// The demo vault of the README as the administrator sees it through the
// numbering and item modules loaded from the program folder: "Revisions"
// (both roots), "Serial Numbers" and the local settings branch expanded and
// written to build/screenshots/ with the revision-number dialog (components
// shown by name) and the item settings dialog; a revision number renamed in
// its dialog is listed under the new name after the reload; a serial-number
// generator made from the "Serial Numbers" menu with a format, then opened
// again.

#include "outside/alertpane/prompter.h"
#include "outside/querion/spmgr.h"
#include "outside/wordhall/controlid.h"
#include "shared/adminbase/plugin.h"
#include "shared/adminbase/vaultinfo.h"
#include "shared/ui/wficonloader.h"
#include "testsupport/productvalues.h"
#include "testsupport/testenv.h"
#include "testsupport/treeworld.h"

#include "platform/dynlib.h"
#include "platform/hresult_codes.h"
#include "platform/text.h"
#include "testsupport/pgvault.h"

#include <QApplication>
#include <QComboBox>
#include <QDate>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QTextBlock>
#include <QTextEdit>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <memory>

namespace {

const QString kShots = QStringLiteral(HS_SCREENSHOT_DIR);
// The character-format property that holds an item's shown name in the
// format editors.
constexpr int kDisplayNameProperty = 0x100000 + 0x420;

QList<AdminNode *> childrenOf(AdminNode *node)
{
    QList<AdminNode *> kids;
    node->mvGetChildren(kids);
    return kids;
}

AdminNode *named(const QList<AdminNode *> &nodes, const QString &name)
{
    for (AdminNode *n : nodes)
        if (n->moGetName(AdminNode::ntTreeText) == name)
            return n;
    return nullptr;
}

// The names the format editor shows for its component references.
QStringList shownNames(QTextEdit *edit)
{
    QStringList out;
    for (QTextBlock b = edit->document()->begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QString name = it.fragment().charFormat().property(kDisplayNameProperty).toString();
            if (!name.isEmpty())
                out << name;
        }
    return out;
}

// Chooses the item of that text in the next popup menu, as a click would.
void chooseFromNextMenu(const QString &text, int tries = 200)
{
    QTimer::singleShot(10, [text, tries] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu) {
            if (tries > 0)
                chooseFromNextMenu(text, tries - 1);
            return;
        }
        for (QAction *a : menu->actions())
            if (a->text() == text)
                menu->setActiveAction(a);
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QCoreApplication::sendEvent(menu, &enter);
        menu->close();
    });
}

} // namespace

TEST(NumberingDemo, RevisionsSerialNumbersAndItemsOfTheDemoVault)
{
    std::vector<std::unique_ptr<hs::DynLib>> libraries;
    QString error;
    const RefPtr<VaultInfo> vault =
        treetest::demoVault(QStringLiteral(HS_DEMO_JSON), QStringLiteral("numbering-querion"),
                            {0x8000u, 0x40000u, 0x200000u, 0x800000u}, &error);
    ASSERT_TRUE(vault) << error.toStdString();

    alertpane::ScriptedScope prompter;

    QFile list(QStringLiteral(HS_MODULE_LIST));
    ASSERT_TRUE(list.open(QIODevice::ReadOnly));
    const QStringList listed = QString::fromUtf8(list.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QList<AdminNode *> roots;
    QList<AdminNode *> localSettings;
    for (const QString &module : {QStringLiteral("Iterane"), QStringLiteral("Relicbox"), QStringLiteral("Partloom")}) {
        ASSERT_TRUE(listed.contains(module + QStringLiteral(".so"))) << module.toStdString();
        auto library = std::make_unique<hs::DynLib>();
        ASSERT_TRUE(library->load(QStringLiteral(HS_BIN_DIR "/") + module + QStringLiteral(".so")))
            << library->errorString().toStdString();
        auto getNodes = library->resolveAs<PFN_gbGetVaultNodes>("gbGetVaultNodes");
        ASSERT_TRUE(getNodes);
        QList<AdminNode *> nodes;
        getNodes(vault.get(), nodes);
        ASSERT_EQ(nodes.size(), 1);
        EXPECT_FALSE(nodes[0]->mbIsDenied(*vault)) << module.toStdString();
        roots << nodes[0];
        if (auto branch = library->resolveAs<PFN_gbGetNodes>("gbGetNodes")) {
            EXPECT_TRUE(branch(1, nullptr, localSettings));
        }
        libraries.push_back(std::move(library));
    }
    ASSERT_EQ(localSettings.size(), 1);

    // The tree: the vault's three branches and the local settings.
    QTreeWidget tree;
    tree.setHeaderHidden(true);
    auto *vaultItem = new QTreeWidgetItem(&tree, {vault->m_vaultName});
    auto *settingsItem = new QTreeWidgetItem(&tree, {QStringLiteral("Local Settings")});
    QList<AdminNode *> held;
    std::function<void(AdminNode *, QTreeWidgetItem *, int)> add = [&](AdminNode *node, QTreeWidgetItem *parent,
                                                                       int depth) {
        auto *item = new QTreeWidgetItem(parent, {node->moGetName(AdminNode::ntTreeText)});
        item->setIcon(0, node->mhGetIcon(AdminNode::itTree));
        if (depth > 2 || !node->mbHasChildren())
            return;
        const QList<AdminNode *> kids = childrenOf(node);
        held << kids;
        for (AdminNode *k : kids)
            add(k, item, depth + 1);
    };
    for (AdminNode *root : roots)
        add(root, vaultItem, 0);
    for (AdminNode *node : localSettings)
        add(node, settingsItem, 0);
    tree.expandAll();
    tree.resize(360, 600);
    QDir().mkpath(kShots);
    EXPECT_TRUE(tree.grab().save(kShots + QStringLiteral("/numbering-tree.png")));

    // What the demo vault holds.
    const QList<AdminNode *> revisionRoots = childrenOf(roots[0]);
    held << revisionRoots;
    ASSERT_EQ(revisionRoots.size(), 2);
    const QList<AdminNode *> numbers = childrenOf(revisionRoots[0]);
    held << numbers;
    const QList<AdminNode *> components = childrenOf(revisionRoots[1]);
    held << components;
    EXPECT_EQ(components.size(), 2);
    const QList<AdminNode *> generators = childrenOf(roots[1]);
    held << generators;
    EXPECT_TRUE(named(generators, QStringLiteral("Part Numbers"))
                && named(generators, QStringLiteral("Drawing Numbers")));
    EXPECT_EQ(localSettings[0]->moGetName(AdminNode::ntTreeText), QStringLiteral("Settings"));

    // The revision-number dialog names the components; renamed there, the
    // revision number is listed under its new name after the reload.
    AdminNode *majorMinor = named(numbers, QStringLiteral("Major.Minor"));
    ASSERT_TRUE(majorMinor);
    QStringList shown;
    prompter->pushModalAnswer(QDialog::Accepted, [&shown](QDialog &dlg) {
        dlg.resize(dlg.sizeHint().expandedTo(QSize(480, 220)));
        auto *edit = qobject_cast<QTextEdit *>(findControl(&dlg, 2019));
        ASSERT_TRUE(edit);
        shown = shownNames(edit);
        EXPECT_TRUE(dlg.grab().save(kShots + QStringLiteral("/numbering-revision-number.png")));
        findControlAs<QLineEdit>(&dlg, 2001)->setText(QStringLiteral("Major.Minor step"));
    });
    EXPECT_EQ(majorMinor->meOnStdCmd(AdminNode::scOpen, nullptr), AdminNode::cmcCreatedRefreshParent);
    EXPECT_EQ(shown, (QStringList {QStringLiteral("Major letter"), QStringLiteral("Minor step")}));
    const QList<AdminNode *> reloaded = childrenOf(revisionRoots[0]);
    EXPECT_TRUE(named(reloaded, QStringLiteral("Major.Minor step")));
    EXPECT_FALSE(named(reloaded, QStringLiteral("Major.Minor")));
    for (AdminNode *n : reloaded)
        n->mlRelease();

    // The item settings dialog shows the seeded generator.
    QString generator;
    prompter->pushModalAnswer(QDialog::Rejected, [&generator](QDialog &dlg) {
        dlg.resize(dlg.sizeHint().expandedTo(QSize(480, 420)));
        generator = findControlAs<QComboBox>(&dlg, 1000)->currentText();
        EXPECT_TRUE(dlg.grab().save(kShots + QStringLiteral("/numbering-item-settings.png")));
    });
    EXPECT_EQ(roots[2]->meOnStdCmd(AdminNode::scOpen, nullptr), AdminNode::cmcOpened);
    EXPECT_EQ(generator, QStringLiteral("Part Numbers"));
    EXPECT_EQ(prompter->pendingAnswers(), 0);

    // A serial-number generator as the administrator makes it: "New Serial
    // Number" from the menu of "Serial Numbers", a name and a format typed,
    // OK; the new node is handed to the tree, and opened again the dialog
    // shows the format with today's example.
    prompter->pushModalAnswer(QDialog::Accepted, [](QDialog &dlg) {
        dlg.resize(dlg.sizeHint().expandedTo(QSize(520, 320)));
        findControlAs<QLineEdit>(&dlg, 10001)->setText(QStringLiteral("Work orders"));
        auto *pattern = qobject_cast<QTextEdit *>(findControl(&dlg, 10005));
        ASSERT_TRUE(pattern);
        pattern->setPlainText(QStringLiteral("WO-%4y-%05d"));
        EXPECT_TRUE(dlg.grab().save(kShots + QStringLiteral("/numbering-serial-new.png")));
    });
    chooseFromNextMenu(QStringLiteral("New Serial Number"));
    AdminNode *made = nullptr;
    EXPECT_EQ(roots[1]->meShowContextMenu(nullptr, QPoint(10, 10), &made), AdminNode::cmcSelect);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->moGetName(AdminNode::ntTreeText), QStringLiteral("Work orders"));
    QString caption, format, example;
    prompter->pushModalAnswer(QDialog::Rejected, [&](QDialog &dlg) {
        dlg.resize(dlg.sizeHint().expandedTo(QSize(520, 320)));
        caption = dlg.windowTitle();
        format = shownNames(qobject_cast<QTextEdit *>(findControl(&dlg, 10005))).join(QLatin1Char('|'));
        example = findControlAs<QLabel>(&dlg, 10014)->text();
        // The data caption hands its mnemonic to the format control, so no
        // "&" shows.
        EXPECT_EQ(findControlAs<QLabel>(&dlg, 10004)->buddy(), findControl(&dlg, 10005));
        EXPECT_TRUE(dlg.grab().save(kShots + QStringLiteral("/numbering-serial-reopened.png")));
    });
    EXPECT_EQ(made->meOnStdCmd(AdminNode::scOpen, nullptr), AdminNode::cmcOpened);
    EXPECT_EQ(caption, QStringLiteral("Serial Number - Work orders"));
    EXPECT_FALSE(format.isEmpty());
    EXPECT_TRUE(example.startsWith(QStringLiteral("Example: WO-") + QString::number(QDate::currentDate().year())))
        << example.toStdString();
    made->mlRelease();
    const QList<AdminNode *> withNew = childrenOf(roots[1]);
    EXPECT_TRUE(named(withNew, QStringLiteral("Work orders")));
    for (AdminNode *n : withNew)
        n->mlRelease();
    EXPECT_EQ(prompter->pendingAnswers(), 0);

    for (AdminNode *n : held)
        n->mlRelease();
    for (AdminNode *n : localSettings)
        n->mlRelease();
    for (AdminNode *n : roots)
        n->mlRelease();
}
