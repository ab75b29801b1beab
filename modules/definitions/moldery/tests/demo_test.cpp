// The demo vault of the README as the administrator sees it through the five
// definition modules loaded from the program folder: the branches expanded
// (written to build/screenshots/ with the variable editor, the document-type
// dialog and the schema dialog), and a document type made there listed
// after the reload.

#include "modules/definitions/moldery/docnodes.h"
#include "modules/definitions/moldery/doctypedlg.h"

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

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <memory>

namespace {

const QString kShots = QStringLiteral(HS_SCREENSHOT_DIR);

// Saves a dialog as the user would see it, then lets it end as scripted.
std::function<void(QDialog &)> shoot(const QString &file)
{
    return [file](QDialog &dlg) {
        dlg.resize(dlg.sizeHint().expandedTo(QSize(560, 420)));
        EXPECT_TRUE(dlg.grab().save(kShots + QLatin1Char('/') + file));
    };
}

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

} // namespace

TEST(DefinitionsDemo, TheFiveBranchesOfTheDemoVault)
{
    // The modules stay loaded until the vault, whose data-access areas they
    // made, is gone.
    std::vector<std::unique_ptr<hs::DynLib>> libraries;
    QString error;
    const RefPtr<VaultInfo> vault = treetest::demoVault(QStringLiteral(HS_DEMO_JSON), QStringLiteral("demo-querion"),
                                                        {0x4000u, 0x20000u, 0x2000u, 0x800000u, 0x10000000u}, &error);
    ASSERT_TRUE(vault) << error.toStdString();

    // The Administrator of the demo vault.
    alertpane::ScriptedScope prompter;

    // The modules as the program's list names them, loaded from its folder.
    QFile list(QStringLiteral(HS_MODULE_LIST));
    ASSERT_TRUE(list.open(QIODevice::ReadOnly));
    const QStringList listed = QString::fromUtf8(list.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    const QStringList modules = {QStringLiteral("Fieldsmith"), QStringLiteral("Picklore"), QStringLiteral("Moldery"),
                                 QStringLiteral("Kindmark"), QStringLiteral("Frostvault")};
    QList<AdminNode *> roots;
    for (const QString &module : modules) {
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
        libraries.push_back(std::move(library));
    }

    // The tree with the five branches expanded.
    QTreeWidget tree;
    tree.setHeaderHidden(true);
    auto *vaultItem = new QTreeWidgetItem(&tree, {vault->m_vaultName});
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
    tree.expandAll();
    tree.resize(360, 900);
    QDir().mkpath(kShots);
    EXPECT_TRUE(tree.grab().save(kShots + QStringLiteral("/definitions-tree.png")));

    // What the seeded demo vault holds, branch by branch.
    AdminNode *variables = roots[0];
    const QList<AdminNode *> vars = childrenOf(variables);
    held << vars;
    EXPECT_TRUE(named(vars, QStringLiteral("Part Number")));
    const QList<AdminNode *> lists = childrenOf(roots[1]);
    held << lists;
    // "Card Lists", then "Quick Search Variable Lists".
    ASSERT_EQ(lists.size(), 2);
    EXPECT_TRUE(named(lists, QStringLiteral("Quick Search Variable Lists")));
    const QList<AdminNode *> cardLists = childrenOf(lists[0]);
    held << cardLists;
    EXPECT_TRUE(named(cardLists, QStringLiteral("Materials")) && named(cardLists, QStringLiteral("Finishes")));
    const QList<AdminNode *> types = childrenOf(roots[2]);
    held << types;
    AdminNode *casting = named(types, QStringLiteral("Casting"));
    ASSERT_TRUE(casting);
    const QList<AdminNode *> fileTypes = childrenOf(roots[3]);
    held << fileTypes;
    EXPECT_TRUE(named(fileTypes, QStringLiteral("vmkjig")));
    EXPECT_FALSE(named(fileTypes, QStringLiteral("<folder>")));
    const QList<AdminNode *> schemas = childrenOf(roots[4]);
    held << schemas;
    AdminNode *tape = named(schemas, QStringLiteral("Tape Archive"));
    ASSERT_TRUE(tape);

    // The three dialogs, opened from their nodes and cancelled.
    AdminNode *partNumber = named(vars, QStringLiteral("Part Number"));
    ASSERT_TRUE(partNumber);
    prompter->pushModalAnswer(QDialog::Rejected, shoot(QStringLiteral("definitions-variable-editor.png")));
    EXPECT_EQ(partNumber->meOnStdCmd(AdminNode::scOpen, nullptr), AdminNode::cmcOpened);
    prompter->pushModalAnswer(QDialog::Rejected, shoot(QStringLiteral("definitions-document-type.png")));
    EXPECT_EQ(casting->meOnStdCmd(AdminNode::scOpen, nullptr), AdminNode::cmcOpened);
    prompter->pushModalAnswer(QDialog::Rejected, shoot(QStringLiteral("definitions-cold-storage-schema.png")));
    EXPECT_EQ(tape->meOnStdCmd(AdminNode::scOpen, nullptr), AdminNode::cmcOpened);
    EXPECT_EQ(prompter->pendingAnswers(), 0);

    // A document type made with the dialog is listed after the reload.
    DocTypeRootNode maker(vault.get());
    prompter->pushModalAnswer(QDialog::Accepted, [](QDialog &dlg) {
        findControlAs<QLineEdit>(&dlg, DocTypeDlg::idcName)->setText(QStringLiteral("Weldment"));
        findControlAs<QLineEdit>(&dlg, DocTypeDlg::idcDescription)->setText(QStringLiteral("Welded frames"));
    });
    AdminNode *created = nullptr;
    EXPECT_EQ(maker.meOnCommand(nullptr, moldery::cmdNewDocType, &created), AdminNode::cmcSelect);
    ASSERT_TRUE(created);
    const QList<AdminNode *> reloaded = childrenOf(roots[2]);
    bool found = false;
    for (AdminNode *n : reloaded)
        found |= n->mbIsSameNode(created) || n->moGetName(AdminNode::ntFullName) == QStringLiteral("Weldment");
    EXPECT_TRUE(found);
    created->mlRelease();
    for (AdminNode *n : reloaded)
        n->mlRelease();

    for (AdminNode *n : held)
        n->mlRelease();
    for (AdminNode *n : roots)
        n->mlRelease();
}
