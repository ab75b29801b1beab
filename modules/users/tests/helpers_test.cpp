// The module's helpers: safe file names, name forms, the split and the
// directory-picture answer, and the picture cache with the transfer
// replaced.

#include "modules/users/groupdlg.h"
#include "modules/users/itemtypes.h"
#include "modules/users/newuser.h"
#include "modules/users/nodes.h"
#include "modules/users/pxcommon.h"
#include "modules/users/savelogic.h"
#include "modules/users/userpics.h"
#include "modules/users/userpicture.h"
#include "modules/users/userpropmodel.h"
#include "modules/users/wildcard.h"

#include "outside/wordhall/strwnd.h"
#include "shared/adminbase/vaultinfo.h"
#include "shared/adminbase/wndmsg.h"
#include "shared/infra/settings.h"

#include "platform/hresult_codes.h"
#include "testsupport/lumobars.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QToolButton>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

TEST(PeoplexHelpers, OutsideNamesBecomeFileNamesOnlyWhenSafe)
{
    struct Case
    {
        const char *name;
        bool usable;
    };
    // The refused names cover both kinds of slash, a drive letter, a semicolon, a bare "..", a
    // trailing dot, a ten-letter extension and the empty name. A missing extension alone is no
    // reason to refuse, and capital letters in one are accepted.
    const Case cases[] = {
        {"__MARK__user_12.jpg", true},
        {"photo.JPEG", true},
        {"noextension", true},
        {"../secret.png", false},
        {"..", false},
        {"a/b.png", false},
        {"a\\b.png", false},
        {"C:\\pics\\me.png", false},
        {"x.sh;rm", false},
        {"x.", false},
        {"x.toolongext", false},
        {"", false},
    };
    // An empty result is how the helper refuses a name, so the caller has to test for it before
    // building a path.
    for (const Case &c : cases)
        EXPECT_EQ(!peoplex::safeFileName(QString::fromLatin1(c.name)).isEmpty(), c.usable) << c.name;
}

TEST(PeoplexHelpers, NameFormsAndSplitting)
{
    // Only the last word moves to the front, the others keep their order. Trailing blanks do not
    // count as a further word, so "Cher  " comes back as "Cher" and not with an empty word in
    // front.
    EXPECT_EQ(peoplex::goLastWordFirst(QStringLiteral("John Smith")), QStringLiteral("Smith John"));
    EXPECT_EQ(peoplex::goLastWordFirst(QStringLiteral("Cher  ")), QStringLiteral("Cher"));
    EXPECT_EQ(peoplex::goLastWordFirst(QStringLiteral("Anna Maria Gomez")), QStringLiteral("Gomez Anna Maria"));
    // Drops the number in parentheses together with the blanks before it; a login without such an
    // ending comes back unchanged.
    EXPECT_EQ(peoplex::baseLogin(QStringLiteral("jane  (12)")), QStringLiteral("jane"));
    EXPECT_EQ(peoplex::baseLogin(QStringLiteral("jane")), QStringLiteral("jane"));

    std::vector<QString> pieces;
    // The empty piece between two separators is kept, but the separator at the end adds no further
    // piece: "a\n\nb\n" gives three pieces and not four.
    gvSplitString(QStringLiteral("a\n\nb\n"), QLatin1Char('\n'), pieces);
    EXPECT_EQ(pieces, (std::vector<QString> {QStringLiteral("a"), QString(), QStringLiteral("b")}));
    // Zero stays zero and is not shifted by the local time zone.
    EXPECT_EQ(gdLocalToUtcVariantTime(0), 0);

    // Groups of three; an incomplete last group is dropped.
    const QList<AdPicture> pics = gvParseAdPictures(QStringLiteral("u1@x\nQUJD\np1.png\nu2@x\nREVG\n"));
    ASSERT_EQ(pics.size(), 1);
    EXPECT_EQ(pics[0].principalName, QStringLiteral("u1@x"));
    EXPECT_EQ(pics[0].name, QStringLiteral("p1.png"));
}

