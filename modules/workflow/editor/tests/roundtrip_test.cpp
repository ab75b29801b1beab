// Every field of the state and transition dialogs, set through the dialogs'
// own controls in an editor opened from the tree, saved with the editor's
// Save, read again from the tree in a fresh editor, then exported and
// imported into a second vault: after each step the workflow carries the
// same fields (named, so that the second vault's own ids compare equal).
// The workflow a new administrator builds goes through a .vxp file as the
// program carries it: the tree's Export into an export file, saved, opened
// again with the modules' item types and imported with the vault's Import
// command. On SQLite and on a private PostgreSQL server.

#include "admin/exportfile/exportfiledata.h"
#include "admin/exportfile/objectfileimp.h"
#include "admin/exportfile/vaultimport.h"
#include "admin/exportfile/vxpformat.h"

#include "modules/workflow/editor/actionpages.h"
#include "modules/workflow/editor/condpage.h"
#include "modules/workflow/editor/editlist.h"
#include "modules/workflow/editor/linkdlg.h"
#include "modules/workflow/editor/statedlg.h"
#include "modules/workflow/editor/tests/editortest.h"
#include "modules/workflow/editor/transdlg.h"
#include "modules/workflow/editor/transpages.h"
#include "modules/workflow/editor/wfnodes.h"
#include "modules/workflow/editor/wfrole.h"
#include "modules/workflow/model/tests/wfvault.h"
#include "modules/workflow/model/wfcondition.h"
#include "modules/workflow/model/wfleaves.h"
#include "modules/workflow/model/wflink.h"
#include "modules/workflow/model/wfnode.h"
#include "modules/workflow/model/wfrevnum.h"
#include "modules/workflow/model/wfrights.h"
#include "modules/workflow/model/wfroles.h"
#include "modules/workflow/model/wfstate.h"
#include "modules/workflow/model/wftransition.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/querion/db.h"
#include "outside/querion/provision.h"
#include "outside/querion/spsystem.h"
#include "outside/querion/spworkflow.h"
#include "outside/querion/spworkflowcond.h"
#include "outside/wordhall/controlid.h"
#include "shared/adminbase/adminnodeimp.h"
#include "shared/adminbase/shellids.h"
#include "shared/infra/archive.h"

#include "platform/text.h"

#include "admin/exportfile/tests/programtypes.h"
#include "testsupport/pgserver.h"
#include "testsupport/pgvault.h"
#include "testsupport/productvalues.h"
#include "testsupport/testenv.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QtEndian>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

// Named, as the test files are compiled as one unit.
namespace roundtrip {

using wfedtest::KeepingDoc;
using wfedtest::OpenEditor;

std::function<void(QDialog &)> tickMembers(const QStringList &names)
{
    return [names](QDialog &d) {
        auto *list = findControlAs<QListWidget>(&d, 1002);
        ASSERT_TRUE(list);
        for (int i = 0; i < list->count(); ++i) {
            if (names.contains(list->item(i)->text()))
                list->item(i)->setCheckState(Qt::Checked);
        }
    };
}

template <class T> T *pageOf(TransitionPropDlg *d)
{
    for (WfPropertyPage *p : d->moPages()) {
        if (auto *t = dynamic_cast<T *>(p))
            return t;
    }
    return nullptr;
}

void pickIn(QComboBox *combo, const QString &text)
{
    ASSERT_TRUE(combo);
    const int at = combo->findText(text);
    ASSERT_GE(at, 0) << text.toStdString();
    combo->setCurrentIndex(at);
}

// The names the vault gives its ids, so that two vaults compare.
struct Namer
{
    WorkflowGraph *graph;
    QString user(int id) const { return id >= 2 ? graph->mpoGetDatabase()->moGetUserName(id) : QString::number(id); }
    QString group(int id) const { return id >= 2 ? graph->mpoGetDatabase()->moGetGroupName(id) : QString::number(id); }
    QString variable(int id) const
    {
        return id >= 2 ? graph->mpoGetDatabase()->moGetVariableName(id) : QString::number(id);
    }
    QString folder(int id) const
    {
        return id == 0 || id == 2 ? QString::number(id) : graph->mpoGetDatabase()->moGetProjectPath(id);
    }
    QString state(int id) const
    {
        if (WorkflowObjectState *s = graph->mpoGetState(id))
            return s->moGetName();
        // A state of another workflow: by its workflow's name.
        VaultInfo *vault = graph->mpoGetVault();
        SpWorkflow *sp = vault ? vault->mpoGetSpMgr(0)->mpoGetSp<SpWorkflow>() : nullptr;
        AutoLst<SpWfAllStatesRecord> all;
        if (sp && id > 1 && SUCCEEDED(sp->mhGetAllStatesInAllWorkflows(0, all))) {
            for (LstPos p = all.GetHeadPosition(); p;) {
                const SpWfAllStatesRecord *r = all.GetNext(p);
                if (r->mlStateID == id)
                    return QString(r->moWorkflowName) + QLatin1Char('.') + QString(r->moStateName);
            }
        }
        return QStringLiteral("#%1").arg(id);
    }
    QString agent(bool isGroup, int user, int groupId) const
    {
        return isGroup ? QStringLiteral("g:") + group(groupId) : QStringLiteral("u:") + this->user(user);
    }
    // A condition's value: the state, user or group it names.
    QString conditionValue(int kind, int comparison, const QString &value) const
    {
        bool ok = false;
        const int id = value.toInt(&ok);
        if (!ok)
            return value;
        if ((kind == 7 || kind == 10) && comparison != 108)
            return QStringLiteral("state ") + state(id);
        if (kind == 8)
            return QStringLiteral("user ") + user(id);
        if (kind == 9)
            return QStringLiteral("group ") + group(id);
        return value;
    }
};

QString conditionText(const Namer &n, const WorkflowObjectTransCond *c)
{
    return QStringLiteral("%1/%2/%3/%4/%5/%6/%7")
        .arg(c->miGetGroupKind())
        .arg(c->miGetArgumentType())
        .arg(c->moGetVariable(), c->moGetSecondArgument())
        .arg(n.conditionValue(c->miGetArgumentType(), c->miGetComparison(), c->moGetArgument()))
        .arg(c->miGetDataType())
        .arg(c->miGetComparison());
}

QString rightsText(QStringList rights)
{
    rights.sort();
    QString out;
    for (const QString &r : rights)
        out += QLatin1Char(' ') + r;
    return out;
}

// Every field the two dialogs edit, one line each, by name.
QStringList fingerprint(WorkflowGraph *graph)
{
    const Namer n {graph};
    QStringList out;
    const auto notifications = [&](const QString &owner, const std::vector<WorkflowObject *> &list,
                                   const std::vector<WorkflowObject *> &conditions) {
        QStringList lines;
        for (WorkflowObject *o : list) {
            auto *note = static_cast<WorkflowObjectNotification *>(o);
            const auto &v = note->moGetValues();
            // The condition group is compared through its conditions.
            QStringList group;
            for (WorkflowObject *c : conditions) {
                auto *cond = static_cast<WorkflowObjectNotifCond *>(c);
                if (cond->miGetConditionId() == v.conditionId)
                    group << conditionText(n, cond);
            }
            lines << QStringLiteral("%1 note: to %2 from %3 flags %4 folder %5 user %6 group %7 var %8 delay %9 "
                                    "resend %10 text %11 conds [%12]")
                         .arg(owner, n.state(v.toStateId),
                              v.fromStateId == 2 ? QStringLiteral("2") : n.state(v.fromStateId))
                         .arg(v.flags, 0, 16)
                         .arg(n.folder(v.projectId), n.user(v.userId), n.group(v.groupId), n.variable(v.variableId))
                         .arg(v.delayDays)
                         .arg(v.resendDays)
                         .arg(note->moGetText(), group.join(QLatin1Char(';')));
        }
        lines.sort();
        out << lines;
    };
    for (const RefPtr<WorkflowObject> &o : graph->moGetObjects()) {
        if (o->meGetType() != WfType_State)
            continue;
        auto *s = static_cast<WorkflowObjectState *>(o.get());
        const QString name = s->moGetName();
        out << QStringLiteral("state %1: comment %2 icon %3 initial %4 ignore %5 flags %6 revision %7 variable %8")
                   .arg(name, s->moGetStatusDescription(), s->moGetIconName())
                   .arg(s->mbIsInitialState())
                   .arg(s->mbIgnoresPreviousRights())
                   .arg(s->miGetFlags())
                   .arg(graph->mpoGetDatabase()->moGetRevNumberName(s->miGetRevisionNumberId()),
                        n.variable(s->miGetRevVariableId()));
        QStringList rights;
        for (WorkflowObjectStatusRight *r : s->moGetRights())
            rights << QStringLiteral("%1=%2")
                          .arg(n.agent(r->mbIsGroup(), r->miGetUserId(), r->miGetGroupId()))
                          .arg(r->miGetBits(), 0, 16);
        rights.sort();
        out << QStringLiteral("state %1 rights:").arg(name) + rightsText(rights);
        const hs::Rect &r = s->mpoGetRect();
        out << QStringLiteral("state %1 at %2,%3,%4,%5").arg(name).arg(r.left).arg(r.top).arg(r.right).arg(r.bottom);
        for (WorkflowObject *r : s->moGetDependentsOfType(WfType_RevInc)) {
            auto *inc = static_cast<WorkflowObjectRevInc *>(r);
            out << QStringLiteral("state %1 increment: %2 by %3 to %4")
                       .arg(name, graph->mpoGetDatabase()->moGetRevGeneratorName(inc->miGetComponentId()))
                       .arg(inc->miGetIncrement())
                       .arg(inc->miGetValue());
        }
        notifications(name, s->moGetDependentsOfType(WfType_Notification), {});
    }
    for (const RefPtr<WorkflowObject> &o : graph->moGetObjects()) {
        if (o->meGetType() != WfType_Transition)
            continue;
        auto *t = static_cast<WorkflowObjectTransition *>(o.get());
        const QString name = t->moGetName();
        // The ends as drawn: the boxes the transition joins.
        const auto box = [](const WorkflowObjectStateBase *b) {
            return !b
                ? QStringLiteral("none")
                : (b->meGetType() == WfType_Link ? QStringLiteral("link ") : QStringLiteral("state ")) + b->moGetName();
        };
        QStringList route;
        for (const RefPtr<WorkflowObjectNode> &node : t->moGetNodes())
            route << QStringLiteral("%1:%2,%3").arg(node->miGetNumber()).arg(node->miGetX()).arg(node->miGetY());
        route.sort();
        out << QStringLiteral("transition %1 joins %2 to %3, route %4 middle %5")
                   .arg(name, box(t->mpoGetSource()), box(t->mpoGetDestination()), route.join(QLatin1Char(' ')))
                   .arg(t->miGetMiddleNumber());
        out << QStringLiteral("transition %1: %2 to %3 description %4 kind %5 authentication %6 hide %7 latest %8")
                   .arg(name, n.state(t->miGetSourceStateId()), n.state(t->miGetDestinationStateId()),
                        t->moGetTransitionDescription())
                   .arg(t->miGetKind())
                   .arg(t->mbGetAuthentication())
                   .arg(t->mbGetHideWhenSibling())
                   .arg(t->mbGetLatestVersionOverwrite());
        QStringList rights;
        for (WorkflowObjectTransRight *r : t->moGetRights())
            rights << QStringLiteral("%1=%2")
                          .arg(n.agent(r->mbIsGroup(), r->miGetUserId(), r->miGetGroupId()))
                          .arg(r->miGetBits());
        rights.sort();
        out << QStringLiteral("transition %1 rights:").arg(name) + rightsText(rights);
        for (WorkflowObjectTrRoleInfo *info : t->moGetRoleInfos()) {
            auto *role = static_cast<WorkflowObjectRole *>(info->mpoGetRole());
            QStringList members;
            if (role) {
                for (const auto &m : role->moGetMembers())
                    members << m->moGetMemberName();
            }
            members.sort();
            out << QStringLiteral("transition %1 role %2 requires %3: %4")
                       .arg(name, role ? role->moGetRoleName() : QString())
                       .arg(info->miGetRequiredUsers())
                       .arg(members.join(QLatin1Char(',')));
        }
        for (WorkflowObject *c : t->moGetDependentsOfType(WfType_TransCond))
            out << QStringLiteral("transition %1 condition %2")
                       .arg(name, conditionText(n, static_cast<WorkflowObjectTransCond *>(c)));
        for (WorkflowObject *a : t->moGetDependentsOfType(WfType_TransAct)) {
            auto *act = static_cast<WorkflowObjectTransAct *>(a);
            QStringList ext;
            for (const QString &e : act->moGetExtensions())
                ext << e;
            out << QStringLiteral("transition %1 action %2|%3|%4:%5|%6|%7|%8|%9")
                       .arg(name)
                       .arg(act->miGetKind())
                       .arg(act->m_description, act->moGetVariableName(), act->m_value, act->m_configuration,
                            act->moGetUserName(), act->moGetMessage(), ext.join(QLatin1Char(',')));
        }
        for (WorkflowObject *r : t->moGetDependentsOfType(WfType_RevInc)) {
            auto *inc = static_cast<WorkflowObjectRevInc *>(r);
            out << QStringLiteral("transition %1 increment: %2 by %3 to %4")
                       .arg(name, graph->mpoGetDatabase()->moGetRevGeneratorName(inc->miGetComponentId()))
                       .arg(inc->miGetIncrement())
                       .arg(inc->miGetValue());
        }
        notifications(name, t->moGetDependentsOfType(WfType_Notification), t->moGetDependentsOfType(WfType_NotifCond));
    }
    for (const RefPtr<WorkflowObject> &o : graph->moGetObjects()) {
        if (o->meGetType() != WfType_Link)
            continue;
        auto *l = static_cast<WorkflowObjectLink *>(o.get());
        const hs::Rect &r = l->mpoGetRect();
        out << QStringLiteral("link to %1 (%2.%3) at %4,%5,%6,%7")
                   .arg(n.state(l->miGetStateId()), l->moGetWorkflowName(), l->moGetStateName())
                   .arg(r.left)
                   .arg(r.top)
                   .arg(r.right)
                   .arg(r.bottom);
    }
    for (const RefPtr<WorkflowObject> &o : graph->moGetWorkflowConditions())
        out << QStringLiteral("workflow condition ")
                + conditionText(n, static_cast<WorkflowObjectTransCond *>(o.get()));
    return out;
}

// What a vault of either kind gives the test.
struct VaultOf
{
    RefPtr<VaultInfo> vault;
    QString server, database;
    bool postgres = false;
};

using hs::test::ProgramTypes;

class RoundTrip : public ::testing::TestWithParam<bool>
{
protected:
    void SetUp() override
    {
        qputenv("QUERION_DATA_DIR", hs::test::freshDir(QStringLiteral("roundtrip")).toUtf8());
        wf::mvResetTemporaryIds();
        WorkflowDatabase::mvResetTemporaryIds();
        WorkflowGraph::mvSetArchiveSwitch(true);
        // The folder picker and icon libraries beside the programs of the build.
        for (const QString &name : {QStringLiteral("Location"), QStringLiteral("SharedLocation")})
            hs::test::putProductValue(HKEY_LOCAL_MACHINE, QString(), name, REG_SZ,
                                      hs::toUtf16Le(QStringLiteral(HS_BIN_DIR), true));
        first = makeVault(QStringLiteral("RoundOne"));
        ASSERT_TRUE(first.vault);
    }
    void TearDown() override
    {
        // The workflow tree goes first: its nodes hold the vault.
        if (root) {
            root->mlRelease();
            root = nullptr;
        }
        // Both kinds of vault go, so the next test makes them anew.
        for (VaultOf *v : {&first, &second}) {
            v->vault.reset();
            if (!v->database.isEmpty())
                querion::dropVaultDatabase(v->server, v->database);
        }
        // The modules go once the vaults whose data areas they made are gone.
        types.reset();
    }

    VaultOf makeVault(const QString &name)
    {
        VaultOf out;
        QString error;
        if (GetParam()) {
            out.postgres = true;
            out.server = querion::test::sharedServerText(&error);
            if (out.server.isEmpty()) {
                if (qEnvironmentVariableIsSet("CI"))
                    ADD_FAILURE() << error.toStdString();
                return out;
            }
            out.vault = querion::test::pgVault(out.server, name, &error);
            EXPECT_TRUE(out.vault) << error.toStdString();
            out.database = name.toLower();
        } else {
            out.server = wftest::kServer;
            out.database = name.toLower();
            EXPECT_EQ(querion::provisionLogin(out.server, wftest::kLogin, wftest::kPassword, false), S_OK);
            EXPECT_EQ(querion::provisionVaultDatabase(out.server, name, out.database, wftest::kLogin), S_OK);
            out.vault = new VaultInfo;
            out.vault->m_vaultName = name;
            out.vault->m_databaseName = out.database;
            out.vault->m_userId = 2;
            EXPECT_EQ(querion::test::connectVaultManagers(*out.vault, out.server, out.database, wftest::kLogin,
                                                          wftest::kPassword),
                      S_OK);
        }
        // The administrator's rights: workflows, and the users and groups,
        // variables and revision numbers that an import of the workflows
        // brings along.
        if (out.vault) {
            for (std::uint32_t right : {2u, 1u, 0x4000u, 0x8000u})
                out.vault->m_rights.AddTail(right);
        }
        return out;
    }

    // The names the workflow refers to; `reversed` makes them in another
    // order, so that the second vault's ids differ. Without `carried` the
    // group, variables and revision number are left to an export file's
    // import, which brings them along (the users are made: a new login
    // needs the archive server, which these vaults go without).
    void seedNames(VaultInfo *vault, bool reversed, bool carried = true)
    {
        querion::VaultSeeder seed;
        ASSERT_EQ(seed.open(vault->m_databaseServer.isEmpty() ? wftest::kServer : vault->m_databaseServer,
                            vault->m_databaseName),
                  S_OK);
        long id = 0;
        if (reversed) {
            ASSERT_EQ(seed.addVariable(QStringLiteral("Spare"), 1, id), S_OK);
            wftest::addUser(vault, QStringLiteral("zed"));
            wftest::addGroup(vault, QStringLiteral("Others"));
        }
        if (carried)
            wftest::addGroup(vault, QStringLiteral("Checkers"));
        wftest::addUser(vault, QStringLiteral("carol"));
        wftest::addUser(vault, QStringLiteral("dave"));
        if (carried) {
            ASSERT_EQ(seed.addVariable(QStringLiteral("Checker"), 1, id), S_OK);
            ASSERT_EQ(seed.addVariable(QStringLiteral("Part No"), 1, id), S_OK);
        }
        auto *folders = vault->mpoGetSpMgr(0)->mpoGetSp<SpProject>();
        long folder = 0;
        if (reversed) {
            ASSERT_EQ(folders->mhAddFolder(2, 1, QStringLiteral("Archive"), folder), S_OK);
        }
        ASSERT_EQ(folders->mhAddFolder(2, 1, QStringLiteral("Projects"), folder), S_OK);
        if (!carried)
            return;
        SpRevGen *rev = vault->mpoGetSpMgr(0)->mpoGetSp<SpRevGen>();
        SpRevGen::RevGenerator major;
        major.moName = QStringLiteral("Major");
        ASSERT_EQ(rev->mhInsertRevGenerator(2, major, false), S_OK);
        SpRevGen::RevisionNumber number;
        number.moName = QStringLiteral("Drawing revision");
        number.moFormat = QStringLiteral("%%1n").arg(major.mlID);
        ASSERT_EQ(rev->mhInsertRevisionNumber(2, number, false), S_OK);
    }

    // The workflow node of a vault's tree and its editor's document.
    WorkflowDocNode *openFromTree(VaultInfo *vault, const QString &name)
    {
        if (root)
            root->mlRelease();
        root = new WorkflowRootNode(vault);
        root->mlAddRef();
        for (WorkflowNode *node : root->moChildren()) {
            if (node->moGetWorkflowName() == name)
                return node->mpoLoadDocNode();
        }
        return nullptr;
    }

    // Imports the export file at `path` with the vault's Import command as a
    // copy into `vault` ("Mine (2)") and into the second vault ("Mine"):
    // every object is imported and the conditions read back are `wanted`.
    void expectImportedTwice(VaultInfo *vault, const QString &path, const QStringList &wanted);
    void buildAndExport(const QString &path, QStringList &carried, Guid &originalId);
    void linkAndPaste(VaultInfo *vault, const QString &workflow, const QString &target, const QString &targetState,
                      const QString &from);
    void makeMineWithALink(VaultInfo *vault, long *obsolete);
    void renameLinkedState(VaultInfo *vault);
    // A row of the delete-and-import table: the linked state renamed (with a
    // namesake), the export made before the renames, "Mine" saved in an
    // editor between the delete and the import, an editor on "Mine" open
    // before the delete and saved after the import, a condition of "Mine"
    // on the linked state.
    struct DeleteCase
    {
        const char *name;
        bool rename = false, exportFirst = false, saveBetween = false, openBefore = false, condition = false;
    };
    void deleteAndImportBack(const DeleteCase &c, bool batch);

