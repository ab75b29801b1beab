// The folder, workflow and warnings pages of the user and group dialogs over
// a small seeded vault, on SQLite and on a private PostgreSQL server: each
// page reads the stored rights and a click on it reaches the vault through
// the save; folder rights pass down the folder tree; the Permission
// Assignments dialog lists who holds a folder; screenshots of the pages.

#include "modules/users/folderrows.h"
#include "modules/users/groupdlg.h"
#include "modules/users/nodes.h"
#include "modules/users/permassigndlg.h"
#include "modules/users/rightspages.h"
#include "modules/users/savelogic.h"
#include "modules/users/ugitem.h"
#include "modules/users/userpropdlg.h"
#include "modules/users/userpropmodel.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/spsystem.h"
#include "outside/querion/spuser.h"
#include "outside/wordhall/controlid.h"
#include "shared/adminbase/vaultfoldertree.h"
#include "shared/adminbase/vaultinfo.h"
#include "shared/infra/settings.h"
#include "shared/ui/vlistctrl.h"
#include "shared/ui/wficonloader.h"
#include "testsupport/pgserver.h"
#include "testsupport/pgvault.h"
#include "testsupport/productvalues.h"
#include "testsupport/testenv.h"
#include "testsupport/treeworld.h"
#include "testsupport/widgetchecks.h"

#include "platform/hresult_codes.h"
#include "platform/text.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTabBar>
#include <QThread>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Three levels of folders, a group with rights on the top one, two users
// and one workflow with stored state and transition rights.
const char kSeed[] = R"({
  "vault": "Demo", "database": "Demo", "login": "demo_owner", %SERVER%
  "folders": ["Projects", "Projects\\Gearbox", "Projects\\Gearbox\\Shafts", "Library"],
  "groups": [ { "name": "Engineers" } ],
  "users": [
    { "login": "Admin", "rights": [134217728, 8388608] },
    { "login": "jane", "fullName": "Jane Doe", "email": "jane@example.com", "groups": ["Engineers"] },
    { "login": "tom" }
  ],
  "folderRights": [ { "group": "Engineers", "folder": "Projects", "mask": "0xFF" } ],
  "workflows": [ {
    "name": "Release Process", "initial": "Work in Progress",
    "states": [
      { "name": "Work in Progress", "x": 40, "y": 140, "rights": [ { "group": "Engineers", "bits": "0x3F" } ] },
      { "name": "Released", "x": 440, "y": 140 }
    ],
    "transitions": [
      { "name": "Approve", "from": "Work in Progress", "to": "Released",
        "nodes": [[250, 167], [345, 167], [440, 167]], "middle": 2,
        "rights": [ { "group": "Engineers", "bits": 1 } ] }
    ]
  } ]
})";

const QString kPassword = QStringLiteral("rights-owner-pw");

// A click on the check box of a shown list row, as the list hands it on.
bool clickRow(VListCtrl *list, VListCtrlItem *row, int column = 0)
{
    const int item = list->miGetItemIndex(row);
    const QPoint at = list->cellIconRect(item, column).center();
    return row->mbOnInput(VListBits_LButtonUp, at, 0, item, column, *list);
}

// The bit row of a permission in a rights list.
FolderRightBitRow *bitRow(VListCtrl *list, std::uint64_t bit)
{
    for (int i = 0; i < list->arraySize(); ++i) {
        auto *row = static_cast<FolderRightBitRow *>(list->arrayRow(i));
        if (row->meGetBit() == bit)
            return row;
    }
    return nullptr;
}