TEST(PeoplexHelpers, PictureNamesOfUsersAndTemporaryFiles)
{
    // The name is put together from the marker, "user_", the id and the extension.
    const QString name = peoplex::goMakeUserPictureName(12, QStringLiteral(".jpg"));
    EXPECT_TRUE(name.endsWith(QLatin1String("user_12.jpg")));
    EXPECT_TRUE(name.startsWith(peoplex::pictureMarker()));
    // An unusable extension is left out as a whole. The name then ends after the id, so no slash
    // or dot from the input gets into it.
    EXPECT_EQ(peoplex::goMakeUserPictureName(3, QStringLiteral("./../x")),
              peoplex::pictureMarker() + QStringLiteral("user_3"));
    // Two calls with the same source must give different names, or the second copy would overwrite
    // the first. The extension is carried over; without one, the name ends with the closing brace.
    const QString a = peoplex::goMakeTempFileName(QStringLiteral("/x/photo.png"));
    const QString b = peoplex::goMakeTempFileName(QStringLiteral("/x/photo.png"));
    EXPECT_NE(a, b);
    EXPECT_TRUE(a.endsWith(QLatin1String(".png")));
    EXPECT_TRUE(peoplex::goMakeTempFileName(QStringLiteral("/x/plain")).endsWith(QLatin1Char('}')));
}

// The picture cache of a vault with the transfer replaced by a counter.
class PictureCache : public ::testing::Test
{
protected:
    void SetUp() override
    {
        vault = new VaultInfo;
        vault->m_vaultName = QStringLiteral("Demo");
        // The replacement is one setting for the whole class UserPicAccessVault, and this one
        // captures the fixture. It therefore has to be taken back before the fixture is destroyed.
        UserPicAccessVault::setFetchForTests([this](VaultInfo *, int fileId, QIODevice &target) -> HRESULT {
            ++fetches;
            // File id 99 stands for a failed transfer in these tests: it counts as an attempt but
            // writes nothing to the target.
            if (fileId == 99)
                return E_FAIL;
            target.write("PICTURE");
            return S_OK;
        });
    }
    // An empty function takes the replacement out again, so a later test cannot call into a
    // fixture that no longer exists.
    void TearDown() override { UserPicAccessVault::setFetchForTests({}); }

    // Fills in what a fetch needs but leaves the window unset; the test that waits for a signal
    // sets it itself.
    RefPtr<UserPicAccess::UpaInfo> request(const QString &name, int id, double date)
    {
        RefPtr<UserPicAccess::UpaInfo> info(new UserPicAccess::UpaInfo);
        info->fileName = name;
        info->fileId = id;
        info->fileDate = date;
        info->vault = vault.get();
        return info;
    }

    RefPtr<VaultInfo> vault;
    // Atomic because a background fetch raises it on another thread while the test reads it.
    std::atomic<int> fetches {0};
    RefPtr<UserPicAccessVault> access {new UserPicAccessVault};
};

TEST_F(PictureCache, AnEqualDateUsesTheCacheAndANewerOneFetches)
{
    const QString name = peoplex::goMakeUserPictureName(12, QStringLiteral(".png"));
    const QDateTime stamp = QDateTime::currentDateTimeUtc().addDays(-2);
    // The date is cut to whole seconds, and the file below gets its time from the same cut value.
    // With the milliseconds left in, the two could differ slightly and the equal case would not be
    // tested.
    const double date = peoplex::oleDateFromUtc(QDateTime::fromSecsSinceEpoch(stamp.toSecsSinceEpoch(), Qt::UTC));
    const QString path = UserPicAccessVault::moCachePath(QStringLiteral("Demo"), name);
    ASSERT_FALSE(path.isEmpty());
    // Creates the folder of the cache file first, since opening a file for writing does not create
    // missing folders.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    {
        QFile cached(path);
        ASSERT_TRUE(cached.open(QIODevice::WriteOnly));
        cached.write("CACHED");
    }
    {
        // The file is opened a second time because closing it after the write could still change
        // its modification time. Append keeps the content, and setFileTime needs an open file.
        QFile cached(path);
        ASSERT_TRUE(cached.open(QIODevice::Append));
        ASSERT_TRUE(cached.setFileTime(QDateTime::fromSecsSinceEpoch(stamp.toSecsSinceEpoch(), Qt::UTC),
                                       QFileDevice::FileModificationTime));
    }
    RefPtr<UserPicAccess::UpaInfo> same = request(name, 5, date);
    // The result 0 means that the picture is at hand. With equal dates the file is taken as it is:
    // no fetch is counted, and the request receives the path.
    EXPECT_EQ(access->mhGetPicture(same, false), 0);
    EXPECT_EQ(fetches, 0);
    EXPECT_EQ(same->localPath, path);

    // These dates count in days, so adding 1.0 makes the stored picture one day newer than the
    // file. It is fetched once, and "PICTURE" replaces "CACHED" under the same path.
    RefPtr<UserPicAccess::UpaInfo> newer = request(name, 5, date + 1.0);
    EXPECT_EQ(access->mhGetPicture(newer, false), 0);
    EXPECT_EQ(fetches, 1);
    QFile result(path);
    ASSERT_TRUE(result.open(QIODevice::ReadOnly));
    EXPECT_EQ(result.readAll(), QByteArray("PICTURE"));
}