    alertpane::ScriptedScope prompter;
    VaultOf first, second;
    WorkflowRootNode *root = nullptr;
    // The item types of the modules of every kind a workflow's export
    // brings along, as the program loads them.
    std::unique_ptr<ProgramTypes> types;
};

WorkflowObjectState *stateNamed(WorkflowGraph *graph, const QString &name)
{
    for (const RefPtr<WorkflowObject> &o : graph->moGetObjects())
        if (o->meGetType() == WfType_State && o->moGetName() == name)
            return static_cast<WorkflowObjectState *>(o.get());
    return nullptr;
}

WorkflowObjectTransition *transitionOf(WorkflowGraph *graph)
{
    for (const RefPtr<WorkflowObject> &o : graph->moGetObjects())
        if (o->meGetType() == WfType_Transition)
            return static_cast<WorkflowObjectTransition *>(o.get());
    return nullptr;
}

// The state dialog's fields: name, comment, icon, initial, the previous
// states' permissions, rights, revision number with its variable and
// increment, and a notification with its days, events, text and folder.
void fillStateDialog(StatePropDlg *d, alertpane::ScriptedScope &prompter)
{
    findControlAs<QLineEdit>(d, 1000)->setText(QStringLiteral("Reviewed"));
    findControlAs<QPlainTextEdit>(d, 1012)->setPlainText(QStringLiteral("Waiting for\nthe checkers"));
    findControlAs<QCheckBox>(d, 1063)->setChecked(true);
    findControlAs<QCheckBox>(d, 1056)->setChecked(true);
    prompter->pushModalAnswer(QDialog::Accepted, [](QDialog &dlg) {
        auto &chooser = static_cast<SelectStatusIconDlg &>(dlg);
        ASSERT_GT(chooser.mpoIconView()->count(), 3);
        chooser.mpoIconView()->setCurrentRow(3);
        chooser.accept();
    });
    d->mvChooseIcon();

    WfPermissionsPage *permissions = d->mpoPermissionsPage();
    prompter->pushModalAnswer(QDialog::Accepted, tickMembers({QStringLiteral("carol"), QStringLiteral("Checkers")}));
    ASSERT_TRUE(wfedtest::clickPageCommand(permissions, QStringLiteral("Add Users/Groups")));
    auto *users = findControlAs<QListWidget>(permissions, 1065);
    ASSERT_EQ(users->count(), 2);
    auto *rights = findControlAs<QListWidget>(permissions, 1070);
    for (int row = 0; row < users->count(); ++row) {
        users->setCurrentRow(row);
        rights->item(row)->setCheckState(Qt::Checked);
        rights->item(row + 2)->setCheckState(Qt::Checked);
    }

    WfStateRevNumbersPage *numbers = d->mpoRevNumbersPage();
    EXPECT_TRUE(wfedtest::chooseRevNumber(numbers, QStringLiteral("Drawing revision"))
                    .contains(QStringLiteral("Drawing revision")));
    ASSERT_TRUE(numbers->mpoVariables()->isEnabled());
    pickIn(numbers->mpoVariables(), QStringLiteral("Part No"));
    ASSERT_EQ(numbers->mpoList()->rowCount(), 1);
    EXPECT_TRUE(numbers->mpoList()->mbCommitCell(QStringLiteral("3"), 0, 1));

    WfNotificationsPage *notes = d->mpoNotificationsPage();
    ASSERT_TRUE(notes);
    findControlAs<QToolButton>(notes, 1201)->click();
    prompter->pushModalAnswer(QDialog::Accepted, tickMembers({QStringLiteral("dave"), QStringLiteral("Checkers")}));
    findControlAs<QToolButton>(notes, 1204)->click();
    findControlAs<QCheckBox>(notes, 1212)->setChecked(true);
    findControlAs<QSpinBox>(notes, 1220)->setValue(2);
    findControlAs<QSpinBox>(notes, 1221)->setValue(5);
    findControlAs<QPlainTextEdit>(notes, 1222)->setPlainText(QStringLiteral("%filename% waits"));
    prompter->pushModalAnswer(QDialog::Accepted, [](QDialog &picker) {
        auto *tree = findControlAs<QTreeWidget>(&picker, 1001);
        QTreeWidgetItem *top = tree->topLevelItem(0);
        top->setExpanded(true);
        for (int i = 0; i < top->childCount(); ++i)
            if (top->child(i)->text(0) == QStringLiteral("Projects"))
                tree->setCurrentItem(top->child(i));
    });
    findControlAs<QToolButton>(notes, 1231)->click();
    EXPECT_FALSE(findControlAs<QLineEdit>(notes, 1230)->text().isEmpty());
}

// A condition row on an argument, its comparison and a value: picked by
// name where the cell lists names, else typed.
void addCondition(WfConditionsPage *page, const QString &argument, int comparison, const QString &value)
{
    QTreeWidgetItem *row = page->mpoAddCondition();
    QTreeWidget *tree = page->mpoTree();
    pickIn(static_cast<QComboBox *>(tree->itemWidget(row, 0)), argument);
    auto *compare = static_cast<QComboBox *>(tree->itemWidget(row, 1));
    compare->setCurrentIndex(compare->findData(comparison));
    ASSERT_EQ(compare->currentData().toInt(), comparison) << argument.toStdString();
    if (auto *picker = qobject_cast<QComboBox *>(tree->itemWidget(row, 2)))
        pickIn(picker, value);
    else
        static_cast<QLineEdit *>(tree->itemWidget(row, 2))->setText(value);
}

// The transition dialog's fields: name, description, kind with a role,
// the three switches, rights, conditions of each kind the page picks or
// types (a group too), an action, a revision increment, and a conditional
// notification to a user and a variable's value in a folder.
void fillTransitionDialog(TransitionPropDlg *d, alertpane::ScriptedScope &prompter)
{
    findControlAs<QLineEdit>(d, 1128)->setText(QStringLiteral("Check"));
    findControlAs<QLineEdit>(d, 1012)->setText(QStringLiteral("Checked by two"));
    findControlAs<QComboBox>(d, 1136)->setCurrentIndex(2);
    findControlAs<QCheckBox>(d, 1001)->setChecked(true);
    findControlAs<QCheckBox>(d, 1140)->setChecked(true);
    findControlAs<QCheckBox>(d, 1141)->setChecked(true);

    prompter->pushModalAnswer(QDialog::Accepted, [&prompter](QDialog &dlg) {
        findControlAs<QLineEdit>(&dlg, 1000)->setText(QStringLiteral("Checkers role"));
        findControlAs<QLineEdit>(&dlg, 1160)->setText(QStringLiteral("2"));
        prompter->pushModalAnswer(QDialog::Accepted, tickMembers({QStringLiteral("carol"), QStringLiteral("dave")}));
        findControlAs<QToolButton>(&dlg, 1071)->click();
    });
    ASSERT_TRUE(pageOf<WfRolesPage>(d)->mbAddRole());

    WfPermissionsPage *permissions = pageOf<WfPermissionsPage>(d);
    prompter->pushModalAnswer(QDialog::Accepted, tickMembers({QStringLiteral("carol")}));
    ASSERT_TRUE(wfedtest::clickPageCommand(permissions, QStringLiteral("Add Users/Groups")));
    findControlAs<QListWidget>(permissions, 1065)->setCurrentRow(0);
    findControlAs<QListWidget>(permissions, 1070)->item(1)->setCheckState(Qt::Checked);

    WfConditionsPage *conditions = d->mpoConditionsPage();
    conditions->mpoAddGroup();
    addCondition(conditions, QStringLiteral("Variable: Part No"), 160, QStringLiteral("P-1%"));
    addCondition(conditions, QStringLiteral("Variable: Checker"), 160, QStringLiteral("carol"));
    conditions->mpoTree()->setCurrentItem(nullptr);
    addCondition(conditions, QStringLiteral("User"), 101, QStringLiteral("dave"));
    conditions->mpoTree()->setCurrentItem(nullptr);
    addCondition(conditions, QStringLiteral("Group"), 160, QStringLiteral("Checkers"));
    conditions->mpoTree()->setCurrentItem(nullptr);
    addCondition(conditions, QStringLiteral("State of referenced file"), 100, QStringLiteral("RoundTrip.Start"));
    conditions->mpoTree()->setCurrentItem(nullptr);
    addCondition(conditions, QStringLiteral("Filepath"), 160, QStringLiteral("\\Projects\\*"));

    WfActionsPage *actions = d->mpoActionsPage();
    prompter->pushModalAnswer(QDialog::Accepted, [](QDialog &dlg) {
        auto *type = findControlAs<QComboBox>(&dlg, TransitionActionParentDlg::idcType);
        type->setCurrentIndex(type->findData(WfAction_SendMail));
        pickIn(findControlAs<QComboBox>(&dlg, 1043), QStringLiteral("carol"));
        findControlAs<QPlainTextEdit>(&dlg, 1012)->setPlainText(QStringLiteral("%filename% is checked"));
        dlg.accept();
    });
    ASSERT_TRUE(wfedtest::clickPageCommand(actions, QStringLiteral("New")));

    auto *increments = dynamic_cast<EditListCtrl *>(findControl(pageOf<WfTransRevNumbersPage>(d), 1077));
    ASSERT_TRUE(increments);
    ASSERT_EQ(increments->rowCount(), 1);
    EXPECT_TRUE(increments->mbCommitCell(QStringLiteral("4"), 0, 2));

    WfNotificationsPage *notes = pageOf<WfNotificationsPage>(d);
    findControlAs<QToolButton>(notes, 1201)->click();
    prompter->pushModalAnswer(QDialog::Accepted, tickMembers({QStringLiteral("dave")}));
    findControlAs<QToolButton>(notes, 1204)->click();
    auto *variable = findControlAs<QToolButton>(notes, 1205);
    QAction *checker = nullptr;
    for (QAction *a : variable->menu()->actions())
        if (a->text() == QStringLiteral("Checker"))
            checker = a;
    ASSERT_TRUE(checker);
    checker->trigger();
    findControlAs<QCheckBox>(notes, 1211)->setChecked(true);
    findControlAs<QSpinBox>(notes, 1221)->setValue(3);
    findControlAs<QPlainTextEdit>(notes, 1222)->setPlainText(QStringLiteral("Please check %filename%"));
    findControlAs<QCheckBox>(notes, 1216)->setChecked(true);
    addCondition(notes->mpoConditions(), QStringLiteral("Variable: Part No"), 160, QStringLiteral("P-2%"));
    prompter->pushModalAnswer(QDialog::Accepted, [](QDialog &picker) {
        auto *tree = findControlAs<QTreeWidget>(&picker, 1001);
        QTreeWidgetItem *top = tree->topLevelItem(0);
        top->setExpanded(true);
        for (int i = 0; i < top->childCount(); ++i)
            if (top->child(i)->text(0) == QStringLiteral("Projects"))
                tree->setCurrentItem(top->child(i));
    });
    findControlAs<QToolButton>(notes, 1231)->click();
}

TEST_P(RoundTrip, EveryDialogFieldComesBackFromTheTreeAndFromASecondVault)
{
    if (!first.vault)
        GTEST_SKIP() << "no PostgreSQL server";
    VaultInfo *vault = first.vault.get();
    seedNames(vault, false);
    {
        // The workflow to edit: two states and a transition.
        RefPtr<WorkflowGraph> g(new WorkflowGraph(vault));
        RefPtr<WorkflowObjectState> a(new WorkflowObjectState(g)), b(new WorkflowObjectState(g));
        a->mvSetName(QStringLiteral("Start"));
        b->mvSetName(QStringLiteral("Review"));
        b->mvSetPosition(600, 300);
        g->mvAddObject(a);
        g->mvAddObject(b);
        a->mvMakeInitialState();
        RefPtr<WorkflowObjectTransition> t(new WorkflowObjectTransition(g, a, b));
        t->mvSetName(QStringLiteral("Submit"));
        g->mvAddObject(t);
        ASSERT_EQ(g->mhSaveToDatabase(QStringLiteral("RoundTrip"), vault, true, false), S_OK);
        g->mvClear();
    }

    QStringList entered;
    WorkflowDocNode *doc = openFromTree(vault, QStringLiteral("RoundTrip"));
    ASSERT_TRUE(doc);
    {
        OpenEditor editor(doc);
        WorkflowGraph *g = doc->mpoGetGraph();
        StatePropDlg *sd = StatePropDlg::mvShow(stateNamed(g, QStringLiteral("Review")), editor.view);
        ASSERT_TRUE(sd);
        fillStateDialog(sd, prompter);
        sd->accept();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_FALSE(StatePropDlg::mpoOpenDialog(stateNamed(g, QStringLiteral("Reviewed"))));

        TransitionPropDlg *td = TransitionPropDlg::mvShow(transitionOf(g), editor.view);
        ASSERT_TRUE(td);
        fillTransitionDialog(td, prompter);
        td->accept();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_FALSE(TransitionPropDlg::mpoOpenDialog(transitionOf(g)));
        EXPECT_EQ(prompter->pendingAnswers(), 0);
        entered = fingerprint(g);
        EXPECT_EQ(doc->meOnStdCmd(AdminNode::scSave, editor.view), AdminNode::cmcNone)
            << prompter->records().value(0).text.toStdString();
    }
    doc->mlRelease();
    // What was entered is what the fingerprint reads (the dialogs wrote it).
    const QString all = entered.join(QLatin1Char('\n'));
    for (const char *expected :
         {"state Reviewed: comment Waiting for\nthe checkers icon IDI_STATUS_ICON", "initial 1 ignore 1",
          "revision Drawing revision variable Part No", "state Reviewed increment: Major by 1 to 3",
          "user dave group 1 var 1 delay 2 resend 5 text %filename% waits", "folder \\Projects",
          "transition Check: Start to Reviewed description Checked by two kind 2 authentication 1 hide 1 latest 1",
          "role Checkers role requires 2: carol,dave", "transition Check rights: u:carol=3",
          "condition 3/8///user dave/", "condition 3/9///group Checkers/", "condition 3/7///state Start/",
          "condition 4/2/Checker//carol/", "by 0 to 4", "var Checker", "conds [3/2/Part No//P-2%/1/160]"}) {
        EXPECT_TRUE(all.contains(QString::fromUtf8(expected))) << expected << "\n" << all.toStdString();
    }

    // Read again from the tree into a fresh editor.
    doc = openFromTree(vault, QStringLiteral("RoundTrip"));
    ASSERT_TRUE(doc);
    {
        OpenEditor editor(doc);
        EXPECT_EQ(fingerprint(doc->mpoGetGraph()), entered);
        // The dialogs show it again as entered: the picked names, the folder.
        TransitionPropDlg *td = TransitionPropDlg::mvShow(transitionOf(doc->mpoGetGraph()), editor.view);
        QStringList picked;
        QTreeWidget *tree = td->mpoConditionsPage()->mpoTree();
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            if (auto *c = qobject_cast<QComboBox *>(tree->itemWidget(tree->topLevelItem(i), 2)))
                picked << c->currentText();
        EXPECT_EQ(
            picked,
            (QStringList {QStringLiteral("dave"), QStringLiteral("Checkers"), QStringLiteral("RoundTrip.Start")}));
        EXPECT_TRUE(findControlAs<QLineEdit>(pageOf<WfNotificationsPage>(td), 1230)
                        ->text()
                        .contains(QStringLiteral("Projects")));
        td->reject();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    doc->mlRelease();

    // Exported from the tree with the role it names, and imported into a
    // second vault whose ids differ.
    KeepingDoc exported;
    ASSERT_EQ(root->mhExport(&exported), S_OK);
    ASSERT_EQ(exported.items.size(), 1);
    WorkflowRoleItemType roleType;
    ASSERT_EQ(roleType.mhExportByName(QStringLiteral("Checkers role"), 27, vault, &exported), S_OK);
    ASSERT_EQ(exported.items.size(), 2);
    second = makeVault(QStringLiteral("RoundTwo"));
    ASSERT_TRUE(second.vault);
    seedNames(second.vault.get(), true);
    ASSERT_EQ(roleType.mhImport(exported.items.back().get(), second.vault.get()), S_OK);
    WorkflowItemType type;
    ASSERT_EQ(type.mhImport(exported.items.front().get(), second.vault.get()), S_OK)
        << prompter->records().value(0).text.toStdString();
    doc = openFromTree(second.vault.get(), QStringLiteral("RoundTrip"));
    ASSERT_TRUE(doc);
    // The rights of users came along too, found in the second vault by name.
    const QStringList travelled = entered;
    // The transition's role is the second vault's role of that name, with
    // the members the workflow gave it (found there by name).
    const QStringList imported = fingerprint(doc->mpoGetGraph());
    EXPECT_TRUE(imported.contains(QStringLiteral("transition Check role Checkers role requires 2: carol,dave")))
        << imported.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(imported, travelled);
    doc->mlRelease();
    root->mlRelease();
    root = nullptr;
}

// The objects of the workflow by type, in list order.
template <class T> std::vector<T *> objectsOf(WorkflowGraph *graph, int type)
{
    std::vector<T *> out;
    for (const RefPtr<WorkflowObject> &o : graph->moGetObjects())
        if (o->meGetType() == type)
            out.push_back(static_cast<T *>(o.get()));
    return out;
}

// The lines one list has and the other lacks (defined below).
std::string changedLines(const QStringList &seen, const QStringList &wanted);

// A fingerprint of the workflow built below with its link (and what names
// the link's target) leading into the copy of "Release Process" that an
// import of the same file into the same vault stores: the file holds that
// workflow too, and its links mean the workflow stored from it.
QStringList linkedToCopy(QStringList fingerprint)
{
    fingerprint.replaceInStrings(QStringLiteral("Release Process"), QStringLiteral("Release Process (2)"));
    return fingerprint;
}

// Clicks the client points one after the other, each once the event loop
// of the pick before has taken the last one.
void clickInTurn(WorkflowEditor *view, QList<QPoint> points)
{
    if (points.isEmpty())
        return;
    QTimer::singleShot(0, view, [view, points]() mutable {
        const QPoint p = points.takeFirst();
        view->mvLeftDown(p, {});
        view->mvLeftUp(p, {});
        clickInTurn(view, points);
    });
}

// The client point of a document point in the editor's view.
QPoint clientPoint(WorkflowEditor *view, QPoint docPoint)
{
    const double z = view->mdGetZoom();
    return QPoint(int(docPoint.x() * z), int(docPoint.y() * z)) - view->moScrollPos();
}

// A workflow saved to the vault under the name: the state `first` (the
// initial one) and the state `second` placed at `at` (with the revision
// number of that name, where one is named), and a transition from the first
// to the second where one is named. `g` holds the graph as saved, for the
// caller to read or extend and then clear.
void saveTwoStates(RefPtr<WorkflowGraph> &g, VaultInfo *vault, const QString &name, const QString &first,
                   const QString &second, QPoint at, const QString &transition = QString(),
                   const QString &revision = QString())
{
    g = new WorkflowGraph(vault);
    RefPtr<WorkflowObjectState> a(new WorkflowObjectState(g)), b(new WorkflowObjectState(g));
    a->mvSetName(first);
    b->mvSetName(second);
    b->mvSetPosition(at.x(), at.y());
    if (!revision.isEmpty())
        b->mvSetRevisionNumberId(g->mpoGetDatabase()->mlGetRevNumberID(revision));
    g->mvAddObject(a);
    g->mvAddObject(b);
    a->mvMakeInitialState();
    if (!transition.isEmpty()) {
        RefPtr<WorkflowObjectTransition> t(new WorkflowObjectTransition(g, a, b));
        t->mvSetName(transition);
        g->mvAddObject(t);
    }
    ASSERT_EQ(g->mhSaveToDatabase(name, vault, true, false), S_OK);
}

// The other workflow that conditions and links name, saved: "Release
// Process" with the states "Released" (the initial one) and "Obsolete"
// (with the revision number of that name, where one is named). `obsolete`,
// where given, is the id the vault gives that state.
void saveReleaseProcess(VaultInfo *vault, long *obsolete, const QString &revision = QString())
{
    RefPtr<WorkflowGraph> g;
    ASSERT_NO_FATAL_FAILURE(saveTwoStates(g, vault, QStringLiteral("Release Process"), QStringLiteral("Released"),
                                          QStringLiteral("Obsolete"), QPoint(500, 100), QString(), revision));
    if (obsolete)
        *obsolete = stateNamed(g, QStringLiteral("Obsolete"))->miGetId();
    g->mvClear();
}

// A workflow link added from the editor's canvas menu, its dialog given the
// workflow and the state it leads to; `link` is the new link, left null
// where the command made no link or opened no dialog.
void addLinkFromCanvas(WorkflowEditor *view, WorkflowGraph *g, const QString &workflow, const QString &state,
                       WorkflowObjectLink *&link)
{
    link = nullptr;
    view->mvRunCanvasCommand(1002, QPoint(1000, 500));
    const std::vector<WorkflowObjectLink *> links = objectsOf<WorkflowObjectLink>(g, WfType_Link);
    ASSERT_EQ(links.size(), 1u);
    LinkPropDlg *ld = LinkPropDlg::mpoOpenDialog(links.front());
    ASSERT_TRUE(ld);
    link = links.front();
    pickIn(findControlAs<QComboBox>(ld, 1096), workflow);
    pickIn(findControlAs<QComboBox>(ld, 1097), state);
    ld->accept();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The transition copied alone in the editor and pasted, its ends picked by
// clicks in turn: the object `from`, then the object `to`.
void pasteTransitionBetween(WorkflowEditor *view, WorkflowObjectTransition *transition, const WorkflowObject *from,
                            const WorkflowObject *to)
{
    view->mvSelectObjects({transition});
    view->mvCopyToClipboard(false);
    const hs::Rect a = from->mpoGetRect(), b = to->mpoGetRect();
    clickInTurn(
        view, {clientPoint(view, QPoint(a.left + 20, a.top + 20)), clientPoint(view, QPoint(b.left + 20, b.top + 20))});
    const QPoint at(400, 700);
    view->mvPasteFromClipboard(&at);
}

// The ends of every transition of a workflow: states of its own, or the
// state its link leads to (with that state's id).
QStringList transitionEnds(WorkflowGraph *g)
{
    QStringList out;
    for (WorkflowObjectTransition *t : objectsOf<WorkflowObjectTransition>(g, WfType_Transition)) {
        const WorkflowObjectStateBase *to = t->mpoGetDestination();
        out << QStringLiteral("%1 from %2 to %3 %4")
                   .arg(t->moGetName(), t->mpoGetSource() ? t->mpoGetSource()->moGetName() : QStringLiteral("-"),
                        to ? to->moGetName() : QStringLiteral("-"))
                   .arg(to && to->meGetType() == WfType_Link ? t->miGetDestinationStateId() : 0);
    }
    out.sort();
    return out;
}

// The workflow node of the tree by name.
WorkflowNode *treeNode(WorkflowRootNode *root, const QString &name)
{
    for (WorkflowNode *node : root->moChildren())
        if (node->moGetWorkflowName() == name)
            return node;
    return nullptr;
}

// The tree's Export of the nodes into one new export file, saved as a .vxp
// file at the path.
void exportToVxp(std::initializer_list<AdminNode *> nodes, const QString &path)
{
    RefPtr<ExportFileDataImp> exported(new ExportFileDataImp(QStringLiteral("Exporting")));
    for (AdminNode *node : nodes) {
        ASSERT_TRUE(node);
        ASSERT_EQ(node->mhExport(exported.get()), S_OK);
    }
    ASSERT_TRUE(exported->mbSaveAs(path));
}

// A .vxp file read into `file` with the program's item types, as the Import
// command opens it; false where the file does not open.
bool readVxp(const QString &path, ObjectFileImp *file)
{
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    VxpReader::read(*file, in, exportfile::types(), false);
    return true;
}

// The vault's Import command on the file opened from the path, `answers`
// boxes answered OK: the texts of the boxes it showed. `closed`, where
// given, is set once the command closes the file.
QStringList importWithCommand(alertpane::ScriptedScope &prompter, VaultInfo *into, const QString &path,
                              ObjectFileImp *file, int answers, bool *closed = nullptr)
{
    prompter->clearRecords();
    for (int i = 0; i < answers; ++i)
        prompter->pushAnswer(IDOK);
    EXPECT_TRUE(vaultimport::mbImportFiles(into, [&] {
        return QList<vaultimport::OpenedFile> {{path, file, [closed] {
                                                    if (closed)
                                                        *closed = true;
                                                }}};
    }));
    QStringList texts;
    for (const alertpane::PromptRecord &r : prompter->records())
        texts << r.text;
    return texts;
}

// The workflow opened from the tree in an editor: a workflow link into the
// target workflow's state from the canvas menu, and the workflow's
// transition copied and pasted from its state `from` onto the link; saved.
void RoundTrip::linkAndPaste(VaultInfo *vault, const QString &workflow, const QString &target,
                             const QString &targetState, const QString &from)
{
    WorkflowDocNode *doc = openFromTree(vault, workflow);
    ASSERT_TRUE(doc);
    {
        OpenEditor editor(doc);
        WorkflowEditor *view = editor.view;
        WorkflowGraph *g = doc->mpoGetGraph();
        WorkflowObjectLink *link = nullptr;
        addLinkFromCanvas(view, g, target, targetState, link);
        ASSERT_TRUE(link);
        pasteTransitionBetween(view, transitionOf(g), stateNamed(g, from), link);
        ASSERT_EQ(objectsOf<WorkflowObjectTransition>(g, WfType_Transition).size(), 2u);
        EXPECT_EQ(doc->meOnStdCmd(AdminNode::scSave, view), AdminNode::cmcNone)
            << prompter->records().value(0).text.toStdString();
    }
    doc->mlRelease();
}

// "Release Process" and "Mine" (Start -> Approved by "Approve"), then a link
// from Mine into Release Process's "Obsolete" with "Approve" pasted onto it
// through the editor, as the round trip above makes them.
void RoundTrip::makeMineWithALink(VaultInfo *vault, long *obsolete)
{
    ASSERT_NO_FATAL_FAILURE(saveReleaseProcess(vault, obsolete));
    {
        RefPtr<WorkflowGraph> g;
        ASSERT_NO_FATAL_FAILURE(saveTwoStates(g, vault, QStringLiteral("Mine"), QStringLiteral("Start"),
                                              QStringLiteral("Approved"), QPoint(600, 300), QStringLiteral("Approve")));
        g->mvClear();
    }
    ASSERT_NO_FATAL_FAILURE(linkAndPaste(vault, QStringLiteral("Mine"), QStringLiteral("Release Process"),
                                         QStringLiteral("Obsolete"), QStringLiteral("Start")));
}

// The workflow a new administrator builds on the demo, through the editor:
// a state with rights of a user, a group and the administrator; a parallel
// transition into it with a role, conditions of every kind (one on a state
// of another workflow), an action, an increment and notifications; a
// workflow link; that transition copied and pasted from the new state onto
// the link. Saved, exported through the tree's export command to a .vxp
// file (the conditions on the other workflow's state left out after the
// export's question), imported from that file with the vault's Import
// command as a copy into the same vault (under a new name and identifier,
// which the report names) and into a second vault: every object compares
// field by field with those of the workflow it copies, the vault's ids named.
// The workflow a new administrator builds in the first vault (rights of a
// group, a user and the administrator on a state and a parallel transition,
// conditions, a role, a workflow link and a transition pasted onto it),
// exported by the tree's Export of the Workflows node into a .vxp file at
// the path. `carried` is the workflow as the tree reads it back, less the
// conditions on the other workflow's state that the export leaves out after
// its question (the vault's workflow keeps them).
void RoundTrip::buildAndExport(const QString &path, QStringList &carried, Guid &originalId)
{
    VaultInfo *vault = first.vault.get();
    seedNames(vault, false);
    // The other workflow that a condition and the link name.
    saveReleaseProcess(vault, nullptr, QStringLiteral("Drawing revision"));
    {
        RefPtr<WorkflowGraph> g;
        ASSERT_NO_FATAL_FAILURE(saveTwoStates(g, vault, QStringLiteral("RoundTrip"), QStringLiteral("Start"),
                                              QStringLiteral("Review"), QPoint(600, 300), QStringLiteral("Submit")));
        g->mvClear();
    }

    WorkflowDocNode *doc = openFromTree(vault, QStringLiteral("RoundTrip"));
    ASSERT_TRUE(doc);
    {
        OpenEditor editor(doc);
        WorkflowEditor *view = editor.view;
        WorkflowGraph *g = doc->mpoGetGraph();
        StatePropDlg *sd = StatePropDlg::mvShow(stateNamed(g, QStringLiteral("Review")), view);
        ASSERT_TRUE(sd);
        fillStateDialog(sd, prompter);
        // The new state's name with letters beyond ASCII.
        findControlAs<QLineEdit>(sd, 1000)->setText(QStringLiteral("Prüfung ÄÖ"));
        sd->accept();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        WorkflowObjectState *checked = stateNamed(g, QStringLiteral("Prüfung ÄÖ"));
        ASSERT_TRUE(checked);
        // The administrator's rights on the state, ticked as the others.
        sd = StatePropDlg::mvShow(checked, view);
        prompter->pushModalAnswer(QDialog::Accepted, tickMembers({QStringLiteral("Admin")}));
        ASSERT_TRUE(wfedtest::clickPageCommand(sd->mpoPermissionsPage(), QStringLiteral("Add Users/Groups")));
        auto *users = findControlAs<QListWidget>(sd->mpoPermissionsPage(), 1065);
        const QList<QListWidgetItem *> admin = users->findItems(QStringLiteral("Admin"), Qt::MatchExactly);
        ASSERT_EQ(admin.size(), 1);
        users->setCurrentItem(admin.front());
        findControlAs<QListWidget>(sd->mpoPermissionsPage(), 1070)->item(1)->setCheckState(Qt::Checked);
        sd->accept();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        WorkflowObjectTransition *check = transitionOf(g);
        TransitionPropDlg *td = TransitionPropDlg::mvShow(check, view);
        ASSERT_TRUE(td);
        fillTransitionDialog(td, prompter);
        // A condition on the state of a referenced file in another
        // workflow, limited to a file name pattern.
        WfConditionsPage *conditions = td->mpoConditionsPage();
        conditions->mpoTree()->setCurrentItem(nullptr);
        addCondition(conditions, QStringLiteral("State of referenced file"), 101,
                     QStringLiteral("Release Process.Obsolete"));
        QTreeWidget *tree = conditions->mpoTree();
        QTreeWidgetItem *last = tree->topLevelItem(tree->topLevelItemCount() - 1);
        static_cast<QLineEdit *>(tree->itemWidget(last, 3))->setText(QStringLiteral("*.prt"));
        // The group's and the administrator's rights beside the user's.
        WfPermissionsPage *permissions = pageOf<WfPermissionsPage>(td);
        prompter->pushModalAnswer(
            QDialog::Accepted,
            tickMembers({QStringLiteral("carol"), QStringLiteral("Checkers"), QStringLiteral("Admin")}));
        ASSERT_TRUE(wfedtest::clickPageCommand(permissions, QStringLiteral("Add Users/Groups")));
        auto *agents = findControlAs<QListWidget>(permissions, 1065);
        ASSERT_EQ(agents->count(), 3);
        for (const QString &agent : {QStringLiteral("Checkers"), QStringLiteral("Admin")}) {
            const QList<QListWidgetItem *> row = agents->findItems(agent, Qt::MatchExactly);
            ASSERT_EQ(row.size(), 1);
            agents->setCurrentItem(row.front());
            findControlAs<QListWidget>(permissions, 1070)
                ->item(agent == QStringLiteral("Admin") ? 2 : 0)
                ->setCheckState(Qt::Checked);
        }
        td->accept();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        // A workflow link to Release Process.Obsolete from the canvas menu.
        WorkflowObjectLink *link = nullptr;
        addLinkFromCanvas(view, g, QStringLiteral("Release Process"), QStringLiteral("Obsolete"), link);
        ASSERT_TRUE(link);

        // The transition copied alone and pasted: its ends are picked, the
        // new state, then the link; its dialog names it apart.
        pasteTransitionBetween(view, check, checked, link);
        std::vector<WorkflowObjectTransition *> transitions = objectsOf<WorkflowObjectTransition>(g, WfType_Transition);
        ASSERT_EQ(transitions.size(), 2u);
        WorkflowObjectTransition *pasted = transitions[0] == check ? transitions[1] : transitions[0];
        ASSERT_EQ(pasted->mpoGetSource(), checked);
        ASSERT_EQ(pasted->mpoGetDestination(), link);
        EXPECT_EQ(prompter->pendingAnswers(), 0);
        EXPECT_EQ(doc->meOnStdCmd(AdminNode::scSave, view), AdminNode::cmcNone)
            << prompter->records().value(0).text.toStdString();
    }
    doc->mlRelease();
    // Opened again, the pasted transition is named apart in its dialog.
    doc = openFromTree(vault, QStringLiteral("RoundTrip"));
    ASSERT_TRUE(doc);
    {
        OpenEditor editor(doc);
        WorkflowObjectTransition *pasted = nullptr;
        for (WorkflowObjectTransition *t : objectsOf<WorkflowObjectTransition>(doc->mpoGetGraph(), WfType_Transition))
            if (t->mpoGetDestination() && t->mpoGetDestination()->meGetType() == WfType_Link)
                pasted = t;
        ASSERT_TRUE(pasted);
        TransitionPropDlg *td = TransitionPropDlg::mvShow(pasted, editor.view);
        ASSERT_TRUE(td);
        findControlAs<QLineEdit>(td, 1128)->setText(QStringLiteral("Hand over"));
        td->accept();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(doc->meOnStdCmd(AdminNode::scSave, editor.view), AdminNode::cmcNone)
            << prompter->records().value(0).text.toStdString();
    }
    doc->mlRelease();

    // The original as the tree reads it again.
    doc = openFromTree(vault, QStringLiteral("RoundTrip"));
    ASSERT_TRUE(doc);
    const QStringList original = fingerprint(doc->mpoGetGraph());
    originalId = doc->mpoGetGraph()->moGetIdentifier();
    doc->mlRelease();
    const QString all = original.join(QLatin1Char('\n'));
    for (const char *expected : {
             "state Prüfung ÄÖ rights: g:Checkers=",
             " u:Admin=",
             " u:carol=",
             "transition Hand over joins state Prüfung ÄÖ to link",
             "transition Hand over: Prüfung ÄÖ to Release Process.Obsolete",
             "link to Release Process.Obsolete (Release Process.Obsolete)",
             "transition Check condition 3/7//*.prt/state Release Process.Obsolete/",
             "transition Hand over condition 3/7//*.prt/state Release Process.Obsolete/",
             "transition Hand over condition 3/8///user dave/",
             "transition Check condition 3/7///state Start/",
             "transition Check role Checkers role requires 2: carol,dave",
             "transition Hand over role Checkers role requires 2: carol,dave",
             "transition Hand over rights: g:Checkers=1 u:Admin=4 u:carol=3",
             "transition Check rights: g:Checkers=1 u:Admin=4 u:carol=3",
         }) {
        EXPECT_TRUE(all.contains(QString::fromUtf8(expected))) << expected << "\n" << all.toStdString();
    }

    // The tree's Export of the Workflows node, as the program runs it: a new
    // export file that brings what the workflows name (the role and its
    // members, the users and group with rights, the variables, the revision
    // number) through the modules' item types, saved to a .vxp file.
    types = std::make_unique<ProgramTypes>(QStringList {QStringLiteral("Workflow"), QStringLiteral("Peoplex"),
                                                        QStringLiteral("Fieldsmith"), QStringLiteral("Iterane")});
    // The conditions on the other workflow's state cannot travel (another
    // vault knows that state under an id of its own): the export asks, and
    // leaves them out of the file once answered Yes.
    prompter->clearRecords();
    prompter->pushAnswer(IDYES);
    ASSERT_NO_FATAL_FAILURE(exportToVxp({root}, path));
    ASSERT_EQ(prompter->records().size(), 1);
    EXPECT_TRUE(prompter->records().front().text.startsWith(QStringLiteral("The workflow \"RoundTrip\" contains")))
        << prompter->records().front().text.toStdString();
    root->mlRelease();
    root = nullptr;
    // The vault's workflow is as it was; the file lacks those conditions.
    doc = openFromTree(vault, QStringLiteral("RoundTrip"));
    ASSERT_TRUE(doc);
    EXPECT_EQ(fingerprint(doc->mpoGetGraph()), original);
    doc->mlRelease();
    carried.clear();
    for (const QString &line : original) {
        if (!line.contains(QStringLiteral("condition 3/7//*.prt/state Release Process.Obsolete/")))
            carried << line;
    }
    ASSERT_EQ(carried.size(), original.size() - 2);
}

// The workflow built and exported as above, imported from that file with the
// vault's Import command as a copy into the same vault (under a new name and
// identifier, which the report names) and into a second vault: every object
// compares field by field with what the file carries, the vault's ids named.
TEST_P(RoundTrip, ACopyImportedFromAnExportKeepsEveryObjectInTheSameAndASecondVault)
{
    if (!first.vault)
        GTEST_SKIP() << "no PostgreSQL server";
    const QString path = hs::test::freshDir(QStringLiteral("roundtrip-vxp")) + QStringLiteral("/Workflows.vxp");
    QStringList carried;
    Guid originalId;
    buildAndExport(path, carried, originalId);
    if (HasFatalFailure())
        return;
    VaultInfo *vault = first.vault.get();
    // The file as the Import command opens it, read with the program's
    // item types.
    const auto openFile = [&path]() {
        RefPtr<ObjectFileImp> file(new ObjectFileImp);
        EXPECT_TRUE(readVxp(path, file.get()));
        return file;
    };
    // The vault's Import command on that file, its one box (the report)
    // answered: the report.
    const auto importInto = [&](VaultInfo *into, ObjectFileImp *file) {
        bool closed = false;
        const QStringList texts = importWithCommand(prompter, into, path, file, 1, &closed);
        EXPECT_TRUE(closed);
        EXPECT_EQ(prompter->pendingAnswers(), 0);
        return texts.isEmpty() ? QString() : texts.last();
    };
    const auto renamedIn = [](ObjectFileImp *file) {
        QStringList out;
        for (const RefPtr<ObjectFileItem> &item : file->moGetRenamedItems())
            out << item->m_name + QStringLiteral(" as ") + item->m_importedAs;
        return out;
    };
    RefPtr<ObjectFileImp> file = openFile();
    ASSERT_TRUE(file->mpoFindItem(QStringLiteral("RoundTrip"), 3));
    ASSERT_TRUE(file->mpoFindItem(QStringLiteral("Release Process"), 3));
    ASSERT_TRUE(file->mpoFindItem(QStringLiteral("Checkers role"), 27));
    // The user whose rights travel is in the file: an import brings him.
    EXPECT_TRUE(file->mpoFindItem(QStringLiteral("carol"), 0));

    const QString everything =
        QStringLiteral("All objects from the file '") + path + QStringLiteral("' were imported.");

    // Into the same vault: every workflow of the file a copy under a new
    // name and an identifier of its own, which the import's report names
    // (the link into the file's other workflow leads into its copy);
    // the users, group, variables, revision number and role the vault holds
    // unchanged ask nothing.
    QString report = importInto(vault, file.get());
    EXPECT_TRUE(report.contains(everything)) << report.toStdString();
    EXPECT_TRUE(report.contains(QStringLiteral("'RoundTrip' (Workflow) as 'RoundTrip (2)'"))) << report.toStdString();
    EXPECT_EQ(renamedIn(file.get()),
              (QStringList {QStringLiteral("Release Process as Release Process (2)"),
                            QStringLiteral("RoundTrip as RoundTrip (2)")}));
    WorkflowDocNode *doc = openFromTree(vault, QStringLiteral("RoundTrip (2)"));
    ASSERT_TRUE(doc);
    EXPECT_FALSE(doc->mpoGetGraph()->moGetIdentifier().isNull());
    EXPECT_NE(doc->mpoGetGraph()->moGetIdentifier(), originalId);
    EXPECT_EQ(fingerprint(doc->mpoGetGraph()), linkedToCopy(carried));
    doc->mlRelease();

    // Into a second vault whose ids differ and that lacks the group, the
    // variables, the revision number, the role and the other workflow, from
    // the file opened again: the import brings them.
    second = makeVault(QStringLiteral("RoundTwo"));
    ASSERT_TRUE(second.vault);
    seedNames(second.vault.get(), true, false);
    file = openFile();
    report = importInto(second.vault.get(), file.get());
    EXPECT_TRUE(report.contains(everything)) << report.toStdString();
    EXPECT_TRUE(renamedIn(file.get()).isEmpty()) << renamedIn(file.get()).join(QLatin1Char('|')).toStdString();
    doc = openFromTree(second.vault.get(), QStringLiteral("RoundTrip"));
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->mpoGetGraph()->moGetIdentifier(), originalId);
    EXPECT_EQ(fingerprint(doc->mpoGetGraph()), carried);
    doc->mlRelease();
    root->mlRelease();
    root = nullptr;
}

// The workflow built as above and its link's workflow exported by their
// nodes' Export into one file, the linking one first: imported into a
// second vault, the link waits for its workflow and is then added with the
// transition into it, which keeps every field (rights, role, conditions,
// notifications, action, increment).
TEST_P(RoundTrip, ATransitionIntoALinkWhoseWorkflowComesLaterKeepsEveryField)
{
    if (!first.vault)
        GTEST_SKIP() << "no PostgreSQL server";
    const QString dir = hs::test::freshDir(QStringLiteral("roundtrip-later"));
    QStringList carried;
    Guid originalId;
    buildAndExport(dir + QStringLiteral("/first.vxp"), carried, originalId);
    if (HasFatalFailure())
        return;
    VaultInfo *vault = first.vault.get();
    if (root)
        root->mlRelease();
    root = new WorkflowRootNode(vault);
    root->mlAddRef();
    // The two workflows' nodes exported one after the other into one file,
    // the linking one first.
    const QString path = dir + QStringLiteral("/later.vxp");
    prompter->clearRecords();
    prompter->pushAnswer(IDYES); // the conditions on the other workflow's state stay out
    ASSERT_NO_FATAL_FAILURE(exportToVxp(
        {treeNode(root, QStringLiteral("RoundTrip")), treeNode(root, QStringLiteral("Release Process"))}, path));
    EXPECT_EQ(prompter->pendingAnswers(), 0);
    root->mlRelease();
    root = nullptr;

    second = makeVault(QStringLiteral("RoundTwo"));
    ASSERT_TRUE(second.vault);
    seedNames(second.vault.get(), true, false);
    RefPtr<ObjectFileImp> file(new ObjectFileImp);
    ASSERT_TRUE(readVxp(path, file.get()));
    QStringList order;
    for (std::intptr_t p = file->moGetFirstPosition(WorkflowItemType::kKind); p;)
        order << file->mpoGetNextItem(p)->m_name;
    EXPECT_EQ(order, (QStringList {QStringLiteral("RoundTrip"), QStringLiteral("Release Process")}));
    // The report, and a spare answer.
    const QStringList texts = importWithCommand(prompter, second.vault.get(), path, file.get(), 2);
    EXPECT_EQ(texts.size(), 1) << texts.join(QLatin1Char('\n')).toStdString();
    prompter->clearAnswers();
    WorkflowDocNode *doc = openFromTree(second.vault.get(), QStringLiteral("RoundTrip"));
    ASSERT_TRUE(doc);
    const QStringList imported = fingerprint(doc->mpoGetGraph());
    EXPECT_EQ(imported, carried) << changedLines(imported, carried);
    doc->mlRelease();
    root->mlRelease();
    root = nullptr;
}

// ---------------------------------------------------------------- the data block and the export's check

// The bytes of a text as the archive writes it.
QByteArray textBytes(const QString &text)
{
    QByteArray out;
    hs::ArchiveWriter w(&out);
    w.writeString(text);
    return out;
}

// A transition condition's record, field by field as every writer writes
// it: the type id, rectangle, layer, id and name, then owner, key, third
// value, kind, the two texts, the argument, the eighth value and the
// comparison; nothing follows.
QByteArray conditionRecord(const WorkflowObjectTransCond *c, const QString &argument)
{
    QByteArray out;
    hs::ArchiveWriter w(&out);
    w.writeInt32(WfType_TransCond);
    const hs::Rect &r = c->mpoGetRect();
    for (int v : {r.left, r.top, r.right, r.bottom})
        w.writeInt32(v);
    w.writeInt32(c->miGetLayer());
    w.writeInt32(c->miGetId());
    w.writeString(c->moGetName());
    w.writeInt32(c->miGetTransitionId());
    w.writeInt32(c->miGetKey());
    w.writeInt32(c->miGetGroupKind());
    w.writeInt32(c->miGetArgumentType());
    w.writeString(c->moGetVariable());
    w.writeString(c->moGetSecondArgument());
    w.writeString(argument);
    w.writeInt32(c->miGetDataType());
    w.writeInt32(c->miGetComparison());
    return out;
}

QByteArray int32Bytes(std::int32_t v)
{
    QByteArray out;
    hs::ArchiveWriter w(&out);
    w.writeInt32(v);
    return out;
}

// The vault's workflow as the wfdump tool prints it.
QString wfdump(const VaultOf &v, const QString &workflow)
{
    QProcess p;
    const QString login = v.postgres ? v.database + QStringLiteral("_owner") : wftest::kLogin;
    const QString password = v.postgres ? v.database + QStringLiteral("-pass'word;") : wftest::kPassword;
    p.start(QStringLiteral(HS_BIN_DIR "/wfdump"),
            {QStringLiteral("--server"), v.server, QStringLiteral("--login"), login, QStringLiteral("--password-stdin"),
             v.database, workflow});
    EXPECT_TRUE(p.waitForStarted());
    p.write((password + QLatin1Char('\n')).toUtf8());
    p.closeWriteChannel();
    EXPECT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

// A workflow "Mine" with a transition holding a condition on a state of
// another workflow and one on its own state, a conditional notification
// whose conditions name the same two states (kinds 7 and 10), and a
// workflow condition on its own state; the other workflow "Release
// Process".
void makeMine(VaultInfo *vault)
{
    long obsolete = 0;
    ASSERT_NO_FATAL_FAILURE(saveReleaseProcess(vault, &obsolete));
    RefPtr<WorkflowGraph> g;
    ASSERT_NO_FATAL_FAILURE(saveTwoStates(g, vault, QStringLiteral("Mine"), QStringLiteral("Start"),
                                          QStringLiteral("Review"), QPoint(600, 300), QStringLiteral("Submit")));
    RefPtr<WorkflowObjectTransition> t = transitionOf(g);
    const int review = stateNamed(g, QStringLiteral("Review"))->miGetId();
    const int start = stateNamed(g, QStringLiteral("Start"))->miGetId();
    RefPtr<WorkflowObjectTransCond> foreign(new WorkflowObjectTransCond(g)), own(new WorkflowObjectTransCond(g)),
        general(new WorkflowObjectTransCond(g));
    // Kind 7 (the state of a referenced file), compared by the state's id.
    const auto fill = [](WorkflowObjectTransCond *c, int owner, int key, const QString &path, int state) {
        TransCond r;
        r.ml1 = owner;
        r.ml2 = key;
        r.ml3 = 3;
        r.mlKind = 7;
        r.mo2 = path;
        r.mo3 = QString::number(state);
        r.ml9 = 100;
        c->mvFromTransCond(r);
    };
    fill(foreign.get(), t->miGetId(), 1, QString(), int(obsolete));
    fill(own.get(), t->miGetId(), 2, QStringLiteral("*.prt"), review);
    fill(general.get(), g->miGetWfCondTransitionId(), 3, QString(), start);
    for (WorkflowObjectTransCond *c : {foreign.get(), own.get(), general.get()})
        g->mvAddObject(c);
    // The notification's condition group: new, so its id is a temporary one.
    const int group = -7;
    WorkflowObjectNotification::Values note;
    note.toStateId = review;
    note.fromStateId = start;
    note.userId = int(vault->m_userId);
    note.transitionId = t->miGetId();
    note.conditionId = group;
    RefPtr<WorkflowObjectNotification> notification(new WorkflowObjectNotification(g, note));
    notification->mvSetText(QStringLiteral("Sent when the referenced file is where it should be"));
    g->mvAddObject(notification);
    for (const auto &[kind, state] : {std::pair<int, int> {7, int(obsolete)}, std::pair<int, int> {10, review}}) {
        RefPtr<WorkflowObjectNotifCond> c(new WorkflowObjectNotifCond(g));
        fill(c.get(), t->miGetId(), 4 + kind, QString(), state);
        c->mvSetArgumentType(kind);
        c->mvSetConditionId(group);
        g->mvAddObject(c);
    }
    g->mvRelinkObjects();
    ASSERT_EQ(g->mhSaveToDatabase(QStringLiteral("Mine"), vault, true, false), S_OK);
    g->mvClear();
}

// The tree's Export of a workflow asks before it leaves out the conditions
// on another workflow's state: No cancels it, Yes writes the rest as a
// block of version 17 whose condition records are laid out field by field
// as the readers expect. Either way the workflow in the vault, and in an
// editor open on it (saved afterwards), stays as it was; a selection copied
// in that editor is a block of version 17 too.
TEST_P(RoundTrip, AnExportAsksBeforeLeavingOutConditionsOnOtherWorkflowsStatesAndChangesNoWorkflow)
{
    if (!first.vault)
        GTEST_SKIP() << "no PostgreSQL server";
    VaultInfo *vault = first.vault.get();
    makeMine(vault);
    types = std::make_unique<ProgramTypes>(QStringList {QStringLiteral("Workflow")});
    const QString before = wfdump(first, QStringLiteral("Mine"));
    ASSERT_EQ(before.count(QStringLiteral("  condition ")), 2) << before.toStdString();

    const QString question = QStringLiteral(
        "The workflow \"Mine\" contains one or more transitions with child reference state conditions that refer "
        "to states in other workflow(s). Any such conditions will be deleted.\nDo you want to continue?");
    // The tree's Export of the workflow node, the question answered: the
    // exported data, or none when cancelled.
    const auto exportMine = [&](int answer, HRESULT expected) {
        QByteArray data;
        WorkflowNode *node = treeNode(root, QStringLiteral("Mine"));
        EXPECT_TRUE(node);
        if (!node)
            return data;
        prompter->clearRecords();
        prompter->pushAnswer(answer);
        RefPtr<ExportFileDataImp> exported(new ExportFileDataImp(QStringLiteral("Exporting")));
        EXPECT_EQ(node->mhExport(exported.get()), expected);
        ObjectFileItem *item = exported->mpoGetObjectFile()->mpoFindItem(QStringLiteral("Mine"), 3);
        EXPECT_EQ(item != nullptr, expected == S_OK);
        if (item)
            data = item->m_data;
        EXPECT_EQ(prompter->records().size(), 1);
        EXPECT_EQ(prompter->records().value(0).text, question);
        EXPECT_EQ(prompter->records().value(0).style, std::uint32_t(MB_YESNO | MB_ICONWARNING));
        return data;
    };

    // From the tree with no editor open: No cancels with 0x80040226, Yes
    // exports; the vault's workflow is untouched.
    WorkflowDocNode *doc = openFromTree(vault, QStringLiteral("Mine"));
    ASSERT_TRUE(doc);
    doc->mlRelease();
    EXPECT_TRUE(exportMine(IDNO, HRESULT(0x80040226)).isEmpty());
    EXPECT_FALSE(exportMine(IDYES, S_OK).isEmpty());
    EXPECT_EQ(wfdump(first, QStringLiteral("Mine")), before);

    // Again with an editor open on the workflow.
    doc = openFromTree(vault, QStringLiteral("Mine"));
    ASSERT_TRUE(doc);
    {
        OpenEditor editor(doc);
        WorkflowGraph *g = doc->mpoGetGraph();
        EXPECT_TRUE(exportMine(IDNO, HRESULT(0x80040226)).isEmpty());
        const QByteArray data = exportMine(IDYES, S_OK);
        ASSERT_FALSE(data.isEmpty());

        // The editor's graph lost nothing.
        WorkflowObjectTransition *t = transitionOf(g);
        ASSERT_TRUE(t);
        const std::vector<WorkflowObject *> conditions = t->moGetDependentsOfType(WfType_TransCond);
        ASSERT_EQ(conditions.size(), 2u);
        EXPECT_EQ(t->moGetDependentsOfType(WfType_NotifCond).size(), 2u);
        const WorkflowObjectTransCond *own = nullptr, *foreign = nullptr;
        for (WorkflowObject *o : conditions) {
            auto *c = static_cast<WorkflowObjectTransCond *>(o);
            EXPECT_TRUE(g->mbIsListed(c));
            (c->moGetSecondArgument() == QStringLiteral("*.prt") ? own : foreign) = c;
        }
        ASSERT_TRUE(own && foreign);
        ASSERT_EQ(g->moGetWorkflowConditions().size(), 1u);
        const auto *general = static_cast<const WorkflowObjectTransCond *>(g->moGetWorkflowConditions().front().get());

        // Version 17 at the head of the first block; the own condition's
        // record as laid out, the other one absent.
        EXPECT_EQ(data.left(4), int32Bytes(17));
        EXPECT_TRUE(data.contains(conditionRecord(own, own->moGetArgument())));
        EXPECT_FALSE(data.contains(conditionRecord(foreign, foreign->moGetArgument())));
        // The transition's condition text is the one its own condition
        // builds alone: the question's answer left the other out of it too.
        {
            RefPtr<WorkflowGraph> alone(new WorkflowGraph(vault));
            RefPtr<WorkflowObjectTransition> with(new WorkflowObjectTransition(alone));
            RefPtr<WorkflowObjectTransCond> copy(new WorkflowObjectTransCond(alone));
            TransCond values = own->moToTransCond();
            values.ml1 = with->miGetId();
            copy->mvFromTransCond(values);
            alone->mvAddObject(with);
            alone->mvAddObject(copy);
            alone->mvRelinkObjects();
            const QString expected = with->moGetConditionText();
            alone->mvClear();
            ASSERT_FALSE(expected.isEmpty());
            EXPECT_NE(expected, t->moGetConditionText());
            EXPECT_TRUE(data.contains(textBytes(expected))) << expected.toStdString();
            EXPECT_FALSE(data.contains(textBytes(t->moGetConditionText())));
        }
        // The notification's condition on the other workflow's state is left
        // out as well (the question covered it); the one on its own state
        // stays.
        {
            RefPtr<WorkflowGraph> read(new WorkflowGraph);
            ASSERT_EQ(read->mhImport(QStringLiteral("Mine"), data, nullptr), S_OK);
            QStringList kinds;
            for (const RefPtr<WorkflowObject> &o : read->moGetObjects())
                if (o->meGetType() == WfType_NotifCond)
                    kinds << QString::number(static_cast<WorkflowObjectTransCond *>(o.get())->miGetArgumentType());
            read->mvClear();
            EXPECT_EQ(kinds, QStringList {QStringLiteral("10")});
        }
        // The second block (the workflow condition) and the trailer close
        // the data, byte for byte.
        QByteArray tail = int32Bytes(17) + conditionRecord(general, general->moGetArgument()) + int32Bytes(0xFFFF);
        tail += int32Bytes(17) + int32Bytes(g->miGetInitialStateId()) + textBytes(g->moGetDescription())
            + textBytes(g->moGetIdentifier().toPlainString().toLower()) + int32Bytes(0xFFFF);
        EXPECT_EQ(data.right(tail.size()).toHex(), tail.toHex());

        // The transition copied in the editor: a block of version 17 whose
        // transition carries both conditions, each record as laid out,
        // followed by the action and role-link counts.
        editor.view->mvSelectObjects({t});
        editor.view->mvCopyToClipboard(false);
        const QMimeData *clip = QGuiApplication::clipboard()->mimeData();
        ASSERT_TRUE(clip && clip->hasFormat(WorkflowGraph::kClipboardFormat));
        const QByteArray copied = clip->data(WorkflowGraph::kClipboardFormat);
        EXPECT_EQ(copied.left(4), int32Bytes(17));
        EXPECT_EQ(copied.right(4), int32Bytes(0xFFFF));
        QByteArray inline_ = int32Bytes(2);
        for (WorkflowObject *o : conditions) {
            auto *c = static_cast<WorkflowObjectTransCond *>(o);
            inline_ += conditionRecord(c, c->moGetArgument());
        }
        inline_ += int32Bytes(0) + int32Bytes(0); // no actions, no role links
        EXPECT_TRUE(copied.contains(inline_)) << copied.toHex().toStdString();

        // A state's comment typed into its properties and the editor saved:
        // the vault's workflow is the one before (its dump shows no
        // comments), with both conditions on the transition.
        StatePropDlg *sd = StatePropDlg::mvShow(stateNamed(g, QStringLiteral("Review")), editor.view);
        ASSERT_TRUE(sd);
        findControlAs<QPlainTextEdit>(sd, 1012)->setPlainText(QStringLiteral("Checked after the export"));
        sd->accept();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        prompter->clearRecords();
        EXPECT_EQ(doc->meOnStdCmd(AdminNode::scSave, editor.view), AdminNode::cmcNone)
            << prompter->records().value(0).text.toStdString();
    }
    doc->mlRelease();
    EXPECT_EQ(wfdump(first, QStringLiteral("Mine")), before);
}

// A version-17 workflow block of a graph, as a writer of version 17 lays it
// out, added to the export file as the item of that name.
void addWorkflowItem(ExportFileDataImp *file, const QString &name, WorkflowGraph *graph)
{
    RefPtr<ObjectFileItem> item(new ObjectFileItem);
    item->m_kind = 3;
    item->m_name = name;
    QList<ObjectFileDependency> deps;
    ASSERT_EQ(graph->mhExportData(item->m_data, deps), S_OK);
    EXPECT_EQ(item->m_data.left(4), int32Bytes(17));
    ASSERT_EQ(file->mhAddItem(item.get(), nullptr), S_OK);
}

// A file written elsewhere in version 17: "Dangling", whose transition
// condition and workflow condition name states that neither the file nor the
// vault holds; "Empty", whose trailer names initial state 12, which the file
// lacks; "One", a state whose trailer names initial state 1.
void writeForeignFile(const QString &path)
{
    RefPtr<ExportFileDataImp> file(new ExportFileDataImp(QStringLiteral("Exporting")));
    RefPtr<WorkflowGraph> g(new WorkflowGraph);
    RefPtr<WorkflowObjectState> a(new WorkflowObjectState(g));
    a->mvSetName(QStringLiteral("Start"));
    g->mvAddObject(a);
    a->mvMakeInitialState();
    RefPtr<WorkflowObjectTransition> t(new WorkflowObjectTransition(g, a, a));
    t->mvSetName(QStringLiteral("Go"));
    g->mvAddObject(t);
    for (const auto &[owner, state] :
         {std::pair<int, QString> {t->miGetId(), QStringLiteral("7777")},
          std::pair<int, QString> {g->miGetWfCondTransitionId(), QStringLiteral("8888")}}) {
        RefPtr<WorkflowObjectTransCond> c(new WorkflowObjectTransCond(g));
        c->mvSetArgumentType(7);
        c->mvSetComparison(100);
        c->mvSetArgument(state);
        c->mvSetTransitionId(owner);
        g->mvAddObject(c);
    }
    g->mvRelinkObjects();
    ASSERT_EQ(g->moGetWorkflowConditions().size(), 1u);
    ASSERT_NO_FATAL_FAILURE(addWorkflowItem(file.get(), QStringLiteral("Dangling"), g.get()));
    g->mvClear();

    RefPtr<WorkflowGraph> empty(new WorkflowGraph);
    empty->mvSetInitialStateId(12);
    ASSERT_NO_FATAL_FAILURE(addWorkflowItem(file.get(), QStringLiteral("Empty"), empty.get()));

    RefPtr<WorkflowGraph> one(new WorkflowGraph);
    RefPtr<WorkflowObjectState> s(new WorkflowObjectState(one));
    s->mvSetName(QStringLiteral("Start"));
    one->mvAddObject(s);
    one->mvSetInitialStateId(1);
    ASSERT_NO_FATAL_FAILURE(addWorkflowItem(file.get(), QStringLiteral("One"), one.get()));
    one->mvClear();
    ASSERT_TRUE(file->mbSaveAs(path));
}

// That file imported with the vault's Import command: "Empty" and "One" are
// refused by the save (no initial state) and named as not imported, nothing
// of them is stored; "Dangling" is stored without its two conditions, which
// the report names (the workflow condition as the workflow's); the report's
// last line counts what did not come in.
TEST_P(RoundTrip, AnImportLeavesOutConditionsOnStatesNoOneHoldsAndRefusesWorkflowsWithoutAnInitialState)
{
    if (!first.vault)
        GTEST_SKIP() << "no PostgreSQL server";
    VaultInfo *vault = first.vault.get();
    types = std::make_unique<ProgramTypes>(QStringList {QStringLiteral("Workflow")});
    const QString path = hs::test::freshDir(QStringLiteral("roundtrip-v17")) + QStringLiteral("/Foreign.vxp");
    ASSERT_NO_FATAL_FAILURE(writeForeignFile(path));
    RefPtr<ObjectFileImp> file(new ObjectFileImp);
    ASSERT_TRUE(readVxp(path, file.get()));
    // The save's refusal of each of the two, then the report.
    const QStringList texts = importWithCommand(prompter, vault, path, file.get(), 3);
    EXPECT_EQ(prompter->pendingAnswers(), 0);
    ASSERT_EQ(texts.size(), 3) << texts.join(QLatin1Char('\n')).toStdString();
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(texts[i], QStringLiteral("Failed to save workflow!\n\nNo initial state selected."));
    const QString report = texts.last();
    for (const QString &line :
         {QStringLiteral("These objects were not imported:\n'Empty' (Workflow): No initial state selected.\n'One' "
                         "(Workflow): No initial state selected."),
          QStringLiteral("The file holds no state of the id 7777: the condition on it of the transition 'Go' of the "
                         "workflow 'Dangling' is left out."),
          QStringLiteral("The file holds no state of the id 8888: the workflow condition on it of the workflow "
                         "'Dangling' is left out.")})
        EXPECT_TRUE(report.contains(line)) << line.toStdString() << "\n in: " << report.toStdString();
    EXPECT_TRUE(report.endsWith(QStringLiteral("\nNot everything from the file '") + path
                                + QStringLiteral("' was imported: objects not imported: 2, parts of objects left "
                                                 "out: 2.")))
        << report.toStdString();
    EXPECT_FALSE(report.contains(QStringLiteral("All objects"))) << report.toStdString();

    const QString dangling = wfdump(first, QStringLiteral("Dangling"));
    EXPECT_TRUE(dangling.contains(QStringLiteral("transition "))) << dangling.toStdString();
    EXPECT_FALSE(dangling.contains(QStringLiteral("  condition "))) << dangling.toStdString();
    // The tree lists only the workflow stored.
    root = new WorkflowRootNode(vault);
    root->mlAddRef();
    QStringList listed;
    for (WorkflowNode *node : root->moChildren())
        listed << node->moGetWorkflowName();
    EXPECT_EQ(listed, QStringList {QStringLiteral("Dangling")});
    root->mlRelease();
    root = nullptr;
}

// A workflow link into a workflow the target vault lacks, with a transition
// pasted onto it, exported through the tree: imported into a new vault, the
// link and that transition are left out and named, twice over; imported as
// a copy into the vault that holds the target, the link and the transition
// take that vault's ids.
TEST_P(RoundTrip, ALinkWhoseTargetTheVaultLacksIsLeftOutWithItsTransitions)
{
    if (!first.vault)
        GTEST_SKIP() << "no PostgreSQL server";
    VaultInfo *vault = first.vault.get();
    long obsolete = 0;
    ASSERT_NO_FATAL_FAILURE(makeMineWithALink(vault, &obsolete));

    types = std::make_unique<ProgramTypes>(QStringList {QStringLiteral("Workflow"), QStringLiteral("Peoplex")});
    const QString path = hs::test::freshDir(QStringLiteral("roundtrip-link")) + QStringLiteral("/wf.vxp");
    ASSERT_NO_FATAL_FAILURE(exportToVxp({treeNode(root, QStringLiteral("Mine"))}, path));
    const auto importInto = [&](VaultInfo *into, int boxes) {
        RefPtr<ObjectFileImp> file(new ObjectFileImp);
        EXPECT_TRUE(readVxp(path, file.get()));
        const QStringList texts = importWithCommand(prompter, into, path, file.get(), boxes);
        EXPECT_EQ(prompter->pendingAnswers(), 0);
        return texts.join(QLatin1Char('\n'));
    };

    // Into a new vault that lacks the link's workflow, twice: its workflow
    // of that name has another identifier, which the link does not lead into.
    Guid target;
    {
        WorkflowDocNode *release = openFromTree(vault, QStringLiteral("Release Process"));
        ASSERT_TRUE(release);
        target = release->mpoGetGraph()->moGetIdentifier();
        release->mlRelease();
    }
    second = makeVault(QStringLiteral("RoundTwo"));
    ASSERT_TRUE(second.vault);
    ASSERT_NO_FATAL_FAILURE(saveReleaseProcess(second.vault.get(), nullptr));
    const QString leftOut =
        QStringLiteral("The vault has no workflow with the identifier %2 (the workflow 'Release Process' of the file, "
                       "with the state 'Obsolete'): the workflow link to it of the workflow '%1' is left out, with "
                       "the transitions into it: 'Approve'.")
            .arg(QStringLiteral("%1"), target.toString());
    WorkflowDocNode *doc = nullptr;
    for (const QString &name : {QStringLiteral("Mine"), QStringLiteral("Mine (2)")}) {
        SCOPED_TRACE(name.toStdString());
        // One box, the report, names them (and counts them on its last line).
        const QString report = importInto(second.vault.get(), 1);
        EXPECT_TRUE(report.contains(leftOut.arg(name))) << report.toStdString();
        EXPECT_TRUE(report.endsWith(QStringLiteral("parts of objects left out: 1."))) << report.toStdString();
        doc = openFromTree(second.vault.get(), name);
        ASSERT_TRUE(doc);
        EXPECT_TRUE(objectsOf<WorkflowObjectLink>(doc->mpoGetGraph(), WfType_Link).empty());
        EXPECT_EQ(transitionEnds(doc->mpoGetGraph()), QStringList {QStringLiteral("Approve from Start to Approved 0")});
        doc->mlRelease();
        const QString dumped = wfdump(second, name);
        EXPECT_FALSE(dumped.contains(QStringLiteral("link "))) << dumped.toStdString();
    }

    // As a copy into the vault that holds it: the vault's ids.
    const QString report = importInto(vault, 1);
    EXPECT_FALSE(report.contains(QStringLiteral("left out"))) << report.toStdString();
    doc = openFromTree(vault, QStringLiteral("Mine (2)"));
    ASSERT_TRUE(doc);
    const std::vector<WorkflowObjectLink *> links = objectsOf<WorkflowObjectLink>(doc->mpoGetGraph(), WfType_Link);
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links.front()->miGetStateId(), int(obsolete));
    EXPECT_EQ(transitionEnds(doc->mpoGetGraph()),
              (QStringList {QStringLiteral("Approve from Start to Approved 0"),
                            QStringLiteral("Approve from Start to Release Process: Obsolete %1").arg(obsolete)}));
    doc->mlRelease();
    root->mlRelease();
    root = nullptr;
}

// A file of another writer may carry a transition into a workflow link
// without the transition's arrow nodes: the program's own export of such a
// workflow (after the workflow its link leads to) with those node records
// taken out. Imported into a vault whose ids differ, the transition leads
// into the state the import bound the link to, as with its nodes.
TEST_P(RoundTrip, ATransitionIntoALinkWithoutArrowNodesLeadsIntoTheLinksBoundState)
{
    if (!first.vault)
        GTEST_SKIP() << "no PostgreSQL server";
    VaultInfo *vault = first.vault.get();
    long obsolete = 0;
    ASSERT_NO_FATAL_FAILURE(makeMineWithALink(vault, &obsolete));
    types = std::make_unique<ProgramTypes>(QStringList {QStringLiteral("Workflow"), QStringLiteral("Peoplex")});
    const QString dir = hs::test::freshDir(QStringLiteral("roundtrip-nonodes"));
    const QString path = dir + QStringLiteral("/wf.vxp"), stripped = dir + QStringLiteral("/stripped.vxp");
    ASSERT_NO_FATAL_FAILURE(
        exportToVxp({treeNode(root, QStringLiteral("Release Process")), treeNode(root, QStringLiteral("Mine"))}, path));
    root->mlRelease();
    root = nullptr;

    // The workflow's item rewritten by the program's writer without the
    // arrow-node records of the transition into the link.
    RefPtr<ExportFileDataImp> data(new ExportFileDataImp);
    {
        RefPtr<ObjectFileImp> file(new ObjectFileImp);
        ASSERT_TRUE(readVxp(path, file.get()));
        data->mvSetObjectFile(file.get());
    }
    ObjectFileItem *item = data->mpoGetObjectFile()->mpoFindItem(QStringLiteral("Mine"), 3);
    ASSERT_TRUE(item);
    {
        RefPtr<WorkflowGraph> g(new WorkflowGraph);
        ASSERT_EQ(g->mhImport(QStringLiteral("Mine"), item->m_data, nullptr), S_OK);
        const WorkflowObjectTransition *into = nullptr;
        for (WorkflowObjectTransition *t : objectsOf<WorkflowObjectTransition>(g.get(), WfType_Transition))
            if (t->mpoGetDestination() && t->mpoGetDestination()->meGetType() == WfType_Link)
                into = t;
        ASSERT_TRUE(into);
        WorkflowObjectList kept;
        int nodes = 0;
        for (const RefPtr<WorkflowObject> &o : g->moGetObjects()) {
            if (o->meGetType() == WfType_Node
                && static_cast<const WorkflowObjectNode *>(o.get())->miGetTransitionId() == into->miGetId()) {
                ++nodes;
                continue;
            }
            kept.push_back(o);
        }
        ASSERT_GT(nodes, 0);
        QByteArray bytes;
        QList<ObjectFileDependency> deps;
        ASSERT_EQ(g->mhWriteObjectBlock(bytes, kept, &deps), S_OK);
        ASSERT_EQ(g->mhWriteObjectBlock(bytes, g->moGetWorkflowConditions(), &deps), S_OK);
        ASSERT_EQ(g->mhWriteTrailer(bytes), S_OK);
        g->mvClear();
        ASSERT_LT(bytes.size(), item->m_data.size());
        item->m_data = bytes;
    }
    ASSERT_TRUE(data->mbSaveAs(stripped));

    // A vault whose ids differ: the states of "Release Process" stored from
    // the file take other ids than in the first vault.
    second = makeVault(QStringLiteral("RoundTwo"));
    ASSERT_TRUE(second.vault);
    {
        RefPtr<WorkflowGraph> g;
        ASSERT_NO_FATAL_FAILURE(saveTwoStates(g, second.vault.get(), QStringLiteral("Other"), QStringLiteral("A"),
                                              QStringLiteral("B"), QPoint(600, 300)));
        g->mvClear();
    }
    RefPtr<ObjectFileImp> file(new ObjectFileImp);
    ASSERT_TRUE(readVxp(stripped, file.get()));
    const QStringList texts = importWithCommand(prompter, second.vault.get(), stripped, file.get(), 1);
    EXPECT_EQ(prompter->pendingAnswers(), 0);
    EXPECT_TRUE(texts.join(QLatin1Char('\n')).contains(QStringLiteral("All objects from the file")))
        << texts.join(QLatin1Char('\n')).toStdString();
    WorkflowDocNode *doc = openFromTree(second.vault.get(), QStringLiteral("Release Process"));
    ASSERT_TRUE(doc);
    const long obsoleteThere = stateNamed(doc->mpoGetGraph(), QStringLiteral("Obsolete"))->miGetId();
    doc->mlRelease();
    ASSERT_NE(obsoleteThere, obsolete);
    doc = openFromTree(second.vault.get(), QStringLiteral("Mine"));
    ASSERT_TRUE(doc);
    EXPECT_EQ(transitionEnds(doc->mpoGetGraph()),
              (QStringList {QStringLiteral("Approve from Start to Approved 0"),
                            QStringLiteral("Approve from Start to Release Process: Obsolete %1").arg(obsoleteThere)}));
    doc->mlRelease();
    root->mlRelease();
    root = nullptr;
}

// A workflow of two states and a transition between them holding a
// condition on the first state, saved.
void makeTwoStates(VaultInfo *vault, const QString &name, const QString &first, const QString &second,
                   const QString &transition)
{
    RefPtr<WorkflowGraph> g;
    ASSERT_NO_FATAL_FAILURE(saveTwoStates(g, vault, name, first, second, QPoint(600, 300), transition));
    // Kind 7 (the state of a referenced file), compared by the state's id.
    RefPtr<WorkflowObjectTransCond> own(new WorkflowObjectTransCond(g));
    TransCond r;
    r.ml1 = transitionOf(g)->miGetId();
    r.ml2 = 1;
    r.ml3 = 3;
    r.mlKind = 7;
    r.mo2 = QStringLiteral("*.prt");
    r.mo3 = QString::number(stateNamed(g, first)->miGetId());
    r.ml9 = 100;
    own->mvFromTransCond(r);
    g->mvAddObject(own);
    g->mvRelinkObjects();
    ASSERT_EQ(g->mhSaveToDatabase(name, vault, true, false), S_OK);
    g->mvClear();
}

// Workflows that link into each other, exported together by the Workflows
// node's Export, the linking one first in the file ("Alpha" into
// "Zeta".Obsolete, "Zeta" back into "Alpha".Start): imported with the
// vault's Import command into a new vault and as copies into the same
// vault, each link is kept and leads into the state of the workflow stored
// from the file (the copy, in the same vault), with the transition into it;
// the report leaves nothing out.
TEST_P(RoundTrip, LinksBetweenWorkflowsOfOneFileAreKeptWhateverTheirOrder)
{
    if (!first.vault)
        GTEST_SKIP() << "no PostgreSQL server";
    VaultInfo *vault = first.vault.get();
    makeTwoStates(vault, QStringLiteral("Alpha"), QStringLiteral("Start"), QStringLiteral("Done"),
                  QStringLiteral("Finish"));
    makeTwoStates(vault, QStringLiteral("Zeta"), QStringLiteral("Released"), QStringLiteral("Obsolete"),
                  QStringLiteral("Retire"));
    // In the editor: a link into the other workflow's state, and the
    // workflow's transition copied and pasted from its first state onto it.
    linkAndPaste(vault, QStringLiteral("Alpha"), QStringLiteral("Zeta"), QStringLiteral("Obsolete"),
                 QStringLiteral("Start"));
    linkAndPaste(vault, QStringLiteral("Zeta"), QStringLiteral("Alpha"), QStringLiteral("Start"),
                 QStringLiteral("Released"));

    // Every field of the workflows as the tree reads them, by name.
    QMap<QString, QStringList> original;
    for (const QString &name : {QStringLiteral("Alpha"), QStringLiteral("Zeta")}) {
        WorkflowDocNode *doc = openFromTree(vault, name);
        ASSERT_TRUE(doc);
        original[name] = fingerprint(doc->mpoGetGraph());
        doc->mlRelease();
    }
    ASSERT_TRUE(original[QStringLiteral("Alpha")].join(QLatin1Char('|')).contains(QStringLiteral("state Start")));

    types = std::make_unique<ProgramTypes>(QStringList {QStringLiteral("Workflow"), QStringLiteral("Peoplex")});
    const QString path = hs::test::freshDir(QStringLiteral("roundtrip-links")) + QStringLiteral("/wf.vxp");
    {
        if (root)
            root->mlRelease();
        root = new WorkflowRootNode(vault);
        root->mlAddRef();
        ASSERT_EQ(root->meOnCommand(nullptr, 1, nullptr), AdminNode::cmcExport);
        ASSERT_NO_FATAL_FAILURE(exportToVxp({root}, path));
    }
    const auto importInto = [&](VaultInfo *into) {
        RefPtr<ObjectFileImp> file(new ObjectFileImp);
        EXPECT_TRUE(readVxp(path, file.get()));
        // The linking workflow comes first in the file.
        QStringList order;
        for (std::intptr_t p = file->moGetFirstPosition(WorkflowItemType::kKind); p;)
            order << file->mpoGetNextItem(p)->m_name;
        EXPECT_EQ(order, (QStringList {QStringLiteral("Alpha"), QStringLiteral("Zeta")}));
        // One box, the import's report: a spare answer lets a build that
        // shows more end the import all the same.
        const QStringList texts = importWithCommand(prompter, into, path, file.get(), 2);
        EXPECT_EQ(prompter->records().size(), 1) << texts.join(QLatin1Char('\n')).toStdString();
        prompter->clearAnswers();
        return texts.join(QLatin1Char('\n'));
    };
    // Each workflow as the vault's tree reads it: its transitions' ends and
    // its link's target workflow and state, with the ids the vault gives
    // the target.
    const auto check = [&](VaultInfo *in, const QString &name, const QString &target, const QString &targetState,
                           QStringList transitions) {
        SCOPED_TRACE(QString(name + QStringLiteral(" -> ") + target).toStdString());
        WorkflowDocNode *to = openFromTree(in, target);
        ASSERT_TRUE(to);
        const int targetId = to->mpoGetGraph()->miGetWorkflowId();
        const int stateId = stateNamed(to->mpoGetGraph(), targetState)->miGetId();
        to->mlRelease();
        WorkflowDocNode *doc = openFromTree(in, name);
        ASSERT_TRUE(doc);
        const std::vector<WorkflowObjectLink *> links = objectsOf<WorkflowObjectLink>(doc->mpoGetGraph(), WfType_Link);
        ASSERT_EQ(links.size(), 1u);
        EXPECT_EQ(links.front()->miGetTargetWorkflowId(), targetId);
        EXPECT_EQ(links.front()->moGetWorkflowName(), target);
        EXPECT_EQ(links.front()->miGetStateId(), stateId);
        transitions << QStringLiteral("%1 from %2 to %3: %4 %5")
                           .arg(transitions.front().section(QLatin1Char(' '), 0, 0),
                                transitions.front().section(QLatin1Char(' '), 2, 2), target, targetState)
                           .arg(stateId);
        transitions.sort();
        EXPECT_EQ(transitionEnds(doc->mpoGetGraph()), transitions);
        // Every other field as in the source, the transition into the link
        // with its condition on the workflow's own state included.
        QStringList wanted = original.value(name.section(QStringLiteral(" ("), 0, 0));
        if (target.endsWith(QStringLiteral(" (2)")))
            wanted.replaceInStrings(target.section(QStringLiteral(" ("), 0, 0), target);
        const QStringList got = fingerprint(doc->mpoGetGraph());
        EXPECT_EQ(got, wanted) << changedLines(got, wanted);
        doc->mlRelease();
    };

    second = makeVault(QStringLiteral("RoundTwo"));
    ASSERT_TRUE(second.vault);
    QString report = importInto(second.vault.get());
    EXPECT_FALSE(report.contains(QStringLiteral("left out"))) << report.toStdString();
    check(second.vault.get(), QStringLiteral("Alpha"), QStringLiteral("Zeta"), QStringLiteral("Obsolete"),
          {QStringLiteral("Finish from Start to Done 0")});
    check(second.vault.get(), QStringLiteral("Zeta"), QStringLiteral("Alpha"), QStringLiteral("Start"),
          {QStringLiteral("Retire from Released to Obsolete 0")});
    // The second vault's workflows as the tool prints them compare with the
    // first vault's, ids aside.
    for (const QString &name : {QStringLiteral("Alpha"), QStringLiteral("Zeta")}) {
        const auto idsAside = [](QString dump) {
            static const QRegularExpression ids(QStringLiteral("\\d+"));
            return dump.replace(ids, QStringLiteral("#"));
        };
        EXPECT_EQ(idsAside(wfdump(second, name)).toStdString(), idsAside(wfdump(first, name)).toStdString());
    }

    // As copies into the same vault: the copies link into each other.
    report = importInto(vault);
    EXPECT_FALSE(report.contains(QStringLiteral("left out"))) << report.toStdString();
    check(vault, QStringLiteral("Alpha (2)"), QStringLiteral("Zeta (2)"), QStringLiteral("Obsolete"),
          {QStringLiteral("Finish from Start to Done 0")});
    check(vault, QStringLiteral("Zeta (2)"), QStringLiteral("Alpha (2)"), QStringLiteral("Start"),
          {QStringLiteral("Retire from Released to Obsolete 0")});
    // The originals still link into each other.
    check(vault, QStringLiteral("Alpha"), QStringLiteral("Zeta"), QStringLiteral("Obsolete"),
          {QStringLiteral("Finish from Start to Done 0")});
    check(vault, QStringLiteral("Zeta"), QStringLiteral("Alpha"), QStringLiteral("Start"),
          {QStringLiteral("Retire from Released to Obsolete 0")});
    root->mlRelease();
    root = nullptr;
}

// The link dialog refuses OK without a workflow and a state, naming what
// is missing, and stores nothing into the link then.
TEST_P(RoundTrip, TheLinkDialogRefusesOkWithoutAWorkflowAndAState)
{
    if (!first.vault)
        GTEST_SKIP() << "no PostgreSQL server";
    VaultInfo *vault = first.vault.get();
    {
        RefPtr<WorkflowGraph> g(new WorkflowGraph(vault));
        RefPtr<WorkflowObjectState> a(new WorkflowObjectState(g));
        a->mvSetName(QStringLiteral("Start"));
        g->mvAddObject(a);
        a->mvMakeInitialState();
        ASSERT_EQ(g->mhSaveToDatabase(QStringLiteral("Mine"), vault, true, false), S_OK);
        g->mvClear();
    }
    WorkflowDocNode *doc = openFromTree(vault, QStringLiteral("Mine"));
    ASSERT_TRUE(doc);
    {
        OpenEditor editor(doc);
        WorkflowGraph *g = doc->mpoGetGraph();
        // A link read with the workflow names a target this vault lacks.
        RefPtr<WorkflowObjectLink> link(new WorkflowObjectLink(g));
        link->mvSetWorkflowName(QStringLiteral("Elsewhere"));
        link->mvSetStateName(QStringLiteral("Gone"));
        link->mvSetPosition(300, 300);
        link->mvAddViaView(editor.view, false, true);
        LinkPropDlg *ld = LinkPropDlg::mvShow(link.get(), editor.view);
        ASSERT_TRUE(ld);
        EXPECT_EQ(findControlAs<QComboBox>(ld, 1096)->count(), 0);
        prompter->clearRecords();
        prompter->pushAnswer(IDOK);
        findControlAs<QPushButton>(ld, 1)->click();
        ASSERT_EQ(prompter->records().size(), 1);
        EXPECT_EQ(prompter->records().front().text,
                  QStringLiteral("The link needs a workflow and a state, and the vault holds no other workflow to "
                                 "choose."));
        EXPECT_EQ(LinkPropDlg::mpoOpenDialog(link.get()), ld);
        EXPECT_TRUE(ld->isVisible());
        EXPECT_EQ(link->moGetWorkflowName(), QStringLiteral("Elsewhere"));
        EXPECT_NE(link->miGetStateId(), -1);
        EXPECT_NE(link->miGetTargetWorkflowId(), -1);
        ld->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    doc->mlRelease();
    root->mlRelease();
    root = nullptr;
}

// The lines one fingerprint has and the other lacks, for a failure's message.
std::string changedLines(const QStringList &seen, const QStringList &wanted)
{
    QString out;
    for (const QString &l : seen)
        if (!wanted.contains(l))
            out += QStringLiteral("\n+ ") + l;
    for (const QString &l : wanted)
        if (!seen.contains(l))
            out += QStringLiteral("\n- ") + l;
    return out.toStdString();
}

// The items of an export file by kind and name: their dependencies and data.
QMap<QString, QString> itemsOf(ObjectFile *file)
{
    QMap<QString, QString> out;
    for (ObjectFileItemTypeID kind = 0; kind <= 36; ++kind) {
        for (std::intptr_t p = file->moGetFirstPosition(kind); p;) {
            ObjectFileItem *item = file->mpoGetNextItem(p);
            QStringList deps;
            for (const ObjectFileDependency &d : item->m_dependencies)
                deps << QStringLiteral("%1:%2").arg(d.kind).arg(d.name);
            deps.sort();
            out.insert(QStringLiteral("%1/%2").arg(kind).arg(item->m_name),
                       deps.join(QLatin1Char(',')) + QStringLiteral(" | ") + QString::fromLatin1(item->m_data.toHex()));
        }
    }
    return out;
}

// A workflow opened from an export file, as the export-file window opens
// it (no vault; bound to the file's document), shows every right and link
// the file holds, and a save writes back everything it read: an edited
// comment and description are the only changes in the file and, after an
// import, in the vault.
TEST_P(RoundTrip, AWorkflowEditedInItsExportFileKeepsEverythingElse)
{
    if (!first.vault)
        GTEST_SKIP() << "no PostgreSQL server";
    const QString dir = hs::test::freshDir(QStringLiteral("roundtrip-fileview"));
    const QString path = dir + QStringLiteral("/wf.vxp"), path2 = dir + QStringLiteral("/wf2.vxp");
    QStringList original;
    Guid originalId;
    buildAndExport(path, original, originalId);
    if (HasFatalFailure())
        return;
    VaultInfo *vault = first.vault.get();
    const QString stateName = QStringLiteral("Prüfung ÄÖ"), edited = QStringLiteral("Edited in the file");
    const QString editedDescription = QStringLiteral("Described in the file");
    // The fingerprint with the state's comment and the transition's
    // description edited.
    const auto withComment = [&](QStringList lines) {
        const QString head = QStringLiteral("state ") + stateName + QStringLiteral(": comment ");
        const QString transition =
            QStringLiteral("transition Check: Start to ") + stateName + QStringLiteral(" description ");
        for (QString &line : lines) {
            if (line.startsWith(head)) {
                const qsizetype icon = line.indexOf(QStringLiteral(" icon "), head.size());
                line = head + edited + line.mid(icon);
            } else if (line.startsWith(transition)) {
                const qsizetype kind = line.indexOf(QStringLiteral(" kind "), transition.size());
                line = transition + editedDescription + line.mid(kind);
            }
        }
        return lines;
    };
    // A workflow item read back with the vault's names.
    const auto readItem = [vault](ObjectFileItem *item) {
        RefPtr<WorkflowGraph> g(new WorkflowGraph);
        EXPECT_EQ(g->mhImport(item->m_name, item->m_data, vault), S_OK);
        g->mvSetVault(vault);
        g->mvRelinkObjects();
        QStringList out = fingerprint(g.get());
        g->mvClear();
        return out;
    };

    // The file opened as the Recently Used list opens it.
    RefPtr<ExportFileDataImp> data(new ExportFileDataImp);
    {
        RefPtr<ObjectFileImp> file(new ObjectFileImp);
        ASSERT_TRUE(readVxp(path, file.get()));
        data->mvSetObjectFile(file.get());
        data->mvSetPath(path);
    }
    ObjectFileImp *file = data->mpoGetObjectFile();
    const QMap<QString, QString> before = itemsOf(file);
    ObjectFileItem *item = file->mpoFindItem(QStringLiteral("RoundTrip"), 3);
    ASSERT_TRUE(item);
    const QByteArray dataBefore = item->m_data;
    const QStringList inFile = readItem(item);
    EXPECT_TRUE(inFile.join(QLatin1Char('\n')).contains(QStringLiteral(" u:carol=")))
        << inFile.join(QLatin1Char('\n')).toStdString();

    // A double click on the workflow in the file's window: the item type's
    // node, given the file's document, opens the editor.
    ObjectFileItemType *type = exportfile::types().value(3);
    ASSERT_TRUE(type);
    AdminNode *node = nullptr;
    ASSERT_EQ(type->mhCreateNode(item, file, nullptr, &node), S_OK);
    ASSERT_TRUE(node);
    void *itf = nullptr;
    ASSERT_TRUE(SUCCEEDED(node->mhQueryInterface(hs::ids::IID_IExportDocumentNode, &itf)) && itf);
    static_cast<IExportDocumentNode *>(itf)->mvSetExportDocument(data.get());
    auto *doc = static_cast<WorkflowDocNode *>(node);
    prompter->clearRecords();
    {
        OpenEditor editor(doc);
        WorkflowEditor *view = editor.view;
        WorkflowGraph *g = doc->mpoGetGraph();
        ASSERT_FALSE(g->mpoGetVault());
        const auto agents = [](WfPermissionsPage *page) {
            QStringList out;
            auto *list = findControlAs<QListWidget>(page, 1065);
            for (int i = 0; list && i < list->count(); ++i)
                out << list->item(i)->text();
            return out;
        };
        const QStringList everyone {QStringLiteral("Checkers"), QStringLiteral("Admin"), QStringLiteral("carol")};

        // The transition's Permissions list the group, the user and the
        // administrator; nothing changes when it closes.
        WorkflowObjectTransition *check = nullptr;
        for (WorkflowObjectTransition *t : objectsOf<WorkflowObjectTransition>(g, WfType_Transition))
            if (t->moGetName() == QStringLiteral("Check"))
                check = t;
        ASSERT_TRUE(check);
        TransitionPropDlg *td = TransitionPropDlg::mvShow(check, view);
        ASSERT_TRUE(td);
        EXPECT_EQ(agents(pageOf<WfPermissionsPage>(td)), everyone);
        // Its conditions name the user, the group and the state they were
        // written with (those on the other workflow's state the export left
        // out).
        QStringList values;
        QTreeWidget *conditionTree = td->mpoConditionsPage()->mpoTree();
        for (QTreeWidgetItemIterator it(conditionTree); *it; ++it)
            if (auto *value = qobject_cast<QComboBox *>(conditionTree->itemWidget(*it, 2)))
                values << value->currentText();
        for (const QString &named :
             {QStringLiteral("dave"), QStringLiteral("Checkers"), QStringLiteral("RoundTrip.Start")})
            EXPECT_TRUE(values.contains(named)) << named.toStdString() << ": " << values.join(u'|').toStdString();
        // Its description edited, OK: every page writes back what it showed.
        findControlAs<QLineEdit>(td, 1012)->setText(editedDescription);
        td->accept();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_FALSE(TransitionPropDlg::mpoOpenDialog(check));

        // The link and the transition pasted onto it stay in the workflow
        // (a link of a workflow outside a vault draws nothing).
        ASSERT_EQ(objectsOf<WorkflowObjectLink>(g, WfType_Link).size(), 1u);
        EXPECT_EQ(objectsOf<WorkflowObjectTransition>(g, WfType_Transition).size(), 2u);

        // The state's Permissions, then its comment edited and the editor's Save.
        WorkflowObjectState *state = stateNamed(g, stateName);
        ASSERT_TRUE(state);
        StatePropDlg *sd = StatePropDlg::mvShow(state, view);
        ASSERT_TRUE(sd);
        EXPECT_EQ(agents(sd->mpoPermissionsPage()), everyone);
        // Its Revision Numbers page names the revision number the file gives.
        WfStateRevNumbersPage *numbers = sd->mpoRevNumbersPage();
        wfedtest::showPage(numbers);
        EXPECT_EQ(hs::test::shownBarItems(numbers->toolbar()),
                  (QStringList {QStringLiteral("Revision Numbers:"), QStringLiteral("Drawing revision")}));
        findControlAs<QPlainTextEdit>(sd, 1012)->setPlainText(edited);
        sd->accept();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_TRUE(g->mbIsModified());
        EXPECT_EQ(doc->meOnStdCmd(AdminNode::scSave, view), AdminNode::cmcNone);
        EXPECT_FALSE(g->mbIsModified());
    }
    doc->mlRelease();
    EXPECT_TRUE(prompter->records().isEmpty()) << prompter->records().value(0).text.toStdString();
    // Save As wf2.vxp.
    ASSERT_TRUE(data->mbSaveAs(path2));

    // The file's items: every other item as it was; the workflow's fields
    // as they were but the comment.
    const QMap<QString, QString> after = itemsOf(file);
    EXPECT_EQ(after.keys(), before.keys());
    for (auto it = before.begin(); it != before.end(); ++it) {
        if (it.key() != QStringLiteral("3/RoundTrip")) {
            EXPECT_EQ(after.value(it.key()), it.value()) << it.key().toStdString();
        }
    }
    EXPECT_EQ(after.value(QStringLiteral("3/RoundTrip")).section(QStringLiteral(" | "), 0, 0),
              before.value(QStringLiteral("3/RoundTrip")).section(QStringLiteral(" | "), 0, 0));
    item = file->mpoFindItem(QStringLiteral("RoundTrip"), 3);
    ASSERT_TRUE(item);
    const QStringList written = readItem(item);
    EXPECT_EQ(written, withComment(inFile)) << changedLines(written, withComment(inFile));
    // The workflow's data read as the file's window reads it, object by
    // object: every record but the edited state's and transition's as it
    // was (the editor may draw them in another order), and the revision
    // numbers the block carries (the state names one) written back byte for
    // byte, in one piece.
    {
        const QStringList changed {QStringLiteral("%1 %2").arg(int(WfType_State)).arg(stateName),
                                   QStringLiteral("%1 Check").arg(int(WfType_Transition))};
        const auto records = [&changed](const QByteArray &bytes, QByteArray &numbers) {
            RefPtr<WorkflowGraph> g(new WorkflowGraph);
            EXPECT_EQ(g->mhImport(QStringLiteral("RoundTrip"), bytes, nullptr), S_OK);
            QStringList out;
            for (const RefPtr<WorkflowObject> &o : g->moGetObjects()) {
                QByteArray block;
                QList<ObjectFileDependency> deps;
                EXPECT_EQ(g->mhWriteObjectBlock(block, WorkflowObjectList {o}, &deps), S_OK);
                // The record between the block's version and its end mark,
                // its id aside: the dialogs closed with OK give the objects
                // they write new temporary ids.
                QByteArray record = block.mid(4, block.size() - 8);
                if (o->meGetType() != WfType_RevNumber && o->meGetType() != WfType_RevNumGen) {
                    // (An action repeats its id at its end.)
                    const QByteArray id = record.mid(24, 4);
                    record.replace(24, 4, QByteArray(4, '\0'));
                    if (record.endsWith(id))
                        record.replace(record.size() - 4, 4, QByteArray(4, '\0'));
                }
                const QString name = QStringLiteral("%1 %2").arg(o->meGetType()).arg(o->moGetName());
                if (o->meGetType() == WfType_RevNumber || o->meGetType() == WfType_RevNumGen)
                    numbers += record;
                out << name
                        + (changed.contains(name) ? QString()
                                                  : QStringLiteral(": ") + QString::fromLatin1(record.toHex()));
            }
            g->mvClear();
            out.sort();
            return out;
        };
        // Every transition's condition text as its record carries it: the
        // file view cannot build it (no vault), so the save writes back the
        // text read for conditions the user did not change (the edited
        // transition's included: only its description changed).
        const auto conditionTexts = [](const QByteArray &bytes) {
            RefPtr<WorkflowGraph> g(new WorkflowGraph);
            EXPECT_EQ(g->mhImport(QStringLiteral("RoundTrip"), bytes, nullptr), S_OK);
            QStringList out;
            for (WorkflowObjectTransition *t : objectsOf<WorkflowObjectTransition>(g.get(), WfType_Transition)) {
                EXPECT_TRUE(t->moGetReadConditionText().has_value());
                out << t->moGetName() + QStringLiteral(": ") + t->moGetReadConditionText().value_or(QString());
            }
            g->mvClear();
            out.sort();
            return out;
        };
        const QStringList textsBefore = conditionTexts(dataBefore);
        ASSERT_EQ(textsBefore.size(), 2);
        for (const QString &line : textsBefore)
            EXPECT_FALSE(line.endsWith(QStringLiteral(": "))) << line.toStdString();
        EXPECT_EQ(conditionTexts(item->m_data), textsBefore);
        QByteArray numbersBefore, numbersAfter;
        const QStringList was = records(dataBefore, numbersBefore);
        const QStringList is = records(item->m_data, numbersAfter);
        EXPECT_EQ(is, was) << changedLines(is, was);
        EXPECT_TRUE(was.join(u'|').contains(QStringLiteral("%1 Drawing revision: ").arg(int(WfType_RevNumber))))
            << was.join(u'|').toStdString();
        EXPECT_FALSE(numbersBefore.isEmpty());
        EXPECT_EQ(numbersAfter.toHex(), numbersBefore.toHex());
        EXPECT_TRUE(dataBefore.contains(numbersBefore));
        EXPECT_TRUE(item->m_data.contains(numbersBefore));
    }

    // wf2.vxp imported into the vault: a copy whose every field is the
    // original's but the comment (its link leads into the copy of the file's
    // other workflow).
    RefPtr<ObjectFileImp> file2(new ObjectFileImp);
    ASSERT_TRUE(readVxp(path2, file2.get()));
    bool closed = false;
    const QStringList texts = importWithCommand(prompter, vault, path2, file2.get(), 1, &closed); // the report
    EXPECT_TRUE(closed);
    EXPECT_EQ(prompter->pendingAnswers(), 0);
    const QString report = texts.isEmpty() ? QString() : texts.last();
    EXPECT_TRUE(report.contains(QStringLiteral("'RoundTrip' (Workflow) as 'RoundTrip (2)'"))) << report.toStdString();
    WorkflowDocNode *copy = openFromTree(vault, QStringLiteral("RoundTrip (2)"));
    ASSERT_TRUE(copy);
    const QStringList imported = fingerprint(copy->mpoGetGraph());
    EXPECT_EQ(imported, linkedToCopy(withComment(original)))
        << changedLines(imported, linkedToCopy(withComment(original)));
    copy->mlRelease();
    root->mlRelease();
    root = nullptr;
}

// The rows the vault stores for a workflow's states, transitions and arrow
// nodes, one line each by name (a node by its transition's name).
QStringList storedRows(VaultInfo *vault, const QString &workflow)
{
    QStringList out;
    SpWorkflow *sp = vault->mpoGetSpMgr(0)->mpoGetSp<SpWorkflow>();
    AutoLst<SpWorkflowInfo> all;
    EXPECT_EQ(sp->mhGetWorkflows(all), S_OK);
    long id = 0;
    for (LstPos p = all.GetHeadPosition(); p;) {
        const SpWorkflowInfo *w = all.GetNext(p);
        if (QString(w->moName) == workflow)
            id = w->mlID;
    }
    if (!id)
        return out;
    AutoLst<SpWfObject> records;
    EXPECT_EQ(sp->mhGetWorkflowGUIInfo(id, records), S_OK);
    QMap<long, QString> transitions;
    for (LstPos p = records.GetHeadPosition(); p;) {
        const SpWfObject *r = records.GetNext(p);
        if (r->mlType == WfType_State) {
            const auto *s = static_cast<const SpWfStateInfo *>(r);
            out << QStringLiteral("state %1 at %2,%3 size %4x%5")
                       .arg(QString(s->moName))
                       .arg(s->mlLeft)
                       .arg(s->mlTop)
                       .arg(s->mlWidth)
                       .arg(s->mlHeight);
        } else if (r->mlType == WfType_Transition) {
            const auto *t = static_cast<const SpWfTransitionInfo *>(r);
            transitions.insert(t->mlID, QString(t->moName));
            out << QStringLiteral("transition %1 size %2x%3 middle %4")
                       .arg(QString(t->moName))
                       .arg(t->mlWidth)
                       .arg(t->mlHeight)
                       .arg(t->mlMiddleNumber);
        }
    }
    for (LstPos p = records.GetHeadPosition(); p;) {
        const SpWfObject *r = records.GetNext(p);
        if (r->mlType != WfType_Node)
            continue;
        const auto *n = static_cast<const SpWfNodeInfo *>(r);
        out << QStringLiteral("node %1 of %2 at %3,%4")
                   .arg(n->mlNumber)
                   .arg(transitions.value(n->mlTransitionID))
                   .arg(n->mlX)
                   .arg(n->mlY);
    }
    out.sort();
    return out;
}

// A second program on the vault of a test: its own data-access managers on
// the same vault database, logged in as Admin.
RefPtr<VaultInfo> secondProgram(const VaultOf &of)
{
    RefPtr<VaultInfo> vault(new VaultInfo);
    vault->m_vaultName = of.vault->m_vaultName;
    vault->m_databaseServer = of.vault->m_databaseServer;
    vault->m_databaseName = of.database;
    vault->m_userId = 2;
    const QString login = of.postgres ? of.database + QStringLiteral("_owner") : wftest::kLogin;
    const QString password = of.postgres ? of.database + QStringLiteral("-pass'word;") : wftest::kPassword;
    EXPECT_EQ(querion::test::connectVaultManagers(*vault, of.server, of.database, login, password), S_OK);
    for (LstPos p = of.vault->m_rights.GetHeadPosition(); p;)
        vault->m_rights.AddTail(of.vault->m_rights.GetNext(p));
    return vault;
}

// A state placed with the editor's New State command at a point and named
// in the dialog that opens on it.
void addStateInEditor(WorkflowEditor *view, const QString &name, QPoint at)
{
    WorkflowGraph *g = view->mpoGetGraph();
    const std::vector<WorkflowObjectState *> before = objectsOf<WorkflowObjectState>(g, WfType_State);
    wfedtest::clickLater(view, at);
    view->mvOnToolbarCmd(1);
    WorkflowObjectState *placed = nullptr;
    for (WorkflowObjectState *s : objectsOf<WorkflowObjectState>(g, WfType_State))
        if (std::find(before.begin(), before.end(), s) == before.end())
            placed = s;
    ASSERT_TRUE(placed);
    StatePropDlg *dialog = StatePropDlg::mpoOpenDialog(placed);
    ASSERT_TRUE(dialog);
    findControlAs<QLineEdit>(dialog, 1000)->setText(name);
    dialog->accept();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(placed->moGetName(), name);
}

// The workflow node of that name under a root, opened as the tree opens it.
WorkflowDocNode *openUnder(WorkflowRootNode *root, const QString &name)
{
    for (WorkflowNode *node : root->moChildren())
        if (node->moGetWorkflowName() == name)
            return node->mpoLoadDocNode();
    return nullptr;
}

// Two programs open "Document Control"; the second adds a state and saves
// (nothing is asked: no one saved in between); the first adds another and
// saves: it is told that another program saved the workflow and asked. No
// saves nothing and keeps the window with its edits; Yes overwrites, as the
// user chose. A save with no change in between asks nothing; the program
// whose work was overwritten is asked in its turn. Once the first program's
// tree deletes the workflow, the second's save says that the workflow is no
// longer in the vault and what the user can do, and stores nothing.
TEST_P(RoundTrip, TwoProgramsSavingOneWorkflowAskBeforeOverwritingAndTellWhenItIsGone)
{
    if (!first.vault)
        GTEST_SKIP() << "no PostgreSQL server";
    VaultInfo *vault = first.vault.get();
    RefPtr<VaultInfo> other = secondProgram(first);
    const QString name = QStringLiteral("Document Control");
    {
        RefPtr<WorkflowGraph> g;
        ASSERT_NO_FATAL_FAILURE(saveTwoStates(g, vault, name, QStringLiteral("Draft"), QStringLiteral("Released"),
                                              QPoint(600, 100), QStringLiteral("Release")));
        g->mvClear();
    }
    auto *rootB = new WorkflowRootNode(other.get());
    rootB->mlAddRef();
    WorkflowDocNode *docB = openUnder(rootB, name);
    ASSERT_TRUE(docB);
    const auto stateNames = [](const QStringList &rows) {
        QStringList out;
        for (const QString &row : rows)
            if (row.startsWith(QStringLiteral("state ")))
                out << row.section(QStringLiteral(" at "), 0, 0);
        return out;
    };
    {
        OpenEditor b(docB);
        {
            WorkflowDocNode *docA = openFromTree(vault, name);
            ASSERT_TRUE(docA);
            OpenEditor a(docA);
            prompter->clearRecords();

            // The second program adds B-State and saves: nothing asked.
            ASSERT_NO_FATAL_FAILURE(addStateInEditor(b.view, QStringLiteral("B-State"), QPoint(300, 300)));
            EXPECT_EQ(docB->meOnStdCmd(AdminNode::scSave, b.view), AdminNode::cmcNone);
            EXPECT_TRUE(prompter->records().isEmpty()) << prompter->records().value(0).text.toStdString();
            const QStringList withB = storedRows(vault, name);
            EXPECT_EQ(stateNames(withB),
                      (QStringList {QStringLiteral("state B-State"), QStringLiteral("state Draft"),
                                    QStringLiteral("state Released")}));

            // The first adds A-State and saves: told and asked; No stores
            // nothing and keeps the window with its edits.
            ASSERT_NO_FATAL_FAILURE(addStateInEditor(a.view, QStringLiteral("A-State"), QPoint(300, 450)));
            prompter->pushAnswer(IDNO);
            EXPECT_EQ(docA->meOnStdCmd(AdminNode::scSave, a.view), AdminNode::cmcSaveFailed);
            ASSERT_EQ(prompter->records().size(), 1);
            const QString question = prompter->records().front().text;
            EXPECT_TRUE(question.contains(QStringLiteral("\"Document Control\" was saved by another program")))
                << question.toStdString();
            EXPECT_TRUE(question.contains(QStringLiteral("by Admin"))) << question.toStdString();
            EXPECT_TRUE(question.contains(QStringLiteral("redo them"))) << question.toStdString();
            EXPECT_EQ(storedRows(vault, name), withB);
            EXPECT_TRUE(docA->mpoGetGraph()->mbIsModified());
            EXPECT_TRUE(stateNamed(docA->mpoGetGraph(), QStringLiteral("A-State")));

            // Asked again, Yes: the window's workflow overwrites B-State.
            prompter->clearRecords();
            prompter->pushAnswer(IDYES);
            EXPECT_EQ(docA->meOnStdCmd(AdminNode::scSave, a.view), AdminNode::cmcNone);
            EXPECT_EQ(prompter->records().size(), 1);
            EXPECT_EQ(stateNames(storedRows(vault, name)),
                      (QStringList {QStringLiteral("state A-State"), QStringLiteral("state Draft"),
                                    QStringLiteral("state Released")}));

            // Its own save is no change of another's: the next save asks nothing.
            prompter->clearRecords();
            ASSERT_NO_FATAL_FAILURE(addStateInEditor(a.view, QStringLiteral("A-State 2"), QPoint(300, 600)));
            EXPECT_EQ(docA->meOnStdCmd(AdminNode::scSave, a.view), AdminNode::cmcNone);
            EXPECT_TRUE(prompter->records().isEmpty()) << prompter->records().value(0).text.toStdString();
            docA->mlRelease();
        }
        const QStringList withA = storedRows(vault, name);
        EXPECT_EQ(stateNames(withA).size(), 4);

        // The second program, whose work was overwritten, is asked in its turn.
        prompter->clearRecords();
        ASSERT_NO_FATAL_FAILURE(addStateInEditor(b.view, QStringLiteral("B-State 2"), QPoint(600, 450)));
        prompter->pushAnswer(IDNO);
        EXPECT_EQ(docB->meOnStdCmd(AdminNode::scSave, b.view), AdminNode::cmcSaveFailed);
        EXPECT_EQ(prompter->records().size(), 1);
        EXPECT_EQ(storedRows(vault, name), withA);

        // The first program's tree deletes the workflow: the second's save
        // tells that it is gone and how to keep the edits.
        {
            if (root)
                root->mlRelease();
            root = new WorkflowRootNode(vault);
            root->mlAddRef();
            WorkflowNode *node = nullptr;
            for (WorkflowNode *n : root->moChildren())
                if (n->moGetWorkflowName() == name)
                    node = n;
            ASSERT_TRUE(node);
            prompter->clearRecords();
            prompter->pushAnswer(IDYES);
            AdminNode *created = nullptr;
            EXPECT_EQ(node->meOnCommand(nullptr, 4, &created), AdminNode::cmcDeleted);
        }
        prompter->clearRecords();
        prompter->pushAnswer(IDOK);
        EXPECT_EQ(docB->meOnStdCmd(AdminNode::scSave, b.view), AdminNode::cmcSaveFailed);
        ASSERT_EQ(prompter->records().size(), 1);
        const QString told = prompter->records().front().text;
        EXPECT_TRUE(told.contains(QStringLiteral("\"Document Control\" is no longer in the vault")))
            << told.toStdString();
        EXPECT_TRUE(told.contains(QStringLiteral("New Workflow..."))) << told.toStdString();
        EXPECT_FALSE(told.contains(QStringLiteral("id is not valid"))) << told.toStdString();
        EXPECT_TRUE(storedRows(vault, name).isEmpty());
        EXPECT_TRUE(docB->mpoGetGraph()->mbIsModified());
        EXPECT_TRUE(stateNamed(docB->mpoGetGraph(), QStringLiteral("B-State 2")));
    }
    docB->mlRelease();
    rootB->mlRelease();
}

// "Document Control" with three states in a row and the transitions
// "Submit" (without a notification) and "Approve" (with one), saved; the
// routes are the straight ones a new transition takes.
void saveDocumentControl(VaultInfo *vault, const QString &name)
{
    RefPtr<WorkflowGraph> g(new WorkflowGraph(vault));
    std::vector<RefPtr<WorkflowObjectState>> states;
    for (const char16_t *stateName : {u"Draft", u"Review", u"Released"}) {
        RefPtr<WorkflowObjectState> s(new WorkflowObjectState(g));
        s->mvSetName(QString::fromUtf16(stateName));
        s->mvSetPosition(100 + 400 * int(states.size()), 120);
        g->mvAddObject(s);
        states.push_back(s);
    }
    states.front()->mvMakeInitialState();
    for (int i = 0; i < 2; ++i) {
        RefPtr<WorkflowObjectTransition> t(new WorkflowObjectTransition(g, states[i], states[i + 1]));
        t->mvSetName(i ? QStringLiteral("Approve") : QStringLiteral("Submit"));
        g->mvAddObject(t);
        if (i) {
            WorkflowObjectNotification::Values v;
            v.transitionId = t->miGetId();
            v.flags = WfNotify_Notify | WfNotify_ChangeState;
            v.userId = int(vault->m_userId);
            RefPtr<WorkflowObjectNotification> n(new WorkflowObjectNotification(g, v));
            n->mvSetText(QStringLiteral("%filename% was approved"));
            g->mvAddObject(n);
            t->mvAddDependent(n);
        }
    }
    ASSERT_EQ(g->mhSaveToDatabase(name, vault, true, false), S_OK);
    g->mvClear();
}

// A transition deleted in the editor (Ctrl+click on its name, Delete), the
// delete undone (Ctrl+Z) and the workflow saved stores every row as it was:
// its arrow nodes where they were, with a notification or without one.
TEST_P(RoundTrip, ADeletedTransitionUndoneAndSavedKeepsItsArrowNodes)
{
    if (!first.vault)
        GTEST_SKIP() << "no PostgreSQL server";
    VaultInfo *vault = first.vault.get();
    const QString name = QStringLiteral("Document Control");
    ASSERT_NO_FATAL_FAILURE(saveDocumentControl(vault, name));
    WorkflowDocNode *doc = openFromTree(vault, name);
    ASSERT_TRUE(doc);
    {
        OpenEditor editor(doc);
        WorkflowEditor *view = editor.view;
        editor.frame.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view));
        WorkflowGraph *g = doc->mpoGetGraph();
        // Saved once from the editor: the label boxes as it draws them.
        EXPECT_EQ(doc->meOnStdCmd(AdminNode::scSave, view), AdminNode::cmcNone);
        const QStringList before = storedRows(vault, name);
        ASSERT_EQ(before.filter(QStringLiteral(" of Approve at ")).size(), 3) << before.join(u'\n').toStdString();
        for (const QString &transition : {QStringLiteral("Submit"), QStringLiteral("Approve")}) {
            SCOPED_TRACE(transition.toStdString());
            WorkflowObjectTransition *t = nullptr;
            for (WorkflowObjectTransition *o : objectsOf<WorkflowObjectTransition>(g, WfType_Transition))
                if (o->moGetName() == transition)
                    t = o;
            ASSERT_TRUE(t);
            EXPECT_EQ(t->moGetDependentsOfType(WfType_Notification).size(), transition == QStringLiteral("Approve"));
            const QPoint at = wfedtest::namePoint(view, t);
            ASSERT_GE(at.x(), 0);
            view->mvSelectObject(nullptr);
            QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ControlModifier, at);
            ASSERT_TRUE(view->mpoGetSelection() && view->mbSelectionContains(t));
            QTest::keyClick(view, Qt::Key_Delete);
            ASSERT_EQ(objectsOf<WorkflowObjectTransition>(g, WfType_Transition).size(), 1u);
            QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier);
            ASSERT_EQ(objectsOf<WorkflowObjectTransition>(g, WfType_Transition).size(), 2u);
            prompter->clearRecords();
            EXPECT_EQ(doc->meOnStdCmd(AdminNode::scSave, view), AdminNode::cmcNone);
            EXPECT_TRUE(prompter->records().isEmpty()) << prompter->records().value(0).text.toStdString();
            const QStringList after = storedRows(vault, name);
            EXPECT_EQ(after, before) << changedLines(after, before);
        }
    }
    doc->mlRelease();
}

