// The step runner: order of doing and undoing, cancel between steps, throws
// and failures, the thread's error information after a rollback, and the
// result of the last step; also run under the progress dialog.
#include "shared/adminbase/transaction.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/paceboard/progress.h"
#include "outside/paceboard/progressdialog.h"
#include "platform/com.h"
#include "platform/hresult_codes.h"

#include <QStringList>

#include <stdexcept>

#include <gtest/gtest.h>

namespace {

// The job result before the job has run.
constexpr HRESULT kNotRun = HRESULT(0x8000000Au);

// Every call a step or the callback saw, in order.
struct Journal
{
    // Steps and the Recorder write into the same list, so their entries interleave in true call
    // order. A Journal must outlive the steps, since deleting a step still writes to it; the tests
    // therefore declare it before the Transaction.
    QStringList calls;
};

// A scripted step. Its name and outcome are fixed at construction, and mhDo, mhUndo and the
// destructor log a verb plus the name, so a test can read from the journal what was run, rolled
// back and freed.
class Step : public Transaction::Op
{
public:
    // Result returns m_result after setting error information, Throw raises a std::runtime_error,
    // ThrowCom raises a ComError carrying m_result. ThrowInUndo succeeds in mhDo, because it falls
    // into the default branch there, and shows its effect in mhUndo.
    enum class Fail { No, Result, Throw, ThrowCom, ThrowInUndo };

    // The journal is borrowed, not owned. With Fail::No the result is returned as it is, so
    // S_FALSE can be passed to test a success code other than S_OK; with Fail::Throw it goes
    // unused.
    Step(Journal *journal, QString name, HRESULT result = S_OK, Fail fail = Fail::No)
        : m_journal(journal)
        , m_name(std::move(name))
        , m_result(result)
        , m_fail(fail)
    {}
    // Logging the deletion lets a test check that the transaction freed its steps, including those
    // that did not run.
    ~Step() override { m_journal->calls << QStringLiteral("delete ") + m_name; }
    HRESULT mhDo() override
    {
        // Logged ahead of the switch, so a step that fails or throws still leaves its "do" entry.
        m_journal->calls << QStringLiteral("do ") + m_name;
        switch (m_fail) {
        case Fail::Result:
            return hs::com::setError(m_result, QStringLiteral("step ") + m_name + QStringLiteral(" failed"));
        case Fail::Throw:
            throw std::runtime_error("boom");
        case Fail::ThrowCom:
            throw ComError(m_result, QStringLiteral("thrown by ") + m_name);
        default:
            return m_result;
        }
    }
    void mhUndo() override
    {
        m_journal->calls << QStringLiteral("undo ") + m_name;
        // An undo step that leaves error information of its own, or throws.
        hs::com::setError(E_UNEXPECTED, QStringLiteral("undo noise"));
        // The throw comes after the journal entry and the error information, so a failing undo
        // leaves both traces.
        if (m_fail == Fail::ThrowInUndo)
            throw std::runtime_error("undo failed");
    }
    QString moGetText(bool undo) override
    {
        return (undo ? QStringLiteral("Undoing ") : QStringLiteral("Doing ")) + m_name;
    }
    bool mbIsIrreversible() override { return m_irreversible; }

    // Public and off by default: a test sets it on the step after construction, before the run.
    bool m_irreversible = false;

private:
    Journal *m_journal;
    QString m_name;
    HRESULT m_result;
    Fail m_fail;
};

// Stands in for the progress display. Polling for cancel is counted but not logged, so the exact
// call lists expected by the tests hold no polling entries.
class Recorder : public ProgressCallback
{
public:
    explicit Recorder(Journal *journal) : m_journal(journal) {}
    void mvSetRange(int low, int high) override
    {
        m_journal->calls << QStringLiteral("range %1-%2").arg(low).arg(high);
    }
    void mvStep(int delta) override
    {
        // Deltas are summed with their sign, so a rollback that takes back what the forward steps
        // added ends at 0.
        position += delta;
        m_journal->calls << QStringLiteral("step %1").arg(delta);
    }
    void mvSetText(const QString &text) override { m_journal->calls << QStringLiteral("text ") + text; }
    // The count goes up before the comparison, so cancelAt is one-based: 3 answers true on the
    // third poll and false on the others. With 0 it does not cancel, as the first compared value
    // is 1. The true answer comes once, so the runner has to act on it at that poll.
    bool mbIsCancelled() override { return ++polls == cancelAt; }
    void mvDisableCancel() override { m_journal->calls << QStringLiteral("no cancel"); }

