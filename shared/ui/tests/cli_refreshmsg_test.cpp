// Refresh broadcast sender: the numbered record, the first free number, the
// signal on a private bus, the card editor's sender; the vault folder's
// marker file and file-type descriptions.
#include "shared/ui/refreshmsg.h"
#include "shared/ui/shellinteg.h"

#include "shared/infra/settings.h"

#include "platform/tick.h"
#include "testsupport/privatebus.h"
#include "testsupport/pump.h"
#include "testsupport/testenv.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QFile>

#include <QIcon>
#include <QImage>
#include <QPixmap>

#include <gtest/gtest.h>

namespace {

// The marker files below hold this GUID as text, once in lower case, and must convert to this
// value.
const Guid kVault = Guid::literal("{6B1D3F3E-2A40-4C55-9E11-0F4D2B9C7A01}");

// Collects the broadcasts heard on one connection.
class Listener : public QObject
{
    Q_OBJECT
public:
    // One entry for each signal, holding that signal's arguments in order.
    QList<QList<QVariant>> heard;
public slots:
    void onSignal(const QDBusMessage &message) { heard.append(message.arguments()); }
};

// Fixes the tick while it lives, because a sender starts looking for a free record number at the
// tick value. The destructor sets an empty source, so the fixed value does not leak into later
// tests.
struct TickScope
{
    explicit TickScope(std::uint32_t value)
    {
        hs::setTickSource([value] { return value; });
    }
    ~TickScope() { hs::setTickSource({}); }
};

// The last argument is false so that the key is only looked up; creating it here would make the
// check succeed by itself.
bool recordExists(std::uint32_t n)
{
    Registry key;
    return goGetRefreshMsgKey(n, key, false);
}

// Records left by an earlier test would occupy numbers and shift the ones expected here. When the
// program key does not open, there is nothing to delete.
void clearRecords()
{
    Registry program;
    if (program.mbOpen(HKEY_CURRENT_USER, hs::productRootKey() + QStringLiteral("\\Helmstead"), hs::kUserKeyAccess,
                       false))
        program.mbDeleteKeyTree(QStringLiteral("RefreshMsgs"));
}

// A failed ASSERT leaves only this helper, not the test that called it. Opening for writing
// truncates, so each call replaces the earlier content, and the file is closed on return, before
// anyone reads it.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

} // namespace

// Follows one message through both of its outputs: the numbered record, read back value by value,
// and the signal, whose last argument carries the record's number.
TEST(CliRefreshSender, RecordTakesFirstFreeNumberAndSignalsOnTheBus)
{
    hs::test::PrivateBus bus;
    if (!bus.ok())
        GTEST_SKIP() << "dbus-daemon could not start";
    clearRecords();
    QDBusConnection sender = bus.connect(QStringLiteral("cli-sender"));
    QDBusConnection receiver = bus.connect(QStringLiteral("cli-receiver"));
    ASSERT_TRUE(sender.isConnected() && receiver.isConnected());
    Listener listener;
    // The empty service name accepts a signal from any sender. The subscription must come before
    // the send, since the bus does not keep signals for later listeners.
    ASSERT_TRUE(receiver.connect(
        QString(), QLatin1String(hs::refresh::kRefreshBusPath), QLatin1String(hs::refresh::kRefreshBusInterface),
        QLatin1String(hs::refresh::kRefreshBusMember), &listener, SLOT(onSignal(QDBusMessage))));
    // With 1000 and 1001 taken and the tick fixed at 1000, the search has to step twice and stop
    // at 1002.
    for (std::uint32_t taken : {1000u, 1001u}) {
        Registry key;
        ASSERT_TRUE(goGetRefreshMsgKey(taken, key, true));
    }

    TickScope tick(1000);
    RefreshMsg msg; // a card of type 3 deleted
    msg.kind = hs::refresh::kindLeftClass;
    msg.code = hs::refresh::codeCardType0 + 3;
    msg.objectId = 4711;
    msg.vaultId = kVault;
    EXPECT_EQ(msg.mvSend(QStringLiteral("cli-sender")), 1002u);

    Registry key;
    ASSERT_TRUE(goGetRefreshMsgKey(1002, key, false));
    QString guid;
    DWORD object = 0;
    ASSERT_TRUE(key.mbGetString(QStringLiteral("VaultID"), guid));
    EXPECT_EQ(guid, QStringLiteral("{6B1D3F3E-2A40-4C55-9E11-0F4D2B9C7A01}"));
    ASSERT_TRUE(key.mbGetDword(QStringLiteral("ObjectID"), object));
    EXPECT_EQ(object, 4711u);
    // The raw bytes are read as well because the string getter would not show the terminator,
    // which is two zero bytes in UTF-16.
    QByteArray raw;
    DWORD type = 0;
    ASSERT_TRUE(key.mbGetBinary(QStringLiteral("VaultID"), raw, &type));
    EXPECT_EQ(type, REG_SZ);
    EXPECT_TRUE(raw.endsWith(QByteArray(2, '\0'))) << "stored with its terminating zero";

    // The signal arrives through the event loop, so the loop has to run before the list is
    // examined.
    hs::test::pump([&] { return !listener.heard.isEmpty(); });
    ASSERT_EQ(listener.heard.size(), 1);
    const QList<QVariant> args = listener.heard.first();
    ASSERT_EQ(args.size(), 3);
    EXPECT_EQ(args[0].toString(), QStringLiteral("Admin{4A4FA158-1188-418d-833C-25ED27EA486D}"));
    // Card type 3 gives code 20 + 3 = 23 in the upper part, and the kind, 2, fills the low word:
    // 0x170002.
    EXPECT_EQ(args[1].toULongLong(), (23ull << 16) | 2u);
    EXPECT_EQ(args[2].toULongLong(), 1002u);

    // A second send in the same millisecond probes past its own record.
    EXPECT_EQ(msg.mvSend(QStringLiteral("cli-sender")), 1003u);
}

