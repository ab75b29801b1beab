// The transition dialog's conditions and actions pages on a workflow of a
// vault: conditions and each kind of action reach the vault through OK,
// Save and a reload and come back whole from an export block; the action
// dialog's refusals; the one-comment rule.

#include "modules/workflow/editor/actionpages.h"
#include "modules/workflow/editor/condpage.h"
#include "modules/workflow/editor/statedlg.h"
#include "modules/workflow/editor/transdlg.h"
#include "modules/workflow/editor/transpages.h"
#include "modules/workflow/model/tests/wfvault.h"
#include "modules/workflow/model/wfcondsql.h"
#include "modules/workflow/model/wfleaves.h"
#include "modules/workflow/model/wfstate.h"
#include "modules/workflow/model/wftransition.h"

#include "shared/adminbase/objectfile.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/wordhall/controlid.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &s, std::ostream *os) { *os << s.toStdString(); }
QT_END_NAMESPACE

namespace {

class ActionsAndConditions : public wftest::VaultTest
{
protected:
    void SetUp() override
    {
        VaultTest::SetUp();
        TransitionPropDlg::mvSetPageFactory({});
        long id = 0;
        ASSERT_EQ(seed.addVariable(QStringLiteral("Part No"), 1, partNo), S_OK);
        ASSERT_EQ(seed.addVariable(QStringLiteral("Due"), 5, id), S_OK);
        ASSERT_EQ(seed.addExportScript(QStringLiteral("Parts list"), 0, script), S_OK);
        ASSERT_EQ(seed.addTask(QStringLiteral("Convert"), 0x400, task), S_OK);
        carol = wftest::addUser(vault, QStringLiteral("carol"));
        graph = new WorkflowGraph(vault);
        RefPtr<WorkflowObjectState> a(new WorkflowObjectState(graph));
        a->mvSetName(QStringLiteral("A"));
        graph->mvAddObject(a);
        RefPtr<WorkflowObjectState> b(new WorkflowObjectState(graph));
        b->mvSetName(QStringLiteral("B"));
        b->mvSetPosition(600, 400);
        graph->mvAddObject(b);
        a->mvMakeInitialState();
        RefPtr<WorkflowObjectTransition> t(new WorkflowObjectTransition(graph, a, b));
        t->mvSetName(QStringLiteral("Release"));
        t->mvSetKind(1);
        graph->mvAddObject(t);
        ASSERT_EQ(graph->mhSaveToDatabase(QStringLiteral("Flow"), vault, true, false), S_OK);
        prompter->clearRecords();
    }
    void TearDown() override
    {
        if (TransitionPropDlg *d = TransitionPropDlg::mpoOpenDialog(transition()))
            delete d;
        if (graph)
            graph->mvClear();
        VaultTest::TearDown();
    }

    WorkflowObjectTransition *transition() const
    {
        for (const RefPtr<WorkflowObject> &o : graph->moGetObjects())
            if (o->meGetType() == WfType_Transition)
                return static_cast<WorkflowObjectTransition *>(o.get());
        return nullptr;
    }

    void saveAndReload()
    {
        ASSERT_EQ(graph->mhSave(), S_OK);
        graph->mvClear();
        graph = new WorkflowGraph(vault);
        ASSERT_EQ(graph->mhLoad(QStringLiteral("Flow"), vault), S_OK);
        ASSERT_FALSE(graph->mbIsReadOnly()) << graph->moGetReadOnlyReason().toStdString();
    }

    // Opens the transition's dialog, adds an action through the action
    // dialog filled by `fill`, and presses OK on both.
    void addAction(const std::function<void(QDialog &)> &fill, int answerAfter = 0)
    {
        TransitionPropDlg *d = TransitionPropDlg::mvShow(transition(), nullptr);
        ASSERT_TRUE(d);
        WfActionsPage *page = d->mpoActionsPage();
        ASSERT_TRUE(page);
        prompter->pushModalAnswer(QDialog::Accepted, [fill](QDialog &dlg) {
            fill(dlg);
            dlg.accept();
        });
        if (answerAfter)
            prompter->pushAnswer(answerAfter);
        findControlAs<QToolButton>(page, WfActionsPage::idcNew)->click();
        d->accept();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_FALSE(TransitionPropDlg::mpoOpenDialog(transition()));
    }