    int position = 0;
    int polls = 0;
    int cancelAt = 0;

private:
    Journal *m_journal;
};

// Gives the description of the calling thread's error object, or an empty string if there is none.
// GetErrorInfo takes the object off the thread, so a second call in a row finds nothing; a test
// should read the text once per run.
QString threadErrorText()
{
    ComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, info.put()) != S_OK || !info)
        return QString();
    BStr text;
    info->GetDescription(&text);
    return text.toString();
}

// The calls that match a prefix, in order.
QStringList only(const QStringList &calls, const QString &prefix)
{
    QStringList out;
    for (const QString &c : calls) {
        if (c.startsWith(prefix))
            out << c;
    }
    return out;
}

// With no steps there is still one range call, 0-0, and the exact comparison shows that no text,
// step or cancel entry comes with it. The second run covers the same case without a callback.
TEST(Transaction, EmptyRunSetsAnEmptyRangeAndSucceeds)
{
    Journal j;
    Recorder cb(&j);
    Transaction t;
    EXPECT_EQ(t.mhExecute(&cb), S_OK);
    EXPECT_EQ(j.calls, QStringList {QStringLiteral("range 0-0")});
    EXPECT_EQ(Transaction().mhExecute(nullptr), S_OK);
}

// Checks the whole interleaving for two steps: range first, then text, do and step 1 for each of
// them, and the deletions after the last step, front first. The result is that of step b, S_FALSE,
// although a gave S_OK.
TEST(Transaction, RunsStepsInOrderAndAnswersTheLastResult)
{
    Journal j;
    Recorder cb(&j);
    Transaction t;
    t.mvAdd(new Step(&j, QStringLiteral("a")));
    t.mvAdd(new Step(&j, QStringLiteral("b"), S_FALSE));
    EXPECT_EQ(t.mhExecute(&cb), S_FALSE);
    EXPECT_EQ(j.calls,
              (QStringList {QStringLiteral("range 0-2"), QStringLiteral("text Doing a"), QStringLiteral("do a"),
                            QStringLiteral("step 1"), QStringLiteral("text Doing b"), QStringLiteral("do b"),
                            QStringLiteral("step 1"), QStringLiteral("delete a"), QStringLiteral("delete b")}));
    // The steps are used up by the run: the transaction is empty afterwards.
    EXPECT_EQ(t.miCount(), 0);

    // A first S_FALSE followed by S_OK is a plain success; no callback works.
    Journal k;
    Transaction u;
    u.mvAdd(new Step(&k, QStringLiteral("a"), S_FALSE));
    u.mvAdd(new Step(&k, QStringLiteral("b")));
    EXPECT_EQ(u.mhExecute(nullptr), S_OK);
}