// The code is shifted left by 16 bits and the low word of the kind fills the gap: code 20 is 0x14,
// so with kind 1 the result is 0x140001. Kind 0x10002 loses its upper part, which would otherwise
// spill into the code. Code -1 is widened to 64 bits with its sign, so all bits above the low word
// are set.
TEST(CliRefreshSender, FirstParameterPacksCodeAndKind)
{
    struct Row
    {
        const char *name;
        std::int32_t kind, code;
        std::uint64_t expected;
    };
    const Row rows[] = {
        {"card type 0 changed", 1, 20, 0x140001},
        {"add-in joined", 3, 25, 0x190003},
        {"kind keeps only its low word", 0x10002, 2, 0x20002},
        {"negative code sign-extends", 1, -1, 0xFFFFFFFFFFFF0001ull},
    };
    for (const Row &row : rows)
        EXPECT_EQ(hs::refresh::packParam(row.kind, row.code), row.expected) << row.name;
    // Registered window messages have identifiers from 0xC000 upwards, and asking for the same one
    // again must give the same number.
    EXPECT_GE(hs::refresh::refreshMessageId(), 0xC000u);
    EXPECT_EQ(hs::refresh::refreshMessageId(), hs::refresh::refreshMessageId());
}

// Starts without a marker file and adds what is missing step by step, so that each refusal has one
// cause and the last call, with everything in place, is the one that writes a record.
TEST(CliRefreshSender, CardSenderNeedsViewFolderGuidAndKnownCardType)
{
    clearRecords();
    const QString folder = hs::test::freshDir();
    {
        // The inner block ends this key's lifetime before the sender looks the vault up.
        Registry vault;
        ASSERT_TRUE(vault.mbOpen(HKEY_CURRENT_USER, hs::productRootKey() + QStringLiteral("\\Vaults\\Drawings"),
                                 hs::kUserKeyAccess, true));
        ASSERT_TRUE(vault.mbSetString(QStringLiteral("ShellRoot"), folder)); // without separator
    }
    // The records were cleared and the tick stands at 5000, so any send would have to create
    // record 5000; checking that one number is enough to show that nothing was sent.
    TickScope tick(5000);
    // No marker file yet: nothing is sent.
    gvPostCardRefreshMsg(1, 9, 1, QStringLiteral("Drawings"));
    EXPECT_FALSE(recordExists(5000));

    // The two GUIDs differ, and the lines end in CRLF, so the reader also has to drop the '\r'
    // after each closing brace.
    writeFile(folder + QStringLiteral("/desktop.ini"),
              "[Velmora]\r\nViewID={00000000-0000-0000-0000-000000000001}\r\n"
              "VaultID={6B1D3F3E-2A40-4C55-9E11-0F4D2B9C7A01}\r\n");
    // This call and the next each differ from the accepted one below in a single argument, first
    // the card type, then the vault name.
    gvPostCardRefreshMsg(5, 9, 1, QStringLiteral("Drawings"));
    EXPECT_FALSE(recordExists(5000)) << "card type 5 sends nothing";
    gvPostCardRefreshMsg(1, 9, 1, QStringLiteral("Unknown vault"));
    EXPECT_FALSE(recordExists(5000));

    gvPostCardRefreshMsg(1, 9, 1, QStringLiteral("Drawings"));
    Registry key;
    ASSERT_TRUE(goGetRefreshMsgKey(5000, key, false));
    DWORD object = 0;
    EXPECT_TRUE(key.mbGetDword(QStringLiteral("ObjectID"), object));
    EXPECT_EQ(object, 9u);
}

