/*
 * Drives ASWorkMonitorItem through a WorkManager and an FVManager against a scripted fake server,
 * then checks the icon, style, caption and factory helpers on their own. The fixture's tests fill
 * the shared script before queueing an item and wait with waitUntil for the state they expect,
 * because the item runs on a worker while the test goes on. Questions are answered through a
 * ScriptedScope, whose answer has to be pushed before mbResolve opens the box.
 */
#include "admin/servertree/fvmanager.h"
#include "admin/work/asworkitem.h"
#include "admin/work/workmanager.h"
#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "platform/registry.h"
#include "testsupport/fakefvserver.h"
#include "worktestutil.h"

#include "shared/infra/settings.h"

#include <gtest/gtest.h>

namespace {

class ASWorkItemTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The interval is static and shared by the whole process, so TearDown puts back 200, the
        // value it starts with.
        ASWorkMonitorItem::setPollIntervalMs(5);
        script = std::make_shared<FakeServerScript>();
        script->stateBefore = 0; // usable without a login
        FakeFVServer::registerClass(script);
        connection = new FVManager;
        QString user, password, domain;
        ASSERT_EQ(connection->mhConnect(QStringLiteral("arch1"), 3030, user, password, domain, true), S_OK);
    }
    void TearDown() override
    {
        hs::com::unregisterClass(kClsidFVServer);
        ASWorkMonitorItem::setPollIntervalMs(200);
    }

    std::uint32_t stateOf(WorkManager &m, std::int32_t id)
    {
        WorkItemStatus s;
        // An id the manager does not know gives 0xFFFFFFFF, which equals none of the states waited
        // for, so the wait cannot pass by mistake.
        return m.mbGetStatus(id, s) ? s.state : 0xFFFFFFFFu;
    }

    std::shared_ptr<FakeServerScript> script;
    RefPtr<FVManager> connection;
};

} // namespace

TEST_F(ASWorkItemTest, RunsWaitsForAnAnswerIsResolvedAndCompletesOnce)
{
    alertpane::ScriptedScope prompter;
    // State 2 with flag 2 makes the item fetch the request and pause; state 4 is finished and ends
    // the polling after the answer.
    script->statuses = {fakeStatus(QStringLiteral("Upgrade"), 2, 2, 0.25, QStringLiteral("Asking")),
                        fakeStatus(QStringLiteral("Upgrade"), 4, 0, 1.0, QStringLiteral("Done"))};
    script->holdFirst = true;
    // Unknown style bits from the server are not passed to the box.
    script->request =
        fakeRequest(0, QStringLiteral("Replace the archive?"), MB_YESNO | MB_ICONHAND | 0x00F00000 | 0x4000);

    int completions = 0;
    WorkManager manager(nullptr);
    std::int32_t id = 0;
    ASSERT_TRUE(manager.mbQueueWork(
        std::make_shared<ASWorkMonitorItem>(17, connection.get(), [&completions] { ++completions; }), &id, 0));
    ASSERT_TRUE(waitUntil([&] { return stateOf(manager, id) == Work::kStateSuspended; }));

    // The server's status stands in for the local one.
    WorkItemStatus s;
    ASSERT_TRUE(manager.mbGetStatus(id, s));
    EXPECT_EQ(s.title, QStringLiteral("Upgrade"));
    EXPECT_EQ(s.stepText, QStringLiteral("Asking"));
    EXPECT_EQ(s.log, QStringLiteral("server log"));
    EXPECT_DOUBLE_EQ(s.progress, 0.25);
    // mvAddStatusDetails copies no flags, so these are the local order's and not the server's 2.
    EXPECT_EQ(s.flags, Work::kFlagCanCancel | Work::kFlagSuspended);
    EXPECT_FALSE(s.icon.isNull());

    prompter->pushAnswer(IDYES);
    ASSERT_TRUE(manager.mbResolve(id, nullptr));
    ASSERT_TRUE(waitUntil([&] { return stateOf(manager, id) == Work::kStateCompleted; }));
    ASSERT_EQ(prompter->records().size(), 1);
    EXPECT_EQ(prompter->records()[0].text, QStringLiteral("Replace the archive?"));
    EXPECT_EQ(prompter->records()[0].style, MB_YESNO | MB_ICONHAND);
    ASSERT_EQ(script->answers.size(), 1);
    // Two little-endian 32-bit values, the first written by mvResolveSuspended and the second by
    // mvWriteResult.
    EXPECT_EQ(script->answers[0], QByteArray("\0\0\0\0\6\0\0\0", 8)); // type 0, IDYES

    // The test makes this call itself; a count of 1 shows that nothing had run the completion
    // before.
    EXPECT_EQ(manager.mhOnCompleted(id, 0), S_OK);
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(script->cancelCount, 0);
}