class RightsPagesVault : public ::testing::TestWithParam<bool>
{
protected:
    void SetUp() override
    {
        QString server;
        if (GetParam()) {
            if (querion::test::PgServer::binFolder().isEmpty())
                GTEST_SKIP() << "PostgreSQL is not installed";
            pg = std::make_unique<querion::test::PgServer>();
            QString error;
            ASSERT_TRUE(pg->start(error)) << error.toStdString();
            server = pg->serverText();
        }
        hs::test::putProductValue(HKEY_LOCAL_MACHINE, QString(), QStringLiteral("Location"), REG_SZ,
                                  hs::toUtf16Le(QStringLiteral(HS_BIN_DIR), true));
        hs::ui::resetIconLibraryBindings();
        qputenv("QUERION_DATA_DIR", hs::test::freshDir(QStringLiteral("rights-data")).toUtf8());
        const QString json = hs::test::freshDir(QStringLiteral("rights-seed")) + QStringLiteral("/rights.json");
        QFile f(json);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        QByteArray seed(kSeed);
        seed.replace("%SERVER%", server.isEmpty() ? QByteArray() : "\"server\": \"" + server.toUtf8() + "\",");
        f.write(seed);
        f.close();
        QString error;
        ASSERT_TRUE(treetest::seedVaults(json, kPassword, &error)) << error.toStdString();
        vault = RefPtr<VaultInfo>(new VaultInfo);
        vault->m_vaultName = QStringLiteral("Demo");
        vault->m_databaseName = QStringLiteral("Demo");
        vault->m_localFolder = QStringLiteral("/views/Demo");
        vault->m_userId = 2;
        vault->m_rights.AddTail(1);
        ASSERT_EQ(querion::test::connectVaultManagers(*vault, server.isEmpty() ? QStringLiteral("localhost") : server,
                                                      QStringLiteral("Demo"), QStringLiteral("demo_owner"), kPassword),
                  S_OK);
    }
    void TearDown() override
    {
        for (UgItem *item : std::as_const(rows))
            item->Release();
        rows.clear();
        vault = {};
        pg.reset();
    }

    SpUserMgr *users() { return vault->mpoGetSpMgr(1)->mpoGetSp<SpUserMgr>(); }
    long folderId(const QString &path)
    {
        long id = 0;
        vault->mpoGetSpMgr(1)->mpoGetSp<SpProject>()->mhGetProjectIDFromPath(id, path);
        return id;
    }
    UgItem *userRow(const QString &login)
    {
        Lst<SpUmUser *> found;
        EXPECT_EQ(users()->mhGetUsers(found, true, 0, login, 0, 0), S_OK);
        if (found.GetCount() != 1)
            return nullptr;
        auto *item = new UgItem(found.GetHead(), true);
        item->AddRef();
        item->mvSetDb(vault.get());
        found.GetHead()->Release();
        rows.append(item);
        return item;
    }
    UgItem *groupRow(const QString &name)
    {
        Lst<SpUmUserGroup *> found;
        EXPECT_EQ(users()->mhGetGroups(found, 0, name), S_OK);
        if (found.GetCount() != 1)
            return nullptr;
        auto *item = new UgItem(found.GetHead(), true);
        item->AddRef();
        item->mvSetDb(vault.get());
        found.GetHead()->Release();
        rows.append(item);
        return item;
    }
    RefPtr<SpUmUser> reread(const QString &login)
    {
        Lst<SpUmUser *> found;
        EXPECT_EQ(users()->mhGetUsers(found, true, 0, login, 0, 0), S_OK);
        RefPtr<SpUmUser> user(found.IsEmpty() ? nullptr : found.GetHead());
        for (SpUmUser *u : found)
            u->Release();
        return user;
    }
    void saveUsers(const QList<UgItem *> &items)
    {
        Lst<SpUmUser *> list;
        for (UgItem *item : items)
            list.AddTail(item->mpoGetUser().get());
        SaveUsersWaitLogic job(vault.get(), users(), long(vault->m_userId), QString(), list, 0, false, QString(),
                               false);
        ASSERT_EQ(ghRunWaitLogic(&job, vault.get(), nullptr), S_OK);
    }

    std::unique_ptr<querion::test::PgServer> pg;
    alertpane::ScriptedScope prompter;
    RefPtr<VaultInfo> vault;
    QList<UgItem *> rows;
};