// A workflow of an export file written by the vault, opened in the file's
// window and saved into the file three times, each time after a state of no
// transition was moved, or with nothing changed: the editor shows each
// transition's label where it was, each save stores the label boxes the
// file held (centred on the middle nodes, not the drawn boxes, which are
// wider on the side of the notification icon) and the arrow nodes, and the
// file opened again shows every label where it was.
TEST_P(RoundTrip, SavesIntoTheExportFileLeaveTheTransitionsNoOneTouchedWhereTheyWere)
{
    if (!first.vault)
        GTEST_SKIP() << "no PostgreSQL server";
    const QString dir = hs::test::freshDir(QStringLiteral("roundtrip-filesaves"));
    const QString path = dir + QStringLiteral("/wf.vxp");
    QStringList original;
    Guid originalId;
    buildAndExport(path, original, originalId);
    if (HasFatalFailure())
        return;
    // Every transition's label box and arrow nodes, one line each.
    const auto rowsOf = [](WorkflowGraph *g) {
        QStringList out;
        for (WorkflowObjectTransition *t : objectsOf<WorkflowObjectTransition>(g, WfType_Transition)) {
            const hs::Rect &r = t->mpoGetRect();
            out << QStringLiteral("transition %1 at %2,%3,%4,%5 notifications %6")
                       .arg(t->moGetName())
                       .arg(r.left)
                       .arg(r.top)
                       .arg(r.right)
                       .arg(r.bottom)
                       .arg(t->moGetDependentsOfType(WfType_Notification).size());
            for (const RefPtr<WorkflowObjectNode> &n : t->moGetNodes())
                out << QStringLiteral("node %1 of %2 at %3,%4")
                           .arg(n->miGetNumber())
                           .arg(t->moGetName())
                           .arg(n->miGetX())
                           .arg(n->miGetY());
        }
        out.sort();
        return out;
    };
    // The same as a block stores them.
    const auto transitionRows = [&rowsOf](const QByteArray &bytes) {
        RefPtr<WorkflowGraph> g(new WorkflowGraph);
        EXPECT_EQ(g->mhImport(QStringLiteral("RoundTrip"), bytes, nullptr), S_OK);
        const QStringList out = rowsOf(g.get());
        g->mvClear();
        return out;
    };
    // Where the editor draws each transition's label.
    const auto labels = [](WorkflowGraph *g) {
        QStringList out;
        for (WorkflowObjectTransition *t : objectsOf<WorkflowObjectTransition>(g, WfType_Transition)) {
            const hs::Rect r = t->moGetLabelRect();
            out << QStringLiteral("%1 label at %2,%3,%4,%5")
                       .arg(t->moGetName())
                       .arg(r.left)
                       .arg(r.top)
                       .arg(r.right)
                       .arg(r.bottom);
        }
        out.sort();
        return out;
    };

    // A transition's type and label box as the block writes them.
    const auto boxBytes = [](const hs::Rect &r) {
        QByteArray out;
        for (const std::int32_t v : {std::int32_t(WfType_Transition), r.left, r.top, r.right, r.bottom}) {
            const std::int32_t le = qToLittleEndian(v);
            out.append(reinterpret_cast<const char *>(&le), sizeof le);
        }
        return out;
    };

    for (const bool edited : {true, false}) {
        SCOPED_TRACE(edited ? "a state of no transition moved" : "nothing changed");
        RefPtr<ExportFileDataImp> data(new ExportFileDataImp);
        {
            RefPtr<ObjectFileImp> file(new ObjectFileImp);
            ASSERT_TRUE(readVxp(path, file.get()));
            data->mvSetObjectFile(file.get());
            data->mvSetPath(path);
        }
        ObjectFileImp *file = data->mpoGetObjectFile();
        ObjectFileItem *item = file->mpoFindItem(QStringLiteral("RoundTrip"), 3);
        ASSERT_TRUE(item);
        const QByteArray written = item->m_data;
        const QStringList inFile = transitionRows(written);
        EXPECT_TRUE(inFile.join(u'\n').contains(QRegularExpression(QStringLiteral(" notifications [1-9]"))))
            << inFile.join(u'\n').toStdString();
        // The label boxes the vault wrote, each centred on its middle node.
        std::vector<QByteArray> heldBoxes;
        {
            RefPtr<WorkflowGraph> g(new WorkflowGraph);
            ASSERT_EQ(g->mhImport(QStringLiteral("RoundTrip"), written, nullptr), S_OK);
            for (WorkflowObjectTransition *t : objectsOf<WorkflowObjectTransition>(g.get(), WfType_Transition)) {
                heldBoxes.push_back(boxBytes(t->mpoGetRect()));
                EXPECT_TRUE(written.contains(heldBoxes.back())) << t->moGetName().toStdString();
            }
            g->mvClear();
        }
        ASSERT_EQ(heldBoxes.size(), 2u);

        ObjectFileItemType *type = exportfile::types().value(3);
        ASSERT_TRUE(type);
        AdminNode *node = nullptr;
        ASSERT_EQ(type->mhCreateNode(item, file, nullptr, &node), S_OK);
        ASSERT_TRUE(node);
        void *itf = nullptr;
        ASSERT_TRUE(SUCCEEDED(node->mhQueryInterface(hs::ids::IID_IExportDocumentNode, &itf)) && itf);
        static_cast<IExportDocumentNode *>(itf)->mvSetExportDocument(data.get());
        auto *doc = static_cast<WorkflowDocNode *>(node);
        QStringList shown;
        {
            OpenEditor editor(doc);
            WorkflowEditor *view = editor.view;
            WorkflowGraph *g = doc->mpoGetGraph();
            ASSERT_FALSE(g->mpoGetVault());
            // A state of no transition, placed and named with the editor's New
            // State, is the one the user moves before each save.
            WorkflowObjectState *aside = nullptr;
            if (edited) {
                ASSERT_NO_FATAL_FAILURE(addStateInEditor(view, QStringLiteral("Aside"), QPoint(1100, 40)));
                aside = stateNamed(g, QStringLiteral("Aside"));
                ASSERT_TRUE(aside);
            }
            view->moRender(QRect(0, 0, 1280, 600));
            shown = labels(g);
            // What the editor shows: the label boxes its drawings wrote, on
            // the arrow nodes of the file.
            const QStringList seen = rowsOf(g);
            EXPECT_EQ(seen.filter(QStringLiteral("node ")), inFile.filter(QStringLiteral("node ")));
            QByteArray firstSave;
            for (int save = 1; save <= 3; ++save) {
                SCOPED_TRACE(save);
                // Down and back up again: the state ends where it was.
                for (const int dy : {20, -20}) {
                    if (!aside)
                        break;
                    const QPoint at =
                        QPoint(aside->mpoGetRect().left + 20, aside->mpoGetRect().top + 30) - view->moScrollPos();
                    view->mvLeftDown(at, {});
                    view->mvMouseMove(at + QPoint(0, dy), Qt::LeftButton);
                    view->tick();
                    view->mvLeftUp(at + QPoint(0, dy), {});
                }
                EXPECT_EQ(g->mbIsModified(), edited);
                EXPECT_EQ(doc->meOnStdCmd(AdminNode::scSave, view), AdminNode::cmcNone);
                view->moRender(QRect(0, 0, 1280, 600));
                EXPECT_EQ(labels(g), shown);
                EXPECT_EQ(rowsOf(g), seen) << changedLines(rowsOf(g), seen);
                item = file->mpoFindItem(QStringLiteral("RoundTrip"), 3);
                ASSERT_TRUE(item);
                // Read back, every transition as the file held it; stored, the
                // same bytes at every save.
                const QStringList saved = transitionRows(item->m_data);
                EXPECT_EQ(saved, inFile) << changedLines(saved, inFile);
                // Every label box as the file held it, from the first save on.
                for (const QByteArray &box : heldBoxes)
                    EXPECT_TRUE(item->m_data.contains(box)) << box.toHex().toStdString();
                if (save == 1)
                    firstSave = item->m_data;
                else
                    EXPECT_EQ(item->m_data.toHex(), firstSave.toHex());
            }
        }
        doc->mlRelease();
        // Opened again from the file: every label where the editor showed it.
        node = nullptr;
        ASSERT_EQ(type->mhCreateNode(item, file, nullptr, &node), S_OK);
        ASSERT_TRUE(SUCCEEDED(node->mhQueryInterface(hs::ids::IID_IExportDocumentNode, &itf)) && itf);
        static_cast<IExportDocumentNode *>(itf)->mvSetExportDocument(data.get());
        doc = static_cast<WorkflowDocNode *>(node);
        {
            OpenEditor editor(doc);
            editor.view->moRender(QRect(0, 0, 1280, 600));
            EXPECT_EQ(labels(doc->mpoGetGraph()), shown);
        }
        doc->mlRelease();
    }
}