TEST_F(ASWorkItemTest, AnUnknownQuestionStaysPausedAndOneCancelReachesTheServer)
{
    alertpane::ScriptedScope prompter;
    // Flags 3 allow a cancel and ask for an answer at once; type 9 below has no creator in the
    // factory.
    script->statuses = {fakeStatus(QStringLiteral("Sync"), 2, 3)};
    script->holdFirst = true;
    script->request = fakeRequest(9, QStringLiteral("?"), 0);
    // After the cancel the server job goes on for a few polls before it ends.
    script->afterCancel = {fakeStatus(QStringLiteral("Sync"), 2, 1), fakeStatus(QStringLiteral("Sync"), 2, 1),
                           fakeStatus(QStringLiteral("Sync"), 2, 1), fakeStatus(QStringLiteral("Sync"), 32, 0)};

    WorkManager manager(nullptr);
    std::int32_t id = 0;
    ASSERT_TRUE(manager.mbQueueWork(std::make_shared<ASWorkMonitorItem>(5, connection.get(), nullptr), &id, 0));
    ASSERT_TRUE(waitUntil([&] { return stateOf(manager, id) == Work::kStateSuspended; }));
    try {
        manager.mbResolve(id, nullptr);
        FAIL() << "an unknown kind of question must raise";
    } catch (const ComError &e) {
        EXPECT_EQ(e.error(), E_UNEXPECTED);
        EXPECT_EQ(e.description(), QStringLiteral("Key was not found."));
    }
    // mpoCreate throws before a box is shown or an answer written, so the worker is still held in
    // mbPause and can be cancelled.
    EXPECT_EQ(stateOf(manager, id), Work::kStateSuspended);
    EXPECT_TRUE(prompter->records().isEmpty());

    ASSERT_TRUE(manager.mbCancel(id));
    ASSERT_TRUE(waitUntil([&] { return stateOf(manager, id) == Work::kStateCancelled; }));
    // The three running polls after the cancel carry flag 1, so a worker that had not recorded the
    // cancel in cancelsSent would send it again and raise the count.
    EXPECT_EQ(script->cancelCount, 1);
    EXPECT_TRUE(script->answers.isEmpty());
}

TEST_F(ASWorkItemTest, AJobFinishedBeforeTheFirstPollEndsWithoutPausing)
{
    // State 8 is finished, so miRun returns it on the first poll. In the second half the status
    // call fails and miRun returns kStateFailed itself.
    script->statuses = {fakeStatus(QStringLiteral("Quick"), 8, 0)};
    WorkManager manager(nullptr);
    std::int32_t id = 0;
    ASSERT_TRUE(manager.mbQueueWork(std::make_shared<ASWorkMonitorItem>(1, connection.get(), nullptr), &id, 0));
    ASSERT_TRUE(waitUntil([&] { return stateOf(manager, id) == Work::kStateFailed; }));

    // A server that no longer knows the job fails the local order.
    script->statuses.clear();
    ASSERT_TRUE(manager.mbQueueWork(std::make_shared<ASWorkMonitorItem>(2, connection.get(), nullptr), &id, 0));
    ASSERT_TRUE(waitUntil([&] { return stateOf(manager, id) == Work::kStateFailed; }));
}