constexpr int kEditable = peoplex::kPropFlagEditable | peoplex::kPropFlagSettings;
// Descriptor indices of the user dialog's pages.
constexpr int kFolderPage = 4;
constexpr int kStatePage = 5;
constexpr int kTransitionPage = 6;
constexpr int kWarningsPage = 14;

TEST_P(RightsPagesVault, EachPageReadsTheStoredRightsAndOKWritesAClickBack)
{
    UgItem *jane = userRow(QStringLiteral("jane"));
    ASSERT_TRUE(jane);
    const long projects = folderId(QStringLiteral("Projects"));
    const long gearbox = folderId(QStringLiteral("Projects\\Gearbox"));
    const long shafts = folderId(QStringLiteral("Projects\\Gearbox\\Shafts"));
    ASSERT_TRUE(projects && gearbox && shafts);
    UserPropDlg dialog(false, {jane}, vault.get(), kEditable, nullptr);
    long workflow = 0;
    prompter->pushModalAnswer(QDialog::Accepted, [&](QDialog &) {
        RightsPages *pages = dialog.rightsPages();
        ASSERT_TRUE(pages);
        // Folders: Projects gets 0x1; Shafts, two levels down, shows it
        // inherited, and a click there gives Shafts an assignment of its own.
        ASSERT_TRUE(dialog.mbGoToDescriptor(kFolderPage));
        FolderPermPage *folders = pages->folderPage();
        ASSERT_TRUE(folders->mbSelectFolder(QStringLiteral("Projects")));
        EXPECT_EQ(folders->rightsList()->itemCount(), 35);
        EXPECT_TRUE(clickRow(folders->rightsList(), bitRow(folders->rightsList(), 0x1)));
        ASSERT_TRUE(folders->mbSelectFolder(QStringLiteral("Projects\\Gearbox\\Shafts")));
        EXPECT_EQ(bitRow(folders->rightsList(), 0x1)->miGetCheck(0), CheckState_Granted);
        EXPECT_EQ(bitRow(folders->rightsList(), 0x2)->miGetCheck(0), CheckState_NotGranted);
        EXPECT_TRUE(clickRow(folders->rightsList(), bitRow(folders->rightsList(), 0x2)));
        // The assigned folders tab lists both, with the vault's root text.
        folders->tabs()->setCurrentIndex(1);
        EXPECT_EQ(folders->assignedList()->itemCount(), 2);
        QString shown;
        folders->mpoAssignedRow(shafts)->mvGetText(0, shown, 260);
        EXPECT_EQ(shown, QStringLiteral("/views/Demo\\Projects\\Gearbox\\Shafts"));

        // States: the workflow's states are listed with their pictures.
        ASSERT_TRUE(dialog.mbGoToDescriptor(kStatePage));
        WorkflowPermPage *states = pages->statePage();
        EXPECT_EQ(states->workflowBox()->currentText(), QStringLiteral("Release Process"));
        workflow = long(states->workflowBox()->currentData().toLongLong());
        ASSERT_EQ(states->objectList()->topLevelItemCount(), 2);
        EXPECT_FALSE(states->objectList()->topLevelItem(0)->icon(0).isNull());
        EXPECT_EQ(states->rightsList()->itemCount(), 0);
        states->mvSelectByText({QStringLiteral("Released")});
        EXPECT_EQ(states->rightsList()->itemCount(), 19);
        EXPECT_TRUE(clickRow(states->rightsList(), bitRow(states->rightsList(), 0x4)));

        // Transitions: name, source and destination with pictures.
        ASSERT_TRUE(dialog.mbGoToDescriptor(kTransitionPage));
        WorkflowPermPage *transitions = pages->transitionPage();
        ASSERT_EQ(transitions->objectList()->topLevelItemCount(), 1);
        QTreeWidgetItem *approve = transitions->objectList()->topLevelItem(0);
        EXPECT_EQ(approve->text(1), QStringLiteral("Work in Progress"));
        EXPECT_EQ(approve->text(2), QStringLiteral("Released"));
        EXPECT_FALSE(approve->icon(0).isNull());
        EXPECT_FALSE(approve->icon(2).isNull());
        transitions->mvSelectByText({QStringLiteral("Approve")});
        ASSERT_EQ(transitions->rightsList()->itemCount(), 3);
        EXPECT_TRUE(clickRow(transitions->rightsList(), bitRow(transitions->rightsList(), 0x2)));

        // Warnings: "Change State" blocks on status 5 from now on.
        ASSERT_TRUE(dialog.mbGoToDescriptor(kWarningsPage));
        WarningsPage *warnings = pages->warningsPage();
        warnings->operationBox()->setCurrentIndex(warnings->operationBox()->findData(3));
        VListCtrl *list = warnings->warningsList();
        VListCtrlItem *five = nullptr;
        for (int i = 0; i < list->arraySize(); ++i) {
            QString text;
            list->arrayRow(i)->mvGetText(0, text, 260);
            EXPECT_NE(text, QStringLiteral("ERROR READING DESCRIPTION"));
            if (text.startsWith(QStringLiteral("A referenced file is not found")))
                five = list->arrayRow(i);
        }
        ASSERT_TRUE(five);
        EXPECT_TRUE(clickRow(list, five));
        findControlAs<QPushButton>(&dialog, 1)->click();
    });
    ASSERT_EQ(dialog.DoModal(), QDialog::Accepted);
    saveUsers({jane});

    const RefPtr<SpUmUser> after = reread(QStringLiteral("jane"));
    ASSERT_TRUE(after);
    EXPECT_EQ(after->mllGetFolderRights(projects), 0x1);
    EXPECT_EQ(after->mllGetFolderRights(shafts), 0x3);
    bool gearboxAssigned = false;
    for (const auto &r : after->moGetFolderRights())
        gearboxAssigned = gearboxAssigned || r->mlGetFolderID() == gearbox;
    EXPECT_FALSE(gearboxAssigned); // the middle level keeps inheriting
    EXPECT_EQ(after->meGetStatusRights(workflow, QStringLiteral("Released")), 0x4);
    bool transitionSet = false;
    for (const SpUmTransitionRights &t : after->moGetTransitionRightsList())
        transitionSet = transitionSet || t.mlMask == 3;
    EXPECT_TRUE(transitionSet); // bit 2 came with bit 1
    EXPECT_TRUE(after->moGetBlockingWarnings().Find(SpUmAgent::BlockWarning {5, 3}));
}