TEST_F(PictureCache, UnsafeOrMissingDataGivesNoPictureAndTouchesNoPath)
{
    // The result 1 means no picture. It is given for an empty name, for file id 0, and for names
    // that climb out of the folder or point into a subfolder.
    EXPECT_EQ(access->mhGetPicture(request(QString(), 5, 1), false), 1);
    EXPECT_EQ(access->mhGetPicture(request(QStringLiteral("p.png"), 0, 1), false), 1);
    EXPECT_EQ(access->mhGetPicture(request(QStringLiteral("../../escape.png"), 5, 1), false), 1);
    EXPECT_EQ(access->mhGetPicture(request(QStringLiteral("sub/dir.png"), 5, 1), false), 1);
    // The vault's name is part of the cache path as well, so ".." is refused there even with a
    // harmless file name.
    vault->m_vaultName = QStringLiteral("..");
    EXPECT_EQ(access->mhGetPicture(request(QStringLiteral("p.png"), 5, 1), false), 1);
    // The count is still zero after all five requests, so each was refused before the transfer and
    // not cleaned up afterwards.
    EXPECT_EQ(fetches, 0);
    SettingsLight settings;
    EXPECT_FALSE(QFileInfo::exists(settings.moGetPath(3) + QStringLiteral("escape.png")));
}

// Counts the posted command of a finished fetch.
class Receiver : public QObject
{
public:
    bool event(QEvent *e) override
    {
        if (e->type() == WndMsgEvent::eventType()) {
            auto *msg = static_cast<WndMsgEvent *>(e);
            if (msg->message() == 0x0111 && msg->wParam() == 4033)
                ++commands;
            // Each event of this type ends here, counted or not; the others go on to QObject.
            return true;
        }
        return QObject::event(e);
    }
    int commands = 0;
};

TEST_F(PictureCache, AFailedBackgroundFetchLeavesNoFileAndStillSignals)
{
    Receiver window;
    const QString name = peoplex::goMakeUserPictureName(7, QStringLiteral(".png"));
    // Id 99 makes the transfer fail. The date lies a day ahead, so no file written up to now could
    // pass as current and make the fetch unnecessary.
    RefPtr<UserPicAccess::UpaInfo> info = request(name, 99, peoplex::nowOleDateUtc() + 1);
    info->window = &window;
    const QString path = UserPicAccessVault::moCachePath(QStringLiteral("Demo"), name);
    // A file left from an earlier run would make the last check fail although this fetch wrote
    // nothing.
    QFile::remove(path);
    // The result 2 means that the fetch is running in the background. The outcome comes later as a
    // command posted to the window, so the window must outlive the fetch.
    ASSERT_EQ(access->mhGetPicture(info, true), 2);
    QElapsedTimer timer;
    timer.start();
    // The posted command is delivered only while this thread processes events, so the test has to
    // run the loop itself. After ten seconds it gives up, and a lost signal shows as a failed
    // check instead of a hang.
    while (window.commands == 0 && timer.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(window.commands, 1);
    EXPECT_FALSE(QFileInfo::exists(path));
}

TEST(LocalPictures, PutCopiesIntoATemporaryFileAndGetFindsIt)
{
    const QString source = QDir::tempPath() + QStringLiteral("/peoplex-source.png");
    QFile file(source);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("PNG");
    // Closed before the copy is made, so that the bytes are in the file and not in a buffer.
    file.close();
    RefPtr<UserPicAccessLocal> local(new UserPicAccessLocal);
    QString stored;
    ASSERT_EQ(local->mhPutPicture(source, 1, nullptr, stored, nullptr), S_OK);
    EXPECT_TRUE(stored.endsWith(QLatin1String(".png")));
    RefPtr<UserPicAccess::UpaInfo> info(new UserPicAccess::UpaInfo);
    // The request carries neither a name nor an id. The local access needs none, because it
    // answers with the one file it stored itself.
    EXPECT_EQ(local->mhGetPicture(info, false), 0);
    EXPECT_EQ(info->localPath, local->path());
    // Once the temporary file is gone, the same request gives 1. The access looks at the disk each
    // time and does not rely on having stored something.
    QFile::remove(local->path());
    EXPECT_EQ(local->mhGetPicture(info, false), 1);
    EXPECT_EQ(local->mhPutPicture(QStringLiteral("/no/such/file.png"), 1, nullptr, stored, nullptr), E_VONK_IO_ERROR);
}

} // namespace