    static void chooseKind(QDialog &dlg, int kind)
    {
        auto *type = findControlAs<QComboBox>(&dlg, TransitionActionParentDlg::idcType);
        type->setCurrentIndex(type->findData(kind));
    }

    // The listed actions: without the hidden action that keeps the version
    // comment of the set-variable actions.
    static bool isListed(const WorkflowObjectTransAct *a)
    {
        return a->miGetKind() != WfAction_Comment || a->m_description.startsWith(QStringLiteral("TRANSITION - "));
    }
    std::vector<WorkflowObjectTransAct *> actions(bool listedOnly = true) const
    {
        std::vector<WorkflowObjectTransAct *> out;
        for (WorkflowObject *o : transition()->moGetDependentsOfType(WfType_TransAct))
            if (!listedOnly || isListed(static_cast<WorkflowObjectTransAct *>(o)))
                out.push_back(static_cast<WorkflowObjectTransAct *>(o));
        return out;
    }

    alertpane::ScriptedScope prompter;
    RefPtr<WorkflowGraph> graph;
    long partNo = 0, script = 0, task = 0, carol = 0;
};

// What an action carries, as one comparable text.
QString summary(WorkflowObjectTransAct *a)
{
    QStringList ext;
    for (const QString &e : a->moGetExtensions())
        ext << e;
    return QStringLiteral("%1|%2|v%3:%4|c%5|u%6|g%7|s%8|t%9|f%10|m%11|x%12")
        .arg(a->miGetKind())
        .arg(a->m_description)
        .arg(a->moGetVariableName(), a->m_value)
        .arg(a->m_configuration)
        .arg(a->moGetUserName())
        .arg(a->moGetGroupName())
        .arg(a->moGetExportScriptName())
        .arg(a->moGetTaskName())
        .arg(a->m_flags)
        .arg(a->moGetMessage())
        .arg(ext.join(QLatin1Char(',')));
}

TEST_F(ActionsAndConditions, EachActionKindRoundTripsThroughSaveReloadAndTheExportBlock)
{
    struct Case
    {
        const char *what;
        std::function<void(QDialog &)> fill;
        const char *expected;
    } cases[] = {
        {"set variable",
         [](QDialog &dlg) {
             chooseKind(dlg, WfAction_SetVariable);
             findControlAs<QLineEdit>(&dlg, TransitionActionParentDlg::idcDescription)
                 ->setText(QStringLiteral("Stamp"));
             auto *variable = findControlAs<QComboBox>(&dlg, 1044);
             variable->setCurrentIndex(variable->findText(QStringLiteral("Part No")));
             findControlAs<QLineEdit>(&dlg, 1009)->setText(QStringLiteral("P-%date%"));
             findControlAs<QLineEdit>(&dlg, 1046)->setText(QStringLiteral("Default"));
             findControlAs<QPlainTextEdit>(&dlg, 1168)->setPlainText(QStringLiteral("Stamped by %user%"));
             findControlAs<QCheckBox>(&dlg, TransitionActionParentDlg::idcFilter)->setChecked(true);
             findControlAs<QLineEdit>(&dlg, TransitionActionParentDlg::idcExtensions)
                 ->setText(QStringLiteral("*.DWG; .sldprt,,dwg"));
         },
         "1|Stamp|vPart No:P-%date%|cDefault|u|g|s|t|f1|m|xdwg,sldprt"},
        {"send mail",
         [](QDialog &dlg) {
             chooseKind(dlg, WfAction_SendMail);
             auto *to = findControlAs<QComboBox>(&dlg, 1043);
             to->setCurrentIndex(to->findText(QStringLiteral("carol")));
             findControlAs<QPlainTextEdit>(&dlg, 1012)->setPlainText(QStringLiteral("%filename% is released"));
         },
         "2||v:|c|ucarol|g|s|t|f1|m%filename% is released|x"},
        {"execute command",
         [](QDialog &dlg) {
             chooseKind(dlg, WfAction_ExecuteCommand);
             findControlAs<QLineEdit>(&dlg, 1116)->setText(QStringLiteral("  convert %FileName%  "));
             // The wait box of the editor (the dialog's own 1001 is "Run for
             // named bills of materials").
             auto *parent = static_cast<TransitionActionParentDlg *>(&dlg);
             findControlAs<QCheckBox>(parent->mpoGetEditor(), 1001)->setChecked(true);
         },
         "7||v:|c|u|g|s|t|f1|m1|convert %FileName%|x"},
        {"export to XML", [](QDialog &dlg) { chooseKind(dlg, WfAction_ExportXml); },
         "5||v:|c|u|g|sParts list|t|f1|m|x"},
        {"import from XML",
         [](QDialog &dlg) {
             chooseKind(dlg, WfAction_ImportXml);
             findControlAs<QLineEdit>(&dlg, 1128)->setText(QStringLiteral("/data/%filename%.xml"));
         },
         "6||v:|c|u|g|s|t|f1|m/data/%filename%.xml|x"},
        {"execute task", [](QDialog &dlg) { chooseKind(dlg, WfAction_ExecuteTask); }, "8||v:|c|u|g|s|tConvert|f1|m|x"},
        {"comment (on an automatic transition)",
         [](QDialog &dlg) {
             chooseKind(dlg, WfAction_Comment);
             findControlAs<QLineEdit>(&dlg, TransitionActionParentDlg::idcDescription)->setText(QStringLiteral("Why"));
             findControlAs<QPlainTextEdit>(&dlg, 1174)->setPlainText(QStringLiteral("Released by %user%"));
         },
         "9|TRANSITION - Why|v:Released by %user%|c|u|g|s|t|f1|m|x"},
    };
    int copies = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString copyName = QStringLiteral("Flow copy %1").arg(++copies);
        transition()->mvRemoveDependentsOfType(WfType_TransAct);
        addAction(c.fill);
        EXPECT_EQ(prompter->pendingAnswers(), 0);
        saveAndReload();
        ASSERT_EQ(actions().size(), 1u);
        EXPECT_EQ(summary(actions().front()), QString::fromLatin1(c.expected))
            << summary(actions().front()).toStdString();
        // A set-variable action's version comment is kept by a hidden
        // comment action beside it.
        const size_t all = actions(false).size();
        if (actions().front()->miGetKind() == WfAction_SetVariable) {
            ASSERT_EQ(all, 2u);
            for (WorkflowObjectTransAct *a : actions(false)) {
                if (!isListed(a)) {
                    EXPECT_EQ(a->m_value, QStringLiteral("Stamped by %user%"));
                }
            }
        }

        // The export block carries the action by name and brings it back.
        QByteArray data;
        QList<ObjectFileDependency> deps;
        ASSERT_EQ(graph->mhExportData(data, deps), S_OK);
        RefPtr<WorkflowGraph> back(new WorkflowGraph(vault));
        ASSERT_EQ(back->mhImport(copyName, data, vault), S_OK);
        std::vector<WorkflowObjectTransAct *> imported;
        for (const RefPtr<WorkflowObject> &o : back->moGetObjects())
            if (o->meGetType() == WfType_TransAct && isListed(static_cast<WorkflowObjectTransAct *>(o.get())))
                imported.push_back(static_cast<WorkflowObjectTransAct *>(o.get()));
        ASSERT_EQ(imported.size(), 1u);
        EXPECT_EQ(summary(imported.front()), QString::fromLatin1(c.expected));
        ASSERT_EQ(back->mhSaveToDatabase(copyName, vault, true, false), S_OK);
        ASSERT_EQ(back->mlCountObjects(WfType_TransAct), int(all));
        back->mvClear();
        ASSERT_EQ(graph->mhSave(), S_OK);
    }
}