TEST_P(RightsPagesVault, AddAndRemoveChangeTheAssignedFolders)
{
    Registry machine;
    ASSERT_TRUE(machine.mbOpen(HKEY_LOCAL_MACHINE, hs::productRootKey(), KEY_ALL_ACCESS, true));
    ASSERT_TRUE(machine.mbSetString(QStringLiteral("SharedLocation"), QStringLiteral(HS_BIN_DIR "/")));
    UgItem *jane = userRow(QStringLiteral("jane"));
    UgItem *tom = userRow(QStringLiteral("tom"));
    const long library = folderId(QStringLiteral("Library"));
    auto pickLibrary = [](QDialog &picker) {
        auto *tree = findControlAs<QTreeWidget>(&picker, 1001);
        ASSERT_TRUE(tree);
        QTreeWidgetItem *top = tree->topLevelItem(0);
        for (int i = 0; i < top->childCount(); ++i) {
            if (top->child(i)->text(0) == QLatin1String("Library"))
                tree->setCurrentItem(top->child(i));
        }
    };
    UserPropDlg dialog(false, {jane, tom}, vault.get(), kEditable, nullptr);
    prompter->pushModalAnswer(QDialog::Accepted, [&](QDialog &) {
        ASSERT_TRUE(dialog.mbGoToDescriptor(kFolderPage));
        FolderPermPage *folders = dialog.rightsPages()->folderPage();
        folders->tabs()->setCurrentIndex(1);
        EXPECT_EQ(folders->assignedList()->itemCount(), 0);
        // Add: an empty assignment for both users, its row selected.
        prompter->pushModalAnswer(QDialog::Accepted, pickLibrary);
        findControlAs<QPushButton>(folders, 4077)->click();
        ASSERT_EQ(folders->assignedList()->itemCount(), 1);
        FolderRightAssignmentRow *row = folders->mpoAssignedRow(library);
        ASSERT_TRUE(row);
        EXPECT_EQ(folders->rightsList()->itemCount(), 35);
        EXPECT_EQ(jane->meGetRightsInFolder({library}), 0u);
        EXPECT_EQ(jane->mpoGetItem()->moGetFolderRights().GetCount(), 1);
        EXPECT_EQ(tom->mpoGetItem()->moGetFolderRights().GetCount(), 1);
        EXPECT_TRUE(clickRow(folders->rightsList(), bitRow(folders->rightsList(), 0x1)));
        // Adding it again only selects its row.
        prompter->pushModalAnswer(QDialog::Accepted, pickLibrary);
        findControlAs<QPushButton>(folders, 4077)->click();
        EXPECT_EQ(folders->assignedList()->itemCount(), 1);
        // Remove drops the assignment of both.
        QList<int> selected;
        ASSERT_TRUE(folders->assignedList()->mbGetSelectedItems(selected));
        findControlAs<QPushButton>(folders, 4078)->click();
        EXPECT_EQ(folders->assignedList()->itemCount(), 0);
        EXPECT_TRUE(jane->mpoGetItem()->moGetFolderRights().IsEmpty());
        // Added once more and kept with the read right.
        prompter->pushModalAnswer(QDialog::Accepted, pickLibrary);
        findControlAs<QPushButton>(folders, 4077)->click();
        EXPECT_TRUE(clickRow(folders->rightsList(), bitRow(folders->rightsList(), 0x1)));
        findControlAs<QPushButton>(&dialog, 1)->click();
    });
    ASSERT_EQ(dialog.DoModal(), QDialog::Accepted);
    saveUsers({jane, tom});
    for (const char *login : {"jane", "tom"})
        EXPECT_EQ(reread(QString::fromLatin1(login))->mllGetFolderRights(library), 0x1) << login;
}