namespace {

TEST(PeoplexItemTypes, NamesIconsAndTheImportRight)
{
    RefPtr<ObjectFileItemTypeImp> type(new ObjectFileItemTypeImp);
    QList<ObjectFileItemTypeID> kinds;
    type->mvGetTypeIDs(kinds);
    // The order is part of the result: groups (1) come before users (0).
    EXPECT_EQ(kinds, (QList<ObjectFileItemTypeID> {1, 0}));
    struct Case
    {
        int kind;
        const char *name;
        const char *plural;
    };
    // Kind 5 does not exist and is named like a user. This leniency holds for names only, as the
    // export below rejects the same kind with E_INVALIDARG.
    const Case cases[] = {{0, "User", "Users"}, {1, "Group", "Groups"}, {5, "User", "Users"}};
    for (const Case &c : cases) {
        EXPECT_EQ(type->moGetName(c.kind), QString::fromLatin1(c.name)) << c.kind;
        EXPECT_EQ(type->moGetPluralName(c.kind), QString::fromLatin1(c.plural)) << c.kind;
    }
    EXPECT_EQ(type->mhExportByName(QStringLiteral("jane"), 5, nullptr, nullptr), E_INVALIDARG);
    RefPtr<VaultInfo> vault(new VaultInfo);
    EXPECT_EQ(type->mhCanImport(nullptr, vault.get()), E_VONK_PERMISSION_DENIED);
    // The import checks the right on its own and does not count on the caller having asked
    // mhCanImport first.
    EXPECT_EQ(type->mhImportEx(nullptr, vault.get(), nullptr), E_VONK_PERMISSION_DENIED);
    // This one entry is all that changes between the refusal and the S_OK below.
    vault->m_rights.AddTail(1);
    EXPECT_EQ(type->mhCanImport(nullptr, vault.get()), S_OK);
}

TEST(PeoplexHelp, TheViewsAndTheUserDialogPagesHaveTheirPage)
{
    const QString folder = QStringLiteral(HS_TEST_SOURCE_DIR "/../../../docs/help");
    for (const char *topic : {"UsersViewDlg", "DeletedUsersViewDlg", "General", "AdminPermissions", "PermissionPerFile",
                              "ChangePassword"}) {
        const QString name = QString::fromLatin1(topic);
        // The resolver answers with the index page when a topic has none, so the test compares the
        // file name; a check for a non-empty result would pass in either case.
        EXPECT_EQ(QFileInfo(StrWnd::moResolveHelpPage(folder, name, QStringLiteral("Peoplex"))).fileName(),
                  name + QStringLiteral(".html"));
    }
    // Every topic of every page and tab of the user and group dialogs opens
    // a page of its own (a missing one would fall back to the index).
    QStringList topics;
    // Asks for 18 indexes with two tabs in two dialogs, 72 answers in all. Combinations without a
    // topic give an empty string and shared topics come more than once; without both, 39 remain.
    // The number has to change when a topic is added or dropped.
    for (int index = 0; index < 18; ++index) {
        for (int tab : {0, 1}) {
            topics << UserPropModel::soHelpTopic(index, tab) << GroupPropDlg::soHelpTopic(index, tab);
        }
    }
    topics.removeAll(QString());
    topics.removeDuplicates();
    EXPECT_EQ(topics.size(), 39);
    for (const QString &name : std::as_const(topics))
        EXPECT_EQ(QFileInfo(StrWnd::moResolveHelpPage(folder, name, QStringLiteral("Peoplex"))).fileName(),
                  name + QStringLiteral(".html"));
}

} // namespace

