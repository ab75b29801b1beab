// The transition dialog's conditions and actions pages on a workflow of a
// vault: conditions and each kind of action reach the vault through OK,
// Save and a reload and come back whole from an export block; the action
// dialog's refusals; the one-comment rule; the check tree and the mapped
// approvers of set-variable actions on Parallel transitions.

#include "modules/workflow/editor/actionpages.h"
#include "modules/workflow/editor/checktree.h"
#include "modules/workflow/editor/condpage.h"
#include "modules/workflow/editor/statedlg.h"
#include "modules/workflow/editor/tests/editortest.h"
#include "modules/workflow/editor/transdlg.h"
#include "modules/workflow/editor/transpages.h"
#include "modules/workflow/editor/wfeditor.h"
#include "modules/workflow/model/tests/wfvault.h"
#include "modules/workflow/model/wfcondsql.h"
#include "modules/workflow/model/wfleaves.h"
#include "modules/workflow/model/wfstate.h"
#include "modules/workflow/model/wftransition.h"

#include "controls/blob.h"
#include "shared/adminbase/objectfile.h"
#include "shared/infra/settings.h"
#include "shared/ui/popupmenu.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/querion/db.h"
#include "outside/wordhall/controlid.h"
#include "platform/text.h"
#include "shared/ui/wficonloader.h"
#include "testsupport/lumobars.h"
#include "testsupport/pgserver.h"
#include "testsupport/pgvault.h"
#include "testsupport/productvalues.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextCursor>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

// GoogleTest finds PrintTo through the namespace of its argument, so it has to stand where QString
// is declared; the macros name that namespace when Qt was built with one. With it a failed
// comparison shows readable text.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &s, std::ostream *os) { *os << s.toStdString(); }
QT_END_NAMESPACE

namespace {

// Gives each test a stored workflow "Flow": state A, the initial one, state B, and the automatic
// transition Release from A to B. A variable, an export script, a task and the user carol are
// there to be chosen in the editors. Dialogs and message boxes run through the prompter, which
// takes the answers the test queued, in order, and records the texts shown.
class ActionsAndConditions : public wftest::VaultTest
{
protected:
    void SetUp() override
    {
        VaultTest::SetUp();
        // The hook runs before the first seed call, so that a variant can put both the vault and
        // the seed's connection elsewhere.
        openVault();
        // A skip or a fatal failure leaves only the function it happens in. SetUp has to ask for
        // both itself, or it would go on with a vault that is not there.
        if (IsSkipped() || HasFatalFailure())
            return;
        TransitionPropDlg::mvSetPageFactory({});
        long id = 0;
        // The tests find these entries again by their texts, so a name changed here has to be
        // changed in the lookups and in the expected summaries.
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
        // 1 is the automatic kind, the one that may carry a comment action; 0 is Normal and 2 is
        // Parallel in the tests below.
        t->mvSetKind(1);
        graph->mvAddObject(t);
        // The first save gives the objects their ids in the vault. New objects have negative ids
        // until then, which later tests use to tell a new or pasted object from a stored one.
        ASSERT_EQ(graph->mhSaveToDatabase(QStringLiteral("Flow"), vault, true, false), S_OK);
        prompter->clearRecords();
    }
    void TearDown() override
    {
        // The graph is null when SetUp stopped early. A dialog left open by a test is deleted
        // while its transition still exists, and at once, without waiting for the event loop.
        if (graph) {
            if (TransitionPropDlg *d = TransitionPropDlg::mpoOpenDialog(transition()))
                delete d;
            graph->mvClear();
        }
        VaultTest::TearDown();
    }
    // The vault the test works in: the fixture's SQLite vault, unless a
    // variant puts it elsewhere.
    virtual void openVault() {}

    WorkflowObjectTransition *transition() const
    {
        // Takes the first transition in the list and is asked afresh at each use, because a reload
        // replaces the objects.
        for (const RefPtr<WorkflowObject> &o : graph->moGetObjects())
            if (o->meGetType() == WfType_Transition)
                return static_cast<WorkflowObjectTransition *>(o.get());
        return nullptr;
    }

    // Exchanges the graph and all its objects: pointers to states, transitions or actions taken
    // before the call must be looked up again. An ASSERT in here ends this helper, not the calling
    // test.
    void saveAndReload()
    {
        ASSERT_EQ(graph->mhSave(), S_OK);
        graph->mvClear();
        graph = new WorkflowGraph(vault);
        ASSERT_EQ(graph->mhLoad(QStringLiteral("Flow"), vault), S_OK);
        // A workflow that loads as read-only would accept the later steps differently, so the
        // reason is printed right here.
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
        // Queued before the click, because New runs the action dialog modally and takes its answer
        // from the queue. The function fills the dialog and calls its accept, so the dialog's own
        // checks run as they do for a user.
        prompter->pushModalAnswer(QDialog::Accepted, [fill](QDialog &dlg) {
            fill(dlg);
            dlg.accept();
        });
        // For a message box that follows the action dialog, such as the refusal of a second
        // comment; 0 queues nothing. A left-out answer would meet an empty queue.
        if (answerAfter)
            prompter->pushAnswer(answerAfter);
        ASSERT_TRUE(wfedtest::clickPageCommand(page, QStringLiteral("New")));
        d->accept();
        // A closed dialog is deleted by a posted event. Delivering it here makes the dialog
        // disappear now, as the next line requires, and not at some later event.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_FALSE(TransitionPropDlg::mpoOpenDialog(transition()));
    }

    // Has to come before the lookup of an editor's controls, since the choice of a kind brings up
    // the editor they belong to. A kind the dialog does not offer gives index -1 and clears the
    // box.
    static void chooseKind(QDialog &dlg, int kind)
    {
        auto *type = findControlAs<QComboBox>(&dlg, TransitionActionParentDlg::idcType);
        type->setCurrentIndex(type->findData(kind));
    }

    // The listed actions: without the hidden action that keeps the version
    // comment of the set-variable actions.
    static bool isListed(const WorkflowObjectTransAct *a)
    {
        // A comment entered with the description "Why" is stored as "TRANSITION - Why" and counts
        // as listed. The version comment of a set-variable action is of the same kind but lacks
        // that beginning.
        return a->miGetKind() != WfAction_Comment || a->m_description.startsWith(QStringLiteral("TRANSITION - "));
    }
    // With false the hidden comment is included: a set-variable action with a version comment
    // gives one entry by default and two with false. The pointers hold until the next reload.
    std::vector<WorkflowObjectTransAct *> actions(bool listedOnly = true) const
    {
        std::vector<WorkflowObjectTransAct *> out;
        for (WorkflowObject *o : transition()->moGetDependentsOfType(WfType_TransAct))
            if (!listedOnly || isListed(static_cast<WorkflowObjectTransAct *>(o)))
                out.push_back(static_cast<WorkflowObjectTransAct *>(o));
        return out;
    }

    // Declared in the fixture because two tests share the body, one on SQLite and one on
    // PostgreSQL.
    void longerStoredTextsStayWhole();

    alertpane::ScriptedScope prompter;
    RefPtr<WorkflowGraph> graph;
    long partNo = 0, script = 0, task = 0, carol = 0;
};

// What an action carries, as one comparable text.
QString summary(WorkflowObjectTransAct *a)
{
    // A letter goes before most fields, so a value that lands in a neighbouring field changes the
    // text even when the rest is empty. f is the flags, m the message, x the extensions joined by
    // commas.
    QStringList ext;
    for (const QString &e : a->moGetExtensions())
        ext << e;
    // arg fills the lowest numbered place left in the text. Values such as %date% pass, as a
    // letter follows the percent sign; a test value containing %1 or another number would be
    // mistaken for a place.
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

// Runs one case per kind through two ways back: dialog, save and reload, then export and import
// under another name. Both must give the same summary. A new action kind needs a case here with
// its expected text.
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
             // The expected text holds the variable by name, "vPart No:", so the summary does not
             // depend on the id the vault gave it.
             auto *variable = findControlAs<QComboBox>(&dlg, 1044);
             variable->setCurrentIndex(variable->findText(QStringLiteral("Part No")));
             findControlAs<QLineEdit>(&dlg, 1009)->setText(QStringLiteral("P-%date%"));
             findControlAs<QLineEdit>(&dlg, 1046)->setText(QStringLiteral("Default"));
             // This text is absent from the expected summary: it is kept by a second, hidden
             // action, which the loop below looks for.
             findControlAs<QPlainTextEdit>(&dlg, 1168)->setPlainText(QStringLiteral("Stamped by %user%"));
             findControlAs<QCheckBox>(&dlg, TransitionActionParentDlg::idcFilter)->setChecked(true);
             // The expected part is xdwg,sldprt. The star, the dots and the blank go, capitals
             // become small, the empty entry between the two commas is dropped and so is the
             // second dwg.
             findControlAs<QLineEdit>(&dlg, TransitionActionParentDlg::idcExtensions)
                 ->setText(QStringLiteral("*.DWG; .sldprt,,dwg"));
         },
         "1|Stamp|vPart No:P-%date%|cDefault|u|g|s|t|f1|m|xdwg,sldprt"},
        {"send mail",
         [](QDialog &dlg) {
             chooseKind(dlg, WfAction_SendMail);
             auto *to = findControlAs<QComboBox>(&dlg, 1043);
             // Chosen by name, and the summary shows u followed by carol. The description stays
             // empty, which is why the expected text begins with "2||".
             to->setCurrentIndex(to->findText(QStringLiteral("carol")));
             findControlAs<QPlainTextEdit>(&dlg, 1012)->setPlainText(QStringLiteral("%filename% is released"));
         },
         "2||v:|c|ucarol|g|s|t|f1|m%filename% is released|x"},
        {"execute command",
         [](QDialog &dlg) {
             chooseKind(dlg, WfAction_ExecuteCommand);
             // The message is stored as the wait box's tick, a bar and the command without its
             // outer blanks: ticked, this becomes "1|convert %FileName%". Unticked it begins with
             // "0|", as the pattern menu test shows.
             findControlAs<QTextEdit>(&dlg, 1116)->setPlainText(QStringLiteral("  convert %FileName%  "));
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
             // The text of a comment goes into the value and not into the message, so it stands
             // after "v:" in the expected summary, and the description gets its beginning added.
             findControlAs<QLineEdit>(&dlg, TransitionActionParentDlg::idcDescription)->setText(QStringLiteral("Why"));
             findControlAs<QPlainTextEdit>(&dlg, 1174)->setPlainText(QStringLiteral("Released by %user%"));
         },
         "9|TRANSITION - Why|v:Released by %user%|c|u|g|s|t|f1|m|x"},
    };
    int copies = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The copies are saved into the same vault as the original, so the seven cases need names
        // of their own.
        const QString copyName = QStringLiteral("Flow copy %1").arg(++copies);
        // Leaves the transition with the action of this case alone, which the counts of one
        // further down rely on.
        transition()->mvRemoveDependentsOfType(WfType_TransAct);
        addAction(c.fill);
        // An answer left over would mean that the action dialog did not open and the filling
        // function did not run.
        EXPECT_EQ(prompter->pendingAnswers(), 0);
        saveAndReload();
        ASSERT_EQ(actions().size(), 1u);
        EXPECT_EQ(summary(actions().front()), QString::fromLatin1(c.expected))
            << summary(actions().front()).toStdString();
        // A set-variable action's version comment is kept by a hidden
        // comment action beside it.
        const size_t all = actions(false).size();
        if (actions().front()->miGetKind() == WfAction_SetVariable) {
            // One listed action and one hidden comment.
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
        // Imported next to the original with the same vault at hand, so the names in the block can
        // be resolved to the same variable, user, script and task.
        RefPtr<WorkflowGraph> back(new WorkflowGraph(vault));
        ASSERT_EQ(back->mhImport(copyName, data, vault), S_OK);
        std::vector<WorkflowObjectTransAct *> imported;
        for (const RefPtr<WorkflowObject> &o : back->moGetObjects())
            if (o->meGetType() == WfType_TransAct && isListed(static_cast<WorkflowObjectTransAct *>(o.get())))
                imported.push_back(static_cast<WorkflowObjectTransAct *>(o.get()));
        ASSERT_EQ(imported.size(), 1u);
        EXPECT_EQ(summary(imported.front()), QString::fromLatin1(c.expected));
        ASSERT_EQ(back->mhSaveToDatabase(copyName, vault, true, false), S_OK);
        // Counts the hidden actions too. For the set-variable case the number is 2, so an import
        // that lost the version comment would fail here although the summary above agrees.
        ASSERT_EQ(back->mlCountObjects(WfType_TransAct), int(all));
        back->mvClear();
        ASSERT_EQ(graph->mhSave(), S_OK);
    }
}