TEST_P(RightsPagesVault, TheGroupDialogShowsTheSeededRightsInheritedDownTheTree)
{
    UgItem *engineers = groupRow(QStringLiteral("Engineers"));
    ASSERT_TRUE(engineers);
    // This vault has no archive server: the group dialog says so once.
    prompter->pushAnswer(IDOK);
    GroupPropDlg dialog({engineers}, vault.get(), kEditable, nullptr, nullptr);
    prompter->pushModalAnswer(QDialog::Rejected, [&](QDialog &) {
        RightsPages *pages = dialog.rightsPages();
        ASSERT_TRUE(pages);
        ASSERT_TRUE(dialog.mbGoToSlot(4));
        FolderPermPage *folders = pages->folderPage();
        ASSERT_TRUE(folders->mbSelectFolder(QStringLiteral("Projects\\Gearbox")));
        EXPECT_EQ(bitRow(folders->rightsList(), 0x80)->miGetCheck(0), CheckState_Granted);
        EXPECT_EQ(bitRow(folders->rightsList(), 0x100)->miGetCheck(0), CheckState_NotGranted);
        ASSERT_TRUE(folders->mbSelectFolder(QStringLiteral("Library")));
        EXPECT_EQ(bitRow(folders->rightsList(), 0x1)->miGetCheck(0), CheckState_NotGranted);

        ASSERT_TRUE(dialog.mbGoToSlot(5));
        pages->statePage()->mvSelectByText({QStringLiteral("Work in Progress")});
        EXPECT_EQ(bitRow(pages->statePage()->rightsList(), 0x20)->miGetCheck(0), CheckState_Granted);
        ASSERT_TRUE(dialog.mbGoToSlot(6));
        pages->transitionPage()->mvSelectByText({QStringLiteral("Approve")});
        EXPECT_EQ(bitRow(pages->transitionPage()->rightsList(), 0x1)->miGetCheck(0), CheckState_Granted);
    });
    dialog.DoModal();
}