// The polls before steps 1 and 2 answer false and the one before step 3 answers true, so 1 and 2
// are done and then undone in reverse. The position climbs to 2 and must come back to 0. Five
// deletions are expected, as steps 3 to 5 are freed without having run.
TEST(Transaction, CancelBeforeTheThirdOfFiveUndoesTheSecondThenTheFirst)
{
    Journal j;
    Recorder cb(&j);
    cb.cancelAt = 3;
    Transaction t;
    for (const char *n : {"1", "2", "3", "4", "5"})
        t.mvAdd(new Step(&j, QString::fromLatin1(n)));
    // Error information from before the run. Together with the noise that mhUndo sets, it gives
    // the empty text checked below two possible sources to rule out.
    hs::com::setError(E_FAIL, QStringLiteral("stale"));
    EXPECT_EQ(t.mhExecute(&cb), E_VONK_CANCELLED_BY_USER);
    EXPECT_EQ(only(j.calls, QStringLiteral("do ")), (QStringList {QStringLiteral("do 1"), QStringLiteral("do 2")}));
    EXPECT_EQ(only(j.calls, QStringLiteral("undo ")),
              (QStringList {QStringLiteral("undo 2"), QStringLiteral("undo 1")}));
    EXPECT_EQ(only(j.calls, QStringLiteral("text Undoing")),
              (QStringList {QStringLiteral("text Undoing 2"), QStringLiteral("text Undoing 1")}));
    EXPECT_EQ(only(j.calls, QStringLiteral("delete ")).size(), 5);
    EXPECT_EQ(cb.position, 0);
    EXPECT_TRUE(j.calls.contains(QStringLiteral("no cancel")));
    // A cancel leaves no error information behind.
    EXPECT_TRUE(threadErrorText().isEmpty());
    EXPECT_EQ(t.miCount(), 0);
}

// The first poll comes before the first step, so cancelling there leaves nothing done and
// therefore nothing to roll back.
TEST(Transaction, CancelBeforeTheFirstStepUndoesNothing)
{
    Journal j;
    Recorder cb(&j);
    cb.cancelAt = 1;
    Transaction t;
    t.mvAdd(new Step(&j, QStringLiteral("a")));
    EXPECT_EQ(t.mhExecute(&cb), E_VONK_CANCELLED_BY_USER);
    EXPECT_TRUE(only(j.calls, QStringLiteral("do ")).isEmpty());
    EXPECT_TRUE(only(j.calls, QStringLiteral("undo ")).isEmpty());
}

// Step c fails third of four: d is not started, c itself is not undone, and b and then a are
// rolled back. The undo of a throws, yet the result stays E_ACCESSDENIED and the four steps are
// still freed.
TEST(Transaction, FailureKeepsTheFailedStepsErrorInformationAcrossTheUndo)
{
    Journal j;
    Recorder cb(&j);
    Transaction t;
    t.mvAdd(new Step(&j, QStringLiteral("a"), S_OK, Step::Fail::ThrowInUndo));
    t.mvAdd(new Step(&j, QStringLiteral("b")));
    t.mvAdd(new Step(&j, QStringLiteral("c"), E_ACCESSDENIED, Step::Fail::Result));
    t.mvAdd(new Step(&j, QStringLiteral("d")));
    EXPECT_EQ(t.mhExecute(&cb), E_ACCESSDENIED);
    EXPECT_EQ(only(j.calls, QStringLiteral("undo ")),
              (QStringList {QStringLiteral("undo b"), QStringLiteral("undo a")}));
    EXPECT_FALSE(j.calls.contains(QStringLiteral("do d")));
    EXPECT_FALSE(j.calls.contains(QStringLiteral("undo c")));
    EXPECT_EQ(only(j.calls, QStringLiteral("delete ")).size(), 4);
    // Both undo calls overwrite the thread's error information with "undo noise", so this text can
    // be there only if the error of c is put back after the rollback.
    EXPECT_EQ(threadErrorText(), QStringLiteral("step c failed"));
    EXPECT_EQ(cb.position, 0);

    // A failing first step: nothing undone, its error stays the thread's.
    Journal k;
    Transaction u;
    u.mvAdd(new Step(&k, QStringLiteral("x"), E_OUTOFMEMORY, Step::Fail::Result));
    EXPECT_EQ(u.mhExecute(nullptr), E_OUTOFMEMORY);
    EXPECT_TRUE(only(k.calls, QStringLiteral("undo ")).isEmpty());
    EXPECT_EQ(threadErrorText(), QStringLiteral("step x failed"));
}