namespace {

// The filter of the assigned-folder lists over a few folder texts.
TEST(WildcardFilter, EachModeKeepsTheRowsItNames)
{
    const QStringList names {QStringLiteral("Proj1"), QStringLiteral("abc"),  QStringLiteral("axc"),
                             QStringLiteral("ac"),    QStringLiteral("abbc"), QStringLiteral("zz")};
    QList<QStringList> rows;
    // Each row has a single column, so a match can only come from the name itself.
    for (const QString &name : names)
        rows.append(QStringList {name});
    struct Case
    {
        const char *filter;
        QStringList shown;
    };
    // Plain text is found anywhere and in either case. With a star both parts must occur, in any
    // order, so "a*b" and "b*a" keep the same rows. A question mark is exactly one character and
    // the pattern covers the whole text: "ab?" keeps "abc" but not "abbc". A range does not need
    // every letter inside it, as "axc" passes "[a-c]"; a reversed range keeps nothing, and "!" and
    // "^" both negate.
    const Case cases[] = {
        {"proj", {QStringLiteral("Proj1")}},
        {"", names},
        {"ABC", {QStringLiteral("abc")}},
        {"a*b", {QStringLiteral("abc"), QStringLiteral("abbc")}},
        {"b*a", {QStringLiteral("abc"), QStringLiteral("abbc")}},
        {"%", names},
        {"a?c", {QStringLiteral("abc"), QStringLiteral("axc")}},
        {"?bc", {QStringLiteral("abc")}},
        {"ab?", {QStringLiteral("abc")}},
        {"[a-c]", {QStringLiteral("abc"), QStringLiteral("axc"), QStringLiteral("ac"), QStringLiteral("abbc")}},
        {"[c-a]", {}},
        {"[!a-c]", {QStringLiteral("Proj1"), QStringLiteral("zz")}},
        {"[^a-c]", {QStringLiteral("Proj1"), QStringLiteral("zz")}},
        {"q", {}},
    };
    for (const Case &c : cases) {
        const QList<bool> shown = peoplex::goWildcardShown(rows, QString::fromLatin1(c.filter));
        QStringList kept;
        // The answer holds one flag for each row in the order of the input, so an index into it is
        // also an index into the names.
        for (qsizetype i = 0; i < shown.size(); ++i) {
            if (shown[i])
                kept << names[i];
        }
        EXPECT_EQ(kept, c.shown) << c.filter << " kept " << kept.join(QLatin1Char(',')).toStdString();
    }
}

// A new row: the full name and initials follow the login until typed, the
// e-mail follows the login once a mail domain is known, and typing an
// address without "@" forgets the domain.
TEST(NewUserRows, DerivedTextsFollowTheLoginUntilTyped)
{
    // Two blanks in a row do not produce an empty initial, and an empty name gives empty initials.
    EXPECT_EQ(peoplex::gsMakeInitials(QStringLiteral("john ronald  reuel")), QStringLiteral("JRR"));
    EXPECT_EQ(peoplex::gsMakeInitials(QString()), QString());
    QString domain = QStringLiteral("demo.example");
    // The row receives the address of the domain text and also writes to it, so the text must live
    // at least as long as the row.
    RefPtr<NewUser> row(new NewUser(&domain, QStringLiteral("ann smith"), nullptr));
    EXPECT_EQ(row->moText(NewUser::tFullName), QStringLiteral("ann smith"));
    EXPECT_EQ(row->moText(NewUser::tInitials), QStringLiteral("AS"));
    EXPECT_EQ(row->moText(NewUser::tEmail), QString()); // not at construction
    // The blanks around the login are removed before anything is derived from it; otherwise they
    // would end up in the address too.
    row->miSetLoginName(QStringLiteral(" ann "));
    EXPECT_EQ(row->moText(NewUser::tLogin), QStringLiteral("ann"));
    EXPECT_EQ(row->moText(NewUser::tEmail), QStringLiteral("ann@demo.example"));
    // Once typed, the full name no longer follows the login. The initials were not typed and now
    // come from the full name, which is why they read "AMS" after the login has become "asmith".
    row->mbSetFullName(QStringLiteral("Ann Marie Smith"));
    row->miSetLoginName(QStringLiteral("asmith"));
    EXPECT_EQ(row->moText(NewUser::tFullName), QStringLiteral("Ann Marie Smith"));
    EXPECT_EQ(row->moText(NewUser::tInitials), QStringLiteral("AMS"));
    // The domain is emptied through the pointer given at construction, so the change is visible in
    // the caller's own text.
    row->mvSetEmail(QStringLiteral("nobody"));
    EXPECT_TRUE(domain.isEmpty());
    // The text of column 5 is worked out from the field on each call, so setting the field
    // directly is enough.
    row->m_userType = 1;
    QString type;
    row->mvGetText(5, type, 100);
    EXPECT_EQ(type, QStringLiteral("Zef"));
    row->m_userType = 2;
    row->mvGetText(5, type, 100);
    EXPECT_EQ(type, QStringLiteral("Windows"));
}

} // namespace