TEST_P(RightsPagesVault, PermissionAssignmentsListsWhoHoldsAFolder)
{
    struct Case
    {
        const char *name;
        bool groups;
        QString folder;
        QStringList owners;
    };
    const Case cases[] = {
        {"groups of Projects", true, QStringLiteral("Projects"), {QStringLiteral("Engineers")}},
        {"users of Projects", false, QStringLiteral("Projects"), {}},
        {"groups of Library", true, QStringLiteral("Library"), {}},
    };
    for (const Case &c : cases) {
        PermissionAssignmentsDlg dialog(vault->mpoGetSpMgr(1), c.groups, 2, nullptr);
        QStringList listed;
        prompter->pushModalAnswer(QDialog::Accepted, [&](QDialog &) {
            QTreeWidgetItem *root = dialog.tree()->mpoGetRootItem();
            root->setExpanded(true);
            for (int i = 0; i < root->childCount(); ++i) {
                if (root->child(i)->text(0) == c.folder)
                    dialog.tree()->setCurrentItem(root->child(i));
            }
            for (int i = 0; i < dialog.owners()->itemCount(); ++i) {
                QString name;
                dialog.owners()->shownRow(i)->mvGetText(0, name, 260);
                listed << name;
            }
        });
        dialog.DoModal();
        EXPECT_EQ(listed, c.owners) << c.name;
    }
}

TEST_P(RightsPagesVault, SendMailRunsTheComposerWithTheUsersAddressAndIsHiddenWithoutOne)
{
    // A fake composer on the PATH records its arguments.
    const QString bin = hs::test::freshDir(QStringLiteral("composer"));
    const QString record = bin + QStringLiteral("/args.txt");
    QFile script(bin + QStringLiteral("/xdg-email"));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > \"$(dirname \"$0\")/args.txt.part\"\n"
                 "mv \"$(dirname \"$0\")/args.txt.part\" \"$(dirname \"$0\")/args.txt\"\n");
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray path = qgetenv("PATH");
    struct RestorePath
    {
        QByteArray value;
        ~RestorePath() { qputenv("PATH", value); }
    } restore {path};

    qputenv("PATH", "/nonexistent");
    {
        UserPropDlg dialog(false, {userRow(QStringLiteral("jane"))}, vault.get(),
                           kEditable | peoplex::kPropFlagSendMail, nullptr);
        bool offered = true;
        prompter->pushModalAnswer(QDialog::Rejected, [&](QDialog &) {
            offered = false;
            for (const CategoryWizDlg::Link *link : dialog.moGetLinks())
                offered = offered || link->id == peoplex::kLinkSendMail;
        });
        dialog.DoModal();
        EXPECT_FALSE(offered);
    }

    qputenv("PATH", bin.toUtf8() + ':' + path);
    UserPropDlg dialog(false, {userRow(QStringLiteral("jane"))}, vault.get(), kEditable | peoplex::kPropFlagSendMail,
                       nullptr);
    prompter->pushModalAnswer(QDialog::Rejected, [&](QDialog &) {
        bool offered = false;
        for (const CategoryWizDlg::Link *link : dialog.moGetLinks())
            offered = offered || link->id == peoplex::kLinkSendMail;
        ASSERT_TRUE(offered);
        dialog.mvOnLinkClicked(peoplex::kLinkSendMail, QString());
    });
    dialog.DoModal();
    QFile written(record);
    for (int i = 0; i < 100 && !written.exists(); ++i)
        QThread::msleep(50);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll().trimmed(), QByteArray("jane@example.com"));
}