// An exception leaving mhDo must come back as a failed result and still roll back the step before
// it. Each row makes b throw in a different way after a has succeeded.
TEST(Transaction, ThrowingStepsFail)
{
    struct Row
    {
        const char *name;
        Step::Fail fail;
        HRESULT expected;
        const char *text;
    };
    const Row rows[] = {
        {"plain exception gives E_FAIL", Step::Fail::Throw, E_FAIL, ""},
        {"COM error gives its code and text", Step::Fail::ThrowCom, E_ACCESSDENIED, "thrown by b"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Journal j;
        Transaction t;
        t.mvAdd(new Step(&j, QStringLiteral("a")));
        // Both rows pass E_ACCESSDENIED, but just the ComError carries it. The plain exception is
        // expected to give E_FAIL and an empty text, so neither the step's result nor the text
        // "boom" shows up.
        t.mvAdd(new Step(&j, QStringLiteral("b"), E_ACCESSDENIED, row.fail));
        EXPECT_EQ(t.mhExecute(nullptr), row.expected);
        EXPECT_EQ(t.moGetErrorText(), QString::fromLatin1(row.text));
        EXPECT_EQ(only(j.calls, QStringLiteral("undo ")), QStringList {QStringLiteral("undo a")});
    }
}

// Cancel has to stay possible while a runs and be off before b, the step that cannot be taken
// back, does its work.
TEST(Transaction, IrreversibleStepDisablesCancelWhenItStarts)
{
    Journal j;
    Recorder cb(&j);
    Transaction t;
    t.mvAdd(new Step(&j, QStringLiteral("a")));
    // The raw pointer is kept just to set the flag. The transaction owns the step once it is added
    // and deletes it during the run, so b must not be used after mhExecute.
    auto *b = new Step(&j, QStringLiteral("b"));
    b->m_irreversible = true;
    t.mvAdd(b);
    EXPECT_EQ(t.mhExecute(&cb), S_OK);
    // If the entry were missing, indexOf would give -1 and the first comparison below would fail,
    // so its presence is checked as well.
    const int disabled = int(j.calls.indexOf(QStringLiteral("no cancel")));
    EXPECT_GT(disabled, int(j.calls.indexOf(QStringLiteral("do a"))));
    EXPECT_LT(disabled, int(j.calls.indexOf(QStringLiteral("do b"))));
}

// Steps that were not run are deleted without a "do" or "undo" entry, in the order they were
// added. The comparison happens while t still exists, so the deletions come from mvClear and not
// from the destructor.
TEST(Transaction, ClearDeletesFrontFirst)
{
    Journal j;
    Transaction t;
    t.mvAdd(new Step(&j, QStringLiteral("a")));
    t.mvAdd(new Step(&j, QStringLiteral("b")));
    t.mvClear();
    EXPECT_EQ(j.calls, (QStringList {QStringLiteral("delete a"), QStringLiteral("delete b")}));
}

// A job that builds its steps in mvProgressInit and runs them on the
// dialog's job thread.
class StepJob : public ProgressLogic
{
public:
    explicit StepJob(Journal *journal, int steps) : m_journal(journal), m_steps(steps) {}
    QString moProgressGetCaption() override { return QStringLiteral("Working"); }
    QString moProgressGetCancelMsg() override
    {
        return QStringLiteral("Are you sure that you want to cancel the operation?");
    }
    // The refusal is thrown before a step is created, so a refused job leaves the journal empty.
    void mvProgressInit() override
    {
        if (m_refuse)
            throw ComError(E_VONK_CANCELLED_BY_USER, QStringLiteral("refused"));
        for (int i = 1; i <= m_steps; ++i)
            m_transaction.mvAdd(new Step(m_journal, QString::number(i)));
    }
    // The transaction reports through the callback that the dialog passes in; the result is kept
    // in m_result for the test to read once exec has returned.
    void mvProgressRun(ProgressCallback &callback) override { m_result = m_transaction.mhExecute(&callback); }

    // Stays at kNotRun unless mvProgressRun is called, which tells "did not run" apart from a run
    // that failed.
    HRESULT m_result = kNotRun;
    bool m_refuse = false;

private:
    Journal *m_journal;
    int m_steps;
    Transaction m_transaction;
};

// Three runs, each in its own block with a fresh journal, job and dialog. Within a block the
// dialog is destroyed first and the journal last, so the pointers they hold to each other stay
// valid.
TEST(TransactionUnderProgressDialog, RunsOnTheJobThreadAndHonoursTheCancelAnswer)
{
    alertpane::ScriptedScope prompter;
    {
        Journal j;
        StepJob job(&j, 3);
        ProgressDialog dialog(&job, nullptr, false);
        EXPECT_EQ(dialog.exec(), QDialog::Accepted);
        EXPECT_EQ(job.m_result, S_OK);
        // One unit per step: three steps give a maximum of 3 and, after a full run, a position of
        // 3. The text is that of the last step.
        EXPECT_EQ(dialog.miPosition(), 3);
        EXPECT_EQ(dialog.miMaximum(), 3);
        EXPECT_EQ(dialog.moText(), QStringLiteral("Doing 3"));
    }
    // Cancel before step 2, answered No: the run goes on.
    {
        Journal j;
        StepJob job(&j, 3);
        ProgressDialog dialog(&job, nullptr, false);
        dialog.mvScriptCancelBeforeStep(2);
        // The answer has to be queued before exec, which does not return until the job has ended.
        prompter->pushAnswer(IDNO);
        EXPECT_EQ(dialog.exec(), QDialog::Accepted);
        EXPECT_EQ(job.m_result, S_OK);
    }
    // Answered Yes: the steps done are undone and the bar is back at 0.
    {
        Journal j;
        StepJob job(&j, 5);
        ProgressDialog dialog(&job, nullptr, false);
        dialog.mvScriptCancelBeforeStep(3);
        // Drops what the earlier prompts recorded, so the single record expected below belongs to
        // this cancel.
        prompter->clearRecords();
        prompter->pushAnswer(IDYES);
        EXPECT_EQ(dialog.exec(), QDialog::Rejected);
        EXPECT_EQ(job.m_result, E_VONK_CANCELLED_BY_USER);
        EXPECT_EQ(only(j.calls, QStringLiteral("undo ")),
                  (QStringList {QStringLiteral("undo 2"), QStringLiteral("undo 1")}));
        EXPECT_EQ(dialog.miPosition(), 0);
        // Cancel is still off after the rollback, matching the "no cancel" call that the Recorder
        // sees in the plain cancel test.
        EXPECT_FALSE(dialog.mbCancelEnabled());
        // Asserted rather than expected, since the next line reads the first record.
        ASSERT_EQ(prompter->records().size(), 1);
        EXPECT_EQ(prompter->records()[0].text, QStringLiteral("Are you sure that you want to cancel the operation?"));
    }
}

// An exception from mvProgressInit has to pass through exec to the caller. That m_result is still
// kNotRun shows that mvProgressRun was not reached.
TEST(TransactionUnderProgressDialog, RefusalInInitReachesTheCallerAndNothingRuns)
{
    alertpane::ScriptedScope prompter;
    Journal j;
    StepJob job(&j, 2);
    job.m_refuse = true;
    ProgressDialog dialog(&job, nullptr, false);
    EXPECT_THROW(dialog.exec(), ComError);
    EXPECT_EQ(job.m_result, kNotRun);
    EXPECT_TRUE(j.calls.isEmpty());
    EXPECT_NE(ProgressDialog::mpGetResourceModule(), nullptr);
}

} // namespace
