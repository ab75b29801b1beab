// Tasks in export files and the task node's helpers: the block round trip
// (the run-as password left out), refused versions and oversized counts,
// translated names, values the block cannot carry, the deletion's usage
// list, copy names and drag payloads.

#include "modules/tasks/nodes.h"
#include "modules/tasks/taskexport.h"

#include "outside/querion/sptasks.h"
#include "shared/infra/archive.h"

#include <gtest/gtest.h>

using namespace choreling;

namespace {

// The tests below write task records to blocks, read them back whole or damaged, and check the
// node's helper functions directly, without a vault. This record feeds the round trip and the
// damaged blocks. Its ids are nonzero on purpose: names are meant to survive the block while ids
// come back as 0, which an id of 0 could not show. The translation override outlasts a call, so
// the tests that set it finish by setting -1.
TaskInfo sampleTask()
{
    TaskInfo t;
    t.moName = QStringLiteral("Convert to PDF");
    t.moTaskGUID = Guid::parse(QStringLiteral("{6D1E0F3A-2B4C-4D5E-8F60-718293A4B5C6}")).value();
    t.moAddInName = QStringLiteral("Convert.VAF");
    t.moCardName = QStringLiteral("Task card");
    t.moRunAsUser = QStringLiteral("svc-convert");
    t.moRunAsPassword = QStringLiteral("Secr3t-pw");
    t.mlRetries = 3;
    t.mlTimeoutMinutes = 45;
    t.mllFlags = TaskFlag_Scheduled | TaskFlag_ExecOnInitiator;
    t.moSuccessNotification.mlNotifyID = 9;
    t.moSuccessNotification.moSubject = QStringLiteral("Done");
    t.moSuccessNotification.moUsers.AddTail(TaskUser {4, QStringLiteral("ann"), QStringLiteral("Ann")});
    t.moErrorNotification.moGroups.AddTail(TaskGroup {7, QStringLiteral("Admins")});
    t.mlResendMinutes = 15;
    t.mlMaxResends = 2;
    t.moHosts.AddTail(TaskHost {12, QStringLiteral("ws-01"), 1});
    // The leading 5 is expected back as 0, while the once flag 1, the start 46000.25 and the
    // interval of 1440 minutes, one day, are kept. The start is exact in binary, so it can be
    // compared without a tolerance.
    t.moSchedules.AddTail(TaskSchedule {5, 1, 46000.25, 0, 1440, 6});
    t.moUsers.AddTail(TaskUser {4, QStringLiteral("ann"), QStringLiteral("Ann")});
    t.moGroups.AddTail(TaskGroup {7, QStringLiteral("Admins")});
    t.moMenuCmds.AddTail(TaskMenu {3, QStringLiteral("Run"), 0x200, QStringLiteral("Runs it")});
    t.moVars.AddTail(TaskVar {2, QStringLiteral("Pages"), Variant::fromI4(12)});
    t.moVars.AddTail(TaskVar {0, QStringLiteral("Quality"), Variant::fromR8(0.75)});
    t.moVars.AddTail(TaskVar {5, QStringLiteral("Title"), Variant::fromString(QStringLiteral("Plan"))});
    // Stands before "Flag" for a reason: its value is not carried, and reading the next variable
    // correctly proves that the reader did not lose its place.
    t.moVars.AddTail(TaskVar {6, QStringLiteral("Big"), Variant::fromI8(1234567890123)});
    t.moVars.AddTail(TaskVar {7, QStringLiteral("Flag"), Variant::fromBool(true)});
    TaskSel sel;
    sel.mlSelKind = 1;
    sel.mlValue1 = 10;
    sel.mlValue2 = 20;
    sel.mlValue3 = 30;
    sel.moReserved = QStringLiteral("\\Projects");
    // Expected back as 0, unlike the text in moReserved, which does travel.
    sel.mlReserved = 99;
    t.moSelection.AddTail(sel);
    return t;
}

} // namespace