TEST_F(ActionsAndConditions, ActionDialogRefusesWhatItCannotStore)
{
    struct Case
    {
        const char *what;
        std::function<void(QDialog &)> fill;
        const char *message;
    } cases[] = {
        {"empty command", [](QDialog &dlg) { chooseKind(dlg, WfAction_ExecuteCommand); },
         "Please enter a command line string for this item."},
        {"empty import file", [](QDialog &dlg) { chooseKind(dlg, WfAction_ImportXml); }, "You must enter a file name!"},
        {"runs for nothing",
         [](QDialog &dlg) {
             chooseKind(dlg, WfAction_IncRevision);
             findControlAs<QCheckBox>(&dlg, TransitionActionParentDlg::idcRunForFiles)->setChecked(false);
         },
         "Please choose on which documents action should be ran."},
        {"filter without extensions",
         [](QDialog &dlg) {
             chooseKind(dlg, WfAction_IncRevision);
             findControlAs<QCheckBox>(&dlg, TransitionActionParentDlg::idcFilter)->setChecked(true);
         },
         "Please specify the file extensions on which the action should be ran."},
        {"bills of materials have no script",
         [](QDialog &dlg) {
             chooseKind(dlg, WfAction_ExportXml);
             findControlAs<QCheckBox>(&dlg, TransitionActionParentDlg::idcRunForBoms)->click();
         },
         "Please select a script"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        RefPtr<WorkflowObjectTransAct> action(new WorkflowObjectTransAct(graph, -50));
        TransitionActionParentDlg dlg(action.get(), 1, true, nullptr);
        c.fill(dlg);
        prompter->clearRecords();
        prompter->pushAnswer(IDOK);
        dlg.accept();
        EXPECT_FALSE(dlg.mbWritten());
        ASSERT_EQ(prompter->records().size(), 1);
        EXPECT_EQ(prompter->records().front().text, QString::fromLatin1(c.message));
    }
}

TEST_F(ActionsAndConditions, OneCommentPerTransitionAndOnlyOnAutomaticTransitions)
{
    auto comment = [](QDialog &dlg) {
        chooseKind(dlg, WfAction_Comment);
        findControlAs<QPlainTextEdit>(&dlg, 1174)->setPlainText(QStringLiteral("note"));
    };
    addAction(comment);
    prompter->clearRecords();
    addAction(comment, IDOK);
    const auto records = prompter->records();
    EXPECT_TRUE(std::any_of(records.begin(), records.end(), [](const alertpane::PromptRecord &r) {
        return r.text.startsWith(QStringLiteral("Only one comment action"));
    }));
    EXPECT_EQ(actions().size(), 1u);

    // A normal transition offers no comment; changing the type away from
    // Automatic asks before the comment goes.
    TransitionPropDlg *d = TransitionPropDlg::mvShow(transition(), nullptr);
    prompter->pushAnswer(IDOK);
    findControlAs<QComboBox>(d, 1136)->setCurrentIndex(0);
    EXPECT_TRUE(d->mpoActionsPage()->moRows().empty());
    RefPtr<WorkflowObjectTransAct> action(new WorkflowObjectTransAct(graph, -60));
    TransitionActionParentDlg dlg(action.get(), 0, false, nullptr);
    EXPECT_LT(findControlAs<QComboBox>(&dlg, TransitionActionParentDlg::idcType)->findData(WfAction_Comment), 0);
    d->accept();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(actions().empty());
}

TEST_F(ActionsAndConditions, ConditionsPageWritesConditionsThatSurviveSaveAndReload)
{
    TransitionPropDlg *d = TransitionPropDlg::mvShow(transition(), nullptr);
    WfConditionsPage *page = d->mpoConditionsPage();
    ASSERT_TRUE(page);
    // A group of two conditions on Part No, and a state-name condition
    // that needs a value.
    page->mpoAddGroup();
    QTreeWidgetItem *first = page->mpoAddCondition();
    auto *tree = page->mpoTree();
    auto *argument = static_cast<QComboBox *>(tree->itemWidget(first, 0));
    argument->setCurrentIndex(argument->findText(QStringLiteral("Variable: Part No")));
    static_cast<QLineEdit *>(tree->itemWidget(first, 2))->setText(QStringLiteral("P-1%"));
    QTreeWidgetItem *second = page->mpoAddCondition();
    argument = static_cast<QComboBox *>(tree->itemWidget(second, 0));
    argument->setCurrentIndex(argument->findText(QStringLiteral("Variable: Part No")));
    static_cast<QLineEdit *>(tree->itemWidget(second, 2))->setText(QStringLiteral("!=\"\""));
    tree->setCurrentItem(nullptr);
    QTreeWidgetItem *state = page->mpoAddCondition();
    argument = static_cast<QComboBox *>(tree->itemWidget(state, 0));
    argument->setCurrentIndex(argument->findText(QStringLiteral("State of referenced file")));
    auto *comparison = static_cast<QComboBox *>(tree->itemWidget(state, 1));
    comparison->setCurrentIndex(comparison->findData(108));
    prompter->pushAnswer(IDOK);
    d->accept();
    ASSERT_EQ(prompter->records().size(), 1);
    EXPECT_EQ(prompter->records().front().text,
              QStringLiteral("The value in one or more transition conditions cannot be left empty"));
    static_cast<QLineEdit *>(tree->itemWidget(state, 2))->setText(QStringLiteral("Approved"));
    d->accept();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    saveAndReload();
    std::vector<TransCond> stored;
    for (WorkflowObject *o : transition()->moGetDependentsOfType(WfType_TransCond))
        stored.push_back(static_cast<WorkflowObjectTransCond *>(o)->moToTransCond());
    ASSERT_EQ(stored.size(), 4u);
    EXPECT_EQ(stored[0].ml3, 2);
    EXPECT_EQ(stored[1].ml3, 4);
    EXPECT_EQ(QString(stored[1].mo1), QStringLiteral("Part No"));
    EXPECT_EQ(QString(stored[1].mo3), QStringLiteral("P-1%"));
    EXPECT_EQ(stored[2].ml3, 4);
    EXPECT_EQ(stored[3].ml3, 3);
    EXPECT_EQ(stored[3].mlKind, 7);
    EXPECT_EQ(stored[3].ml9, 108);
    EXPECT_FALSE(transition()->moGetConditionBody().isEmpty());

    // Reopened, the page shows them as stored.
    d = TransitionPropDlg::mvShow(transition(), nullptr);
    std::vector<TransCond> shown;
    d->mpoConditionsPage()->mvSaveConditions(shown);
    ASSERT_EQ(shown.size(), 4u);
    for (size_t i = 0; i < shown.size(); ++i) {
        shown[i].ml1 = stored[i].ml1;
        shown[i].ml2 = stored[i].ml2;
        EXPECT_EQ(shown[i], stored[i]) << i;
    }
    d->reject();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(ActionsAndConditions, StateDialogNotificationsPageWritesTheStatesNotifications)
{
    WorkflowObjectState *b = nullptr;
    for (const RefPtr<WorkflowObject> &o : graph->moGetObjects())
        if (o->meGetType() == WfType_State && o->moGetName() == QStringLiteral("B"))
            b = static_cast<WorkflowObjectState *>(o.get());
    ASSERT_TRUE(b);
    StatePropDlg *d = StatePropDlg::mvShow(b, nullptr);
    ASSERT_TRUE(d->mpoNotificationsPage());
    findControlAs<QToolButton>(d, 1201)->click();
    prompter->pushModalAnswer(QDialog::Accepted, [](QDialog &dlg) {
        auto *list = findControlAs<QListWidget>(&dlg, 1002);
        for (int i = 0; i < list->count(); ++i)
            if (list->item(i)->text() == QStringLiteral("carol"))
                list->item(i)->setCheckState(Qt::Checked);
    });
    findControlAs<QToolButton>(d, 1204)->click();
    findControlAs<QPlainTextEdit>(d, 1222)->setPlainText(QStringLiteral("%filename% waits in B"));
    d->accept();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    saveAndReload();
    for (const RefPtr<WorkflowObject> &o : graph->moGetObjects())
        if (o->meGetType() == WfType_State && o->moGetName() == QStringLiteral("B"))
            b = static_cast<WorkflowObjectState *>(o.get());
    const auto notes = b->moGetDependentsOfType(WfType_Notification);
    ASSERT_EQ(notes.size(), 1u);
    auto *n = static_cast<WorkflowObjectNotification *>(notes.front());
    EXPECT_EQ(n->moGetValues().userId, int(carol));
    EXPECT_EQ(n->moGetValues().fromStateId, 2);
    EXPECT_EQ(n->moGetValues().transitionId, 0);
    EXPECT_EQ(n->moGetValues().flags & WfNotify_ChangeState, 0);
    EXPECT_EQ(n->moGetText(), QStringLiteral("%filename% waits in B"));
}

} // namespace