// The user dialog's picture opens at once: the stored picture is fetched in
// the background under the wait animation, no picture command is offered
// meanwhile, and the picture shows when the fetch ends; a failed fetch
// leaves the empty picture with its commands.
TEST_F(PictureCache, TheDialogsPictureIsFetchedInTheBackgroundUnderTheWaitAnimation)
{
    // The picture area has to decode what it gets, so a real image is needed here; the fixture's
    // "PICTURE" bytes would not show.
    QByteArray png;
    {
        QImage image(8, 6, QImage::Format_ARGB32);
        image.fill(Qt::red);
        QBuffer buffer(&png);
        ASSERT_TRUE(buffer.open(QIODevice::WriteOnly));
        ASSERT_TRUE(image.save(&buffer, "PNG"));
    }
    // Holds the fetch back until the test has looked at the waiting state. Without it the fetch
    // could end first, and the checks for the animation would depend on timing.
    std::atomic<bool> release {false};
    // Takes the place of the fixture's replacement and refers to variables of this test, so each
    // fetch has to end before the test does. The wait for the gate is limited to ten seconds,
    // which keeps the worker from hanging when a check above the release fails.
    UserPicAccessVault::setFetchForTests([&](VaultInfo *, int fileId, QIODevice &target) -> HRESULT {
        QElapsedTimer wait;
        wait.start();
        while (!release && wait.elapsed() < 10000)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (fileId == 99)
            return E_FAIL;
        target.write(png);
        return S_OK;
    });
    struct Case
    {
        int fileId;
        bool shows;
    };
    for (const Case c : {Case {31, true}, Case {99, false}}) {
        SCOPED_TRACE(c.fileId);
        // Closed again for each case, and before the area exists, because the previous case left
        // it open.
        release = false;
        const QString name = peoplex::goMakeUserPictureName(c.fileId, QStringLiteral(".png"));
        // A cached file could answer the request at once, and then there would be no background
        // fetch to watch.
        QFile::remove(UserPicAccessVault::moCachePath(QStringLiteral("Demo"), name));
        RefPtr<SpUmUser> user(
            new SpUmUser(c.fileId, QStringLiteral("pic"), QString(), QString(), QString(), {}, QString(), true));
        user->mvSetPictureInfo(name, c.fileId, peoplex::nowOleDateUtc(), false);
        UserPictureArea area(user.get(), access.get(), vault.get(), true, nullptr);
        area.show();
        // By the time show() has returned, the fetch is under way although it cannot finish yet,
        // so opening the dialog did not wait for it.
        EXPECT_TRUE(area.mbIsFetching());
        // Stops the test here when there is no animation, as the next line uses the pointer.
        ASSERT_TRUE(area.waitAnimation());
        EXPECT_TRUE(area.waitAnimation()->mbIsRunning());
        EXPECT_FALSE(
            hs::test::barItemEnabled(area.toolbar(UserPictureArea::cmdBrowse), QStringLiteral("Browse for picture")));

        release = true;
        QElapsedTimer timer;
        timer.start();
        // The end of the fetch reaches the area through this thread's events, so the flag would
        // not change in a loop that only sleeps.
        while (area.mbIsFetching() && timer.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        EXPECT_FALSE(area.mbIsFetching());
        // The animation has to go after a failure as well, or the area would seem to be loading
        // forever.
        EXPECT_FALSE(area.waitAnimation());
        EXPECT_EQ(area.picture()->mbHasBitmap(), c.shows);
        // Browsing is offered again in both cases, so a failed fetch does not stop the user from
        // choosing another picture. Deleting depends on there being one: it is enabled for file 31
        // and stays disabled for 99.
        EXPECT_TRUE(
            hs::test::barItemEnabled(area.toolbar(UserPictureArea::cmdBrowse), QStringLiteral("Browse for picture")));
        EXPECT_EQ(hs::test::barItemEnabled(area.toolbar(UserPictureArea::cmdDelete), QStringLiteral("Delete picture")),
                  c.shows);
    }
}