TEST(TaskBlock, RoundTripsWithoutThePassword)
{
    setTranslationOverride(1);
    const TaskInfo t = sampleTask();
    const QByteArray block = writeTaskBlock(t);
    EXPECT_FALSE(block.contains(QStringLiteral("Secr3t-pw").toUtf8()));
    // The password is searched for in UTF-16 as well as UTF-8, since either could be how text is
    // stored. Its 9 characters take 2 bytes each, hence 18.
    EXPECT_FALSE(block.contains(QByteArray::fromRawData(reinterpret_cast<const char *>(u"Secr3t-pw"), 18)));
    TaskInfo r;
    QString error;
    ASSERT_TRUE(readTaskBlock(block, r, &error)) << error.toStdString();
    EXPECT_EQ(QString(r.moName), QStringLiteral("Convert to PDF"));
    EXPECT_EQ(r.moTaskGUID, t.moTaskGUID);
    EXPECT_EQ(QString(r.moAddInName), QStringLiteral("Convert.VAF"));
    EXPECT_EQ(QString(r.moCardName), QStringLiteral("Task card"));
    EXPECT_EQ(QString(r.moRunAsUser), QStringLiteral("svc-convert"));
    EXPECT_TRUE(QString(r.moRunAsPassword).isEmpty());
    EXPECT_EQ(r.mlRetries, 3);
    EXPECT_EQ(r.mlTimeoutMinutes, 45);
    EXPECT_EQ(r.mllFlags, t.mllFlags);
    // The sample had 9 here. User 4 and computer 12 below likewise come back as 0 with their names
    // intact.
    EXPECT_EQ(r.moSuccessNotification.mlNotifyID, 0);
    EXPECT_EQ(QString(r.moSuccessNotification.moSubject), QStringLiteral("Done"));
    ASSERT_EQ(r.moSuccessNotification.moUsers.GetCount(), 1);
    EXPECT_EQ(r.moSuccessNotification.moUsers.GetHead().mlUserID, 0);
    EXPECT_EQ(QString(r.moErrorNotification.moGroups.GetHead().moName), QStringLiteral("Admins"));
    EXPECT_EQ(r.mlResendMinutes, 15);
    EXPECT_EQ(r.mlMaxResends, 2);
    ASSERT_EQ(r.moHosts.GetCount(), 1);
    EXPECT_EQ(r.moHosts.GetHead().mlHostID, 0);
    EXPECT_EQ(QString(r.moHosts.GetHead().moName), QStringLiteral("ws-01"));
    ASSERT_EQ(r.moSchedules.GetCount(), 1);
    EXPECT_EQ(r.moSchedules.GetHead().mlReserved0, 0);
    EXPECT_EQ(r.moSchedules.GetHead().mlOnce, 1);
    EXPECT_EQ(r.moSchedules.GetHead().mdStart, 46000.25);
    EXPECT_EQ(r.moSchedules.GetHead().mlIntervalMinutes, 1440);
    EXPECT_EQ(r.moUsers.GetHead().mlUserID, 0);
    EXPECT_EQ(QString(r.moUsers.GetHead().moUserName), QStringLiteral("ann"));
    EXPECT_EQ(QString(r.moGroups.GetHead().moName), QStringLiteral("Admins"));
    EXPECT_EQ(r.moMenuCmds.GetHead().mlCmdFlags, 0x200);
    // Asserted and not just expected, because the walk below calls GetNext five times and must not
    // run past the end.
    ASSERT_EQ(r.moVars.GetCount(), 5);
    std::int32_t pages = 0;
    double quality = 0;
    bool flag = false;
    BStr title;
    // The variables are read in the order sampleTask added them: Pages, Quality, Title, Big, Flag.
    LstPos p = r.moVars.GetHeadPosition();
    EXPECT_TRUE(r.moVars.GetNext(p).moValue.toInt32(&pages));
    EXPECT_TRUE(r.moVars.GetNext(p).moValue.toDouble(&quality));
    EXPECT_TRUE(r.moVars.GetNext(p).moValue.toBStr(&title));
    // A 64-bit integer travels with its type only and comes back empty.
    EXPECT_EQ(r.moVars.GetNext(p).moValue.vt(), VT_EMPTY);
    EXPECT_TRUE(r.moVars.GetNext(p).moValue.toBool(&flag));
    EXPECT_EQ(pages, 12);
    EXPECT_EQ(quality, 0.75);
    EXPECT_EQ(title.toString(), QStringLiteral("Plan"));
    EXPECT_TRUE(flag);
    ASSERT_EQ(r.moSelection.GetCount(), 1);
    EXPECT_EQ(r.moSelection.GetHead().mlValue3, 30);
    EXPECT_EQ(QString(r.moSelection.GetHead().moReserved), QStringLiteral("\\Projects"));
    EXPECT_EQ(r.moSelection.GetHead().mlReserved, 0);
    setTranslationOverride(-1);
}

TEST(TaskBlock, RefusesOtherVersionsAndCountsBeyondTheBytes)
{
    QByteArray v2 = writeTaskBlock(sampleTask());
    v2[0] = 2;
    // A block that claims two billion computers right after its fixed part.
    TaskInfo bare;
    QByteArray huge = writeTaskBlock(bare);
    const QByteArray tail(5 * 4, '\0'); // five empty lists after the computers
    // Counting back from the end, 20 bytes of tail and two more 4-byte values put the computer
    // count 28 bytes before the end. This depends on the empty task's layout, so a list added to
    // the block format means changing this sum.
    const qsizetype hostCountAt = huge.size() - tail.size() - 4 - 4;
    // A negative index would write outside the array.
    ASSERT_GT(hostCountAt, 0);
    // The count is stored low byte first. With 0xFF in the first byte, 0x7F in the fourth and
    // zeros between, it reads 0x7F0000FF, or 2130706687, which is still positive as a signed
    // 32-bit number.
    huge[hostCountAt + 3] = 0x7F;
    huge[hostCountAt] = char(0xFF);
    struct Case
    {
        const char *name;
        QByteArray block;
    };
    const Case cases[] = {
        {"version 2", v2},
        {"cut short", writeTaskBlock(sampleTask()).chopped(3)},
        {"too many computers", huge},
        {"empty", QByteArray()},
    };
    for (const Case &c : cases) {
        // A fresh task and error text per case, so nothing left by one case can satisfy the checks
        // of the next.
        TaskInfo t;
        QString error;
        EXPECT_FALSE(readTaskBlock(c.block, t, &error)) << c.name;
        EXPECT_FALSE(error.isEmpty()) << c.name;
        // One computer is allowed because the block that was cut short lost only its last 3 bytes,
        // and its single computer may have been read before the end was missed.
        EXPECT_LE(t.moHosts.GetCount(), 1) << c.name; // no list was sized by a claimed count
    }
}