// The action pages' boxes count characters: texts of characters outside the
// Basic Multilingual Plane at each limit are taken whole, a paste of one
// more is cut to the limit, and the action keeps them whole through save and
// reload.
TEST_F(ActionsAndConditions, ActionBoxesCountCharactersAndAPasteIsCutToTheLimit)
{
    // Both characters take two UTF-16 units, so astral(255) is a QString of length 510. A box that
    // counted units would stop at about half, and one that cut between the two units would leave a
    // broken character.
    const auto astral = [](int count) {
        QString out;
        for (int i = 0; i < count; ++i)
            out += i % 2 ? QStringLiteral("\U00020000") : QStringLiteral("\U0001F600");
        return out;
    };
    struct Box
    {
        // limit is counted in characters, not in QString units.
        int id;
        int limit;
    };
    struct Case
    {
        int kind;
        QList<Box> boxes;
        std::function<QString(WorkflowObjectTransAct *)> stored; // the boxes' texts as the action holds them
    };
    // The function in a case must join the fields in the order of its boxes, because the check
    // compares its result with the expected texts joined in that same order.
    const Case cases[] = {
        {WfAction_SetVariable,
         {{TransitionActionParentDlg::idcDescription, 255}, {1046, 255}, {1009, 300}},
         [](WorkflowObjectTransAct *a) -> QString {
             return a->m_description + u'|' + a->m_configuration + u'|' + a->m_value;
         }},
        {WfAction_ImportXml, {{1128, 260}}, [](WorkflowObjectTransAct *a) -> QString { return a->moGetMessage(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind);
        transition()->mvRemoveDependentsOfType(WfType_TransAct);
        QStringList shown, expected;
        addAction([&](QDialog &dlg) {
            chooseKind(dlg, c.kind);
            if (c.kind == WfAction_SetVariable) {
                auto *variable = findControlAs<QComboBox>(&dlg, 1044);
                variable->setCurrentIndex(variable->findText(QStringLiteral("Part No")));
            }
            for (const Box &b : c.boxes) {
                auto *box = findControlAs<QLineEdit>(&dlg, b.id);
                ASSERT_TRUE(box) << b.id;
                // Selecting before insert replaces the former text, as a paste does. First the
                // exact limit goes in, then one character more: for 255 the second insert brings
                // 256 characters and 255 have to remain.
                box->selectAll();
                box->insert(astral(b.limit));
                shown << box->text();
                box->selectAll();
                box->insert(astral(b.limit + 1));
                shown << box->text();
                expected << astral(b.limit) << astral(b.limit);
            }
        });
        // Holds two texts for each box, so six for the set-variable case and two for the import.
        // Both must equal the text at the limit.
        EXPECT_EQ(shown, expected);
        saveAndReload();
        ASSERT_EQ(actions().size(), 1u);
        QStringList whole;
        for (const Box &b : c.boxes)
            whole << astral(b.limit);
        EXPECT_EQ(c.stored(actions().front()), whole.join(u'|'));
    }

    // The transition comment, a multi-line box, likewise.
    transition()->mvRemoveDependentsOfType(WfType_TransAct);
    QString shownComment;
    addAction([&](QDialog &dlg) {
        chooseKind(dlg, WfAction_Comment);
        findControlAs<QLineEdit>(&dlg, TransitionActionParentDlg::idcDescription)->setText(QStringLiteral("Why"));
        auto *comment = findControlAs<QPlainTextEdit>(&dlg, 1174);
        ASSERT_TRUE(comment);
        comment->selectAll();
        // One character over the limit of 250; the last one must fall away. The box takes several
        // lines and is a different widget class, so it is tested apart from the line edits.
        comment->insertPlainText(astral(251));
        shownComment = comment->toPlainText();
    });
    EXPECT_EQ(shownComment, astral(250));
    saveAndReload();
    ASSERT_EQ(actions().size(), 1u);
    EXPECT_EQ(actions().front()->m_value, astral(250));
}

// A text longer than its box allows, held by the workflow (stored by an
// earlier version, or brought in by an import), opens whole and OK keeps it
// unchanged, with nothing changed and with another field changed: the state
// and transition names, the transition comment and the version comment. A
// character typed at the end of a longer name is taken away again; a save
// of the workflow with a state name over its limit is refused in words.
void ActionsAndConditions::longerStoredTextsStayWhole()
{
    // 400 characters are above the state name's 50 and the comment's 250.
    const QString longer = QString(400, QLatin1Char('c'));
    // The actions are made with short texts first, since the boxes would cut a long one. The long
    // text is then put into the objects directly, past the dialogs.
    addAction([](QDialog &dlg) {
        chooseKind(dlg, WfAction_Comment);
        findControlAs<QLineEdit>(&dlg, TransitionActionParentDlg::idcDescription)->setText(QStringLiteral("Why"));
        findControlAs<QPlainTextEdit>(&dlg, 1174)->setPlainText(QStringLiteral("short"));
    });
    addAction([](QDialog &dlg) {
        chooseKind(dlg, WfAction_SetVariable);
        auto *variable = findControlAs<QComboBox>(&dlg, 1044);
        variable->setCurrentIndex(variable->findText(QStringLiteral("Part No")));
        findControlAs<QLineEdit>(&dlg, 1009)->setText(QStringLiteral("1"));
        findControlAs<QPlainTextEdit>(&dlg, 1168)->setPlainText(QStringLiteral("short"));
    });
    // Both comments are held by comment actions, the version comment's
    // unlisted; they are stored longer than their boxes allow.
    saveAndReload();
    // Finds the listed comment or the hidden version comment. Called anew after each reload, as
    // the objects are replaced then, and null if there is none.
    const auto comment = [this](bool listed) -> WorkflowObjectTransAct * {
        for (WorkflowObjectTransAct *a : actions(false))
            if (a->miGetKind() == WfAction_Comment && isListed(a) == listed)
                return a;
        return nullptr;
    };
    ASSERT_TRUE(comment(true) && comment(false));
    comment(true)->m_value = longer;
    comment(false)->m_value = longer;
    saveAndReload();
    // Makes sure that the vault itself keeps 400 characters. Otherwise a cut further down could
    // not be blamed on the dialogs.
    ASSERT_EQ(comment(true)->m_value, longer);
    ASSERT_EQ(comment(false)->m_value, longer);

    // The dialog's own box of that id (its pages have boxes of the same ids).
    const auto own = [](QWidget *dlg, int id) -> QWidget * {
        // Only direct children are looked at: the id 1128, for instance, is the transition's name
        // box here and the file name box in the import editor.
        for (QWidget *w : dlg->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            if (controlId(w) == id)
                return w;
        return nullptr;
    };
    // Another field changed: the state's comment, the transition's
    // description or the action's description.
    const auto typeInto = [](QWidget *box) {
        ASSERT_TRUE(box);
        // Appends one character at the end and leaves the existing text as it is, so a box with a
        // longer text nearby is the thing under test.
        if (auto *line = qobject_cast<QLineEdit *>(box)) {
            line->end(false);
            line->insert(QStringLiteral("+"));
        } else if (auto *multi = qobject_cast<QPlainTextEdit *>(box)) {
            multi->moveCursor(QTextCursor::End);
            multi->insertPlainText(QStringLiteral("+"));
        }
    };
    // The round without a change comes first. Both rounds begin and end with the short names and
    // the long comments, so the second does not depend on the first.
    for (const bool other : {false, true}) {
        SCOPED_TRACE(other ? "another field changed" : "nothing changed");
        // The names, as a workflow loaded with them holds them.
        WorkflowObjectState *a = nullptr;
        for (const RefPtr<WorkflowObject> &o : graph->moGetObjects())
            if (o->meGetType() == WfType_State && o->moGetName() == QStringLiteral("A"))
                a = static_cast<WorkflowObjectState *>(o.get());
        ASSERT_TRUE(a);
        // Set on the object itself, past the name box and its limit.
        a->mvSetName(longer);
        // Without a view, OK writes into the state and leaves out the selecting and redrawing in
        // the editor.
        StatePropDlg *state = StatePropDlg::mvShow(a, nullptr);
        auto *name = qobject_cast<QLineEdit *>(own(state, 1000));
        ASSERT_TRUE(name);
        EXPECT_EQ(name->text(), longer);
        if (other) {
            typeInto(own(state, 1012));
            // A character typed at the name's end is taken away again.
            name->setFocus();
            // The caret goes to the end with nothing selected. If the text were still selected, as
            // it is when the dialog opens, the key would replace the whole name.
            name->end(false);
            QTest::keyClick(name, Qt::Key_X);
            EXPECT_EQ(name->text(), longer);
        }
        // A is the initial state and its box is ticked, so OK passes that check and writes the
        // name back from the box.
        state->accept();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(a->moGetName(), longer);
        // The workflow is not saved with the name cut: the save says why.
        prompter->clearRecords();
        prompter->pushAnswer(IDOK);
        // S_FALSE counts as success for the SUCCEEDED macro, so a refused save has to be
        // recognised by the exact value.
        EXPECT_EQ(graph->mhSave(), S_FALSE);
        ASSERT_EQ(prompter->records().size(), 1);
        EXPECT_TRUE(prompter->records().front().text.contains(
            QStringLiteral("One or more states have more than 50 characters in their name!")))
            << prompter->records().front().text.toStdString();
        // Back to a short name, or the save at the end of the round would be refused in the same
        // way.
        a->mvSetName(QStringLiteral("A"));

        transition()->mvSetName(longer);
        TransitionPropDlg *d = TransitionPropDlg::mvShow(transition(), nullptr);
        ASSERT_TRUE(d);
        EXPECT_EQ(qobject_cast<QLineEdit *>(own(d, 1128))->text(), longer);
        if (other)
            typeInto(own(d, 1012));
        // Each action opened with Edit and OK'd.
        WfActionsPage *page = d->mpoActionsPage();
        ASSERT_TRUE(page);
        wfedtest::showPage(page);
        QStringList shown;
        // The comment is edited first and the set-variable action second. The rows are selected by
        // kind, so exactly the action in question is open when Edit is clicked.
        for (const auto &[kind, box] : {std::pair {WfAction_Comment, 1174}, std::pair {WfAction_SetVariable, 1168}}) {
            const std::vector<WorkflowObjectTransAct *> rows = page->moRows();
            for (size_t i = 0; i < rows.size(); ++i)
                page->mpoList()->topLevelItem(int(i))->setSelected(rows[i]->miGetKind() == kind);
            // box is a structured binding, which a C++17 lambda cannot capture by reference; box =
            // box gives it an ordinary variable of its own.
            prompter->pushModalAnswer(QDialog::Accepted, [&, box = box](QDialog &dlg) {
                shown << findControlAs<QPlainTextEdit>(&dlg, box)->toPlainText();
                if (other)
                    typeInto(own(&dlg, TransitionActionParentDlg::idcDescription));
                dlg.accept();
            });
            ASSERT_TRUE(wfedtest::clickPageCommand(page, QStringLiteral("Edit")));
        }
        // One entry for each Edit, in the order of the loop: the transition comment, then the
        // version comment.
        EXPECT_EQ(shown, (QStringList {longer, longer}));
        d->accept();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_FALSE(TransitionPropDlg::mpoOpenDialog(transition()));
        EXPECT_EQ(transition()->moGetName(), longer);
        transition()->mvSetName(QStringLiteral("Release"));
        saveAndReload();
        EXPECT_EQ(comment(true)->m_value, longer);
        EXPECT_EQ(comment(false)->m_value, longer);
    }
    // Each queued answer must have been used, the two Edit dialogs and the refusal of both rounds.
    EXPECT_EQ(prompter->pendingAnswers(), 0);
}

TEST_F(ActionsAndConditions, LongerStoredTextsStayWholeThroughOK) { longerStoredTextsStayWhole(); }

// The same on a vault whose database is on a private PostgreSQL server.
class ActionsAndConditionsOnPostgres : public ActionsAndConditions
{
protected:
    void openVault() override
    {
        if (querion::test::PgServer::binFolder().isEmpty())
            GTEST_SKIP() << "PostgreSQL is not installed";
        QString error;
        // Gives an empty text when no server could be reached, and the reason in error.
        m_pgServer = querion::test::sharedServerText(&error);
        ASSERT_FALSE(m_pgServer.isEmpty()) << error.toStdString();
        // Counts within the process, so that successive tests get PgWfActions1, PgWfActions2 and
        // so on and do not meet in one database.
        static int n = 0;
        const QString name = QStringLiteral("PgWfActions%1").arg(++n);
        vault = querion::test::pgVault(m_pgServer, name, &error);
        ASSERT_TRUE(vault) << error.toStdString();
        // The database is addressed by its name in small letters: PgWfActions1 becomes
        // pgwfactions1. The member also tells TearDown that there is something to drop.
        m_pgDatabase = name.toLower();
        // Points the seed helper to the new database. Without it SetUp would add the variables and
        // the script to one vault and test in another.
        ASSERT_EQ(seed.open(m_pgServer, m_pgDatabase), S_OK);
    }
    // The base class goes first and lets go of the graph and the vault, since PostgreSQL refuses
    // to drop a database that still has connections. After a skipped run the name is empty and
    // nothing is dropped.
    void TearDown() override
    {
        ActionsAndConditions::TearDown();
        if (!m_pgDatabase.isEmpty())
            querion::dropVaultDatabase(m_pgServer, m_pgDatabase);
    }

    QString m_pgServer, m_pgDatabase;
};

TEST_F(ActionsAndConditionsOnPostgres, LongerStoredTextsStayWholeThroughOK) { longerStoredTextsStayWhole(); }

// The page's commands are the toolbar's buttons, each with its picture;
// narrowed, the buttons that do not fit are in the ">>" menu, which runs
// them; the toolbar enables them as the selection allows.
TEST_F(ActionsAndConditions, ActionsToolbarShowsPicturedCommandsAndRunsThoseThatDoNotFitFromTheOverflowMenu)
{
    // The pictures come from the icon library of the build.
    hs::test::putProductValue(HKEY_LOCAL_MACHINE, QString(), QStringLiteral("Location"), REG_SZ,
                              hs::toUtf16Le(QStringLiteral(HS_BIN_DIR), true));
    hs::ui::resetIconLibraryBindings();
    // Two kinds that need no further input, and different from each other so that their order can
    // be recognised after a reload.
    addAction([](QDialog &dlg) { chooseKind(dlg, WfAction_ExportXml); });
    addAction([](QDialog &dlg) { chooseKind(dlg, WfAction_ExecuteTask); });
    ASSERT_EQ(actions().size(), 2u);

    TransitionPropDlg *d = TransitionPropDlg::mvShow(transition(), nullptr);
    ASSERT_TRUE(d);
    WfActionsPage *page = d->mpoActionsPage();
    wfedtest::showPage(page);
    ASSERT_TRUE(page->isVisible());
    const std::vector<WorkflowObjectTransAct *> before = page->moRows();
    ASSERT_EQ(before.size(), 2u);
    // The order expected at the end, second row first. Kinds are kept instead of pointers, because
    // the reload replaces the objects.
    const std::vector<int> kinds = {before[1]->miGetKind(), before[0]->miGetKind()};
    Lumo::BarWindow *bar = page->toolbar();
    const QStringList all = {QStringLiteral("New"), QStringLiteral("Remove"), QStringLiteral("Edit"),
                             QStringLiteral("Move Up"), QStringLiteral("Move Down")};
    // Wide enough for the five buttons; the events have to be handled before the bar has its new
    // layout.
    d->resize(900, d->height());
    QCoreApplication::processEvents();
    EXPECT_EQ(hs::test::shownBarItems(bar), all);
    // Nothing selected: only New takes a click.
    EXPECT_TRUE(hs::test::barItemEnabled(bar, QStringLiteral("New")));
    for (const char *off : {"Remove", "Edit", "Move Up", "Move Down"})
        EXPECT_FALSE(hs::test::barItemEnabled(bar, QString::fromLatin1(off))) << off;

    // What the user reads: each button's picture is drawn beside its text.
    QDir().mkpath(QStringLiteral(HS_SCREENSHOT_DIR));
    // One picture of the bar serves both as the screenshot and for the check of each button.
    QImage shot = bar->grab().toImage();
    EXPECT_TRUE(shot.save(QStringLiteral(HS_SCREENSHOT_DIR "/workflow-actions-toolbar.png")));
    for (const QString &text : all) {
        ASSERT_TRUE(hs::test::shownBarItem(bar, text)) << text.toStdString();
        EXPECT_TRUE(hs::test::barPictureDrawn(bar, text, shot)) << text.toStdString() << " shows no picture";
    }

    // Narrowed: ">>" at the right, and the buttons left out are in its menu.
    page->mpoList()->topLevelItem(1)->setSelected(true);
    auto *remove = static_cast<Lumo::Button *>(hs::test::shownBarItem(bar, QStringLiteral("Remove")));
    // Ends 40 pixels to the right of Remove, which leaves room for the ">>" button. The assertion
    // below makes sure that Move Up has really moved into the menu.
    bar->resize(remove->mvGetRect().right + 40, bar->height());
    const QStringList narrow = hs::test::shownBarItems(bar);
    ASSERT_FALSE(narrow.isEmpty());
    EXPECT_EQ(narrow.last(), QStringLiteral(">>"));
    ASSERT_FALSE(narrow.contains(QStringLiteral("Move Up")));
    shot = bar->grab().toImage();
    EXPECT_TRUE(shot.save(QStringLiteral(HS_SCREENSHOT_DIR "/workflow-actions-toolbar-narrow.png")));
    // Builds the expected menu from what the narrow bar no longer shows. Move Down is put in
    // square brackets, the form in which the helper returns a greyed entry.
    QStringList hidden;
    for (const QString &b : all)
        if (!narrow.contains(b))
            hidden << (b == QLatin1String("Move Down") ? QLatin1Char('[') + b + QLatin1Char(']') : b);
    // The second of two rows is selected: Move Down is greyed, Move Up runs.
    EXPECT_EQ(hs::test::chooseFromOverflow(bar, QStringLiteral("Move Up")), hidden);
    // The same two objects in exchanged order: the menu command moved the row and did not make new
    // actions.
    std::vector<WorkflowObjectTransAct *> moved = page->moRows();
    ASSERT_EQ(moved.size(), 2u);
    EXPECT_EQ(moved[0], before[1]);
    EXPECT_EQ(moved[1], before[0]);

    // OK, Save and a reload keep the order the menu made.
    d->accept();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    saveAndReload();
    // Stays open at the end of the test; TearDown deletes it.
    d = TransitionPropDlg::mvShow(transition(), nullptr);
    ASSERT_TRUE(d);
    std::vector<int> reloaded;
    for (WorkflowObjectTransAct *a : d->mpoActionsPage()->moRows())
        reloaded.push_back(a->miGetKind());
    EXPECT_EQ(reloaded, kinds);
}

TEST_F(ActionsAndConditions, ActionDialogRefusesWhatItCannotStore)
{
    // Each case leaves one thing wrong, so that one message is expected and its text tells which
    // check spoke.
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
             // A kind without an editor field to fill in, so nothing but the cleared tick can be
             // refused.
             chooseKind(dlg, WfAction_IncRevision);
             findControlAs<QCheckBox>(&dlg, TransitionActionParentDlg::idcRunForFiles)->setChecked(false);
         },
         "Please choose on which documents action should be ran."},
        {"filter without extensions",
         [](QDialog &dlg) {
             // The filter is ticked and the extensions are left empty, the combination the message
             // is about.
             chooseKind(dlg, WfAction_IncRevision);
             findControlAs<QCheckBox>(&dlg, TransitionActionParentDlg::idcFilter)->setChecked(true);
         },
         "Please specify the file extensions on which the action should be ran."},
        {"bills of materials have no script",
         [](QDialog &dlg) {
             chooseKind(dlg, WfAction_ExportXml);
             // click and not setChecked, as only a click emits clicked() as it would for a user.
             // For bills of materials the vault has no export script, so there is none to choose.
             findControlAs<QCheckBox>(&dlg, TransitionActionParentDlg::idcRunForBoms)->click();
         },
         "Please select a script"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The action is not added to the graph and the dialog is not shown: accept alone is under
        // test, and the transition stays as it was.
        RefPtr<WorkflowObjectTransAct> action(new WorkflowObjectTransAct(graph, -50));
        TransitionActionParentDlg dlg(action.get(), 1, true, nullptr);
        c.fill(dlg);
        prompter->clearRecords();
        prompter->pushAnswer(IDOK);
        dlg.accept();
        // A refusal leaves mbWritten false, which tells the caller that the action holds nothing
        // new.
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
    // The first comment is taken without a message. The second call passes IDOK for the refusal,
    // and the count afterwards is still one.
    addAction(comment);
    prompter->clearRecords();
    addAction(comment, IDOK);
    const auto records = prompter->records();
    // Searches the records, since the action dialog may have left an entry of its own beside the
    // refusal.
    EXPECT_TRUE(std::any_of(records.begin(), records.end(), [](const alertpane::PromptRecord &r) {
        return r.text.startsWith(QStringLiteral("Only one comment action"));
    }));
    EXPECT_EQ(actions().size(), 1u);

    // A normal transition offers no comment; changing the type away from
    // Automatic asks before the comment goes.
    TransitionPropDlg *d = TransitionPropDlg::mvShow(transition(), nullptr);
    // Queued before the type changes, because the question appears inside setCurrentIndex.
    prompter->pushAnswer(IDOK);
    findControlAs<QComboBox>(d, 1136)->setCurrentIndex(0);
    // The comment leaves the page at once, before OK; the last line of the test checks the
    // transition after OK.
    EXPECT_TRUE(d->mpoActionsPage()->moRows().empty());
    // A separate dialog with kind 0, Normal. findData gives a negative index for a kind that is
    // not in the list.
    RefPtr<WorkflowObjectTransAct> action(new WorkflowObjectTransAct(graph, -60));
    TransitionActionParentDlg dlg(action.get(), 0, false, nullptr);
    EXPECT_LT(findControlAs<QComboBox>(&dlg, TransitionActionParentDlg::idcType)->findData(WfAction_Comment), 0);
    d->accept();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(actions().empty());
}

// The comment's ">" button opens the owner-drawn popup menu: the tokens in
// their order, the "User" and "Variable" submenus (variables sorted by name),
// and the chosen token lands in the comment.
TEST_F(ActionsAndConditions, ThePlaceholderButtonOpensTheOwnerDrawnMenuAndInsertsTheChosenToken)
{
    QStringList top, users, variables;
    QImage shot;
    // Takes the place of running the menu: it receives the finished menu and returns the action
    // that counts as chosen, here Date. The texts are collected on the way and compared after the
    // dialog has closed.
    PopupMenu::setRunner([&](QMenu &menu, const QPoint &at) -> QAction * {
        QAction *date = nullptr;
        for (QAction *a : menu.actions()) {
            if (a->isSeparator())
                continue;
            top << a->text();
            if (a->text() == QLatin1String("Date"))
                date = a;
            // The test expects two submenus, User and Variable, so whatever is not under User is
            // counted as a variable.
            if (QMenu *sub = a->menu())
                for (QAction *b : sub->actions())
                    (a->text() == QLatin1String("User") ? users : variables) << b->text();
        }
        // popup returns at once, unlike exec. The events then draw the menu, the picture is taken,
        // and hide ends it without a choice by the user.
        menu.popup(at);
        QCoreApplication::processEvents();
        shot = menu.grab().toImage();
        menu.hide();
        return date;
    });
    addAction([](QDialog &dlg) {
        chooseKind(dlg, WfAction_Comment);
        findControlAs<QToolButton>(&dlg, 1172)->click();
        // Checked inside the dialog, where the token has just been put into the empty box. The
        // line at the end checks what the action stored.
        EXPECT_EQ(findControlAs<QPlainTextEdit>(&dlg, 1174)->toPlainText(), QStringLiteral("%date%"));
    });
    // The runner refers to local variables of this test, so it must not outlive it.
    PopupMenu::setRunner({});
    EXPECT_EQ(top,
              (QStringList {QStringLiteral("Date"), QStringLiteral("Dest. State"), QStringLiteral("Filename"),
                            QStringLiteral("Folderpath"), QStringLiteral("Next Revision"),
                            QStringLiteral("Next Version"), QStringLiteral("Revision"), QStringLiteral("Source State"),
                            QStringLiteral("Time"), QStringLiteral("Transition Comment"), QStringLiteral("Version"),
                            QStringLiteral("Version Comment"), QStringLiteral("User"), QStringLiteral("Variable")}));
    // The three fixed entries come first; what follows them in the submenu is not checked.
    ASSERT_GE(users.size(), 3);
    EXPECT_EQ(users.mid(0, 3),
              (QStringList {QStringLiteral("User"), QStringLiteral("Full Name"), QStringLiteral("Initials")}));
    EXPECT_TRUE(variables.contains(QStringLiteral("Part No")));
    // The list must equal its own sorted copy. Comparing without regard to case makes "due" and
    // "Due" equal, and the stable sort leaves such equals in the order the menu had.
    QStringList sorted = variables;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    EXPECT_EQ(variables, sorted);
    ASSERT_FALSE(shot.isNull());
    QDir().mkpath(QStringLiteral(HS_SCREENSHOT_DIR));
    EXPECT_TRUE(shot.save(QStringLiteral(HS_SCREENSHOT_DIR "/workflow-placeholder-menu.png")));
    ASSERT_EQ(actions().size(), 1u);
    EXPECT_EQ(actions()[0]->m_transitionComment, QStringLiteral("%date%"));
}

// The run command's ">" opens the pattern control's own menu at the button's
// top-left corner: the three patterns and the environment's variables; a
// chosen pattern replaces the selection at the caret, the example line shows
// it, and the command line is saved with the patterns' tokens. The import
// page, created first, has a hidden ">" of the same id.
TEST_F(ActionsAndConditions, TheRunCommandPatternMenuInsertsTheChosenPatternAtTheCaret)
{
    // Set before the menu is built, so that the submenu offers it and the example line has a known
    // value to show.
    qputenv("HS_WF_RUN_TOOL", "/opt/tool");
    QStringList top, environment;
    QList<QPoint> shownAt;
    // Prepares the answer for the next opening of the menu. entry and inside are captured by
    // value, because the tracker is called after this function has returned; the lists and the
    // positions are references into the test.
    const auto choose = [&](const QString &entry, const QString &inside) {
        Blob::setMenuTracker([&, entry, inside](QMenu &menu, const QPoint &at) -> QAction * {
            shownAt << at;
            top.clear();
            QAction *chosen = nullptr;
            for (QAction *a : menu.actions()) {
                top << a->text();
                if (a->text() != entry)
                    continue;
                chosen = a;
                // For an entry with a submenu the choice is the item inside it. If inside is not
                // found, chosen stays null and nothing is inserted, which the comparison of the
                // command then shows.
                if (QMenu *sub = a->menu()) {
                    chosen = nullptr;
                    environment.clear();
                    for (QAction *b : sub->actions()) {
                        environment << b->text();
                        if (b->text() == inside)
                            chosen = b;
                    }
                }
            }
            return chosen;
        });
    };
    // A menu of another kind would wait for a user: close it, so that the
    // test fails on the missing text instead of hanging.
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [] {
        if (QWidget *popup = QApplication::activePopupWidget())
            popup->close();
    });
    closer.start(500);
    QString example;
    QPoint buttonCorner;
    addAction([&](QDialog &dlg) {
        // Going through the import editor first leaves its hidden button behind. The lookups below
        // therefore start at the current editor and not at the dialog.
        chooseKind(dlg, WfAction_ImportXml);
        chooseKind(dlg, WfAction_ExecuteCommand);
        QWidget *editor = static_cast<TransitionActionParentDlg *>(&dlg)->mpoGetEditor();
        auto *edit = findControlAs<QTextEdit>(editor, 1116);
        auto *more = findControlAs<QToolButton>(editor, 1071);
        ASSERT_TRUE(edit && more);
        // The label's buddy is the box itself, so the label's shortcut key leads into the command
        // line.
        EXPECT_EQ(findControlAs<QLabel>(editor, 1115)->buddy(), edit);
        buttonCorner = more->mapToGlobal(QPoint(0, 0));
        edit->setFocus();
        // Typing and two steps left with Shift leave "XX" selected. Folderpath then replaces
        // exactly that and gives "convert " followed by its token.
        QTest::keyClicks(edit, QStringLiteral("convert XX"));
        QTest::keyClick(edit, Qt::Key_Left, Qt::ShiftModifier);
        QTest::keyClick(edit, Qt::Key_Left, Qt::ShiftModifier);
        choose(QStringLiteral("Folderpath"), QString());
        more->click();
        // Goes to the end and types a blank, so that the second token is added after the first:
        // the line becomes the folder path's token, a blank and the environment token.
        QTest::keyClick(edit, Qt::Key_End);
        QTest::keyClicks(edit, QStringLiteral(" "));
        choose(QStringLiteral("Environment Variables"), QStringLiteral("HS_WF_RUN_TOOL"));
        more->click();
        // The example line shows the folder as <Folderpath>, while the environment variable is
        // shown by its value, /opt/tool.
        example = findControlAs<QLabel>(editor, 1118)->text();
        // Return inside the line breaks no line: the dialog's OK takes it.
        QTest::keyClick(edit, Qt::Key_Home);
        QTest::keyClick(edit, Qt::Key_Right);
        QTest::keyClick(edit, Qt::Key_Return);
        EXPECT_FALSE(edit->toPlainText().contains(QLatin1Char('\n')));
    });
    // The tracker holds references to the local lists, so it is taken away before they go.
    Blob::resetMenuTracker();
    qunsetenv("HS_WF_RUN_TOOL");
    // One opening for each of the two choices; a third would mean that the key presses opened the
    // menu as well.
    ASSERT_EQ(shownAt.size(), 2);
    EXPECT_EQ(shownAt.front(), buttonCorner);
    EXPECT_EQ(top,
              (QStringList {QStringLiteral("Filename"), QStringLiteral("File Path"), QStringLiteral("Folderpath"),
                            QStringLiteral("Environment Variables")}));
    EXPECT_TRUE(environment.contains(QStringLiteral("PATH")));
    EXPECT_EQ(example, QStringLiteral("convert <Folderpath> /opt/tool"));
    saveAndReload();
    ASSERT_EQ(actions().size(), 1u);
    // Stored with tokens and not with the values of the example line, so the variable's value is
    // not fixed in the workflow. "0|" is the wait box left unticked.
    EXPECT_EQ(actions()[0]->moGetMessage(), QStringLiteral("0|convert %FolderPath% %Env_HS_WF_RUN_TOOL%"));
}

TEST_F(ActionsAndConditions, ConditionsPageWritesConditionsThatSurviveSaveAndReload)
{
    TransitionPropDlg *d = TransitionPropDlg::mvShow(transition(), nullptr);
    WfConditionsPage *page = d->mpoConditionsPage();
    ASSERT_TRUE(page);
    // A group of two conditions on Part No, and a state-name condition
    // that needs a value.
    page->mpoAddGroup();
    // Added while the new group is the current row, so it becomes part of the group. The cells
    // hold widgets, column 0 the argument, 1 the comparison and 2 the value, which the test sets
    // directly.
    QTreeWidgetItem *first = page->mpoAddCondition();
    auto *tree = page->mpoTree();
    auto *argument = static_cast<QComboBox *>(tree->itemWidget(first, 0));
    argument->setCurrentIndex(argument->findText(QStringLiteral("Variable: Part No")));
    static_cast<QLineEdit *>(tree->itemWidget(first, 2))->setText(QStringLiteral("P-1%"));
    QTreeWidgetItem *second = page->mpoAddCondition();
    argument = static_cast<QComboBox *>(tree->itemWidget(second, 0));
    argument->setCurrentIndex(argument->findText(QStringLiteral("Variable: Part No")));
    static_cast<QLineEdit *>(tree->itemWidget(second, 2))->setText(QStringLiteral("!=\"\""));
    // Without a current row the next condition goes to the top level, next to the group.
    tree->setCurrentItem(nullptr);
    QTreeWidgetItem *state = page->mpoAddCondition();
    argument = static_cast<QComboBox *>(tree->itemWidget(state, 0));
    argument->setCurrentIndex(argument->findText(QStringLiteral("State of referenced file")));
    auto *comparison = static_cast<QComboBox *>(tree->itemWidget(state, 1));
    // Found by the comparison's number, 108, which must come back unchanged in ml9 after the
    // reload.
    comparison->setCurrentIndex(comparison->findData(108));
    // The third condition still has no value, so the first OK is refused with one message and the
    // dialog stays open. The same row is then filled and OK pressed again.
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
    // Four entries for three conditions: the group has one of its own and stands before its two
    // members. The condition outside the group comes last.
    ASSERT_EQ(stored.size(), 4u);
    EXPECT_EQ(stored[0].ml3, 2);
    EXPECT_EQ(stored[1].ml3, 4);
    EXPECT_EQ(QString(stored[1].mo1), QStringLiteral("Part No"));
    EXPECT_EQ(QString(stored[1].mo3), QStringLiteral("P-1%"));
    EXPECT_EQ(stored[2].ml3, 4);
    EXPECT_EQ(stored[3].ml3, 3);
    EXPECT_EQ(stored[3].mlKind, 7);
    EXPECT_EQ(stored[3].ml9, 108);
    // OK has also built the query of the conditions, and it has survived the reload.
    EXPECT_FALSE(transition()->moGetConditionBody().isEmpty());

    // Reopened, the page shows them as stored.
    d = TransitionPropDlg::mvShow(transition(), nullptr);
    std::vector<TransCond> shown;
    // Reads the rows of the page back into plain values, so the display can be compared with what
    // the vault returned.
    d->mpoConditionsPage()->mvSaveConditions(shown);
    ASSERT_EQ(shown.size(), 4u);
    for (size_t i = 0; i < shown.size(); ++i) {
        // These two fields are taken over from the stored entry and so do not count in the
        // comparison; the remaining fields must agree.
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
    // The function only ticks carol; the result Accepted comes from the queued answer. Queued
    // before the click on 1204, which opens the list.
    prompter->pushModalAnswer(QDialog::Accepted, [](QDialog &dlg) {
        auto *list = findControlAs<QListWidget>(&dlg, 1002);
        for (int i = 0; i < list->count(); ++i)
            if (list->item(i)->text() == QStringLiteral("carol"))
                list->item(i)->setCheckState(Qt::Checked);
    });
    findControlAs<QToolButton>(d, 1204)->click();
    findControlAs<QPlainTextEdit>(d, 1222)->setPlainText(QStringLiteral("%filename% waits in B"));
    // The state dialog's accept asks the notifications page for its contents, so this is the step
    // that brings them into the state.
    d->accept();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    saveAndReload();
    // The state has to be found again, as b still points into the graph that was cleared by the
    // reload.
    for (const RefPtr<WorkflowObject> &o : graph->moGetObjects())
        if (o->meGetType() == WfType_State && o->moGetName() == QStringLiteral("B"))
            b = static_cast<WorkflowObjectState *>(o.get());
    const auto notes = b->moGetDependentsOfType(WfType_Notification);
    ASSERT_EQ(notes.size(), 1u);
    auto *n = static_cast<WorkflowObjectNotification *>(notes.front());
    EXPECT_EQ(n->moGetValues().userId, int(carol));
    // B was saved as the second state, hence 2. The transition id is 0, because the notification
    // hangs on the state and not on a transition.
    EXPECT_EQ(n->moGetValues().fromStateId, 2);
    EXPECT_EQ(n->moGetValues().transitionId, 0);
    // A named state is the notification's status: the status flag is set.
    EXPECT_EQ(n->moGetValues().flags & WfNotify_ChangeState, WfNotify_ChangeState);
    EXPECT_EQ(n->moGetText(), QStringLiteral("%filename% waits in B"));
}

} // namespace

namespace {

// A left click on the item's state image, as the user makes it.
void clickBox(WfCheckTree *tree, QTreeWidgetItem *item)
{
    // Lets pending layout events run, since the position of the box is read next. An item under a
    // collapsed parent has no rectangle, and the assertion names it.
    QCoreApplication::sendPostedEvents();
    const QPointF p = QPointF(tree->moStateRect(item).center());
    ASSERT_FALSE(tree->moStateRect(item).isEmpty()) << item->text(0).toStdString();
    QMouseEvent press(QEvent::MouseButtonPress, p, tree->viewport()->mapToGlobal(p), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    // Sent to the viewport, because item views receive their mouse events there and the rectangle
    // is in its coordinates.
    QCoreApplication::sendEvent(tree->viewport(), &press);
    QMouseEvent release(QEvent::MouseButtonRelease, p, tree->viewport()->mapToGlobal(p), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(tree->viewport(), &release);
}

// The first item (pre-order) with the text under `under` (null: anywhere).
QTreeWidgetItem *itemNamed(WfCheckTree *tree, const QString &text, QTreeWidgetItem *under = nullptr)
{
    // The search begins with under itself, so its own text can match too.
    QTreeWidgetItem *start = under ? under : (tree->topLevelItemCount() ? tree->topLevelItem(0) : nullptr);
    for (QTreeWidgetItem *i = start; i; i = WfCheckTree::mpoNextItem(i)) {
        if (under && i != under) {
            // The pre-order walk does not stop at the end of a branch. Climbing from each item to
            // its ancestors tells when the branch is left: below Design, the first item of the
            // next role ends the search, so a "dave" in that role is not returned by mistake.
            bool inside = false;
            for (QTreeWidgetItem *p = i->parent(); p && !inside; p = p->parent())
                inside = p == under;
            if (!inside)
                break;
        }
        if (i->text(0) == text)
            return i;
    }
    return nullptr;
}

TEST(CheckTree, TheThreeCheckModes)
{
    WfCheckTree tree;
    tree.mvInitStateImages();
    tree.resize(300, 300);
    std::vector<std::pair<QTreeWidgetItem *, bool>> reports;
    // Records which item was reported and whether the report was marked as the last of its click.
    tree.onCheckChanged = [&](QTreeWidgetItem *item, bool last) { reports.emplace_back(item, last); };

    // Cascading boxes: a parent's click reaches its enabled children; a
    // disabled child keeps its state; the parent follows its children.
    tree.mvSetCheckMode(WfCheckTree::ModeCascade);
    QTreeWidgetItem *role = tree.mpoInsertTextItem(QStringLiteral("role"), nullptr);
    QTreeWidgetItem *a = tree.mpoInsertTextItem(QStringLiteral("a"), role);
    QTreeWidgetItem *b = tree.mpoInsertTextItem(QStringLiteral("b"), role);
    QTreeWidgetItem *off = tree.mpoInsertTextItem(QStringLiteral("off"), role);
    // Disabled and unchecked, so that it can be seen to resist the click on its parent.
    tree.mbSetDisabled(off, false);
    role->setExpanded(true);
    // Shown and expanded, or the children would have no box to click on.
    tree.show();
    clickBox(&tree, role);
    EXPECT_EQ(tree.miGetStateImage(a), WfCheckTree::StateChecked);
    EXPECT_EQ(tree.miGetStateImage(b), WfCheckTree::StateChecked);
    EXPECT_EQ(tree.miGetStateImage(off), WfCheckTree::StateDisabledUnchecked);
    // Fully checked although one child is not: a disabled child does not count when the parent's
    // state is worked out.
    EXPECT_EQ(tree.miGetStateImage(role), WfCheckTree::StateChecked);
    clickBox(&tree, a);
    // a is off and b is on, hence half. With the next click b goes off as well and the parent is
    // unchecked.
    EXPECT_EQ(tree.miGetStateImage(role), WfCheckTree::StateHalf);
    clickBox(&tree, b);
    EXPECT_EQ(tree.miGetStateImage(role), WfCheckTree::StateUnchecked);
    // Three clicks, three reports: the children changed by the click on the parent are not
    // reported one by one, and neither is the parent that follows its child.
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_EQ(reports[1].first, a);
    EXPECT_TRUE(reports[1].second);
    // A click on a disabled box changes and reports nothing.
    clickBox(&tree, off);
    EXPECT_EQ(reports.size(), 3u);

    // Independent boxes: a click on a selected item's box gives every
    // selected item the new state, one report each, the last one marked.
    tree.clear();
    // Goes together with the clearing of the tree, as the recorded item pointers are dead from
    // then on.
    reports.clear();
    tree.mvSetCheckMode(WfCheckTree::ModeIndependent);
    std::vector<QTreeWidgetItem *> items;
    for (const char *t : {"x", "y", "z", "w"})
        items.push_back(tree.mpoInsertTextItem(QString::fromLatin1(t), nullptr));
    // Selects y, z and w and leaves x out. The click on z's box then has to reach three items.
    for (int i = 1; i < 4; ++i)
        items[size_t(i)]->setSelected(true);
    clickBox(&tree, items[2]);
    ASSERT_EQ(reports.size(), 3u);
    // The mark is false for the first of the three reports and true for the third, so a listener
    // can wait for the last before it does costly work.
    EXPECT_FALSE(reports[0].second);
    EXPECT_TRUE(reports[2].second);
    for (int i = 1; i < 4; ++i)
        EXPECT_TRUE(tree.mbIsChecked(items[size_t(i)])) << i;
    EXPECT_EQ(tree.selectedItems().size(), 3); // the click does not select
    // An unselected item's box changes only that item.
    tree.clearSelection();
    // w was on and goes off; z keeps its tick. One more report makes four.
    clickBox(&tree, items[3]);
    EXPECT_FALSE(tree.mbIsChecked(items[3]));
    EXPECT_TRUE(tree.mbIsChecked(items[2]));
    EXPECT_EQ(reports.size(), 4u);

    // Radio buttons over the whole tree: leaves carry them, parents a
    // disabled box; the one that is on stays on without a report.
    tree.clear();
    reports.clear();
    tree.mvSetCheckMode(WfCheckTree::ModeRadio);
    QTreeWidgetItem *r1 = tree.mpoInsertTextItem(QStringLiteral("r1"), nullptr);
    QTreeWidgetItem *p = tree.mpoInsertTextItem(QStringLiteral("p"), r1);
    QTreeWidgetItem *q = tree.mpoInsertTextItem(QStringLiteral("q"), r1);
    r1->setExpanded(true);
    EXPECT_EQ(tree.miGetStateImage(r1), WfCheckTree::StateDisabledUnchecked);
    // The first click turns p on, the second turns q on and p off. That makes two reports, one per
    // click, and the third click on q adds none.
    clickBox(&tree, p);
    clickBox(&tree, q);
    EXPECT_EQ(tree.miGetStateImage(p), WfCheckTree::StateRadioOff);
    EXPECT_EQ(tree.miGetStateImage(q), WfCheckTree::StateRadioOn);
    clickBox(&tree, q);
    EXPECT_EQ(reports.size(), 2u);

    // Without check boxes nothing changes.
    tree.mvSetCheckBoxes(false);
    // Calls the handler directly, since there is no box left to click on. mbSetCheck reports by
    // false that it did nothing.
    tree.mvOnStateIconClick(p);
    EXPECT_EQ(tree.miGetStateImage(p), WfCheckTree::StateRadioOff);
    EXPECT_FALSE(tree.mbSetCheck(p, true));
}

TEST_F(ActionsAndConditions, ApproverTreeMapsTheRolesUsersToTheAction)
{
    const long dave = wftest::addUser(vault, QStringLiteral("dave"));
    const long erin = wftest::addUser(vault, QStringLiteral("erin"));
    RoleEditInfo design, review, audit;
    // Three different users are behind Design: carol by herself, dave and erin through Drafters,
    // and the empty group Nobody adds none. With two required users its title reads "2 of 3". The
    // last value of a member lists the users of a group.
    design.name = QStringLiteral("Design");
    design.requiredUsers = 2;
    design.members = {{QStringLiteral("carol"), QString(), int(carol), false, {}},
                      {QStringLiteral("Drafters"), QString(), 90, true, {int(dave), int(erin)}},
                      {QStringLiteral("Nobody"), QString(), 91, true, {}}};
    review.name = QStringLiteral("review");
    review.members = {{QStringLiteral("dave"), QString(), int(dave), false, {}}};
    audit.name = QStringLiteral("Audit");
    const std::vector<const RoleEditInfo *> roles {&design, &review, &audit};

    RefPtr<WorkflowObjectTransAct> action(new WorkflowObjectTransAct(graph, -60));
    action->m_approverIds = {int(erin), 4242}; // 4242: no role holds it any more
    // Kind 2 is Parallel. The height of 900 leaves room for the whole tree, so that clickBox finds
    // the boxes within view.
    auto open = [&](WorkflowObjectTransAct *a) {
        auto dlg = std::make_unique<TransitionActionParentDlg>(a, 2, false, nullptr, roles);
        dlg->resize(520, 900);
        dlg->show();
        return dlg;
    };
    auto dlg = open(action.get());
    auto *tree = dynamic_cast<WfCheckTree *>(findControl(dlg.get(), 1081));
    ASSERT_TRUE(tree);
    // The section starts collapsed; its icon opens it.
    EXPECT_FALSE(tree->isVisible());
    findControlAs<QToolButton>(dlg.get(), 1187)->click();
    ASSERT_TRUE(tree->isVisible());
    QStringList top;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        top << tree->topLevelItem(i)->text(0);
    // Sorted by name, though handed over as Design, review, Audit. Audit has no members, hence "1
    // of 0".
    EXPECT_EQ(top,
              (QStringList {QStringLiteral("Audit (1 of 0 Required)"), QStringLiteral("Design (2 of 3 Required)"),
                            QStringLiteral("review (1 of 1 Required)")}));
    // A role or a group without users cannot be ticked.
    EXPECT_EQ(tree->miGetStateImage(tree->topLevelItem(0)), WfCheckTree::StateDisabledUnchecked);
    QTreeWidgetItem *designItem = tree->topLevelItem(1), *reviewItem = tree->topLevelItem(2);
    EXPECT_EQ(designItem->child(0)->text(0), QStringLiteral("Users"));
    EXPECT_EQ(tree->miGetStateImage(itemNamed(tree, QStringLiteral("Nobody"))), WfCheckTree::StateDisabledUnchecked);
    // The stored approver is shown; the one no role holds is gone.
    EXPECT_TRUE(tree->mbIsChecked(itemNamed(tree, QStringLiteral("erin"))));
    auto *editor = static_cast<WfSetVariableMailEditor *>(dlg->mpoGetEditor());
    // The editor, too, has dropped 4242: with no item in the tree it could not be shown or
    // unticked.
    EXPECT_EQ(editor->moSelectedApprovers(), std::vector<int> {int(erin)});

    // dave is in both roles: one click checks both of his items.
    QTreeWidgetItem *daveInGroup = itemNamed(tree, QStringLiteral("dave"), designItem);
    // The search is limited to one role each time, as the name occurs in both.
    QTreeWidgetItem *daveInReview = itemNamed(tree, QStringLiteral("dave"), reviewItem);
    ASSERT_TRUE(daveInGroup && daveInReview);
    clickBox(tree, daveInGroup);
    EXPECT_TRUE(tree->mbIsChecked(daveInReview));
    // review has dave as its one user and is therefore fully checked. Design has dave and erin on
    // and carol off, so it is half checked.
    EXPECT_EQ(tree->miGetStateImage(reviewItem), WfCheckTree::StateChecked);
    EXPECT_EQ(tree->miGetStateImage(designItem), WfCheckTree::StateHalf);
    // Unchecking the review role unchecks dave everywhere.
    clickBox(tree, reviewItem);
    EXPECT_FALSE(tree->mbIsChecked(daveInGroup));
    // dave has gone from both roles by the one click on review, while erin, who was not in that
    // role, stays.
    EXPECT_EQ(editor->moSelectedApprovers(), std::vector<int> {int(erin)});
    clickBox(tree, itemNamed(tree, QStringLiteral("carol")));
    dlg->accept();
    ASSERT_TRUE(dlg->mbWritten());
    // The approver kept from before stands ahead of the one ticked now, although carol comes
    // before the group in the role.
    EXPECT_EQ(action->m_approverIds, (std::vector<int> {int(erin), int(carol)}));
    EXPECT_FALSE(action->m_override);

    // Reopened, the choice is shown again.
    dlg = open(action.get());
    // The former dialog is gone after the assignment, and its tree with it, so the tree is looked
    // up in the new one.
    tree = dynamic_cast<WfCheckTree *>(findControl(dlg.get(), 1081));
    EXPECT_TRUE(tree->mbIsChecked(itemNamed(tree, QStringLiteral("carol"))));
    EXPECT_TRUE(tree->mbIsChecked(itemNamed(tree, QStringLiteral("erin"))));
    EXPECT_FALSE(tree->mbIsChecked(itemNamed(tree, QStringLiteral("dave"))));

    // Override: radio buttons; OK without a choice is refused; the last
    // user clicked represents all approvals.
    findControlAs<QToolButton>(dlg.get(), 1187)->click();
    // Switches the tree from ticks to radio buttons. carol's tick is not taken over as the choice,
    // so nobody is chosen and OK has something to refuse.
    findControlAs<QCheckBox>(dlg.get(), 1180)->click();
    EXPECT_EQ(tree->miGetCheckMode(), WfCheckTree::ModeRadio);
    EXPECT_EQ(tree->miGetStateImage(itemNamed(tree, QStringLiteral("carol"))), WfCheckTree::StateRadioOff);
    prompter->clearRecords();
    prompter->pushAnswer(IDOK);
    dlg->accept();
    EXPECT_FALSE(dlg->mbWritten());
    ASSERT_EQ(prompter->records().size(), 1);
    EXPECT_EQ(prompter->records().front().text, QStringLiteral("Please select an approver."));
    clickBox(tree, itemNamed(tree, QStringLiteral("erin")));
    clickBox(tree, itemNamed(tree, QStringLiteral("dave")));
    // The click went to dave below Design, the first one found. His item in review is on as well:
    // the items of one user are kept alike in this mode, too.
    EXPECT_TRUE(tree->mbIsRadioChecked(itemNamed(tree, QStringLiteral("dave"), tree->topLevelItem(2))));
    EXPECT_FALSE(tree->mbIsRadioChecked(itemNamed(tree, QStringLiteral("erin"))));
    dlg->accept();
    ASSERT_TRUE(dlg->mbWritten());
    EXPECT_TRUE(action->m_override);
    // The one user goes into a field of his own and the list of approvers is emptied, so the two
    // ways of approving do not mix.
    EXPECT_EQ(action->m_overrideApproverId, int(dave));
    EXPECT_TRUE(action->m_approverIds.empty());

    // Without the Parallel kind no approvers are shown or kept.
    dlg = std::make_unique<TransitionActionParentDlg>(action.get(), 0, false, nullptr, roles);
    // isVisibleTo asks whether the control would be visible if the dialog were, which works here
    // although the dialog has not been shown.
    EXPECT_FALSE(findControl(dlg.get(), 1180)->isVisibleTo(dlg.get()));
    dlg->accept();
    EXPECT_FALSE(action->m_override);
    // -1 stands for no approver. OK on a transition that is not Parallel clears what the action
    // held before.
    EXPECT_EQ(action->m_overrideApproverId, -1);
}

TEST_F(ActionsAndConditions, MappedApproversReachTheVaultAndTravelWithTheWorkflow)
{
    // A Parallel transition whose role holds carol.
    WorkflowObjectTransition *t = transition();
    t->mvSetKind(2);
    // Role, member and link are made by hand. Each is added to the graph and also tied to its
    // partners, by id and by pointer, because the dialog opens before a reload could restore these
    // ties. The ids are still provisional at this point, so they are read from the objects and not
    // written as numbers.
    RefPtr<WorkflowObjectRole> role(new WorkflowObjectRole(graph));
    role->mvSetRoleName(QStringLiteral("Checkers"));
    graph->mvAddObject(role);
    RefPtr<WorkflowObjectRoleMember> member(new WorkflowObjectRoleMember(graph));
    member->mvSetMemberName(QStringLiteral("carol"));
    member->mvSetMemberId(int(carol));
    member->mvSetRoleId(role->miGetId());
    member->mvSetRole(role);
    graph->mvAddObject(member);
    role->mvAddMember(member);
    RefPtr<WorkflowObjectTrRoleInfo> link(new WorkflowObjectTrRoleInfo(graph, role, t));
    link->mvSetRoleId(role->miGetId());
    link->mvSetOwnerId(t->miGetId());
    link->mvSetRequiredUsers(1);
    graph->mvAddObject(link);
    t->mvAddRoleInfo(link);

    addAction([&](QDialog &dlg) {
        chooseKind(dlg, WfAction_SetVariable);
        auto *variable = findControlAs<QComboBox>(&dlg, 1044);
        variable->setCurrentIndex(variable->findText(QStringLiteral("Part No")));
        // The dialog has to be shown in a sufficient size and the section opened before the boxes
        // have a place to be clicked on.
        dlg.resize(520, 900);
        dlg.show();
        findControlAs<QToolButton>(&dlg, 1187)->click();
        auto *tree = dynamic_cast<WfCheckTree *>(findControl(&dlg, 1081));
        ASSERT_TRUE(tree);
        clickBox(tree, itemNamed(tree, QStringLiteral("carol")));
    });
    saveAndReload();
    ASSERT_EQ(actions().size(), 1u);
    WorkflowObjectTransAct *stored = actions().front();
    EXPECT_EQ(stored->m_approverIds, std::vector<int> {int(carol)});
    // The ids in the action and the approver objects are two views of the same thing; both must
    // have come back from the vault.
    ASSERT_EQ(stored->moGetMappedApprovers().size(), 1u);
    EXPECT_EQ(stored->moGetMappedApprovers().front()->m_userName, QStringLiteral("carol"));

    // A paste brings the approver along inside the action.
    WorkflowObjectList copied;
    // Only states and transitions are named for copying. The action and its approver have to
    // follow as dependents of the transition, which the count of one further down proves.
    for (const RefPtr<WorkflowObject> &o : graph->moGetObjects()) {
        if (o->meGetType() == WfType_State || o->meGetType() == WfType_Transition)
            copied.push_back(o);
    }
    QByteArray clip;
    ASSERT_EQ(graph->mhCopyObjects(copied, clip), S_OK);
    WorkflowObjectList pasted;
    ASSERT_EQ(graph->mhPasteObjects(clip, pasted), S_OK);
    int pastedApprovers = 0;
    for (const RefPtr<WorkflowObject> &o : pasted) {
        // The comparison adds 1 for an approver and 0 for other objects.
        pastedApprovers += o->meGetType() == WfType_MappedApprover;
        if (o->meGetType() == WfType_TransAct && isListed(static_cast<WorkflowObjectTransAct *>(o.get()))) {
            EXPECT_EQ(static_cast<WorkflowObjectTransAct *>(o.get())->m_approverIds, std::vector<int> {int(carol)});
        }
    }
    EXPECT_EQ(pastedApprovers, 1);
    // Takes the pasted objects out of the graph again, so that the export below contains the
    // original workflow alone.
    for (const RefPtr<WorkflowObject> &o : pasted)
        o->mvUnlink();

    // An export block carries the approver by name into a copy.
    QByteArray data;
    QList<ObjectFileDependency> deps;
    ASSERT_EQ(graph->mhExportData(data, deps), S_OK);
    // The block lists carol among the things it depends on, kind 0 here, so that the importing
    // vault can be asked for her by name.
    EXPECT_TRUE(std::any_of(deps.begin(), deps.end(), [](const ObjectFileDependency &d) {
        return d.kind == 0 && d.name == QStringLiteral("carol");
    }));
    RefPtr<WorkflowGraph> back(new WorkflowGraph(vault));
    ASSERT_EQ(back->mhImport(QStringLiteral("Flow copy"), data, vault), S_OK);
    ASSERT_EQ(back->mhSaveToDatabase(QStringLiteral("Flow copy"), vault, true, false), S_OK);
    back->mvClear();
    // Loaded anew, so the approver compared below comes from the vault and not from the objects
    // the import made.
    back = new WorkflowGraph(vault);
    ASSERT_EQ(back->mhLoad(QStringLiteral("Flow copy"), vault), S_OK);
    int withApprover = 0;
    for (const RefPtr<WorkflowObject> &o : back->moGetObjects()) {
        if (o->meGetType() == WfType_TransAct
            && static_cast<WorkflowObjectTransAct *>(o.get())->m_approverIds == std::vector<int> {int(carol)})
            ++withApprover;
    }
    EXPECT_EQ(withApprover, 1);
    back->mvClear();

    // Back to Normal: the approvers leave the action.
    TransitionPropDlg *d = TransitionPropDlg::mvShow(transition(), nullptr);
    prompter->pushAnswer(IDYES); // pending approvals of the role go
    // Index 0 is the Normal type. The question about pending approvals appears inside this call,
    // so its answer is queued before.
    findControlAs<QComboBox>(d, 1136)->setCurrentIndex(0);
    d->accept();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    saveAndReload();
    ASSERT_EQ(actions().size(), 1u);
    EXPECT_TRUE(actions().front()->m_approverIds.empty());
    // The approver objects must be gone as well, not just the ids in the action.
    EXPECT_EQ(graph->mlCountObjects(WfType_MappedApprover), 0);
}

} // namespace

namespace {

// Gives the first state of that name or null. The tests use it after a reload to get hold of the
// new object.
WorkflowObjectState *stateCalled(WorkflowGraph *graph, const QString &name)
{
    for (const RefPtr<WorkflowObject> &o : graph->moGetObjects())
        if (o->meGetType() == WfType_State && o->moGetName() == name)
            return static_cast<WorkflowObjectState *>(o.get());
    return nullptr;
}

// The pointers belong to the graph and hold until it is cleared or reloaded.
std::vector<WorkflowObjectTransCond *> conditionsOf(WorkflowObjectTransition *t)
{
    std::vector<WorkflowObjectTransCond *> out;
    for (WorkflowObject *o : t->moGetDependentsOfType(WfType_TransCond))
        out.push_back(static_cast<WorkflowObjectTransCond *>(o));
    return out;
}

TEST_F(ActionsAndConditions, AStateConditionNamesItsStateAfterSavePasteExportAndImport)
{
    const int b = stateCalled(graph, QStringLiteral("B"))->miGetId();
    ASSERT_GT(b, 1);
    TransitionPropDlg *d = TransitionPropDlg::mvShow(transition(), nullptr);
    WfConditionsPage *page = d->mpoConditionsPage();
    ASSERT_TRUE(page);
    QTreeWidgetItem *row = page->mpoAddCondition();
    auto *tree = page->mpoTree();
    auto *argument = static_cast<QComboBox *>(tree->itemWidget(row, 0));
    argument->setCurrentIndex(argument->findText(QStringLiteral("State of referenced file")));
    auto *comparison = static_cast<QComboBox *>(tree->itemWidget(row, 1));
    // A state name pattern is typed: Return in the cell ends the cell's
    // edit and the dialog stays open.
    comparison->setCurrentIndex(comparison->findText(QStringLiteral("State name matches")));
    // For a name pattern the value cell holds a line edit; the cast would give null for another
    // widget.
    auto *value = qobject_cast<QLineEdit *>(tree->itemWidget(row, 2));
    ASSERT_TRUE(value);
    value->setFocus();
    value->setText(QStringLiteral("B"));
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(value, &enter);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Had Return reached the OK button, the deferred delete just delivered would have removed the
    // dialog from the open ones.
    ASSERT_EQ(TransitionPropDlg::mpoOpenDialog(transition()), d);
    EXPECT_TRUE(d->isVisible());
    EXPECT_NE(d->result(), QDialog::Accepted);
    // Equality picks the state by its name.
    comparison->setCurrentIndex(comparison->findText(QStringLiteral("Equal to")));
    // The change of comparison has put another widget into the value cell, so the cell is read
    // again; the former line edit must not be used any more.
    auto *picker = qobject_cast<QComboBox *>(tree->itemWidget(row, 2));
    ASSERT_TRUE(picker);
    // The list names a state with its workflow in front, "Flow.B", and carries the state's id as
    // its data.
    picker->setCurrentIndex(picker->findText(QStringLiteral("Flow.B")));
    ASSERT_EQ(picker->currentData().toString(), QString::number(b));
    d->accept();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    saveAndReload();

    // Stored as the page made it: equality of the state's id, in the query too.
    std::vector<WorkflowObjectTransCond *> stored = conditionsOf(transition());
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0]->miGetArgumentType(), 7);
    EXPECT_EQ(stored[0]->miGetComparison(), 100);
    // The argument holds the id as text, not the state's name, so renaming B would not break the
    // condition.
    EXPECT_EQ(stored[0]->moGetArgument(), QString::number(b));
    EXPECT_FALSE(transition()->moGetConditionBody().isEmpty());
    // Reopened, the comparison shows its name.
    d = TransitionPropDlg::mvShow(transition(), nullptr);
    QTreeWidgetItem *shown = d->mpoConditionsPage()->mpoTree()->topLevelItem(0);
    ASSERT_TRUE(shown);
    EXPECT_EQ(static_cast<QComboBox *>(d->mpoConditionsPage()->mpoTree()->itemWidget(shown, 1))->currentText(),
              QStringLiteral("Equal to"));
    d->reject();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // Copied and pasted in the editor: the pasted condition names state B.
    {
        WorkflowEditor view;
        view.resize(1000, 700);
        view.mbSetGraph(graph.get());
        view.OnInitialUpdate();
        std::list<WorkflowObject *> selection;
        // Both states and the transition are selected, so the condition travels as a part of the
        // transition.
        for (const RefPtr<WorkflowObject> &o : graph->moGetObjects())
            if (o->meGetType() == WfType_State || o->meGetType() == WfType_Transition)
                selection.push_back(o.get());
        view.mvSelectObjects(selection);
        view.mvCopyToClipboard(false);
        const QPoint at(100, 900);
        view.mvPasteFromClipboard(&at);
        WorkflowObjectTransition *pasted = nullptr;
        // The objects of the workflow were reloaded and have positive ids, so a transition with a
        // negative one must be the pasted one.
        for (const RefPtr<WorkflowObject> &o : graph->moGetObjects())
            if (o->meGetType() == WfType_Transition && o->miGetId() < 0)
                pasted = static_cast<WorkflowObjectTransition *>(o.get());
        ASSERT_TRUE(pasted);
        ASSERT_EQ(conditionsOf(pasted).size(), 1u);
        // Still the id of the original B, although a copy of B was pasted along with the
        // transition.
        EXPECT_EQ(conditionsOf(pasted).front()->moGetArgument(), QString::number(b));
        // Undo takes the pasted objects out before the export, and the graph is detached so that
        // it goes on living after the view has been destroyed.
        ASSERT_TRUE(view.mbUndo());
        view.mvDetachGraph();
    }

    // Exported and imported as a new workflow: the condition names the
    // imported B by the id the import gave it, in its query too.
    QByteArray data;
    QList<ObjectFileDependency> deps;
    ASSERT_EQ(graph->mhExportData(data, deps), S_OK);
    RefPtr<WorkflowGraph> copy(new WorkflowGraph(vault));
    ASSERT_EQ(copy->mhImport(QStringLiteral("Flow copy"), data, vault), S_OK);
    ASSERT_EQ(copy->mhSaveToDatabase(QStringLiteral("Flow copy"), vault, true, true), S_OK);
    copy->mvClear();
    copy = new WorkflowGraph(vault);
    ASSERT_EQ(copy->mhLoad(QStringLiteral("Flow copy"), vault), S_OK);
    WorkflowObjectState *copiedB = stateCalled(copy.get(), QStringLiteral("B"));
    ASSERT_TRUE(copiedB);
    // Both workflows are in one vault, so the two states named B must have different ids.
    EXPECT_NE(copiedB->miGetId(), b);
    WorkflowObjectTransition *copied = nullptr;
    for (const RefPtr<WorkflowObject> &o : copy->moGetObjects())
        if (o->meGetType() == WfType_Transition)
            copied = static_cast<WorkflowObjectTransition *>(o.get());
    ASSERT_TRUE(copied);
    ASSERT_EQ(conditionsOf(copied).size(), 1u);
    EXPECT_EQ(conditionsOf(copied).front()->miGetComparison(), 100);
    EXPECT_EQ(conditionsOf(copied).front()->moGetArgument(), QString::number(copiedB->miGetId()));
    // The query carries the id as a bound value. If only the condition were changed on import, the
    // transition of the copy would go on asking for the original B.
    EXPECT_TRUE(copied->moGetConditionBody().values.contains(QVariant(qint64(copiedB->miGetId()))));
    copy->mvClear();
}

// A condition on a state the same save makes: the state gets its id from
// the save, and the condition takes it in that same transaction. When the
// vault refuses the condition with the state's id (a trigger stands in for
// a failure there), nothing of the save is stored and the editor keeps its
// edits; once the vault takes it, one save stores both.
TEST_F(ActionsAndConditions, ASaveWhoseConditionOnANewStateFailsStoresNothing)
{
    // The save goes through the editor's own command here, so a view is needed, and its message
    // about the failure is part of the test.
    WorkflowEditor view;
    view.resize(1000, 700);
    view.mbSetGraph(graph.get());
    view.OnInitialUpdate();
    // New state C from the toolbar, named in its dialog.
    wfedtest::clickLater(&view, QPoint(300, 560));
    // Command 1 places a new state and needs a click on the canvas, which was scheduled just
    // before so that it arrives while the command is waiting.
    view.mvOnToolbarCmd(1);
    WorkflowObjectState *c = nullptr;
    for (const RefPtr<WorkflowObject> &o : graph->moGetObjects())
        if (o->meGetType() == WfType_State && o->miGetId() < 0)
            c = static_cast<WorkflowObjectState *>(o.get());
    ASSERT_TRUE(c);
    // Placing the state has opened its dialog by itself.
    StatePropDlg *stateDialog = StatePropDlg::mpoOpenDialog(c);
    ASSERT_TRUE(stateDialog);
    findControlAs<QLineEdit>(stateDialog, 1000)->setText(QStringLiteral("C"));
    stateDialog->accept();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The transition's condition: the state of the referenced file equals C.
    TransitionPropDlg *d = TransitionPropDlg::mvShow(transition(), &view);
    WfConditionsPage *page = d->mpoConditionsPage();
    ASSERT_TRUE(page);
    QTreeWidgetItem *row = page->mpoAddCondition();
    auto *tree = page->mpoTree();
    auto *argument = static_cast<QComboBox *>(tree->itemWidget(row, 0));
    argument->setCurrentIndex(argument->findText(QStringLiteral("State of referenced file")));
    auto *comparison = static_cast<QComboBox *>(tree->itemWidget(row, 1));
    comparison->setCurrentIndex(comparison->findText(QStringLiteral("Equal to")));
    auto *picker = qobject_cast<QComboBox *>(tree->itemWidget(row, 2));
    ASSERT_TRUE(picker);
    picker->setCurrentIndex(picker->findText(QStringLiteral("Flow.C")));
    // The list already offers the unsaved state, under its provisional negative id. It is this
    // number that the save has to replace.
    ASSERT_EQ(picker->currentData().toString(), QString::number(c->miGetId()));
    d->accept();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(graph->mbIsModified());

    // The vault refuses a state condition that names a stored state.
    querion::Location loc;
    ASSERT_TRUE(querion::parseServer(wftest::kServer, loc));
    std::unique_ptr<querion::Db> db;
    // A second connection to the same database, past the vault, used to create and drop the
    // triggers.
    ASSERT_EQ(querion::openDatabase(loc, m_db, false, db), S_OK);
    // The trigger lets a provisional negative number pass and stops a stored id above 1. It covers
    // INSERT and UPDATE, so it does not matter whether the save writes the final id at once or
    // corrects the row afterwards.
    for (const char *event : {"INSERT", "UPDATE"}) {
        const QByteArray sql = QByteArray("CREATE TRIGGER refuse_state_") + event + " BEFORE " + event
            + " ON transition_conditions WHEN NEW.kind = 7 AND CAST(NEW.argument AS INTEGER) > 1"
              " BEGIN SELECT RAISE(ABORT, 'refused'); END";
        ASSERT_EQ(db->exec(sql.constData()), S_OK);
    }
    // Loads the workflow into a graph of its own, so the names come from the vault and not from
    // the editor's objects. A failed load gives an empty list, which matches neither expectation.
    const auto storedStates = [this] {
        RefPtr<WorkflowGraph> stored(new WorkflowGraph(vault));
        QStringList names;
        if (SUCCEEDED(stored->mhLoad(QStringLiteral("Flow"), vault)))
            for (const RefPtr<WorkflowObject> &o : stored->moGetObjects())
                if (o->meGetType() == WfType_State)
                    names << o->moGetName();
        stored->mvClear();
        names.sort();
        return names;
    };
    prompter->clearRecords();
    prompter->pushAnswer(IDOK);
    view.mbSaveWorkflow();
    ASSERT_EQ(prompter->records().size(), 1);
    EXPECT_TRUE(prompter->records().front().text.startsWith(QStringLiteral("Failed to save the workflow 'Flow'")))
        << prompter->records().front().text.toStdString();
    // C was written before its condition within the save, so its absence shows that the whole
    // transaction was taken back.
    EXPECT_EQ(storedStates(), (QStringList {QStringLiteral("A"), QStringLiteral("B")}))
        << "a save reported as failed stored part of the workflow";
    EXPECT_TRUE(graph->mbIsModified());
    // The id handed out during the failed save must not stay in the object, or the next save would
    // take C for a state that is stored already.
    EXPECT_LT(c->miGetId(), 0);
    ASSERT_EQ(conditionsOf(transition()).size(), 1u);

    // Without the refusal the same command stores the state and the
    // condition with its id.
    for (const char *event : {"INSERT", "UPDATE"})
        ASSERT_EQ(db->exec(QByteArray(QByteArray("DROP TRIGGER refuse_state_") + event).constData()), S_OK);
    db.reset();
    prompter->clearRecords();
    view.mbSaveWorkflow();
    // The same command without a queued answer: a message box would show up in the records.
    EXPECT_TRUE(prompter->records().isEmpty());
    EXPECT_FALSE(graph->mbIsModified());
    // The view lets go of the graph before saveAndReload clears and replaces it.
    view.mvDetachGraph();
    saveAndReload();
    WorkflowObjectState *storedC = stateCalled(graph, QStringLiteral("C"));
    ASSERT_TRUE(storedC);
    ASSERT_EQ(conditionsOf(transition()).size(), 1u);
    // The provisional number has been replaced by the id C got in the vault.
    EXPECT_EQ(conditionsOf(transition()).front()->moGetArgument(), QString::number(storedC->miGetId()));
}

} // namespace

namespace {

// The user's "HasChildRefState" for one test.
void setChildRefSwitch(bool on)
{
    // Conditions on referenced files' states are shown when the value is absent, so switching on
    // means deleting it; the result is not checked, as there may be nothing to delete. Switching
    // off writes 0.
    Registry key;
    ASSERT_TRUE(
        key.mbOpen(HKEY_CURRENT_USER, hs::productRootKey() + QStringLiteral("\\Helmstead"), hs::kUserKeyAccess, true));
    if (on)
        key.mbDeleteValue(QStringLiteral("HasChildRefState"));
    else
        ASSERT_TRUE(key.mbSetDword(QStringLiteral("HasChildRefState"), 0));
}

TEST_F(ActionsAndConditions, HasChildRefStateZeroKeepsStateConditionsOffThePageAndOnTheTransition)
{
    // Read before the dialogs open; the picker is then searched by this id and not by the state's
    // name.
    const int b = stateCalled(graph, QStringLiteral("B"))->miGetId();
    TransitionPropDlg *d = TransitionPropDlg::mvShow(transition(), nullptr);
    // Conditions on referenced files' states belong to normal transitions.
    findControlAs<QComboBox>(d, 1136)->setCurrentIndex(0);
    QTreeWidgetItem *row = d->mpoConditionsPage()->mpoAddCondition();
    auto *tree = d->mpoConditionsPage()->mpoTree();
    auto *argument = static_cast<QComboBox *>(tree->itemWidget(row, 0));
    argument->setCurrentIndex(argument->findText(QStringLiteral("State of referenced file")));
    // The comparison is left as the row proposes it, and the value cell already holds the list of
    // states.
    auto *picker = static_cast<QComboBox *>(tree->itemWidget(row, 2));
    picker->setCurrentIndex(picker->findData(QString::number(b)));
    // With no current row the second condition is added at the top level.
    tree->setCurrentItem(nullptr);
    row = d->mpoConditionsPage()->mpoAddCondition();
    argument = static_cast<QComboBox *>(tree->itemWidget(row, 0));
    argument->setCurrentIndex(argument->findText(QStringLiteral("Variable: Part No")));
    static_cast<QLineEdit *>(tree->itemWidget(row, 2))->setText(QStringLiteral("P-%"));
    d->accept();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Both conditions are on the transition before the switch is turned off, otherwise the rest
    // would prove nothing.
    ASSERT_EQ(conditionsOf(transition()).size(), 2u);

    setChildRefSwitch(false);
    EXPECT_FALSE(TransitionPropDlg::gbShowChildRefConditions());
    d = TransitionPropDlg::mvShow(transition(), nullptr);
    std::vector<TransCond> shown;
    d->mpoConditionsPage()->mvSaveConditions(shown);
    // The page holds the variable condition alone, kind 2; the state condition, kind 7, is not
    // among its rows.
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown.front().mlKind, 2);
    // OK writes back a page that does not show the state condition. It must join the hidden one to
    // its own rows, or the condition would be lost without the user having seen it.
    d->accept();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The value is stored for the user and not for the test, so it is removed again for the tests
    // that follow.
    setChildRefSwitch(true);
    EXPECT_TRUE(TransitionPropDlg::gbShowChildRefConditions());
    saveAndReload();
    std::vector<int> kinds;
    for (WorkflowObjectTransCond *c : conditionsOf(transition()))
        kinds.push_back(c->miGetArgumentType());
    // Sorted because the order of the two is not what is claimed: the variable condition, 2, and
    // the hidden state condition, 7, must both have survived OK, save and reload.
    std::sort(kinds.begin(), kinds.end());
    EXPECT_EQ(kinds, (std::vector<int> {2, 7}));
}

} // namespace