TEST(CliShellIntegration, DesktopIniGuids)
{
    const QString folder = hs::test::freshDir();
    struct Row
    {
        const char *name;
        QByteArray ini;
        int which;
        bool ok;
    };
    // Each failing row spoils one thing only. In the short one the last group has 11 digits
    // instead of 12, so 31 in all.
    const Row rows[] = {
        {"vault id", "[Velmora]\nVaultID={6B1D3F3E-2A40-4C55-9E11-0F4D2B9C7A01}\n", 2, true},
        {"names ignore case, blanks trimmed", "[velmora]\n  vaultid = {6b1d3f3e-2a40-4c55-9e11-0f4d2b9c7a01}\n", 2,
         true},
        {"view id asked, only vault id there", "[Velmora]\nVaultID={6B1D3F3E-2A40-4C55-9E11-0F4D2B9C7A01}\n", 1, false},
        {"closing brace missing", "[Velmora]\nVaultID={6B1D3F3E-2A40-4C55-9E11-0F4D2B9C7A01\n", 2, false},
        {"fewer than 32 digits", "[Velmora]\nVaultID={6B1D3F3E-2A40-4C55-9E11-0F4D2B9C7A0}\n", 2, false},
        {"other section", "[Other]\nVaultID={6B1D3F3E-2A40-4C55-9E11-0F4D2B9C7A01}\n", 2, false},
        {"which out of range", "[Velmora]\nVaultID={6B1D3F3E-2A40-4C55-9E11-0F4D2B9C7A01}\n", 3, false},
    };
    for (const Row &row : rows) {
        writeFile(folder + QStringLiteral("/desktop.ini"), row.ini);
        // A new Guid for every row keeps a result from passing on to the next. It is compared only
        // after success, because a failed read leaves it unset.
        Guid out;
        EXPECT_EQ(gbGetDesktopIniGuid(folder, row.which, out), row.ok) << row.name;
        if (row.ok) {
            EXPECT_EQ(out, kVault) << row.name;
        }
    }
    Guid out;
    EXPECT_FALSE(gbGetDesktopIniGuid(hs::test::freshDir(), 2, out)) << "no marker file";
}

TEST(CliShellIntegration, TypeDescriptions)
{
    EXPECT_EQ(goGetTypeDescription(QStringLiteral("xyz")), QStringLiteral("XYZ File"));
    EXPECT_EQ(goGetTypeDescription(QString()), QStringLiteral("File"));

    // Both start with values the call must replace, so a function that wrote nothing would be
    // noticed. The file need not exist, as an unknown extension is settled by its name.
    QString description = QStringLiteral("untouched");
    bool registered = true;
    // An unknown extension: the default description and no icon.
    EXPECT_EQ(giGetFileIcons(QStringLiteral("/tmp/a.qqzzy"), nullptr, nullptr, nullptr, &description, &registered), 1);
    EXPECT_EQ(description, QStringLiteral("QQZZY File"));
    EXPECT_FALSE(registered);
    // A dot in a folder name is no extension.
    EXPECT_EQ(giGetFileIcons(QStringLiteral("/tmp/some.dir/readme"), nullptr, nullptr, nullptr, &description, nullptr),
              1);
    // The text still held "QQZZY File" from the call before, so empty means it was cleared, not
    // merely left alone.
    EXPECT_TRUE(description.isEmpty());
}