TEST(TaskBlock, TranslatedNamesFollowTheSwitch)
{
    TaskInfo t;
    t.moName = QStringLiteral("\u00A7(5,TS,Choreling)Convert");
    // Written once and read under both settings, which shows that the block keeps the marked name
    // and that translation happens on reading.
    const QByteArray block = writeTaskBlock(t);
    struct Case
    {
        int state;
        QString name;
    };
    for (const Case &c : {Case {1, QStringLiteral("Convert")}, Case {0, QString(t.moName)}}) {
        setTranslationOverride(c.state);
        TaskInfo r;
        ASSERT_TRUE(readTaskBlock(block, r));
        EXPECT_EQ(QString(r.moName), c.name) << c.state;
    }
    setTranslationOverride(1);
    // With translation on, a marker must be complete to be removed. These have a letter for the
    // number, no comma after the number, no comma after TS, and no marker at all, so each comes
    // back unchanged.
    for (const char *kept : {"\u00A7(x,TS,C)y", "\u00A7(5TS,C)y", "\u00A7(5,TS C)y", "plain"})
        EXPECT_EQ(translateExportText(QString::fromUtf8(kept)), QString::fromUtf8(kept)) << kept;
    setTranslationOverride(-1);
}

TEST(TaskNodeHelpers, UsageCopyNamesAndPayloads)
{
    const auto use = [](const char *name, const char *detail, long kind, bool removable) {
        SpTasks::Usage u;
        u.moObjectName = QString::fromLatin1(name).toStdU16String();
        u.moObjectDetail = QString::fromLatin1(detail).toStdU16String();
        u.mlObjectType = kind;
        u.mlRemovable = removable ? 1 : 0;
        return u;
    };
    struct UsageCase
    {
        const char *name;
        QList<SpTasks::Usage> uses;
        bool forbidden;
        QString text;
    };
    // A use without a detail gets no brackets, and a kind without a name is shown by its number,
    // as with 9. In the second case B cannot be removed, so the text names B alone: A, found
    // earlier, is dropped and C is not added.
    const UsageCase usageCases[] = {
        {"one removable workflow", {use("W", "S", 3, true)}, false, QStringLiteral("W (S)   [Workflow]\n")},
        {"second forbids",
         {use("A", "", 3, true), use("B", "", 3, false), use("C", "", 3, true)},
         true,
         QStringLiteral("B   [Workflow]\n")},
        {"other kind", {use("Z", "", 9, true)}, false, QStringLiteral("Z   [ObjectType=9]\n")},
    };
    for (const UsageCase &c : usageCases) {
        Lst<SpTasks::Usage> uses;
        for (const SpTasks::Usage &u : c.uses)
            uses.AddTail(u);
        // Starts as the opposite of the expected value, so the check fails if the function leaves
        // it untouched.
        bool forbidden = !c.forbidden;
        EXPECT_EQ(taskUsageText(uses, &forbidden), c.text) << c.name;
        EXPECT_EQ(forbidden, c.forbidden) << c.name;
    }

    EXPECT_EQ(copyName(QStringLiteral("T"), {QStringLiteral("T")}), QStringLiteral("Copy of T"));
    // The lower-case entry blocks number 2, so the search goes on to 3.
    EXPECT_EQ(copyName(QStringLiteral("T"),
                       {QStringLiteral("T"), QStringLiteral("Copy of T"), QStringLiteral("copy (2) of t")}),
              QStringLiteral("Copy (3) of T"));

    const Guid vault = Guid::create();
    const QByteArray payload = taskPayload(vault, 42);
    // 16 bytes of vault GUID, 4 of count and 4 for the single id.
    ASSERT_EQ(payload.size(), 24);
    GUID readVault;
    QList<long> ids;
    ASSERT_TRUE(parseTaskPayload(payload, &readVault, &ids));
    EXPECT_EQ(Guid(readVault), vault);
    EXPECT_EQ(ids, QList<long> {42});
    // These lengths hold nothing, a GUID without a count, and a count one byte short.
    for (int size : {0, 16, 19})
        EXPECT_FALSE(parseTaskPayload(payload.left(size), nullptr, nullptr)) << size;
    QByteArray claimsTwo = payload;
    // Byte 16 is the low byte of the count. Two ids would need 16 + 4 + 8 = 28 bytes and there are
    // 24, so the claim is refused.
    claimsTwo[16] = 2;
    EXPECT_FALSE(parseTaskPayload(claimsTwo, nullptr, nullptr));
}