// Each transition of a workflow of the tree's vault by name: the condition
// text the vault stores for it, and the text the vault builds from its
// conditions as the tree reads them (the vault's own ids of variables,
// states, users and groups, written as that vault writes its literals).
struct ConditionTexts
{
    QMap<QString, QString> stored, built;
};

ConditionTexts conditionTextsOf(WorkflowGraph *graph)
{
    ConditionTexts out;
    VaultInfo *vault = graph->mpoGetVault();
    SpMgr *mgr = vault ? vault->mpoGetSpMgr(0) : nullptr;
    SpWorkflow *sp = mgr ? mgr->mpoGetSp<SpWorkflow>() : nullptr;
    EXPECT_TRUE(sp);
    if (!sp)
        return out;
    AutoLst<SpWfObject> records;
    EXPECT_EQ(sp->mhGetWorkflowGUIInfo(graph->miGetWorkflowId(), records), S_OK);
    for (LstPos p = records.GetHeadPosition(); p;) {
        const SpWfObject *r = records.GetNext(p);
        if (r->mlType != WfType_Transition)
            continue;
        const auto *t = static_cast<const SpWfTransitionInfo *>(r);
        out.stored.insert(QString(t->moName), QString(t->moConditionSQL));
    }
    for (WorkflowObjectTransition *t : objectsOf<WorkflowObjectTransition>(graph, WfType_Transition)) {
        const WfSqlPart body = t->moGetConditionBody();
        QString text;
        EXPECT_EQ(querion::renderConditionBody(mgr, body.sql, body.values, text), S_OK) << body.sql.toStdString();
        out.built.insert(t->moGetName(), text);
    }
    return out;
}