// Goes through the three outcomes of the lookup: the file's own picture, the type's icon because
// no path or no readable picture is there, and the type's icon for a type that is not an image.
TEST(CliShellIntegration, FileIconsComeFromTheTypeOrFromTheFileItself)
{
    const QString dir = hs::test::freshDir();
    // A picture file shows itself: icon flags 2 and answer 2.
    QImage picture(40, 30, QImage::Format_ARGB32);
    picture.fill(Qt::red);
    const QString png = dir + QStringLiteral("/shot.png");
    ASSERT_TRUE(picture.save(png));
    QIcon small, large;
    // Starting from -1, a value the function never sets, shows that the flags were really written.
    int flags = -1;
    bool registered = false;
    EXPECT_EQ(giGetFileIcons(png, &small, &large, &flags, nullptr, &registered), 2);
    EXPECT_EQ(flags, hs::shell::ifPerInstance);
    EXPECT_TRUE(registered);
    ASSERT_FALSE(small.isNull());
    // Asking for the picture's own size avoids scaling, so the centre pixel keeps its exact
    // colour; a theme icon would not be plain red there.
    EXPECT_EQ(small.pixmap(QSize(40, 30)).toImage().pixel(20, 15), QColor(Qt::red).rgb());

    // The type alone (no path): the type's icon, answer 0, flags untouched.
    flags = 0;
    QString description;
    QIcon typeIcon;
    EXPECT_EQ(
        giGetExtensionIcons(QStringLiteral("png"), &typeIcon, nullptr, QString(), &flags, &description, &registered), 0)
        << "needs an icon theme (scripts/install-deps.sh)";
    EXPECT_EQ(flags, 0);
    EXPECT_FALSE(description.isEmpty());
    // The generated text would be "PNG File", so a different one shows that the database knows the
    // type.
    EXPECT_NE(description, QStringLiteral("PNG File")) << "the MIME database's comment";

    // A picture file that is not one: the type's icon instead, flags back to 0.
    const QString fake = dir + QStringLiteral("/broken.png");
    QFile broken(fake);
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("not a picture");
    // Closing writes the buffered bytes out before the lookup reads the file.
    broken.close();
    flags = -1;
    // The extension still promises a picture, so the flags are first set to 2; decoding then fails
    // and the fallback must reset them along with giving the type's icon.
    EXPECT_EQ(giGetFileIcons(fake, &small, nullptr, &flags, nullptr, nullptr), 0);
    EXPECT_EQ(flags, 0);

    // A plain type: answer 0 with the type's icon.
    EXPECT_EQ(giGetFileIcons(dir + QStringLiteral("/notes.txt"), &small, &large, &flags, nullptr, nullptr), 0);
    EXPECT_EQ(flags, 0);
}

TEST(CliShellIntegration, IconLocationsAndHandlers)
{
    const QString dir = hs::test::freshDir();
    // A picture file: the plain name and ",0" give its first picture.
    QImage first(16, 16, QImage::Format_ARGB32);
    first.fill(Qt::blue);
    const QString picture = dir + QStringLiteral("/one.png");
    ASSERT_TRUE(first.save(picture));
    // Both forms end at index 0, one by default and one parsed from the text, and so take the same
    // path without a jump.
    for (const QString &location : QStringList {picture, picture + QStringLiteral(",0")}) {
        QIcon small;
        gvExtractIconFromLocation(location, &small, nullptr);
        ASSERT_FALSE(small.isNull()) << qPrintable(location);
        EXPECT_EQ(small.pixmap(16, 16).toImage().pixel(8, 8), QColor(Qt::blue).rgb()) << qPrintable(location);
    }
    // One icon serves both failing calls, which works because the function writes its outputs only
    // on success.
    QIcon none;
    gvExtractIconFromLocation(picture + QStringLiteral(",5"), &none, nullptr);
    EXPECT_TRUE(none.isNull()) << "no sixth picture";
    gvExtractIconFromLocation(dir + QStringLiteral("/missing.png"), &none, nullptr);
    EXPECT_TRUE(none.isNull());

    // Shell icon handlers have no meaning here: always no icon.
    int flags = -1;
    QIcon small;
    // A well-formed class identifier gets the same answer as the malformed text further down; the
    // flags go from -1 to 0 and the icon stays null.
    EXPECT_EQ(
        giGetHandlerIcons(QStringLiteral("{00021401-0000-0000-C000-000000000046}"), picture, &small, nullptr, &flags),
        1);
    EXPECT_EQ(flags, 0);
    EXPECT_TRUE(small.isNull());
    EXPECT_EQ(giGetHandlerIcons(QStringLiteral("not a class id"), picture, &small, nullptr, &flags), 1);
}

#include "cli_refreshmsg_test.moc"