// Every text a widget of the dialog shows, list rows included.
QStringList shownTexts(QWidget *root)
{
    QStringList out;
    for (QLabel *label : root->findChildren<QLabel *>())
        if (label->isVisibleTo(root))
            out << label->text();
    for (QAbstractButton *button : root->findChildren<QAbstractButton *>())
        if (button->isVisibleTo(root))
            out << button->text();
    for (QTreeWidget *tree : root->findChildren<QTreeWidget *>()) {
        for (QTreeWidgetItemIterator it(tree); *it; ++it)
            for (int c = 0; c < tree->columnCount(); ++c)
                out << (*it)->text(c);
    }
    for (VListCtrl *list : root->findChildren<VListCtrl *>()) {
        for (int i = 0; i < list->itemCount(); ++i) {
            for (int c = 0; c < list->columnCount(); ++c) {
                QString text;
                list->shownRow(i)->mvGetText(c, text, 260);
                out << text;
            }
        }
    }
    for (QComboBox *box : root->findChildren<QComboBox *>())
        for (int i = 0; i < box->count(); ++i)
            out << box->itemText(i);
    return out;
}

TEST_P(RightsPagesVault, ThePagesAsTheAdministratorSeesThem)
{
    const QString folder = QStringLiteral(HS_BUILD_DIR "/screenshots");
    QDir().mkpath(folder);
    const QString backend = GetParam() ? QStringLiteral("-pg") : QString();
    UserPropDlg dialog(false, {userRow(QStringLiteral("jane"))}, vault.get(), kEditable, nullptr);
    prompter->pushModalAnswer(QDialog::Rejected, [&](QDialog &d) {
        d.resize(900, 680);
        RightsPages *pages = dialog.rightsPages();
        ASSERT_TRUE(dialog.mbGoToDescriptor(kFolderPage));
        ASSERT_TRUE(pages->folderPage()->mbSelectFolder(QStringLiteral("Projects\\Gearbox")));
        EXPECT_TRUE(d.grab().save(folder + QStringLiteral("/user-dialog-folders%1.png").arg(backend)));
        EXPECT_FALSE(shownTexts(&d).contains(QStringLiteral("?")));
        ASSERT_TRUE(dialog.mbGoToDescriptor(kStatePage));
        pages->statePage()->mvSelectByText({QStringLiteral("Work in Progress")});
        EXPECT_TRUE(d.grab().save(folder + QStringLiteral("/user-dialog-states%1.png").arg(backend)));
        EXPECT_FALSE(shownTexts(&d).contains(QStringLiteral("?")));
        ASSERT_TRUE(dialog.mbGoToDescriptor(kTransitionPage));
        pages->transitionPage()->mvSelectByText({QStringLiteral("Approve")});
        EXPECT_TRUE(d.grab().save(folder + QStringLiteral("/user-dialog-transitions%1.png").arg(backend)));
        EXPECT_FALSE(shownTexts(&d).contains(QStringLiteral("?")));
        ASSERT_TRUE(dialog.mbGoToDescriptor(kWarningsPage));
        EXPECT_TRUE(d.grab().save(folder + QStringLiteral("/user-dialog-warnings%1.png").arg(backend)));
        EXPECT_FALSE(shownTexts(&d).contains(QStringLiteral("?")));
        EXPECT_TRUE(hs::test::mnemonicLabelsWithoutBuddy(&d).isEmpty())
            << hs::test::mnemonicLabelsWithoutBuddy(&d).join(QLatin1Char(',')).toStdString();
    });
    dialog.DoModal();
}

INSTANTIATE_TEST_SUITE_P(Backends, RightsPagesVault, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return info.param ? std::string("PostgreSQL") : std::string("SQLite");
                         });

} // namespace