// A transition of its own for each kind of condition the transition dialog
// sets (a variable compared as a date in a configuration, a variable's
// pattern, a user, a group, a file path), saved from the editor, exported by
// the tree's Export and imported with the vault's Import command as a copy
// into the same vault and into a second vault whose ids differ: every
// transition's condition text as the vault stores it is the one the vault
// builds for its conditions, and in the same vault the original's. (No
// condition names a state of the workflow: an import writes such a workflow
// a second time once its states have their ids, which would hide a text the
// first write got wrong.)
TEST_P(RoundTrip, AnImportStoresTheConditionTextTheVaultBuilds)
{
    if (!first.vault)
        GTEST_SKIP() << "no PostgreSQL server";
    struct Case
    {
        const char *transition;
        const char *argument;
        int comparison;
        const char *value;
        const char *second; // the configuration
    } cases[] = {
        {"Dated", "Variable: Approved", 130, "2026-01-01", "cfgA"},
        {"Numbered", "Variable: Part No", 160, "P-1%", ""},
        {"By user", "User", 101, "dave", ""},
        {"By group", "Group", 160, "Checkers", ""},
        {"By path", "Filepath", 160, "\\Projects\\*", ""},
    };
    const QString workflow = QStringLiteral("Gated");
    // Both vaults know the variables; the second made its names in another
    // order, so its ids differ.
    const auto addApproved = [](VaultInfo *vault) {
        querion::VaultSeeder seed;
        ASSERT_EQ(seed.open(vault->m_databaseServer.isEmpty() ? wftest::kServer : vault->m_databaseServer,
                            vault->m_databaseName),
                  S_OK);
        long id = 0;
        ASSERT_EQ(seed.addVariable(QStringLiteral("Approved"), 1, id), S_OK);
    };
    VaultInfo *vault = first.vault.get();
    seedNames(vault, false);
    addApproved(vault);
    {
        RefPtr<WorkflowGraph> g;
        ASSERT_NO_FATAL_FAILURE(
            saveTwoStates(g, vault, workflow, QStringLiteral("Start"), QStringLiteral("Done"), QPoint(600, 300)));
        WorkflowObjectState *start = stateNamed(g, QStringLiteral("Start"));
        WorkflowObjectState *done = stateNamed(g, QStringLiteral("Done"));
        for (const Case &c : cases) {
            RefPtr<WorkflowObjectTransition> t(new WorkflowObjectTransition(g, start, done));
            t->mvSetName(QString::fromUtf8(c.transition));
            g->mvAddObject(t);
        }
        ASSERT_EQ(g->mhSaveToDatabase(workflow, vault, true, false), S_OK);
        g->mvClear();
    }
    // Each transition's condition set in its dialog, saved from the editor.
    WorkflowDocNode *doc = openFromTree(vault, workflow);
    ASSERT_TRUE(doc);
    {
        OpenEditor editor(doc);
        for (const Case &c : cases) {
            SCOPED_TRACE(c.transition);
            WorkflowObjectTransition *t = nullptr;
            for (WorkflowObjectTransition *each :
                 objectsOf<WorkflowObjectTransition>(doc->mpoGetGraph(), WfType_Transition))
                if (each->moGetName() == QString::fromUtf8(c.transition))
                    t = each;
            ASSERT_TRUE(t);
            TransitionPropDlg *td = TransitionPropDlg::mvShow(t, editor.view);
            ASSERT_TRUE(td);
            WfConditionsPage *conditions = td->mpoConditionsPage();
            addCondition(conditions, QString::fromUtf8(c.argument), c.comparison, QString::fromUtf8(c.value));
            QTreeWidget *tree = conditions->mpoTree();
            QTreeWidgetItem *row = tree->topLevelItem(tree->topLevelItemCount() - 1);
            if (*c.second) {
                auto *second = qobject_cast<QLineEdit *>(tree->itemWidget(row, 3));
                ASSERT_TRUE(second);
                second->setText(QString::fromUtf8(c.second));
            }
            td->accept();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        EXPECT_EQ(doc->meOnStdCmd(AdminNode::scSave, editor.view), AdminNode::cmcNone)
            << prompter->records().value(0).text.toStdString();
    }
    doc->mlRelease();

    // What the vault stores for the original is what it builds: the check
    // below compares like with like.
    doc = openFromTree(vault, workflow);
    ASSERT_TRUE(doc);
    const ConditionTexts original = conditionTextsOf(doc->mpoGetGraph());
    doc->mlRelease();
    ASSERT_EQ(original.stored.size(), int(std::size(cases)));
    for (const Case &c : cases) {
        const QString name = QString::fromUtf8(c.transition);
        EXPECT_FALSE(original.built.value(name).isEmpty()) << c.transition;
        EXPECT_EQ(original.stored.value(name), original.built.value(name)) << c.transition;
    }

    types = std::make_unique<ProgramTypes>(QStringList {QStringLiteral("Workflow"), QStringLiteral("Peoplex"),
                                                        QStringLiteral("Fieldsmith"), QStringLiteral("Iterane")});
    const QString path = hs::test::freshDir(QStringLiteral("roundtrip-condsql")) + QStringLiteral("/wf.vxp");
    prompter->clearRecords();
    ASSERT_NO_FATAL_FAILURE(exportToVxp({root}, path));
    EXPECT_TRUE(prompter->records().isEmpty()) << prompter->records().value(0).text.toStdString();
    root->mlRelease();
    root = nullptr;

    // The stored texts of the workflow of that name after the vault's
    // Import command on the file, with the texts the vault builds.
    const auto importInto = [&](VaultInfo *into, const QString &storedAs) {
        RefPtr<ObjectFileImp> file(new ObjectFileImp);
        EXPECT_TRUE(readVxp(path, file.get()));
        bool closed = false;
        const QStringList texts = importWithCommand(prompter, into, path, file.get(), 1, &closed);
        EXPECT_TRUE(closed);
        EXPECT_EQ(prompter->pendingAnswers(), 0);
        EXPECT_FALSE(texts.join(u'\n').contains(QStringLiteral("left out"))) << texts.join(u'\n').toStdString();
        ConditionTexts out;
        WorkflowDocNode *imported = openFromTree(into, storedAs);
        EXPECT_TRUE(imported);
        if (imported) {
            out = conditionTextsOf(imported->mpoGetGraph());
            imported->mlRelease();
        }
        root->mlRelease();
        root = nullptr;
        return out;
    };
    const ConditionTexts copy = importInto(vault, workflow + QStringLiteral(" (2)"));

    second = makeVault(QStringLiteral("RoundTwo"));
    ASSERT_TRUE(second.vault);
    seedNames(second.vault.get(), true);
    addApproved(second.vault.get());
    const ConditionTexts there = importInto(second.vault.get(), workflow);

    for (const Case &c : cases) {
        SCOPED_TRACE(c.transition);
        const QString name = QString::fromUtf8(c.transition);
        EXPECT_FALSE(copy.built.value(name).isEmpty());
        EXPECT_EQ(copy.stored.value(name).toStdString(), copy.built.value(name).toStdString());
        EXPECT_EQ(copy.stored.value(name).toStdString(), original.stored.value(name).toStdString());
        EXPECT_FALSE(there.built.value(name).isEmpty());
        EXPECT_EQ(there.stored.value(name).toStdString(), there.built.value(name).toStdString());
    }
    // The second vault's variable ids are its own: its text of a condition on
    // a variable is not the first vault's.
    EXPECT_NE(there.built.value(QStringLiteral("Dated")), original.built.value(QStringLiteral("Dated")));
}

// ---------------------------------------------------------------- names through export files

// The conditions of a workflow as the tree reads it, one line each: the
// transition (or "workflow" for a workflow condition), the argument type
// and the value with what it names in the vault: after the negation it may
// begin with, a user by login, a group by name, a state of the workflow by
// name; anything else as "#" and the value.
QStringList namedConditions(WorkflowGraph *g)
{
    WorkflowDatabase *db = g->mpoGetDatabase();
    const auto named = [&](const WorkflowObjectTransCond *c) {
        // "Not" before a value of more than one character: "!=" or "!".
        const QString value = c->moGetArgument();
        const QString negation = value.size() < 2    ? QString()
            : value.startsWith(QStringLiteral("!=")) ? QStringLiteral("!=")
            : value.startsWith(QLatin1Char('!'))     ? QStringLiteral("!")
                                                     : QString();
        const QString rest = value.mid(negation.size());
        bool ok = false;
        const int id = rest.toInt(&ok);
        QString name;
        try {
            if (ok && c->miGetArgumentType() == 8)
                name = db->moGetUserName(id);
            else if (ok && c->miGetArgumentType() == 9)
                name = db->moGetGroupName(id);
            else if (ok && g->mpoGetState(id))
                name = g->mpoGetState(id)->moGetName();
        } catch (const ComError &) {
            name.clear();
        }
        return QStringLiteral("%1 %2%3")
            .arg(c->miGetArgumentType())
            .arg(negation, name.isEmpty() ? QStringLiteral("#") + rest : name);
    };
    QStringList out;
    for (WorkflowObjectTransition *t : objectsOf<WorkflowObjectTransition>(g, WfType_Transition)) {
        for (WorkflowObject *o : t->moGetDependentsOfType(WfType_TransCond))
            out << t->moGetName() + QStringLiteral(": ") + named(static_cast<WorkflowObjectTransCond *>(o));
    }
    for (const RefPtr<WorkflowObject> &o : g->moGetWorkflowConditions())
        out << QStringLiteral("workflow: ") + named(static_cast<WorkflowObjectTransCond *>(o.get()));
    out.sort();
    return out;
}

// A condition of the argument type with the value added to the graph: on
// the transition, or with the graph's workflow-condition transition id
// (none given) as a workflow condition; compared for equality (100 for a
// state, as the condition page stores a state picked by name).
void addConditionTo(WorkflowGraph *g, const WorkflowObjectTransition *t, int key, int argumentType,
                    const QString &value)
{
    RefPtr<WorkflowObjectTransCond> c(new WorkflowObjectTransCond(g));
    TransCond r;
    r.ml1 = t ? t->miGetId() : g->miGetWfCondTransitionId();
    r.ml2 = key;
    r.ml3 = 3;
    r.mlKind = argumentType;
    r.mo3 = value;
    r.ml9 = argumentType == 7 ? 100 : 160;
    c->mvFromTransCond(r);
    g->mvAddObject(c);
}

// The workflow's item of an export file opened from the path, and the
// file's report when the vault's Import command imports it (`boxes` boxes
// answered: the report last).
QString importReport(alertpane::ScriptedScope &prompter, VaultInfo *into, const QString &path, int boxes = 1)
{
    RefPtr<ObjectFileImp> file(new ObjectFileImp);
    EXPECT_TRUE(readVxp(path, file.get()));
    const QStringList texts = importWithCommand(prompter, into, path, file.get(), boxes);
    EXPECT_EQ(prompter->pendingAnswers(), 0) << texts.join(QLatin1Char('\n')).toStdString();
    return texts.join(QLatin1Char('\n'));
}

// Imports the export file at `path` into `into` with the batch install's
// import (its box answered OK): what its boxes said, one a line.
QString batchImportReport(alertpane::ScriptedScope &prompter, VaultInfo *into, const QString &path)
{
    RefPtr<ObjectFileImp> file(new ObjectFileImp);
    EXPECT_TRUE(readVxp(path, file.get()));
    prompter->clearRecords();
    prompter->pushAnswer(IDOK);
    EXPECT_EQ(vaultimport::mhImportObjectFile(into, file.get(), 0), S_OK);
    prompter->clearAnswers();
    QStringList texts;
    for (const alertpane::PromptRecord &r : prompter->records())
        texts << r.text;
    return texts.join(QLatin1Char('\n'));
}

void RoundTrip::expectImportedTwice(VaultInfo *vault, const QString &path, const QStringList &wanted)
{
    for (const auto &[into, name] : {std::pair<VaultInfo *, QString> {vault, QStringLiteral("Mine (2)")},
                                     std::pair<VaultInfo *, QString> {second.vault.get(), QStringLiteral("Mine")}}) {
        SCOPED_TRACE(name.toStdString());
        const QString report = importReport(prompter, into, path);
        EXPECT_TRUE(report.contains(QStringLiteral("All objects from the file"))) << report.toStdString();
        WorkflowDocNode *doc = openFromTree(into, name);
        ASSERT_TRUE(doc);
        EXPECT_EQ(namedConditions(doc->mpoGetGraph()), wanted);
        doc->mlRelease();
    }
}

// Conditions on users and groups whose names are digits, as employee
// numbers are: the login "4" of a user whose id is not 4 (the vault's user
// 4 is another one) and the group "4242", each also negated, on a
// transition and as workflow conditions. Exported by the tree's Export,
// imported with the vault's Import command as a copy into the same vault
// and into a second vault that gives them other ids: each condition names
// the user or group of its name, never the one whose id the name spells.
TEST_P(RoundTrip, ConditionsOnUsersAndGroupsFollowTheirNamesEvenWhenTheNamesAreDigits)
{
    if (!first.vault)
        GTEST_SKIP() << "no PostgreSQL server";
    VaultInfo *vault = first.vault.get();
    const long zed = wftest::addUser(vault, QStringLiteral("zed"));
    const long amy = wftest::addUser(vault, QStringLiteral("amy"));
    const long four = wftest::addUser(vault, QStringLiteral("4"));
    ASSERT_TRUE(zed == 4 || amy == 4) << zed << " " << amy;
    ASSERT_NE(four, 4);
    const long group = wftest::addGroup(vault, QStringLiteral("4242"));
    {
        RefPtr<WorkflowGraph> g;
        ASSERT_NO_FATAL_FAILURE(saveTwoStates(g, vault, QStringLiteral("Mine"), QStringLiteral("Start"),
                                              QStringLiteral("Review"), QPoint(600, 300), QStringLiteral("Submit")));
        WorkflowObjectTransition *t = transitionOf(g);
        addConditionTo(g, t, 1, 8, QString::number(four));
        addConditionTo(g, t, 2, 8, QStringLiteral("!") + QString::number(four));
        addConditionTo(g, t, 3, 9, QString::number(group));
        addConditionTo(g, t, 4, 9, QStringLiteral("!=") + QString::number(group));
        addConditionTo(g, nullptr, 5, 8, QString::number(four));
        addConditionTo(g, nullptr, 6, 9, QString::number(group));
        g->mvRelinkObjects();
        ASSERT_EQ(g->mhSaveToDatabase(QStringLiteral("Mine"), vault, true, false), S_OK);
        g->mvClear();
    }
    const QStringList wanted {QStringLiteral("Submit: 8 !4"),     QStringLiteral("Submit: 8 4"),
                              QStringLiteral("Submit: 9 !=4242"), QStringLiteral("Submit: 9 4242"),
                              QStringLiteral("workflow: 8 4"),    QStringLiteral("workflow: 9 4242")};
    WorkflowDocNode *doc = openFromTree(vault, QStringLiteral("Mine"));
    ASSERT_TRUE(doc);
    ASSERT_EQ(namedConditions(doc->mpoGetGraph()), wanted);
    doc->mlRelease();

    types = std::make_unique<ProgramTypes>(QStringList {QStringLiteral("Workflow"), QStringLiteral("Peoplex")});
    const QString path = hs::test::freshDir(QStringLiteral("roundtrip-agents")) + QStringLiteral("/wf.vxp");
    ASSERT_NO_FATAL_FAILURE(exportToVxp({treeNode(root, QStringLiteral("Mine"))}, path));

    // A second vault whose ids differ: the login "4" is its first user,
    // another user has the id 4, and the file brings the group.
    second = makeVault(QStringLiteral("RoundTwo"));
    ASSERT_TRUE(second.vault);
    wftest::addUser(second.vault.get(), QStringLiteral("4"));
    wftest::addUser(second.vault.get(), QStringLiteral("amy"));
    wftest::addUser(second.vault.get(), QStringLiteral("zed"));
    wftest::addGroup(second.vault.get(), QStringLiteral("Others"));
    ASSERT_NO_FATAL_FAILURE(expectImportedTwice(vault, path, wanted));
    root->mlRelease();
    root = nullptr;
}

// Conditions on a state by a negated id ("!" or "!=" before it: not in that
// state) are treated as those by the plain id: the tree's Export asks before
// it leaves out the one on another workflow's state, and an import into
// the same vault (a copy) and into a second vault whose ids differ names
// the imported workflow's own states, the negation kept.
TEST_P(RoundTrip, ConditionsOnNegatedStateIdsTravelAsThoseOnPlainOnes)
{
    if (!first.vault)
        GTEST_SKIP() << "no PostgreSQL server";
    VaultInfo *vault = first.vault.get();
    long obsolete = 0;
    ASSERT_NO_FATAL_FAILURE(saveReleaseProcess(vault, &obsolete));
    {
        RefPtr<WorkflowGraph> g;
        ASSERT_NO_FATAL_FAILURE(saveTwoStates(g, vault, QStringLiteral("Mine"), QStringLiteral("Start"),
                                              QStringLiteral("Review"), QPoint(600, 300), QStringLiteral("Submit")));
        WorkflowObjectTransition *t = transitionOf(g);
        const QString start = QString::number(stateNamed(g, QStringLiteral("Start"))->miGetId());
        const QString review = QString::number(stateNamed(g, QStringLiteral("Review"))->miGetId());
        addConditionTo(g, t, 1, 7, QStringLiteral("!") + QString::number(obsolete));
        addConditionTo(g, t, 2, 7, QStringLiteral("!") + review);
        addConditionTo(g, t, 3, 10, QStringLiteral("!=") + start);
        addConditionTo(g, nullptr, 4, 7, QStringLiteral("!") + start);
        g->mvRelinkObjects();
        ASSERT_EQ(g->mhSaveToDatabase(QStringLiteral("Mine"), vault, true, false), S_OK);
        g->mvClear();
    }
    WorkflowDocNode *doc = openFromTree(vault, QStringLiteral("Mine"));
    ASSERT_TRUE(doc);
    EXPECT_EQ(namedConditions(doc->mpoGetGraph()),
              (QStringList {QStringLiteral("Submit: 10 !=Start"), QStringLiteral("Submit: 7 !#%1").arg(obsolete),
                            QStringLiteral("Submit: 7 !Review"), QStringLiteral("workflow: 7 !Start")}));
    doc->mlRelease();

    // The tree's Export asks, once; answered Yes, the file lacks that one.
    types = std::make_unique<ProgramTypes>(QStringList {QStringLiteral("Workflow"), QStringLiteral("Peoplex")});
    const QString path = hs::test::freshDir(QStringLiteral("roundtrip-negated")) + QStringLiteral("/wf.vxp");
    prompter->clearRecords();
    prompter->pushAnswer(IDYES);
    ASSERT_NO_FATAL_FAILURE(exportToVxp({treeNode(root, QStringLiteral("Mine"))}, path));
    EXPECT_EQ(prompter->pendingAnswers(), 0);
    prompter->clearAnswers();
    EXPECT_EQ(prompter->records().size(), 1);
    EXPECT_TRUE(prompter->records().value(0).text.startsWith(
        QStringLiteral("The workflow \"Mine\" contains one or more transitions with child reference state conditions")))
        << prompter->records().value(0).text.toStdString();

    second = makeVault(QStringLiteral("RoundTwo"));
    ASSERT_TRUE(second.vault);
    {
        RefPtr<WorkflowGraph> g;
        ASSERT_NO_FATAL_FAILURE(saveTwoStates(g, second.vault.get(), QStringLiteral("Other"), QStringLiteral("A"),
                                              QStringLiteral("B"), QPoint(600, 300), QStringLiteral("Go")));
        g->mvClear();
    }
    const QStringList wanted {QStringLiteral("Submit: 10 !=Start"), QStringLiteral("Submit: 7 !Review"),
                              QStringLiteral("workflow: 7 !Start")};
    ASSERT_NO_FATAL_FAILURE(expectImportedTwice(vault, path, wanted));
    root->mlRelease();
    root = nullptr;
}

// A file written elsewhere whose conditions name what the vault cannot give
// them: a user and a group of names the vault lacks (digits, as employee
// numbers are, of ids no user or group has either) and states by negated
// ids that the file does not hold, on a transition and as workflow
// conditions. The vault's Import command stores the workflow without them
// and its report names each.
TEST_P(RoundTrip, AnImportNamesTheConditionsOnUsersGroupsAndNegatedStatesItLeavesOut)
{
    if (!first.vault)
        GTEST_SKIP() << "no PostgreSQL server";
    VaultInfo *vault = first.vault.get();
    types = std::make_unique<ProgramTypes>(QStringList {QStringLiteral("Workflow")});
    const QString path = hs::test::freshDir(QStringLiteral("roundtrip-lacking")) + QStringLiteral("/Foreign.vxp");
    {
        RefPtr<ExportFileDataImp> file(new ExportFileDataImp(QStringLiteral("Exporting")));
        RefPtr<WorkflowGraph> g(new WorkflowGraph);
        RefPtr<WorkflowObjectState> a(new WorkflowObjectState(g));
        a->mvSetName(QStringLiteral("Start"));
        g->mvAddObject(a);
        a->mvMakeInitialState();
        RefPtr<WorkflowObjectTransition> t(new WorkflowObjectTransition(g, a, a));
        t->mvSetName(QStringLiteral("Go"));
        g->mvAddObject(t);
        addConditionTo(g, t, 1, 8, QStringLiteral("7001"));
        addConditionTo(g, t, 2, 9, QStringLiteral("!8080"));
        addConditionTo(g, t, 3, 7, QStringLiteral("!7777"));
        addConditionTo(g, nullptr, 4, 8, QStringLiteral("!=7001"));
        addConditionTo(g, nullptr, 5, 7, QStringLiteral("!=8888"));
        g->mvRelinkObjects();
        ASSERT_NO_FATAL_FAILURE(addWorkflowItem(file.get(), QStringLiteral("Foreign"), g.get()));
        g->mvClear();
        ASSERT_TRUE(file->mbSaveAs(path));
    }
    const QString report = importReport(prompter, vault, path);
    for (const QString &line :
         {QStringLiteral("The vault has no user named '7001': the condition on it of the transition 'Go' of the "
                         "workflow 'Foreign' is left out."),
          QStringLiteral("The vault has no group named '8080': the condition on it of the transition 'Go' of the "
                         "workflow 'Foreign' is left out."),
          QStringLiteral("The file holds no state of the id 7777: the condition on it of the transition 'Go' of the "
                         "workflow 'Foreign' is left out."),
          QStringLiteral("The vault has no user named '7001': the workflow condition on it of the workflow 'Foreign' "
                         "is left out."),
          QStringLiteral("The file holds no state of the id 8888: the workflow condition on it of the workflow "
                         "'Foreign' is left out.")})
        EXPECT_TRUE(report.contains(line)) << line.toStdString() << "\n in: " << report.toStdString();
    EXPECT_TRUE(report.endsWith(QStringLiteral("parts of objects left out: 5."))) << report.toStdString();
    const QString stored = wfdump(first, QStringLiteral("Foreign"));
    EXPECT_TRUE(stored.contains(QStringLiteral("transition "))) << stored.toStdString();
    EXPECT_FALSE(stored.contains(QStringLiteral("  condition "))) << stored.toStdString();
}

// The stored link records of a workflow of the vault: workflow name, state
// name and target state id of each.
QStringList storedLinks(VaultInfo *vault, int workflowId)
{
    QStringList out;
    AutoLst<SpWfObject> records;
    EXPECT_EQ(vault->mpoGetSpMgr(0)->mpoGetSp<SpWorkflow>()->mhGetWorkflowGUIInfo(workflowId, records), S_OK);
    for (LstPos p = records.GetHeadPosition(); p;) {
        const SpWfObject *r = records.GetNext(p);
        if (r->mlType == WfType_Link) {
            const auto *l = static_cast<const SpWfLink *>(r);
            out << QStringLiteral("%1.%2 %3")
                       .arg(QString(l->moWorkflowName), QString(l->moStateName))
                       .arg(l->mlTargetStateID);
        }
    }
    return out;
}

// The state a workflow link leads into renamed in its workflow's editor,
// and that workflow renamed by the tree's Properties: the linking workflow
// opened from the tree shows its link with both present names; its export
// by the tree's Export carries them, and imported with the vault's Import
// command as a copy, its link leads into the state with the transition
// into it, stored under the present names.
TEST_P(RoundTrip, ALinkFollowsItsStateAndWorkflowThroughARename)
{
    if (!first.vault)
        GTEST_SKIP() << "no PostgreSQL server";
    VaultInfo *vault = first.vault.get();
    long obsolete = 0;
    ASSERT_NO_FATAL_FAILURE(makeMineWithALink(vault, &obsolete));
    WorkflowDocNode *doc = openFromTree(vault, QStringLiteral("Release Process"));
    ASSERT_TRUE(doc);
    {
        OpenEditor editor(doc);
        StatePropDlg *sd =
            StatePropDlg::mvShow(stateNamed(doc->mpoGetGraph(), QStringLiteral("Obsolete")), editor.view);
        ASSERT_TRUE(sd);
        findControlAs<QLineEdit>(sd, 1000)->setText(QStringLiteral("Under Review"));
        sd->accept();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        prompter->clearRecords();
        EXPECT_EQ(doc->meOnStdCmd(AdminNode::scSave, editor.view), AdminNode::cmcNone)
            << prompter->records().value(0).text.toStdString();
    }
    doc->mlRelease();
    prompter->pushModalAnswer(QDialog::Accepted, [](QDialog &d) {
        findControlAs<QLineEdit>(&d, 1000)->setText(QStringLiteral("Release Flow"));
        d.accept();
    });
    ASSERT_TRUE(treeNode(root, QStringLiteral("Release Process"))->mbShowProperties(nullptr));
    const QString into = QStringLiteral("Approve from Start to Release Flow: Under Review %1").arg(obsolete);

    // Shown in the editor opened from the tree.
    doc = openFromTree(vault, QStringLiteral("Mine"));
    ASSERT_TRUE(doc);
    {
        OpenEditor editor(doc);
        const std::vector<WorkflowObjectLink *> links = objectsOf<WorkflowObjectLink>(doc->mpoGetGraph(), WfType_Link);
        ASSERT_EQ(links.size(), 1u);
        EXPECT_EQ(links.front()->moGetWorkflowName(), QStringLiteral("Release Flow"));
        EXPECT_EQ(links.front()->moGetStateName(), QStringLiteral("Under Review"));
        EXPECT_EQ(transitionEnds(doc->mpoGetGraph()),
                  (QStringList {QStringLiteral("Approve from Start to Approved 0"), into}));
    }
    doc->mlRelease();

    // Exported and imported as a copy.
    types = std::make_unique<ProgramTypes>(QStringList {QStringLiteral("Workflow"), QStringLiteral("Peoplex")});
    const QString path = hs::test::freshDir(QStringLiteral("roundtrip-renamed")) + QStringLiteral("/wf.vxp");
    ASSERT_NO_FATAL_FAILURE(exportToVxp({treeNode(root, QStringLiteral("Mine"))}, path));
    const QString report = importReport(prompter, vault, path);
    EXPECT_TRUE(report.contains(QStringLiteral("All objects from the file"))) << report.toStdString();
    doc = openFromTree(vault, QStringLiteral("Mine (2)"));
    ASSERT_TRUE(doc);
    EXPECT_EQ(transitionEnds(doc->mpoGetGraph()),
              (QStringList {QStringLiteral("Approve from Start to Approved 0"), into}));
    EXPECT_EQ(storedLinks(vault, doc->mpoGetGraph()->miGetWorkflowId()),
              QStringList {QStringLiteral("Release Flow.Under Review %1").arg(obsolete)});
    doc->mlRelease();
    root->mlRelease();
    root = nullptr;
}

void rewriteItem(const QString &path, const QString &changed, const QString &name,
                 const std::function<void(WorkflowGraph *)> &change);

// The tree's export of a workflow with a link, changed so that the
// transition into the link cannot be attached: the link's record leads into
// another state of the same workflow than the transition names, or (by the
// program's writer) the link leads into no state and a second such link
// into the same state stands beside it. Imported with the vault's Import
// command, the links are stored and the transition is left out, and the
// report says what it lacks.
TEST_P(RoundTrip, AnImportNamesATransitionWhoseStateItsLinkDoesNotLeadInto)
{
    if (!first.vault)
        GTEST_SKIP() << "no PostgreSQL server";
    for (const bool twoTargetless : {false, true}) {
        SCOPED_TRACE(twoTargetless ? "two links without a target" : "a link into another state");
        TearDown();
        SetUp();
        VaultInfo *vault = first.vault.get();
        long obsolete = 0;
        ASSERT_NO_FATAL_FAILURE(makeMineWithALink(vault, &obsolete));
        types = std::make_unique<ProgramTypes>(QStringList {QStringLiteral("Workflow"), QStringLiteral("Peoplex")});
        const QString dir = hs::test::freshDir(QStringLiteral("roundtrip-otherstate"));
        const QString path = dir + QStringLiteral("/wf.vxp"), changed = dir + QStringLiteral("/changed.vxp");
        ASSERT_NO_FATAL_FAILURE(exportToVxp({treeNode(root, QStringLiteral("Mine"))}, path));

        if (twoTargetless) {
            ASSERT_NO_FATAL_FAILURE(rewriteItem(path, changed, QStringLiteral("Mine"), [](WorkflowGraph *g) {
                const std::vector<WorkflowObjectLink *> links = objectsOf<WorkflowObjectLink>(g, WfType_Link);
                ASSERT_EQ(links.size(), 1u);
                WorkflowObjectLink *first = links.front();
                first->mvSetStateID(0);
                RefPtr<WorkflowObjectLink> other(new WorkflowObjectLink(g));
                other->mvSetTargetIdentifier(first->moGetTargetIdentifier());
                other->mvSetWorkflowName(first->moGetWorkflowName());
                other->mvSetStateName(first->moGetStateName());
                other->mvSetBounds(900, 100, 200, 80);
                g->mvAddObject(other);
            }));
        } else {
            RefPtr<ExportFileDataImp> data(new ExportFileDataImp);
            {
                RefPtr<ObjectFileImp> file(new ObjectFileImp);
                ASSERT_TRUE(readVxp(path, file.get()));
                data->mvSetObjectFile(file.get());
            }
            ObjectFileItem *item = data->mpoGetObjectFile()->mpoFindItem(QStringLiteral("Mine"), 3);
            ASSERT_TRUE(item);
            // The link's record holds its workflow's name and its state's
            // name side by side (the transition's holds its own source's
            // between).
            const QByteArray before =
                QByteArray(textBytes(QStringLiteral("Release Process")) + textBytes(QStringLiteral("Obsolete")));
            ASSERT_EQ(item->m_data.count(before), 1);
            const QByteArray after =
                QByteArray(textBytes(QStringLiteral("Release Process")) + textBytes(QStringLiteral("Released")));
            item->m_data.replace(before, after);
            ASSERT_TRUE(data->mbSaveAs(changed));
        }

        const QString report = importReport(prompter, vault, changed);
        const QString line = twoTargetless
            ? QStringLiteral(
                "The transition 'Approve' of the workflow 'Mine (2)' leads into the state 'Obsolete' of the "
                "workflow 'Release Process', which 2 workflow links of the file lead into without a "
                "target: the vault cannot tell which of them it belongs to, and the transition is left "
                "out.")
            : QStringLiteral(
                "The transition 'Approve' of the workflow 'Mine (2)' leads into the state 'Obsolete' of the "
                "workflow 'Release Process', but the file's workflow link into that workflow leads into "
                "'Released': the transition is left out.");
        EXPECT_TRUE(report.contains(line)) << report.toStdString();
        EXPECT_TRUE(report.endsWith(QStringLiteral("parts of objects left out: 1."))) << report.toStdString();
        WorkflowDocNode *doc = openFromTree(vault, QStringLiteral("Mine (2)"));
        ASSERT_TRUE(doc);
        QStringList linked;
        for (const WorkflowObjectLink *l : objectsOf<WorkflowObjectLink>(doc->mpoGetGraph(), WfType_Link))
            linked << l->moGetStateName();
        const QStringList wanted = twoTargetless ? QStringList {QStringLiteral("Obsolete"), QStringLiteral("Obsolete")}
                                                 : QStringList {QStringLiteral("Released")};
        EXPECT_EQ(linked, wanted);
        EXPECT_EQ(transitionEnds(doc->mpoGetGraph()), QStringList {QStringLiteral("Approve from Start to Approved 0")});
        doc->mlRelease();
        root->mlRelease();
        root = nullptr;
    }
}

// The state of that name of the workflow renamed in an editor opened from
// the tree, its dialog's Name box given the new name, and saved.
void renameStateInEditor(WorkflowDocNode *doc, alertpane::ScriptedScope &prompter, const QString &from,
                         const QString &to)
{
    ASSERT_TRUE(doc);
    OpenEditor editor(doc);
    WorkflowObjectState *state = stateNamed(doc->mpoGetGraph(), from);
    ASSERT_TRUE(state);
    StatePropDlg *sd = StatePropDlg::mvShow(state, editor.view);
    ASSERT_TRUE(sd);
    findControlAs<QLineEdit>(sd, 1000)->setText(to);
    sd->accept();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    prompter->clearRecords();
    EXPECT_EQ(doc->meOnStdCmd(AdminNode::scSave, editor.view), AdminNode::cmcNone)
        << prompter->records().value(0).text.toStdString();
}

// The state of "Release Process" that Mine's link leads into ("Obsolete")
// renamed "In Review" in its workflow's editor and saved, then "Released"
// renamed to the old name and saved.
void RoundTrip::renameLinkedState(VaultInfo *vault)
{
    WorkflowDocNode *doc = openFromTree(vault, QStringLiteral("Release Process"));
    ASSERT_NO_FATAL_FAILURE(
        renameStateInEditor(doc, prompter, QStringLiteral("Obsolete"), QStringLiteral("In Review")));
    doc->mlRelease();
    doc = openFromTree(vault, QStringLiteral("Release Process"));
    ASSERT_NO_FATAL_FAILURE(renameStateInEditor(doc, prompter, QStringLiteral("Released"), QStringLiteral("Obsolete")));
    doc->mlRelease();
}

// An editor left open on "Mine" while another editor renames the state its
// link leads into ("Obsolete" to "In Review") and gives another state the
// old name, each saved: Mine's link dialog and its transition's conditions
// page offer the states by their present names, the link's own under its
// new one, so no one picks one state under another's name.
TEST_P(RoundTrip, AnOpenEditorsDialogsOfferTheStatesOfAnotherWorkflowByTheirPresentNames)
{
    if (!first.vault)
        GTEST_SKIP() << "no PostgreSQL server";
    VaultInfo *vault = first.vault.get();
    long obsolete = 0;
    ASSERT_NO_FATAL_FAILURE(makeMineWithALink(vault, &obsolete));
    WorkflowDocNode *mine = openFromTree(vault, QStringLiteral("Mine"));
    ASSERT_TRUE(mine);
    {
        OpenEditor editor(mine);
        const std::vector<WorkflowObjectLink *> links = objectsOf<WorkflowObjectLink>(mine->mpoGetGraph(), WfType_Link);
        ASSERT_EQ(links.size(), 1u);
        ASSERT_EQ(links.front()->moGetStateName(), QStringLiteral("Obsolete"));

        WorkflowDocNode *doc = openFromTree(vault, QStringLiteral("Release Process"));
        ASSERT_NO_FATAL_FAILURE(
            renameStateInEditor(doc, prompter, QStringLiteral("Obsolete"), QStringLiteral("In Review")));
        long released = 0;
        if (WorkflowObjectState *state = stateNamed(doc->mpoGetGraph(), QStringLiteral("Released")))
            released = state->miGetId();
        ASSERT_GT(released, 0);
        ASSERT_NO_FATAL_FAILURE(
            renameStateInEditor(doc, prompter, QStringLiteral("Released"), QStringLiteral("Obsolete")));
        doc->mlRelease();

        LinkPropDlg *ld = LinkPropDlg::mvShow(links.front(), editor.view);
        ASSERT_TRUE(ld);
        auto *states = findControlAs<QComboBox>(ld, 1097);
        EXPECT_EQ(states->currentText(), QStringLiteral("In Review"));
        EXPECT_EQ(states->currentData().toInt(), obsolete);
        const int old = states->findText(QStringLiteral("Obsolete"));
        ASSERT_GE(old, 0);
        EXPECT_EQ(states->itemData(old).toInt(), released);
        findControlAs<QPushButton>(ld, 1)->click();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(links.front()->miGetStateId(), obsolete);
        EXPECT_EQ(links.front()->moGetStateName(), QStringLiteral("In Review"));

        TransitionPropDlg *td = TransitionPropDlg::mvShow(transitionOf(mine->mpoGetGraph()), editor.view);
        ASSERT_TRUE(td);
        std::map<QString, QString> offered;
        for (const auto &choice : td->mpoConditionsPage()->moValueChoices(7))
            offered.emplace(choice.first, choice.second);
        EXPECT_EQ(offered[QStringLiteral("Release Process.In Review")], QString::number(obsolete));
        EXPECT_EQ(offered[QStringLiteral("Release Process.Obsolete")], QString::number(released));
        td->reject();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    mine->mlRelease();
    root->mlRelease();
    root = nullptr;
}

// The state a link of "Mine" leads into ("Obsolete") renamed "In Review" in
// its workflow's editor and saved, then another state of that workflow
// renamed to the old name and saved; "Mine" is not saved again. Imports of
// unrelated workflows, by the vault's Import command and by the batch
// install's import, leave Mine's link and its transition on the state they
// led into, under its present name.
TEST_P(RoundTrip, AnImportLeavesLinksOfWorkflowsNoOneOpenedOnTheirStates)
{
    if (!first.vault)
        GTEST_SKIP() << "no PostgreSQL server";
    VaultInfo *vault = first.vault.get();
    long obsolete = 0;
    ASSERT_NO_FATAL_FAILURE(makeMineWithALink(vault, &obsolete));
    WorkflowDocNode *doc = openFromTree(vault, QStringLiteral("Mine"));
    ASSERT_TRUE(doc);
    const int mine = doc->mpoGetGraph()->miGetWorkflowId();
    doc->mlRelease();
    ASSERT_NO_FATAL_FAILURE(renameLinkedState(vault));
    {
        RefPtr<WorkflowGraph> g;
        ASSERT_NO_FATAL_FAILURE(saveTwoStates(g, vault, QStringLiteral("Other"), QStringLiteral("A"),
                                              QStringLiteral("B"), QPoint(600, 300), QStringLiteral("Go")));
        g->mvClear();
    }
    doc = openFromTree(vault, QStringLiteral("Other"));
    ASSERT_TRUE(doc);
    doc->mlRelease();
    types = std::make_unique<ProgramTypes>(QStringList {QStringLiteral("Workflow"), QStringLiteral("Peoplex")});
    const QString path = hs::test::freshDir(QStringLiteral("roundtrip-untouched")) + QStringLiteral("/other.vxp");
    ASSERT_NO_FATAL_FAILURE(exportToVxp({treeNode(root, QStringLiteral("Other"))}, path));

    const QString into = QStringLiteral("Approve from Start to Release Process: In Review %1").arg(obsolete);
    const auto expectOnItsState = [&] {
        EXPECT_EQ(storedLinks(vault, mine), QStringList {QStringLiteral("Release Process.In Review %1").arg(obsolete)});
        WorkflowDocNode *d = openFromTree(vault, QStringLiteral("Mine"));
        ASSERT_TRUE(d);
        EXPECT_EQ(transitionEnds(d->mpoGetGraph()),
                  (QStringList {QStringLiteral("Approve from Start to Approved 0"), into}));
        d->mlRelease();
    };
    // The vault's Import command.
    const QString report = importReport(prompter, vault, path);
    EXPECT_TRUE(report.contains(QStringLiteral("All objects from the file"))) << report.toStdString();
    ASSERT_NO_FATAL_FAILURE(expectOnItsState());
    // The batch install's import of the same file.
    batchImportReport(prompter, vault, path);
    ASSERT_NO_FATAL_FAILURE(expectOnItsState());
    // Both imports stored their copy.
    EXPECT_TRUE(treeNode(root, QStringLiteral("Other (2)")));
    EXPECT_TRUE(treeNode(root, QStringLiteral("Other (3)")));
    root->mlRelease();
    root = nullptr;
}

// A value read from the vault's database.
QVariant storedValue(const VaultOf &of, const char *sql, const QVariantList &params)
{
    querion::Location loc;
    EXPECT_TRUE(querion::parseServer(of.server, loc));
    std::unique_ptr<querion::Db> db;
    EXPECT_EQ(querion::openDatabase(loc, of.database, false, db), S_OK);
    return db ? db->scalar(sql, params) : QVariant();
}

// Names as long as their boxes take, of characters outside the Basic
// Multilingual Plane: a state named 49 letters and an emoji through the
// state dialog, a transition named 50 emoji through the transition dialog,
// saved with the editor's Save; the workflow renamed 60 emoji by the tree's
// Properties. Read again from the tree, each name is whole, and the
// workflow's hidden condition transition is named the first 49 characters
// of the workflow's name.
TEST_P(RoundTrip, NamesOfCharactersOutsideTheBasicPlaneAreStoredWhole)
{
    if (!first.vault)
        GTEST_SKIP() << "no PostgreSQL server";
    VaultInfo *vault = first.vault.get();
    {
        RefPtr<WorkflowGraph> g;
        ASSERT_NO_FATAL_FAILURE(saveTwoStates(g, vault, QStringLiteral("Mine"), QStringLiteral("Start"),
                                              QStringLiteral("Review"), QPoint(600, 300), QStringLiteral("Submit")));
        g->mvClear();
    }
    const QString emoji = QString::fromUtf8("\xF0\x9F\x93\x9D"); // one character, two UTF-16 units
    const QString stateName = QString(49, QLatin1Char('a')) + emoji;
    const QString transitionName = emoji.repeated(50);
    const QString workflowName = emoji.repeated(60);
    WorkflowDocNode *doc = openFromTree(vault, QStringLiteral("Mine"));
    ASSERT_TRUE(doc);
    {
        OpenEditor editor(doc);
        StatePropDlg *sd = StatePropDlg::mvShow(stateNamed(doc->mpoGetGraph(), QStringLiteral("Review")), editor.view);
        ASSERT_TRUE(sd);
        findControlAs<QLineEdit>(sd, 1000)->setText(stateName);
        sd->accept();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        TransitionPropDlg *td = TransitionPropDlg::mvShow(transitionOf(doc->mpoGetGraph()), editor.view);
        ASSERT_TRUE(td);
        findControlAs<QLineEdit>(td, 1128)->setText(transitionName);
        td->accept();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        prompter->clearRecords();
        EXPECT_EQ(doc->meOnStdCmd(AdminNode::scSave, editor.view), AdminNode::cmcNone)
            << prompter->records().value(0).text.toStdString();
    }
    doc->mlRelease();
    prompter->pushModalAnswer(QDialog::Accepted, [&](QDialog &d) {
        findControlAs<QLineEdit>(&d, 1000)->setText(workflowName);
        d.accept();
    });
    ASSERT_TRUE(treeNode(root, QStringLiteral("Mine"))->mbShowProperties(nullptr));

    doc = openFromTree(vault, workflowName);
    ASSERT_TRUE(doc);
    WorkflowGraph *g = doc->mpoGetGraph();
    EXPECT_TRUE(stateNamed(g, stateName));
    ASSERT_TRUE(transitionOf(g));
    EXPECT_EQ(transitionOf(g)->moGetName(), transitionName);
    EXPECT_EQ(
        storedValue(first, "SELECT name FROM transitions WHERE id = ?", {g->miGetWfCondTransitionId()}).toString(),
        emoji.repeated(49));
    doc->mlRelease();
    root->mlRelease();
    root = nullptr;
}

// The user and group conditions of a workflow's transitions, notification
// conditions marked, one line each: the kind, then the negation before the
// name in angle brackets ("!<ops>" is "not ops", "<!ops>" the user "!ops");
// "<none>" for id 1.
QStringList agentConditions(WorkflowGraph *g)
{
    WorkflowDatabase *db = g->mpoGetDatabase();
    QStringList out;
    for (WorkflowObjectTransition *t : objectsOf<WorkflowObjectTransition>(g, WfType_Transition)) {
        for (const int type : {int(WfType_TransCond), int(WfType_NotifCond)}) {
            for (WorkflowObject *o : t->moGetDependentsOfType(type)) {
                const auto *c = static_cast<WorkflowObjectTransCond *>(o);
                if (c->miGetArgumentType() != 8 && c->miGetArgumentType() != 9)
                    continue;
                const QString value = c->moGetArgument();
                const QString negation = WorkflowObjectTransCond::goNegation(value);
                bool ok = false;
                const int id = value.mid(negation.size()).toInt(&ok);
                QString name = QStringLiteral("#") + value;
                if (ok && id == 1)
                    name = QStringLiteral("none");
                else if (ok)
                    name = c->miGetArgumentType() == 8 ? db->moGetUserName(id) : db->moGetGroupName(id);
                out << QStringLiteral("%1%2 %3 %4<%5>")
                           .arg(t->moGetName(), type == WfType_NotifCond ? QStringLiteral(" note") : QString())
                           .arg(c->miGetArgumentType())
                           .arg(negation, name);
            }
        }
    }
    out.sort();
    return out;
}

// The user and group dependencies of an export file's item.
QStringList agentDependencies(const ObjectFileItem *item)
{
    QStringList out;
    for (const ObjectFileDependency &d : item->m_dependencies) {
        if (d.kind == 0 || d.kind == 1)
            out << QStringLiteral("%1 %2").arg(d.kind).arg(d.name);
    }
    out.sort();
    return out;
}

// Names that begin with "!": "Mine"'s transition has conditions on the
// user "!ops", the group "!Urgent" and "not amy". Exported by the tree's
// Export: the export file's view opens the workflow, and its Save keeps the
// file's user and group names as they were. Imported with the vault's
// Import command into a second vault that holds "ops" and "!ops", "amy"
// and "!amy" and "Urgent" (the file brings "!Urgent"): "!ops" and
// "!Urgent" are those users and groups and "not amy" stays a negation, as
// the file's dependencies name "amy"; as a copy into the same vault
// everything stays as it was.
TEST_P(RoundTrip, NamesBeginningWithNotAreTakenWholeWhereTheVaultHoldsThem)
{
    if (!first.vault)
        GTEST_SKIP() << "no PostgreSQL server";
    VaultInfo *vault = first.vault.get();
    const long ops = wftest::addUser(vault, QStringLiteral("!ops"));
    const long amy = wftest::addUser(vault, QStringLiteral("amy"));
    const long urgent = wftest::addGroup(vault, QStringLiteral("!Urgent"));
    {
        RefPtr<WorkflowGraph> g;
        ASSERT_NO_FATAL_FAILURE(saveTwoStates(g, vault, QStringLiteral("Mine"), QStringLiteral("Start"),
                                              QStringLiteral("Review"), QPoint(600, 300), QStringLiteral("Submit")));
        WorkflowObjectTransition *t = transitionOf(g);
        addConditionTo(g, t, 1, 8, QString::number(ops));
        addConditionTo(g, t, 2, 9, QString::number(urgent));
        addConditionTo(g, t, 3, 8, QStringLiteral("!") + QString::number(amy));
        g->mvRelinkObjects();
        ASSERT_EQ(g->mhSaveToDatabase(QStringLiteral("Mine"), vault, true, false), S_OK);
        g->mvClear();
    }
    const QStringList wanted {QStringLiteral("Submit 8 !<amy>"), QStringLiteral("Submit 8 <!ops>"),
                              QStringLiteral("Submit 9 <!Urgent>")};
    WorkflowDocNode *doc = openFromTree(vault, QStringLiteral("Mine"));
    ASSERT_TRUE(doc);
    ASSERT_EQ(agentConditions(doc->mpoGetGraph()), wanted);
    doc->mlRelease();
    types = std::make_unique<ProgramTypes>(QStringList {QStringLiteral("Workflow"), QStringLiteral("Peoplex")});
    const QString dir = hs::test::freshDir(QStringLiteral("roundtrip-notnames"));
    const QString path = dir + QStringLiteral("/wf.vxp"), saved = dir + QStringLiteral("/saved.vxp");
    ASSERT_NO_FATAL_FAILURE(exportToVxp({treeNode(root, QStringLiteral("Mine"))}, path));

    // The export file's view: a state added and saved into the file.
    {
        RefPtr<ExportFileDataImp> data(new ExportFileDataImp);
        {
            RefPtr<ObjectFileImp> file(new ObjectFileImp);
            ASSERT_TRUE(readVxp(path, file.get()));
            data->mvSetObjectFile(file.get());
            data->mvSetPath(path);
        }
        ObjectFileImp *file = data->mpoGetObjectFile();
        ObjectFileItem *item = file->mpoFindItem(QStringLiteral("Mine"), 3);
        ASSERT_TRUE(item);
        const QStringList read = agentDependencies(item);
        EXPECT_EQ(read, (QStringList {QStringLiteral("0 !ops"), QStringLiteral("0 amy"), QStringLiteral("1 !Urgent")}));
        AdminNode *node = nullptr;
        ASSERT_EQ(exportfile::types().value(3)->mhCreateNode(item, file, nullptr, &node), S_OK);
        void *itf = nullptr;
        ASSERT_TRUE(SUCCEEDED(node->mhQueryInterface(hs::ids::IID_IExportDocumentNode, &itf)) && itf);
        static_cast<IExportDocumentNode *>(itf)->mvSetExportDocument(data.get());
        auto *fileDoc = static_cast<WorkflowDocNode *>(node);
        {
            OpenEditor editor(fileDoc);
            ASSERT_NO_FATAL_FAILURE(addStateInEditor(editor.view, QStringLiteral("Aside"), QPoint(1100, 40)));
            EXPECT_EQ(fileDoc->meOnStdCmd(AdminNode::scSave, editor.view), AdminNode::cmcNone);
        }
        fileDoc->mlRelease();
        item = file->mpoFindItem(QStringLiteral("Mine"), 3);
        ASSERT_TRUE(item);
        EXPECT_EQ(agentDependencies(item), read);
        ASSERT_TRUE(data->mbSaveAs(saved));
    }

    second = makeVault(QStringLiteral("RoundTwo"));
    ASSERT_TRUE(second.vault);
    for (const QString &login :
         {QStringLiteral("ops"), QStringLiteral("amy"), QStringLiteral("!ops"), QStringLiteral("!amy")})
        wftest::addUser(second.vault.get(), login);
    wftest::addGroup(second.vault.get(), QStringLiteral("Urgent"));
    for (const QString &file : {path, saved}) {
        SCOPED_TRACE(file.toStdString());
        const QString report = importReport(prompter, second.vault.get(), file);
        EXPECT_TRUE(report.contains(QStringLiteral("All objects from the file"))) << report.toStdString();
        doc = openFromTree(second.vault.get(), file == path ? QStringLiteral("Mine") : QStringLiteral("Mine (2)"));
        ASSERT_TRUE(doc);
        EXPECT_EQ(agentConditions(doc->mpoGetGraph()), wanted);
        doc->mlRelease();
    }
    // As a copy into the same vault.
    const QString report = importReport(prompter, vault, path);
    EXPECT_TRUE(report.contains(QStringLiteral("All objects from the file"))) << report.toStdString();
    doc = openFromTree(vault, QStringLiteral("Mine (2)"));
    ASSERT_TRUE(doc);
    EXPECT_EQ(agentConditions(doc->mpoGetGraph()), wanted);
    doc->mlRelease();
    root->mlRelease();
    root = nullptr;
}

// A file written elsewhere (by the program's writer) whose transition has a
// conditional notification with conditions on a user and a group the
// vault lacks, and a condition of its own on that user. The vault's Import
// command stores the notification with both conditions on "none" (id 1),
// the negation kept; the transition's own condition is left out and named.
TEST_P(RoundTrip, NotificationConditionsOnUsersAndGroupsTheVaultLacksTakeNone)
{
    if (!first.vault)
        GTEST_SKIP() << "no PostgreSQL server";
    VaultInfo *vault = first.vault.get();
    types = std::make_unique<ProgramTypes>(QStringList {QStringLiteral("Workflow")});
    const QString path = hs::test::freshDir(QStringLiteral("roundtrip-nonenote")) + QStringLiteral("/Foreign.vxp");
    {
        RefPtr<ExportFileDataImp> file(new ExportFileDataImp(QStringLiteral("Exporting")));
        RefPtr<WorkflowGraph> g(new WorkflowGraph);
        RefPtr<WorkflowObjectState> a(new WorkflowObjectState(g)), b(new WorkflowObjectState(g));
        a->mvSetName(QStringLiteral("Start"));
        b->mvSetName(QStringLiteral("Review"));
        b->mvSetPosition(600, 300);
        g->mvAddObject(a);
        g->mvAddObject(b);
        a->mvMakeInitialState();
        RefPtr<WorkflowObjectTransition> t(new WorkflowObjectTransition(g, a, b));
        t->mvSetName(QStringLiteral("Submit"));
        g->mvAddObject(t);
        addConditionTo(g, t, 1, 8, QStringLiteral("zed"));
        WorkflowObjectNotification::Values note;
        note.toStateId = b->miGetId();
        note.fromStateId = a->miGetId();
        note.userId = 2;
        note.transitionId = t->miGetId();
        note.conditionId = -7;
        RefPtr<WorkflowObjectNotification> notification(new WorkflowObjectNotification(g, note));
        notification->mvSetText(QStringLiteral("Sent on a condition"));
        g->mvAddObject(notification);
        for (const auto &[kind, value] : {std::pair<int, QString> {8, QStringLiteral("zed")},
                                          std::pair<int, QString> {9, QStringLiteral("!=Ghosts")}}) {
            RefPtr<WorkflowObjectNotifCond> c(new WorkflowObjectNotifCond(g));
            TransCond r;
            r.ml1 = t->miGetId();
            r.ml2 = 10 + kind;
            r.ml3 = 3;
            r.mlKind = kind;
            r.mo3 = value;
            r.ml9 = 160;
            c->mvFromTransCond(r);
            c->mvSetConditionId(-7);
            g->mvAddObject(c);
        }
        g->mvRelinkObjects();
        ASSERT_NO_FATAL_FAILURE(addWorkflowItem(file.get(), QStringLiteral("Foreign"), g.get()));
        g->mvClear();
        ASSERT_TRUE(file->mbSaveAs(path));
    }
    // The report names the condition left out, and apart from it each
    // notification condition that takes none; it counts only the first.
    const QString report = importReport(prompter, vault, path);
    EXPECT_TRUE(report.contains(
        QStringLiteral("These parts of the objects imported were left out:\nThe vault has no user named 'zed': the "
                       "condition on it of the transition 'Submit' of the workflow 'Foreign' is left out.\n")))
        << report.toStdString();
    EXPECT_TRUE(report.contains(
        QStringLiteral("These parts of the objects imported were stored and need your attention:\nThe vault has no "
                       "user named 'zed': the notification condition on it of the transition 'Submit' of the workflow "
                       "'Foreign' takes none.\nThe vault has no group named 'Ghosts': the notification condition on "
                       "it of the transition 'Submit' of the workflow 'Foreign' takes none.\n")))
        << report.toStdString();
    EXPECT_TRUE(report.endsWith(QStringLiteral("parts of objects left out: 1."))) << report.toStdString();
    WorkflowDocNode *doc = openFromTree(vault, QStringLiteral("Foreign"));
    ASSERT_TRUE(doc);
    EXPECT_EQ(agentConditions(doc->mpoGetGraph()),
              (QStringList {QStringLiteral("Submit note 8 <none>"), QStringLiteral("Submit note 9 !=<none>")}));
    // The notification keeps its condition group.
    WorkflowObjectTransition *t = transitionOf(doc->mpoGetGraph());
    ASSERT_TRUE(t);
    const std::vector<WorkflowObject *> notes = t->moGetDependentsOfType(WfType_Notification);
    ASSERT_EQ(notes.size(), 1u);
    const int group = static_cast<WorkflowObjectNotification *>(notes.front())->moGetValues().conditionId;
    for (WorkflowObject *c : t->moGetDependentsOfType(WfType_NotifCond))
        EXPECT_EQ(static_cast<WorkflowObjectNotifCond *>(c)->miGetConditionId(), group);
    doc->mlRelease();
    // Exported by the tree's Export and imported with the Import command
    // into a vault with a user and a group "1": the conditions are none
    // there too, and the report says nothing of them.
    const QString again = hs::test::freshDir(QStringLiteral("roundtrip-noneagain")) + QStringLiteral("/Foreign.vxp");
    ASSERT_NO_FATAL_FAILURE(exportToVxp({treeNode(root, QStringLiteral("Foreign"))}, again));
    second = makeVault(QStringLiteral("RoundTwo"));
    ASSERT_TRUE(second.vault);
    wftest::addUser(second.vault.get(), QStringLiteral("1"));
    wftest::addGroup(second.vault.get(), QStringLiteral("1"));
    const QString secondReport = importReport(prompter, second.vault.get(), again);
    EXPECT_TRUE(secondReport.contains(QStringLiteral("All objects from the file"))) << secondReport.toStdString();
    EXPECT_FALSE(secondReport.contains(QStringLiteral("need your attention"))) << secondReport.toStdString();
    doc = openFromTree(second.vault.get(), QStringLiteral("Foreign"));
    ASSERT_TRUE(doc);
    EXPECT_EQ(agentConditions(doc->mpoGetGraph()),
              (QStringList {QStringLiteral("Submit note 8 <none>"), QStringLiteral("Submit note 9 !=<none>")}));
    doc->mlRelease();
    root->mlRelease();
    root = nullptr;
}

// The item of the workflow of that name in the export file at `path`,
// rewritten by the program's writer after `change` has changed the graph
// read from it (without a vault); saved at `changed`.
void rewriteItem(const QString &path, const QString &changed, const QString &name,
                 const std::function<void(WorkflowGraph *)> &change)
{
    RefPtr<ExportFileDataImp> data(new ExportFileDataImp);
    {
        RefPtr<ObjectFileImp> file(new ObjectFileImp);
        ASSERT_TRUE(readVxp(path, file.get()));
        data->mvSetObjectFile(file.get());
    }
    ObjectFileItem *item = data->mpoGetObjectFile()->mpoFindItem(name, 3);
    ASSERT_TRUE(item);
    RefPtr<WorkflowGraph> g(new WorkflowGraph);
    ASSERT_EQ(g->mhImport(name, item->m_data, nullptr, &item->m_dependencies), S_OK);
    change(g.get());
    g->mvRelinkObjects();
    QByteArray bytes;
    QList<ObjectFileDependency> deps;
    ASSERT_EQ(g->mhWriteObjectBlock(bytes, g->moGetObjects(), &deps), S_OK);
    ASSERT_EQ(g->mhWriteObjectBlock(bytes, g->moGetWorkflowConditions(), &deps), S_OK);
    ASSERT_EQ(g->mhWriteTrailer(bytes), S_OK);
    g->mvClear();
    item->m_data = bytes;
    ASSERT_TRUE(data->mbSaveAs(changed));
}

// "Alpha" links into "Zeta".Obsolete, which comes later in the file (the
// Workflows node's Export), and the file is changed by the program's
// writer: the transition into the link gets conditions on states the file
// lacks ("!777", "777", "!=778"), and a transition "Hop" names the state
// "Released" of "Zeta", which the file's link does not lead into. Imported
// into a new vault with the vault's Import command, the link waits for
// "Zeta" and is added then: the report names each condition left out and
// the transition as the import of a workflow names them, and counts them.
TEST_P(RoundTrip, ALinkWaitingForALaterWorkflowNamesWhatItLeavesOut)
{
    if (!first.vault)
        GTEST_SKIP() << "no PostgreSQL server";
    VaultInfo *vault = first.vault.get();
    makeTwoStates(vault, QStringLiteral("Alpha"), QStringLiteral("Start"), QStringLiteral("Done"),
                  QStringLiteral("Finish"));
    makeTwoStates(vault, QStringLiteral("Zeta"), QStringLiteral("Released"), QStringLiteral("Obsolete"),
                  QStringLiteral("Retire"));
    ASSERT_NO_FATAL_FAILURE(linkAndPaste(vault, QStringLiteral("Alpha"), QStringLiteral("Zeta"),
                                         QStringLiteral("Obsolete"), QStringLiteral("Start")));
    WorkflowDocNode *doc = openFromTree(vault, QStringLiteral("Zeta"));
    ASSERT_TRUE(doc);
    const Guid zeta = doc->mpoGetGraph()->moGetIdentifier();
    doc->mlRelease();
    types = std::make_unique<ProgramTypes>(QStringList {QStringLiteral("Workflow"), QStringLiteral("Peoplex")});
    const QString dir = hs::test::freshDir(QStringLiteral("roundtrip-waiting"));
    const QString path = dir + QStringLiteral("/wf.vxp"), changed = dir + QStringLiteral("/changed.vxp");
    ASSERT_EQ(root->meOnCommand(nullptr, 1, nullptr), AdminNode::cmcExport);
    ASSERT_NO_FATAL_FAILURE(exportToVxp({root}, path));
    ASSERT_NO_FATAL_FAILURE(rewriteItem(path, changed, QStringLiteral("Alpha"), [&](WorkflowGraph *g) {
        WorkflowObjectTransition *into = nullptr;
        for (WorkflowObjectTransition *t : objectsOf<WorkflowObjectTransition>(g, WfType_Transition))
            if (t->mpoGetDestination() && t->mpoGetDestination()->meGetType() == WfType_Link)
                into = t;
        ASSERT_TRUE(into);
        int key = 20;
        for (const QString &state : {QStringLiteral("!777"), QStringLiteral("777"), QStringLiteral("!=778")}) {
            RefPtr<WorkflowObjectTransCond> c(new WorkflowObjectTransCond(g));
            TransCond r;
            r.ml1 = into->miGetId();
            r.ml2 = ++key;
            r.ml3 = 3;
            r.mlKind = 7;
            r.mo3 = state;
            r.ml9 = 100;
            c->mvFromTransCond(r);
            g->mvAddObject(c);
        }
        RefPtr<WorkflowObjectTransition> hop(new WorkflowObjectTransition(g, stateNamed(g, QStringLiteral("Start"))));
        hop->mvSetName(QStringLiteral("Hop"));
        hop->mvSetExternalTarget(QStringLiteral("Zeta"), QStringLiteral("Start"), QStringLiteral("Released"), zeta);
        g->mvAddObject(hop);
    }));

    second = makeVault(QStringLiteral("RoundTwo"));
    ASSERT_TRUE(second.vault);
    RefPtr<ObjectFileImp> file(new ObjectFileImp);
    ASSERT_TRUE(readVxp(changed, file.get()));
    const QString report =
        importWithCommand(prompter, second.vault.get(), changed, file.get(), 1).join(QLatin1Char('\n'));
    EXPECT_EQ(prompter->pendingAnswers(), 0) << report.toStdString();
    const QString line777 = QStringLiteral("The file holds no state of the id 777: the condition on it of the "
                                           "transition 'Finish' of the workflow 'Alpha' is left out.");
    EXPECT_EQ(report.count(line777), 2) << report.toStdString();
    for (const QString &line :
         {QStringLiteral("The file holds no state of the id 778: the condition on it of the transition 'Finish' of "
                         "the workflow 'Alpha' is left out."),
          QStringLiteral("The transition 'Hop' of the workflow 'Alpha' leads into the state 'Released' of the "
                         "workflow 'Zeta', but the file's workflow link into that workflow leads into 'Obsolete': "
                         "the transition is left out.")})
        EXPECT_TRUE(report.contains(line)) << line.toStdString() << "\n in: " << report.toStdString();
    EXPECT_TRUE(report.endsWith(QStringLiteral("parts of objects left out: 4."))) << report.toStdString();
    // The link and the transition into it are stored, the condition on the
    // workflow's own state kept.
    doc = openFromTree(second.vault.get(), QStringLiteral("Zeta"));
    ASSERT_TRUE(doc);
    const int obsolete = stateNamed(doc->mpoGetGraph(), QStringLiteral("Obsolete"))->miGetId();
    doc->mlRelease();
    doc = openFromTree(second.vault.get(), QStringLiteral("Alpha"));
    ASSERT_TRUE(doc);
    EXPECT_EQ(transitionEnds(doc->mpoGetGraph()),
              (QStringList {QStringLiteral("Finish from Start to Done 0"),
                            QStringLiteral("Finish from Start to Zeta: Obsolete %1").arg(obsolete)}));
    EXPECT_EQ(namedConditions(doc->mpoGetGraph()),
              (QStringList {QStringLiteral("Finish: 7 Start"), QStringLiteral("Finish: 7 Start")}));
    doc->mlRelease();
    root->mlRelease();
    root = nullptr;
}

// "Mine" links into Release Process's "Obsolete" with "Approve" onto it
// (the tree's Export). The program's writer adds a second link of the same
// target id (as a file of another vault may hold it) leading into
// "Released", and a transition "Reopen" onto it, and leaves out the arrow
// nodes of the transitions into links. Imported with the vault's Import
// command as a copy, each transition leads into the state its link and its
// texts name.
TEST_P(RoundTrip, TransitionsIntoLinksOfOneTargetIdLeadIntoTheStatesTheirTextsName)
{
    if (!first.vault)
        GTEST_SKIP() << "no PostgreSQL server";
    VaultInfo *vault = first.vault.get();
    long obsolete = 0;
    ASSERT_NO_FATAL_FAILURE(makeMineWithALink(vault, &obsolete));
    WorkflowDocNode *doc = openFromTree(vault, QStringLiteral("Release Process"));
    ASSERT_TRUE(doc);
    const int released = stateNamed(doc->mpoGetGraph(), QStringLiteral("Released"))->miGetId();
    doc->mlRelease();
    types = std::make_unique<ProgramTypes>(QStringList {QStringLiteral("Workflow"), QStringLiteral("Peoplex")});
    const QString dir = hs::test::freshDir(QStringLiteral("roundtrip-twolinks"));
    const QString path = dir + QStringLiteral("/wf.vxp"), changed = dir + QStringLiteral("/changed.vxp");
    ASSERT_NO_FATAL_FAILURE(exportToVxp({treeNode(root, QStringLiteral("Mine"))}, path));
    ASSERT_NO_FATAL_FAILURE(rewriteItem(path, changed, QStringLiteral("Mine"), [&](WorkflowGraph *g) {
        const std::vector<WorkflowObjectLink *> links = objectsOf<WorkflowObjectLink>(g, WfType_Link);
        ASSERT_EQ(links.size(), 1u);
        WorkflowObjectLink *first = links.front();
        RefPtr<WorkflowObjectLink> other(new WorkflowObjectLink(g));
        other->mvSetTargetWorkflowId(first->miGetTargetWorkflowId());
        other->mvSetTargetIdentifier(first->moGetTargetIdentifier());
        other->mvSetWorkflowName(first->moGetWorkflowName());
        other->mvSetStateName(QStringLiteral("Released"));
        other->mvSetStateID(first->miGetStateId());
        other->mvSetBounds(900, 100, 200, 80);
        g->mvAddObject(other);
        RefPtr<WorkflowObjectTransition> reopen(
            new WorkflowObjectTransition(g, stateNamed(g, QStringLiteral("Approved")), other));
        reopen->mvSetName(QStringLiteral("Reopen"));
        g->mvAddObject(reopen);
        // No arrow nodes (a file may carry none): the texts alone tell.
        WorkflowObjectList nodes;
        for (const RefPtr<WorkflowObject> &o : g->moGetObjects())
            if (o->meGetType() == WfType_Node)
                nodes.push_back(o);
        for (const RefPtr<WorkflowObject> &o : nodes)
            g->mvRemoveObject(o.get());
    }));
    // Read back as the export file's view reads it, each transition leads
    // into its link.
    {
        RefPtr<ObjectFileImp> file(new ObjectFileImp);
        ASSERT_TRUE(readVxp(changed, file.get()));
        ObjectFileItem *item = file->mpoFindItem(QStringLiteral("Mine"), 3);
        ASSERT_TRUE(item);
        RefPtr<WorkflowGraph> g(new WorkflowGraph);
        ASSERT_EQ(g->mhImport(QStringLiteral("Mine"), item->m_data, nullptr, &item->m_dependencies), S_OK);
        QStringList into;
        for (WorkflowObjectTransition *t : objectsOf<WorkflowObjectTransition>(g.get(), WfType_Transition))
            if (t->mpoGetDestination() && t->mpoGetDestination()->meGetType() == WfType_Link)
                into << t->moGetName() + QStringLiteral(" into ")
                        + static_cast<const WorkflowObjectLink *>(t->mpoGetDestination())->moGetStateName();
        into.sort();
        EXPECT_EQ(into,
                  (QStringList {QStringLiteral("Approve into Obsolete"), QStringLiteral("Reopen into Released")}));
        g->mvClear();
    }
    const QString report = importReport(prompter, vault, changed);
    EXPECT_TRUE(report.contains(QStringLiteral("All objects from the file"))) << report.toStdString();
    doc = openFromTree(vault, QStringLiteral("Mine (2)"));
    ASSERT_TRUE(doc);
    EXPECT_EQ(transitionEnds(doc->mpoGetGraph()),
              (QStringList {QStringLiteral("Approve from Start to Approved 0"),
                            QStringLiteral("Approve from Start to Release Process: Obsolete %1").arg(obsolete),
                            QStringLiteral("Reopen from Approved to Release Process: Released %1").arg(released)}));
    doc->mlRelease();
    root->mlRelease();
    root = nullptr;
}

// The workflow of that name deleted by another program: its own tree's
// Delete command on its own connection to the vault, answered Yes.
void deleteInOtherProgram(alertpane::ScriptedScope &prompter, VaultInfo *other, const QString &name)
{
    auto *tree = new WorkflowRootNode(other);
    tree->mlAddRef();
    WorkflowNode *node = nullptr;
    for (WorkflowNode *n : tree->moChildren())
        if (n->moGetWorkflowName() == name)
            node = n;
    EXPECT_TRUE(node);
    if (node) {
        prompter->pushAnswer(IDYES);
        AdminNode *created = nullptr;
        EXPECT_EQ(node->meOnCommand(nullptr, 4, &created), AdminNode::cmcDeleted);
    }
    tree->mlRelease();
}

// This program's tree lists "Alpha", "Beta" and "Gamma"; another program
// deletes "Alpha": the Workflows node's Export says in words that "Alpha"
// is no longer in the vault and exports the others. Another program then
// deletes "Beta" and adds "Delta": the tree's children read anew (as the
// vault's Refresh reads them) are the vault's workflows.
TEST_P(RoundTrip, AWorkflowAnotherProgramDeletedLeavesTheTreeAndTheExportOfTheOthers)
{
    if (!first.vault)
        GTEST_SKIP() << "no PostgreSQL server";
    VaultInfo *vault = first.vault.get();
    for (const QString &name : {QStringLiteral("Alpha"), QStringLiteral("Beta"), QStringLiteral("Gamma")}) {
        RefPtr<WorkflowGraph> g;
        ASSERT_NO_FATAL_FAILURE(saveTwoStates(g, vault, name, QStringLiteral("Start"), QStringLiteral("Done"),
                                              QPoint(600, 300), QStringLiteral("Finish")));
        g->mvClear();
    }
    root = new WorkflowRootNode(vault);
    root->mlAddRef();
    ASSERT_EQ(root->moChildren().size(), 3);
    RefPtr<VaultInfo> other = secondProgram(first);
    ASSERT_TRUE(other);
    ASSERT_NO_FATAL_FAILURE(deleteInOtherProgram(prompter, other.get(), QStringLiteral("Alpha")));

    types = std::make_unique<ProgramTypes>(QStringList {QStringLiteral("Workflow"), QStringLiteral("Peoplex")});
    ASSERT_EQ(root->meOnCommand(nullptr, 1, nullptr), AdminNode::cmcExport);
    RefPtr<ExportFileDataImp> exported(new ExportFileDataImp(QStringLiteral("Exporting")));
    prompter->clearRecords();
    prompter->pushAnswer(IDOK);
    EXPECT_EQ(root->mhExport(exported.get()), S_OK);
    EXPECT_EQ(prompter->pendingAnswers(), 0);
    ASSERT_EQ(prompter->records().size(), 1);
    EXPECT_EQ(prompter->records().front().text,
              QStringLiteral("These workflows are no longer in the vault (another program deleted them) and are not "
                             "exported: 'Alpha'."));
    QStringList items;
    for (std::intptr_t p = exported->moGetFirstPosition(WorkflowItemType::kKind); p;)
        items << exported->mpoGetNextItem(p)->m_name;
    items.sort();
    EXPECT_EQ(items, (QStringList {QStringLiteral("Beta"), QStringLiteral("Gamma")}));

    ASSERT_NO_FATAL_FAILURE(deleteInOtherProgram(prompter, other.get(), QStringLiteral("Beta")));
    {
        RefPtr<WorkflowGraph> g;
        ASSERT_NO_FATAL_FAILURE(saveTwoStates(g, other.get(), QStringLiteral("Delta"), QStringLiteral("Start"),
                                              QStringLiteral("Done"), QPoint(600, 300)));
        g->mvClear();
    }
    QList<AdminNode *> children;
    root->mvGetChildren(children);
    QStringList names;
    for (AdminNode *child : std::as_const(children)) {
        names << child->moGetName(AdminNode::ntTreeText);
        child->mlRelease();
    }
    names.sort();
    EXPECT_EQ(names, (QStringList {QStringLiteral("Delta"), QStringLiteral("Gamma")}));
    root->mlRelease();
    root = nullptr;
}

// "Mine" links into the state "Obsolete" of "Release Process" with the
// transition "Approve" pasted onto the link. Where the case renames, that
// state becomes "In Review" in its editor and "Released" takes the old name
// "Obsolete", each saved ("Mine" is not saved again). "Release Process" is
// exported by the tree's Export (before the renames where the case says
// so), deleted by the tree's Delete, and its file imported back, by the
// vault's Import command or by the batch install's import. Between delete
// and import "Mine" shows its link and the transition into it as before.
// The import binds the link to the stored state the link led into, with the
// transition, never to the namesake; where the file gives that state's id
// another name the vault cannot tell which state it was: the report names
// the link and its transition, both are left without a target. No
// transition keeps the deleted state's id.
TEST_P(RoundTrip, LinksIntoADeletedWorkflowComeBackOnTheirStateWhenItIsImportedAgain)
{
    if (!first.vault)
        GTEST_SKIP() << "no PostgreSQL server";
    const DeleteCase cases[] = {
        {"as it was"},
        {"renamed, a namesake", true},
        {"exported before the renames", true, true},
        {"saved between the delete and the import", false, false, true},
        {"saved between, exported before the renames", true, true, true},
        {"an editor open across the delete and the import", false, false, false, true},
        {"an editor open across, exported before the renames", true, true, false, true},
        {"a condition on the linked state", false, false, false, false, true},
    };
    for (const DeleteCase &c : cases) {
        for (const bool batch : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (batch ? ", batch install" : ", Import command"));
            TearDown();
            SetUp();
            ASSERT_NO_FATAL_FAILURE(deleteAndImportBack(c, batch));
        }
    }
}

// A comment given to the state "Start" in the editor's state dialog, and
// the editor's Save: stored without a question.
void commentAndSave(alertpane::ScriptedScope &prompter, WorkflowDocNode *doc, WorkflowEditor *view)
{
    StatePropDlg *sd = StatePropDlg::mvShow(stateNamed(doc->mpoGetGraph(), QStringLiteral("Start")), view);
    ASSERT_TRUE(sd);
    findControlAs<QPlainTextEdit>(sd, 1012)->setPlainText(QStringLiteral("Changed between"));
    sd->accept();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(doc->mpoGetGraph()->mbIsModified());
    prompter->clearRecords();
    EXPECT_EQ(doc->meOnStdCmd(AdminNode::scSave, view), AdminNode::cmcNone)
        << prompter->records().value(0).text.toStdString();
    EXPECT_TRUE(prompter->records().isEmpty()) << prompter->records().value(0).text.toStdString();
}

void RoundTrip::deleteAndImportBack(const DeleteCase &c, bool batch)
{
    const bool rename = c.rename, exportFirst = c.exportFirst;
    VaultInfo *vault = first.vault.get();
    long obsolete = 0;
    ASSERT_NO_FATAL_FAILURE(makeMineWithALink(vault, &obsolete));
    WorkflowDocNode *doc = openFromTree(vault, QStringLiteral("Mine"));
    ASSERT_TRUE(doc);
    const int mine = doc->mpoGetGraph()->miGetWorkflowId();
    doc->mlRelease();
    doc = openFromTree(vault, QStringLiteral("Release Process"));
    ASSERT_TRUE(doc);
    const Guid target = doc->mpoGetGraph()->moGetIdentifier();
    doc->mlRelease();
    const auto storedIdentifier = [&] {
        return storedValue(first, "SELECT target_guid FROM workflow_links WHERE workflow_id = ?", {mine}).toString();
    };
    ASSERT_EQ(storedIdentifier(), target.toString());
    // "Approve" into "Approved" gets a condition: the referenced file is in
    // the state of "Release Process" that the link leads into.
    if (c.condition) {
        RefPtr<WorkflowGraph> g(new WorkflowGraph);
        ASSERT_EQ(g->mhLoad(QStringLiteral("Mine"), vault), S_OK);
        const WorkflowObjectTransition *approve = nullptr;
        for (WorkflowObjectTransition *t : objectsOf<WorkflowObjectTransition>(g.get(), WfType_Transition))
            if (t->mpoGetDestination() && t->mpoGetDestination()->meGetType() == WfType_State)
                approve = t;
        ASSERT_TRUE(approve);
        addConditionTo(g.get(), approve, 1, 7, QString::number(obsolete));
        g->mvRelinkObjects();
        ASSERT_EQ(g->mhSaveToDatabase(QStringLiteral("Mine"), vault, false, false), S_OK);
        g->mvClear();
    }
    // The vault's tree as a Refresh reads it.
    const auto freshTree = [&] {
        if (root)
            root->mlRelease();
        root = new WorkflowRootNode(vault);
        root->mlAddRef();
    };
    types = std::make_unique<ProgramTypes>(QStringList {QStringLiteral("Workflow"), QStringLiteral("Peoplex")});
    const QString path = hs::test::freshDir(QStringLiteral("roundtrip-deleted")) + QStringLiteral("/rp.vxp");
    if (exportFirst) {
        ASSERT_NO_FATAL_FAILURE(exportToVxp({treeNode(root, QStringLiteral("Release Process"))}, path));
    }
    const QString linked = rename ? QStringLiteral("In Review") : QStringLiteral("Obsolete");
    if (rename) {
        ASSERT_NO_FATAL_FAILURE(renameLinkedState(vault));
    }
    if (!exportFirst) {
        freshTree();
        ASSERT_NO_FATAL_FAILURE(exportToVxp({treeNode(root, QStringLiteral("Release Process"))}, path));
    }
    // "Mine" as the editor opened from the tree shows it: its links' names
    // and the ends of its transitions.
    QStringList names;
    const auto shown = [&] {
        names.clear();
        WorkflowDocNode *d = openFromTree(vault, QStringLiteral("Mine"));
        EXPECT_TRUE(d);
        if (!d)
            return QStringList();
        for (WorkflowObjectLink *l : objectsOf<WorkflowObjectLink>(d->mpoGetGraph(), WfType_Link))
            names << l->moGetWorkflowName() + QLatin1Char('.') + l->moGetStateName();
        const QStringList ends = transitionEnds(d->mpoGetGraph());
        d->mlRelease();
        return ends;
    };
    const auto into = [&](long state) {
        return QStringList {QStringLiteral("Approve from Start to Approved 0"),
                            QStringLiteral("Approve from Start to Release Process: %1 %2").arg(linked).arg(state)};
    };
    const QString linkName = QStringLiteral("Release Process.") + linked;
    ASSERT_EQ(shown(), into(obsolete));
    ASSERT_EQ(names, QStringList {linkName});
    // An editor on "Mine" opened before the delete, left open.
    WorkflowDocNode *early = c.openBefore ? openFromTree(vault, QStringLiteral("Mine")) : nullptr;
    std::optional<OpenEditor> earlyEditor;
    if (early)
        earlyEditor.emplace(early);

    // Deleted by the tree's Delete: "Mine" shows what it showed. The
    // question names a condition of another workflow on its state.
    freshTree();
    WorkflowNode *node = treeNode(root, QStringLiteral("Release Process"));
    ASSERT_TRUE(node);
    prompter->clearRecords();
    prompter->pushAnswer(IDYES);
    AdminNode *created = nullptr;
    ASSERT_EQ(node->meOnCommand(nullptr, 4, &created), AdminNode::cmcDeleted);
    const QString deleteQuestion = QStringLiteral("Are you sure you want to delete the workflow 'Release Process'?");
    EXPECT_EQ(prompter->records().value(0).text,
              c.condition ? QStringLiteral("Conditions of other workflows name states of the workflow 'Release "
                                           "Process': the condition of the transition 'Approve' of the workflow "
                                           "'Mine' on the state '%1'. Once it is deleted they name a state the vault "
                                           "no longer holds, even after the workflow is imported again; open those "
                                           "workflows and choose their states again.\n\n")
                                .arg(linked)
                      + deleteQuestion
                          : deleteQuestion);
    EXPECT_EQ(shown(), into(obsolete));
    EXPECT_EQ(names, QStringList {linkName});
    // "Mine" changed and saved in its editor: its link keeps its identifier
    // and state.
    if (c.saveBetween) {
        WorkflowDocNode *d = openFromTree(vault, QStringLiteral("Mine"));
        ASSERT_TRUE(d);
        {
            OpenEditor editor(d);
            ASSERT_NO_FATAL_FAILURE(commentAndSave(prompter, d, editor.view));
        }
        d->mlRelease();
        EXPECT_EQ(storedIdentifier(), target.toString());
        EXPECT_EQ(shown(), into(obsolete));
    }

    // Imported back.
    const QString report = batch ? batchImportReport(prompter, vault, path) : importReport(prompter, vault, path);
    SCOPED_TRACE(report.toStdString());
    // The editor opened before the delete changed and saved: it keeps the
    // link's row as the import left it, and writes no deleted id back.
    if (early) {
        ASSERT_NO_FATAL_FAILURE(commentAndSave(prompter, early, earlyEditor->view));
        earlyEditor.reset();
        early->mlRelease();
    }
    EXPECT_EQ(storedIdentifier(), target.toString());
    const QString attention =
        QStringLiteral("These parts of the objects imported were stored and need your attention:");
    if (exportFirst) {
        const QString cannotTell =
            QStringLiteral("The vault cannot tell which state of the imported workflow 'Release Process' the workflow "
                           "link of the workflow 'Mine' into the state 'In Review' of the deleted workflow 'Release "
                           "Process' leads into: the link is left without a target, as are the transitions into it: "
                           "'Approve'. Open the workflow 'Mine' and choose the link's state in its Properties.");
        EXPECT_TRUE(report.contains(attention + QStringLiteral("\n") + cannotTell));
        // Nothing was left out.
        EXPECT_FALSE(report.contains(QStringLiteral("left out")));
        EXPECT_EQ(storedLinks(vault, mine), QStringList {linkName + QStringLiteral(" 0")});
        const QStringList ends = shown();
        EXPECT_EQ(names, QStringList {linkName});
        EXPECT_FALSE(ends.join(u'|').contains(QStringLiteral(" %1").arg(obsolete))) << ends.join(u'|').toStdString();
        // The link's Properties offer no workflow or state in its place: OK
        // asks for them, and Cancel leaves the link as it is.
        WorkflowDocNode *d = openFromTree(vault, QStringLiteral("Mine"));
        ASSERT_TRUE(d);
        {
            OpenEditor editor(d);
            const auto links = objectsOf<WorkflowObjectLink>(d->mpoGetGraph(), WfType_Link);
            ASSERT_EQ(links.size(), 1u);
            const int keptState = links.front()->miGetStateId();
            LinkPropDlg *ld = LinkPropDlg::mvShow(links.front(), editor.view);
            ASSERT_TRUE(ld);
            EXPECT_EQ(findControlAs<QComboBox>(ld, 1096)->currentIndex(), -1);
            EXPECT_EQ(findControlAs<QComboBox>(ld, 1097)->currentIndex(), -1);
            prompter->clearRecords();
            prompter->pushAnswer(IDOK);
            findControlAs<QPushButton>(ld, 1)->click();
            EXPECT_EQ(prompter->records().value(0).text,
                      QStringLiteral("The link needs a workflow and a state: choose a workflow."));
            ASSERT_EQ(LinkPropDlg::mpoOpenDialog(links.front()), ld);
            ld->reject();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            EXPECT_EQ(links.front()->miGetTargetWorkflowId(), 0);
            EXPECT_EQ(links.front()->miGetStateId(), keptState);
            EXPECT_FALSE(d->mpoGetGraph()->mbIsModified());
            // The link copied with its transition and that transition's
            // source, and pasted: the pasted transition leads into the
            // pasted link. (A click on "Approved" answers a pick should the
            // paste ask for the transition's end.)
            std::vector<WorkflowObject *> copied {stateNamed(d->mpoGetGraph(), QStringLiteral("Start")), links.front()};
            for (WorkflowObjectTransition *t : objectsOf<WorkflowObjectTransition>(d->mpoGetGraph(), WfType_Transition))
                if (t->mpoGetDestination() == links.front())
                    copied.push_back(t);
            ASSERT_EQ(copied.size(), 3u);
            editor.view->mvSelectObjects({copied.begin(), copied.end()});
            editor.view->mvCopyToClipboard(false);
            const hs::Rect approved = stateNamed(d->mpoGetGraph(), QStringLiteral("Approved"))->mpoGetRect();
            clickInTurn(editor.view, {clientPoint(editor.view, QPoint(approved.left + 20, approved.top + 20))});
            const QPoint at(200, 900);
            editor.view->mvPasteFromClipboard(&at);
            QCoreApplication::processEvents();
            QSet<const WorkflowObject *> linksInto;
            for (WorkflowObjectTransition *t : objectsOf<WorkflowObjectTransition>(d->mpoGetGraph(), WfType_Transition))
                if (t->mpoGetDestination() && t->mpoGetDestination()->meGetType() == WfType_Link)
                    linksInto.insert(t->mpoGetDestination());
            EXPECT_EQ(linksInto.size(), 2);
        }
        d->mlRelease();
        // The vault's "Release Process" gets a state of the name the link
        // kept. "Mine" exported by the tree's Export and imported as a copy
        // by the Import command: its link is bound to that state, with the
        // transition into it.
        doc = openFromTree(vault, QStringLiteral("Release Process"));
        ASSERT_NO_FATAL_FAILURE(
            renameStateInEditor(doc, prompter, QStringLiteral("Obsolete"), QStringLiteral("In Review")));
        const long review = stateNamed(doc->mpoGetGraph(), QStringLiteral("In Review"))->miGetId();
        doc->mlRelease();
        const QString minePath = hs::test::freshDir(QStringLiteral("roundtrip-targetless")) + QStringLiteral("/m.vxp");
        freshTree();
        ASSERT_NO_FATAL_FAILURE(exportToVxp({treeNode(root, QStringLiteral("Mine"))}, minePath));
        const QString again = importReport(prompter, vault, minePath);
        EXPECT_TRUE(again.contains(QStringLiteral("All objects from the file"))) << again.toStdString();
        EXPECT_FALSE(again.contains(QStringLiteral("left out"))) << again.toStdString();
        d = openFromTree(vault, QStringLiteral("Mine (2)"));
        ASSERT_TRUE(d);
        EXPECT_EQ(transitionEnds(d->mpoGetGraph()),
                  (QStringList {QStringLiteral("Approve from Start to Approved 0"),
                                QStringLiteral("Approve from Start to Release Process: In Review %1").arg(review)}));
        d->mlRelease();
    } else {
        // (The batch install shows a report only where something stayed
        // out or needs a look.)
        const QString condition =
            QStringLiteral("The condition of the transition 'Approve' of the workflow 'Mine' names the state of the id "
                           "%1, which the vault no longer holds; the file gave that id to the state 'Obsolete' of the "
                           "imported workflow 'Release Process', but the vault cannot tell whether it is that state. "
                           "Open the workflow 'Mine' and choose the state in the condition.")
                .arg(obsolete);
        if (c.condition)
            EXPECT_TRUE(report.contains(attention + QStringLiteral("\n") + condition));
        else
            EXPECT_TRUE(batch ? report.isEmpty() : report.contains(QStringLiteral("All objects from the file")));
        doc = openFromTree(vault, QStringLiteral("Release Process"));
        ASSERT_TRUE(doc);
        const WorkflowObjectState *state = stateNamed(doc->mpoGetGraph(), linked);
        const long id = state ? state->miGetId() : 0;
        doc->mlRelease();
        ASSERT_GT(id, 1);
        EXPECT_EQ(storedLinks(vault, mine), QStringList {linkName + QStringLiteral(" %1").arg(id)});
        EXPECT_EQ(shown(), into(id));
        EXPECT_EQ(names, QStringList {linkName});
    }
    // No transition of "Mine" names the deleted state.
    EXPECT_EQ(storedValue(first, "SELECT COUNT(*) FROM transitions WHERE workflow_id = ? AND destination_id = ?",
                          {mine, qint64(obsolete)})
                  .toLongLong(),
              0);
    root->mlRelease();
    root = nullptr;
}

// "Mine", whose link leads into "Release Process", exported by the tree's
// Export; "Release Process" then archived by the tree's Archive. Imported
// with the vault's Import command as a copy, the link and the transition
// into it are left out, and the report says that the workflow of the
// link's identifier is there, archived.
TEST_P(RoundTrip, ALinkIntoAnArchivedWorkflowIsLeftOutAndTheReportSaysItIsArchived)
{
    if (!first.vault)
        GTEST_SKIP() << "no PostgreSQL server";
    VaultInfo *vault = first.vault.get();
    long obsolete = 0;
    ASSERT_NO_FATAL_FAILURE(makeMineWithALink(vault, &obsolete));
    WorkflowDocNode *doc = openFromTree(vault, QStringLiteral("Release Process"));
    ASSERT_TRUE(doc);
    const Guid target = doc->mpoGetGraph()->moGetIdentifier();
    doc->mlRelease();
    types = std::make_unique<ProgramTypes>(QStringList {QStringLiteral("Workflow"), QStringLiteral("Peoplex")});
    const QString path = hs::test::freshDir(QStringLiteral("roundtrip-archived")) + QStringLiteral("/wf.vxp");
    ASSERT_NO_FATAL_FAILURE(exportToVxp({treeNode(root, QStringLiteral("Mine"))}, path));
    prompter->pushAnswer(IDYES);
    EXPECT_EQ(treeNode(root, QStringLiteral("Release Process"))->meOnCommand(nullptr, 5, nullptr),
              AdminNode::cmcRefreshParent);

    const QString report = importReport(prompter, vault, path);
    const QString line =
        QStringLiteral("The vault's workflow 'Release Process' of the identifier %1 is archived (the workflow 'Release "
                       "Process' of the file, with the state 'Obsolete'): the workflow link to it of the workflow "
                       "'Mine (2)' is left out, with the transitions into it: 'Approve'.")
            .arg(target.toString());
    EXPECT_TRUE(report.contains(line)) << report.toStdString();
    EXPECT_FALSE(report.contains(QStringLiteral("The vault has no workflow"))) << report.toStdString();
    doc = openFromTree(vault, QStringLiteral("Mine (2)"));
    ASSERT_TRUE(doc);
    EXPECT_TRUE(objectsOf<WorkflowObjectLink>(doc->mpoGetGraph(), WfType_Link).empty());
    EXPECT_EQ(transitionEnds(doc->mpoGetGraph()), QStringList {QStringLiteral("Approve from Start to Approved 0")});
    doc->mlRelease();
    root->mlRelease();
    root = nullptr;
}

// A file written elsewhere whose workflow "Foreign" has a condition on the
// user "zed" and names that user as a dependency, though the file holds no
// user. Opened as the export-file window opens it, the workflow's state
// comment edited and the editor's Save: the box names the missing user and
// the workflow, the file keeps the workflow as it was, and the editor
// keeps its change as unsaved (the save fails, the graph stays modified).
TEST_P(RoundTrip, AnExportFilesWorkflowSavedWithoutADependencyItNamesSaysSoAndStaysChanged)
{
    if (!first.vault)
        GTEST_SKIP() << "no PostgreSQL server";
    types = std::make_unique<ProgramTypes>(QStringList {QStringLiteral("Workflow"), QStringLiteral("Peoplex")});
    const QString path = hs::test::freshDir(QStringLiteral("roundtrip-lackingdep")) + QStringLiteral("/wf.vxp");
    {
        RefPtr<ExportFileDataImp> file(new ExportFileDataImp(QStringLiteral("Exporting")));
        RefPtr<WorkflowGraph> g(new WorkflowGraph);
        RefPtr<WorkflowObjectState> a(new WorkflowObjectState(g)), b(new WorkflowObjectState(g));
        a->mvSetName(QStringLiteral("Start"));
        b->mvSetName(QStringLiteral("Review"));
        b->mvSetPosition(600, 300);
        g->mvAddObject(a);
        g->mvAddObject(b);
        a->mvMakeInitialState();
        RefPtr<WorkflowObjectTransition> t(new WorkflowObjectTransition(g, a, b));
        t->mvSetName(QStringLiteral("Submit"));
        g->mvAddObject(t);
        addConditionTo(g, t, 1, 8, QStringLiteral("zed"));
        g->mvRelinkObjects();
        ASSERT_NO_FATAL_FAILURE(addWorkflowItem(file.get(), QStringLiteral("Foreign"), g.get()));
        g->mvClear();
        ObjectFileItem *item = file->mpoGetObjectFile()->mpoFindItem(QStringLiteral("Foreign"), 3);
        ASSERT_TRUE(item);
        item->m_dependencies = {ObjectFileDependency {0, QStringLiteral("zed")}};
        ASSERT_TRUE(file->mbSaveAs(path));
    }
    RefPtr<ExportFileDataImp> data(new ExportFileDataImp);
    {
        RefPtr<ObjectFileImp> file(new ObjectFileImp);
        ASSERT_TRUE(readVxp(path, file.get()));
        data->mvSetObjectFile(file.get());
        data->mvSetPath(path);
    }
    ObjectFileImp *file = data->mpoGetObjectFile();
    ObjectFileItem *item = file->mpoFindItem(QStringLiteral("Foreign"), 3);
    ASSERT_TRUE(item);
    const QByteArray before = item->m_data;
    ObjectFileItemType *type = exportfile::types().value(3);
    ASSERT_TRUE(type);
    AdminNode *node = nullptr;
    ASSERT_EQ(type->mhCreateNode(item, file, nullptr, &node), S_OK);
    ASSERT_TRUE(node);
    void *itf = nullptr;
    ASSERT_TRUE(SUCCEEDED(node->mhQueryInterface(hs::ids::IID_IExportDocumentNode, &itf)) && itf);
    static_cast<IExportDocumentNode *>(itf)->mvSetExportDocument(data.get());
    auto *doc = static_cast<WorkflowDocNode *>(node);
    {
        OpenEditor editor(doc);
        WorkflowGraph *g = doc->mpoGetGraph();
        StatePropDlg *sd = StatePropDlg::mvShow(stateNamed(g, QStringLiteral("Review")), editor.view);
        ASSERT_TRUE(sd);
        findControlAs<QPlainTextEdit>(sd, 1012)->setPlainText(QStringLiteral("Edited in the file"));
        sd->accept();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_TRUE(g->mbIsModified());
        prompter->clearRecords();
        prompter->pushAnswer(IDOK);
        EXPECT_EQ(doc->meOnStdCmd(AdminNode::scSave, editor.view), AdminNode::cmcSaveFailed);
        ASSERT_EQ(prompter->records().size(), 1);
        EXPECT_EQ(prompter->records().front().text,
                  QStringLiteral("'Foreign' (Workflow) depends on 'zed' (User), which the export file does not hold: "
                                 "'Foreign' is not stored in the file."));
        EXPECT_TRUE(g->mbIsModified());
    }
    doc->mlRelease();
    EXPECT_EQ(file->mpoFindItem(QStringLiteral("Foreign"), 3)->m_data, before);
}

INSTANTIATE_TEST_SUITE_P(Backends, RoundTrip, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return std::string(info.param ? "Postgres" : "Sqlite");
                         });

} // namespace roundtrip