TEST(ASWorkMonitorItem, IconsFollowTheStateAndTheAnimationWraps)
{
    EXPECT_EQ(ASWorkMonitorItem::iconIdFor(2, 0), 157);
    // 6399 / 400 is 15, the last frame, and 157 + 15 is 172; 6500 wraps to 100 and is back at the
    // first.
    EXPECT_EQ(ASWorkMonitorItem::iconIdFor(1, 6399), 172);
    EXPECT_EQ(ASWorkMonitorItem::iconIdFor(0, 6500), 157);
    EXPECT_EQ(ASWorkMonitorItem::iconIdFor(8, 0), 175);
    EXPECT_EQ(ASWorkMonitorItem::iconIdFor(32, 0), 175);
    EXPECT_EQ(ASWorkMonitorItem::iconIdFor(16, 0), 155);
    EXPECT_EQ(ASWorkMonitorItem::iconIdFor(4, 0), 0);
}

TEST(ResolveAlertpaneClient, StyleKeepsOnlyKnownButtonsAndIcons)
{
    EXPECT_EQ(ResolveAlertpaneClient::sanitizeStyle(MB_YESNOCANCEL | MB_ICONQUESTION | MB_DEFBUTTON2),
              MB_YESNOCANCEL | MB_ICONQUESTION | MB_DEFBUTTON2);
    // 15 lies above the highest button set and 0x70 matches no icon; in the next case both extra
    // bits lie outside the masks that are kept.
    EXPECT_EQ(ResolveAlertpaneClient::sanitizeStyle(0x0000000Fu | 0x00000070u), MB_OK); // unknown set and icon
    EXPECT_EQ(ResolveAlertpaneClient::sanitizeStyle(MB_OKCANCEL | 0x00200000u | MB_TOPMOST), MB_OKCANCEL);
}

TEST(ResolveAlertpaneClient, CaptionFallsBackToTheUserValueWhenTheMachineOneIsEmpty)
{
    // Has to be the same path as hs::productRootKey(), which readCaption opens.
    const QString root = QStringLiteral("Software\\Tarnwick\\Applications\\Quillbrook Tidewell");
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, root, 0, KEY_ALL_ACCESS, &key, nullptr), ERROR_SUCCESS);
    // Two zero bytes are a lone UTF-16 terminator, so the value exists but reads as empty and
    // caption() moves on, at first past both hives to the product name.
    ASSERT_EQ(RegSetValueEx(key, QString(), REG_SZ, QByteArray("\0\0", 2)), ERROR_SUCCESS);
    RegCloseKey(key);
    ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, root, 0, KEY_ALL_ACCESS, &key, nullptr), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueEx(key, QString(), REG_SZ, QByteArray("\0\0", 2)), ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(ResolveAlertpaneClient::caption(), goGetProductName());
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, root, 0, KEY_ALL_ACCESS, &key, nullptr), ERROR_SUCCESS);
    const QString name = QStringLiteral("Vault Admin");
    ASSERT_EQ(
        RegSetValueEx(key, QString(), REG_SZ,
                      QByteArray(reinterpret_cast<const char *>(name.utf16()), name.size() * 2) + QByteArray(2, 0)),
        ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(ResolveAlertpaneClient::caption(), name);
}

TEST(ResolveFactory, KeepsTheFirstCreatorOfAKind)
{
    gvRegisterResolveClients();
    // This creator returns null, so the non-null client on the next line proves that the first one
    // was kept.
    EXPECT_FALSE(Factory::instance().mbRegister(kResolveMessageBox, [] { return nullptr; }));
    EXPECT_NE(Factory::instance().mpoCreate(kResolveMessageBox), nullptr);
    EXPECT_THROW(Factory::instance().mpoCreate(1234), Factory::KeyNotFoundError);
}
