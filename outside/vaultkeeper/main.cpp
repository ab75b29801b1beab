// vaultkeeperd: the archive server. Serves the socket protocol (file
// transfer and the client objects' channel) on a TCP port, the local Unix
// socket for logins as the OS user, and discovery datagrams; or, with an
// admin switch, changes its stored state and exits.

#include "outside/vaultkeeper/vkdaemon.h"
#include "outside/vaultkeeper/vkstate.h"
#include "platform/hresult_codes.h"
#include "platform/hresult_names.h"
#include "platform/toolargs.h"
#include "shared/infra/settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLockFile>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <optional>
#include <string>

namespace {

// The text only describes the switches; parsing goes by the sets in main. A new switch therefore
// needs a line here, an entry in kFlags or kValued, and one in kAdmin as well if it alone should
// make the run an administrative one.
const char kHelp[] =
    "Usage: vaultkeeperd [options]\n"
    "       vaultkeeperd [--data DIR] ADMIN-SWITCHES\n"
    "\n"
    "The archive server. Without an admin switch it serves until SIGTERM.\n"
    "\n"
    "Server options:\n"
    "  --data DIR              data folder (default $XDG_DATA_HOME/helmstead/vaultkeeper)\n"
    "  --host ADDRESS          TCP address to listen on (default 127.0.0.1)\n"
    "  --port N                TCP port (default: machine setting ArchiveServer\\ServerPort, else 3030;\n"
    "                          0 picks a free port); discovery answers on the same UDP port\n"
    "  --discovery-host ADDR   UDP address for discovery (default: the --host address;\n"
    "                          0.0.0.0 hears broadcasts on every interface)\n"
    "  --no-discovery          do not answer discovery datagrams\n"
    "  --socket PATH           local socket for OS-user logins (default\n"
    "                          $XDG_RUNTIME_DIR/helmstead/vaultkeeper-PORT.sock; '-' disables it)\n"
    "  --server-name NAME      the name the server reports (stored)\n"
    "  --quiet                 no request lines on standard error\n"
    "  --no-schedules          do not start the vaults' scheduled tasks\n"
    "  --help                  this text\n"
    "  --version               the server's version\n"
    "\n"
    "Admin switches (the server must not be running on the same data folder).\n"
    "Passwords are never taken from the command line: FILE is a file readable by\n"
    "its owner only, or '-' to read one line from standard input.\n"
    "  --add-vault NAME        create a vault; with --folder PATH (default Archives),\n"
    "                          --db-server S, --db-name N, --db-login L, --db-password-file FILE,\n"
    "                          --vault-id GUID, --description TEXT\n"
    "  --add-user NAME         create an archive-server login or set its password;\n"
    "                          --password-file FILE, --vault V (default: the server-wide set),\n"
    "                          --admin (may administer the server)\n"
    "  --add-os-user ACCOUNT   let an OS account log in (\"DOMAIN\\name\" or \"name\");\n"
    "                          --vault V, --admin\n"
    "  --lock-vault NAME / --unlock-vault NAME\n"
    "  --vault-options BITS    the option bits of --vault V (1 directory sync, 2 login creation, ...)\n"
    "  --register              write the machine setting ArchiveServer\\ServerPort (--port or the\n"
    "                          current value) so the administration program finds this server\n"
    "  --default-sql-login NAME, --default-sql-password-file FILE,\n"
    "  --default-admin-password-file FILE   the server's defaults for new vaults; the 'admin'\n"
    "                          password is made at the first start when none is set (an empty\n"
    "                          FILE sets an empty one on purpose)\n"
    "\n"
    "  --show-default-admin-password   print the default 'admin' password of new vaults (the\n"
    "                          server may be running)\n";

// Prints the text with the status as eight hex digits, for example 0x80004005 for the default
// E_FAIL, and returns the process exit status, so callers can write return fail(...). The result
// is 1 for whatever HRESULT is passed; only the printed line tells failures apart.
int fail(const QString &text, HRESULT hr = E_FAIL)
{
    std::fprintf(stderr, "0x%08X vaultkeeperd: %s\n", unsigned(hr), text.toLocal8Bit().constData());
    return 1;
}

// A secret from standard input ("-") or from a file only its owner can read.
std::optional<QString> readSecret(const QString &source, QString *error)
{
    // Each call takes the next line of standard input, so two options given as '-' in one run read
    // two lines in the order main asks for them: the SQL password first, then the 'admin'
    // password. An empty line gives an empty secret, which is a value and not the nullopt of a
    // failure.
    if (source == u"-") {
        std::string line;
        std::getline(std::cin, line);
        // getline drops the line feed only; input with CR LF line ends would otherwise leave a
        // carriage return as the last character of the password.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        return QString::fromStdString(line);
    }
    struct stat st
    {
    };
    const QByteArray native = QFile::encodeName(source);
    // stat follows symbolic links, so the type, owner and mode tested are those of the file a link
    // leads to. Folders, pipes and devices are refused here, before anything is opened.
    if (::stat(native.constData(), &st) != 0 || !S_ISREG(st.st_mode)) {
        *error = QStringLiteral("Cannot read %1.").arg(source);
        return std::nullopt;
    }
    // The owner must be the effective user, so even root is refused a file that belongs to another
    // account. The mask 077 covers all group and other bits: mode 0600 leaves 0 and passes, while
    // 0640 leaves 040 and is refused.
    if (st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
        *error = QStringLiteral("%1 must belong to you and be readable by you only (chmod 600).").arg(source);
        return std::nullopt;
    }
    QFile f(source);
    // A file of more than 4096 bytes is refused whole, not cut short, so a wrongly named file does
    // not end up as a password.
    if (!f.open(QIODevice::ReadOnly) || f.size() > 4096) {
        *error = QStringLiteral("Cannot read %1.").arg(source);
        return std::nullopt;
    }
    // Only the first line counts. All line ends at its tail are cut, so "secret" followed by CR LF
    // gives "secret", but spaces are kept as part of the secret. An empty file gives an empty
    // string, not nullopt.
    QByteArray line = f.readLine();
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    // Decoded as UTF-8, as fromStdString does for standard input, so the same bytes give the same
    // secret by either way.
    return QString::fromUtf8(line);
}

} // namespace

// Sorts the arguments into flags and valued options, then takes one of three paths: print the
// default 'admin' password, carry out the admin switches under the data folder's lock, or serve
// until a signal comes. The first two return without ever creating a Daemon. The exit status is 0
// on success and 1 for failures reported through fail.
int main(int argc, char **argv)
{
    // Comes before the argument loop, so when it yields a status the program ends without judging
    // the other arguments.
    if (const auto status = hs::answerHelpOrVersion(argc, argv, "vaultkeeperd", kHelp))
        return *status;
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    // Holds one value per option: a repeated option overwrites the earlier one, so "--add-user a
    // --add-user b" handles only b. Several vaults or logins need several runs.
    QMap<QString, QString> opt;
    QSet<QString> flags;
    // Switches that stand alone. One listed here by mistake would leave its value to be parsed as
    // an argument of its own and refused.
    static const QSet<QString> kFlags = {QStringLiteral("--help"),
                                         QStringLiteral("--no-discovery"),
                                         QStringLiteral("--quiet"),
                                         QStringLiteral("--admin"),
                                         QStringLiteral("--register"),
                                         QStringLiteral("--no-schedules"),
                                         QStringLiteral("--show-default-admin-password")};
    // Switches that consume the argument after them. The parser accepts a name starting with two
    // dashes only if it is in this set or in kFlags.
    static const QSet<QString> kValued = {QStringLiteral("--data"),
                                          QStringLiteral("--host"),
                                          QStringLiteral("--port"),
                                          QStringLiteral("--discovery-host"),
                                          QStringLiteral("--socket"),
                                          QStringLiteral("--server-name"),
                                          QStringLiteral("--add-vault"),
                                          QStringLiteral("--folder"),
                                          QStringLiteral("--db-server"),
                                          QStringLiteral("--db-name"),
                                          QStringLiteral("--db-login"),
                                          QStringLiteral("--db-password-file"),
                                          QStringLiteral("--vault-id"),
                                          QStringLiteral("--description"),
                                          QStringLiteral("--add-user"),
                                          QStringLiteral("--password-file"),
                                          QStringLiteral("--vault"),
                                          QStringLiteral("--add-os-user"),
                                          QStringLiteral("--lock-vault"),
                                          QStringLiteral("--unlock-vault"),
                                          QStringLiteral("--vault-options"),
                                          QStringLiteral("--default-sql-login"),
                                          QStringLiteral("--default-sql-password-file"),
                                          QStringLiteral("--default-admin-password-file")};
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        if (kFlags.contains(a)) {
            flags.insert(a);
        } else if (a.startsWith(QLatin1String("--")) && !kValued.contains(a)) {
            return hs::refuseUnknownOption("vaultkeeperd", a.toLocal8Bit().constData());
        } else if (a.startsWith(QLatin1String("--")) && i + 1 < args.size()) {
            // The next argument is the value whatever it looks like, which is what lets '-'
            // through for --socket and the password files. The increment keeps the loop from
            // parsing the value again as a switch.
            opt.insert(a, args[++i]);
        } else {
            // Reached by a bare word and by a valued option that is the last argument: with
            // "--port" at the end, i + 1 equals args.size() and there is no value to take.
            std::fputs(kHelp, stderr);
            return fail(QStringLiteral("Unknown or incomplete argument: %1").arg(a), E_INVALIDARG);
        }
    }
    const QString dataDir = opt.value(QStringLiteral("--data"), vk::defaultDataDir());

    if (flags.contains(QStringLiteral("--show-default-admin-password"))) {
        // A running server made the password at its start; a stopped one
        // (or one never started) is given it here.
        if (!QDir().mkpath(dataDir))
            return fail(QStringLiteral("Cannot create %1.").arg(dataDir));
        QLockFile lock(QDir(dataDir).filePath(QStringLiteral("vaultkeeperd.lock")));
        // Failing to get the lock within 100 ms is no error here, unlike for the admin switches
        // below: it means another process holds the folder, and the password can still be read.
        // The result only decides whether this run may also create one.
        const bool locked = lock.tryLock(100);
        vk::ServerState state;
        QString error;
        if (!state.load(dataDir, &error))
            return fail(error);
        // The test of locked comes first, so without the lock ensureDefaultAdminPassword is not
        // called and the state of a running server is left to that server.
        if (locked && FAILED(state.ensureDefaultAdminPassword()))
            return fail(QStringLiteral("Cannot store a default 'admin' password in %1.").arg(dataDir));
        // Has to come before the isEmpty test below, which would otherwise report a deliberately
        // empty password as one that cannot be read. The notice goes to standard error, so a
        // script that captures standard output gets nothing, with exit status 0.
        if (state.defaultAdminPasswordEmptyOnPurpose()) {
            std::fprintf(stderr, "The default 'admin' password is empty (set so on purpose).\n");
            return 0;
        }
        QString password = state.defaultAdminPassword();
        if (password.isEmpty())
            return fail(
                QStringLiteral("No default 'admin' password can be read from %1 by this account.").arg(dataDir));
        // The password stands alone on its line of standard output, in UTF-8 whatever the locale;
        // errors go to standard error, so the output can be captured as it is.
        std::fprintf(stdout, "%s\n", password.toUtf8().constData());
        password.fill(QLatin1Char(' '));
        return 0;
    }

    // Any one of these makes the run administrative. Options that only qualify another switch,
    // such as --folder or --vault, are left out, and so is --server-name: given alone it starts
    // the server, which gets the name through its configuration.
    static const QStringList kAdmin = {QStringLiteral("--add-vault"),
                                       QStringLiteral("--add-user"),
                                       QStringLiteral("--add-os-user"),
                                       QStringLiteral("--lock-vault"),
                                       QStringLiteral("--unlock-vault"),
                                       QStringLiteral("--vault-options"),
                                       QStringLiteral("--default-sql-login"),
                                       QStringLiteral("--default-sql-password-file"),
                                       QStringLiteral("--default-admin-password-file")};
    // --register takes no value and so sits in flags rather than opt; it has to be tested apart
    // from the loop over kAdmin.
    bool admin = flags.contains(QStringLiteral("--register"));
    for (const QString &k : kAdmin)
        admin = admin || opt.contains(k);
    if (admin) {
        if (!QDir().mkpath(dataDir))
            return fail(QStringLiteral("Cannot create %1.").arg(dataDir));
        QLockFile lock(QDir(dataDir).filePath(QStringLiteral("vaultkeeperd.lock")));
        // The lock is a local of this block and is held until main returns, so it covers the load
        // and all changes after it. Loading before locking could work on a state that a server is
        // just changing.
        if (!lock.tryLock(100))
            return fail(QStringLiteral("The server is running on %1; stop it first.").arg(dataDir),
                        E_FVC_INVALID_OPERATION);
        vk::ServerState state;
        QString error;
        if (!state.load(dataDir, &error))
            return fail(error);
        // Returns nullopt both when the option is absent and when its file cannot be read. A
        // caller that must tell these apart also asks opt.contains. In the second case the message
        // is already printed; fail is called for that alone and its result is dropped.
        auto secret = [&](const QString &key) -> std::optional<QString> {
            if (!opt.contains(key))
                return std::nullopt;
            QString e;
            auto s = readSecret(opt.value(key), &e);
            if (!s)
                fail(e, E_INVALIDARG);
            return s;
        };
        HRESULT hr = S_OK;
        if (opt.contains(QStringLiteral("--server-name")))
            state.setServerName(opt.value(QStringLiteral("--server-name")));
        if (opt.contains(QStringLiteral("--default-sql-login"))
            || opt.contains(QStringLiteral("--default-sql-password-file"))
            || opt.contains(QStringLiteral("--default-admin-password-file"))) {
            // Stays nullopt when no login was given, so setServerTexts can tell that from a login
            // given as an empty string.
            std::optional<QString> login;
            if (opt.contains(QStringLiteral("--default-sql-login")))
                login = opt.value(QStringLiteral("--default-sql-login"));
            const auto sqlPassword = secret(QStringLiteral("--default-sql-password-file"));
            const auto adminPassword = secret(QStringLiteral("--default-admin-password-file"));
            // Both secrets are read before either is stored, so one unreadable file ends the run
            // without the other password being set. The reason was printed by secret, hence the
            // bare return.
            if ((opt.contains(QStringLiteral("--default-sql-password-file")) && !sqlPassword)
                || (opt.contains(QStringLiteral("--default-admin-password-file")) && !adminPassword))
                return 1;
            hr = state.setServerTexts(login, sqlPassword, adminPassword);
            if (FAILED(hr))
                return fail(QStringLiteral("Cannot store the server's defaults."), hr);
        }
        // Every run after the first start keeps a default admin password;
        // one the operator set just now is kept as it is.
        hr = state.ensureDefaultAdminPassword();
        if (FAILED(hr))
            return fail(QStringLiteral("Cannot store a default 'admin' password in %1.").arg(dataDir), hr);
        // From here the switches run in this fixed order, not in that of the command line. The
        // vault comes first, so one command can create a vault and add a login to it with --vault.
        // A failing step ends the run and the steps before it are not undone here.
        if (opt.contains(QStringLiteral("--add-vault"))) {
            const QString name = opt.value(QStringLiteral("--add-vault"));
            const QString folder = opt.value(QStringLiteral("--folder"), QStringLiteral("Archives"));
            // Parallel lists: the value at an index belongs to the name at the same index, so the
            // two must grow together.
            QStringList names, values;
            const QList<QPair<QString, QString>> map = {
                {QStringLiteral("--db-server"), QStringLiteral("Server")},
                {QStringLiteral("--db-name"), QStringLiteral("SQLDbName")},
                {QStringLiteral("--vault-id"), QStringLiteral("VaultID")},
                {QStringLiteral("--description"), QStringLiteral("Description")}};
            for (const auto &[sw, value] : map)
                if (opt.contains(sw)) {
                    names << value;
                    values << opt.value(sw);
                }
            // The database name is passed under two value names: "--db-name X" gives SQLDbName = X
            // from the table above and DbName = X here.
            if (opt.contains(QStringLiteral("--db-name"))) {
                names << QStringLiteral("DbName");
                values << opt.value(QStringLiteral("--db-name"));
            }
            // The key is the local root, the folder and the name joined by backslashes:
            // "--add-vault Docs" without --folder ends in \Archives\Docs.
            hr = state.addVault(QString::fromUtf16(vk::kLocalKey) + u'\\' + folder + u'\\' + name, names, values);
            if (FAILED(hr))
                return fail(QStringLiteral("Cannot create the vault %1.").arg(name), hr);
            // The folder on disk mirrors the key, with slashes for backslashes: folder
            // "Archives\Team" and vault Docs give archives/Archives/Team/Docs under the data
            // folder. The replacement works on a copy because replace changes the string in place.
            QDir().mkpath(QDir(dataDir).filePath(QStringLiteral("archives/") + QString(folder).replace(u'\\', u'/')
                                                 + u'/' + name));
            // Either option is enough. The one left out is passed as an empty string, so
            // --db-login alone sets a login with an empty password, while a password file that was
            // named but could not be read ends the run.
            if (opt.contains(QStringLiteral("--db-login")) || opt.contains(QStringLiteral("--db-password-file"))) {
                const auto password = secret(QStringLiteral("--db-password-file"));
                if (opt.contains(QStringLiteral("--db-password-file")) && !password)
                    return 1;
                hr = state.setSqlLogin(name, opt.value(QStringLiteral("--db-login")), password.value_or(QString()));
                if (FAILED(hr))
                    return fail(QStringLiteral("Cannot store the database login."), hr);
            }
        }
        // One --vault serves all switches below that need a vault; without it the name is empty,
        // which for logins is the server-wide set. Likewise --admin applies to both logins when
        // --add-user and --add-os-user come together.
        const QString vault = opt.value(QStringLiteral("--vault"));
        const std::uint32_t loginFlags = flags.contains(QStringLiteral("--admin")) ? vk::kLoginFlagServerAdmin : 0;
        if (opt.contains(QStringLiteral("--add-user"))) {
            const auto password = secret(QStringLiteral("--password-file"));
            // Here a missing option is an error as well, so no test of opt.contains is needed. An
            // empty password read from the file still passes, since the optional then holds a
            // value.
            if (!password)
                return fail(QStringLiteral("--add-user needs --password-file."), E_INVALIDARG);
            hr = state.setLogin(vault, opt.value(QStringLiteral("--add-user")), *password, loginFlags);
            if (FAILED(hr))
                return fail(QStringLiteral("Cannot store the login."), hr);
        }
        if (opt.contains(QStringLiteral("--add-os-user"))) {
            hr = state.addWindowsLogin(vault, opt.value(QStringLiteral("--add-os-user")), loginFlags);
            if (FAILED(hr))
                return fail(QStringLiteral("Cannot store the login."), hr);
        }
        if (flags.contains(QStringLiteral("--register"))) {
            // The machine setting by which the administration program finds
            // the archive server of this computer.
            bool ok = true;
            // toUShort clears ok for text that is no number and for values above 65535, such as
            // 70000. Without --port, ok keeps its true and the configured port is written again.
            const std::uint16_t port = opt.contains(QStringLiteral("--port"))
                ? opt.value(QStringLiteral("--port")).toUShort(&ok)
                : vk::configuredPort();
            Registry key;
            // The conditions run from left to right, so a bad port is refused before the key is
            // opened. Port 0 is refused although the server accepts it: it means "pick a free one"
            // and would tell the administration program nothing.
            if (!ok || port == 0
                || !key.mbOpen(HKEY_LOCAL_MACHINE, hs::productRootKey() + QStringLiteral("\\ArchiveServer"),
                               KEY_READ | KEY_SET_VALUE | KEY_CREATE_SUB_KEY, true)
                || !key.mbSetDword(QStringLiteral("ServerPort"), port))
                return fail(QStringLiteral("Cannot write the machine setting ArchiveServer\\ServerPort."),
                            E_FVC_CANT_WRITE_TO_REGISTRY);
        }
        // The number is passed on whole and not merged here with bits set before: directory sync
        // (1) and login creation (2) together are given as 3. Text and negative numbers are
        // refused.
        if (opt.contains(QStringLiteral("--vault-options"))) {
            bool ok = false;
            const long bits = opt.value(QStringLiteral("--vault-options")).toLong(&ok);
            if (!ok || bits < 0)
                return fail(QStringLiteral("--vault-options needs a number."), E_INVALIDARG);
            hr = state.setValues(vault, {QStringLiteral("VaultOptions")}, {QString::number(bits)});
            if (FAILED(hr))
                return fail(QStringLiteral("No vault %1.").arg(vault), hr);
        }
        // Locks before it unlocks, so a vault named in both switches gets setLocked with true and
        // then with false.
        for (const QString &sw : {QStringLiteral("--lock-vault"), QStringLiteral("--unlock-vault")})
            if (opt.contains(sw)) {
                hr = state.setLocked(opt.value(sw), sw == u"--lock-vault");
                if (FAILED(hr))
                    return fail(QStringLiteral("No vault %1.").arg(opt.value(sw)), hr);
            }
        return 0;
    }

    // Serve. The signals are taken by sigwait on this thread; every other
    // thread inherits the blocked mask.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    // Must come before daemon.start, because a thread takes its mask from the one that creates it.
    // A thread without the mask could receive SIGTERM with its default action, which ends the
    // process without daemon.stop. A signal that arrives during the start stays pending until
    // sigwait takes it.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    ::signal(SIGPIPE, SIG_IGN);

    vk::DaemonConfig config;
    // Runs first, so that the command line below has the last word. The host and discovery host
    // fall back to what config already holds when their option is absent.
    vk::configuredLimits(config);
    config.dataDir = dataDir;
    config.host = opt.value(QStringLiteral("--host"), config.host);
    bool ok = true;
    // Port 0 is valid here and lets the system choose. 70000 does not fit sixteen bits, clears ok
    // and is refused below before anything is started.
    config.port = opt.contains(QStringLiteral("--port")) ? opt.value(QStringLiteral("--port")).toUShort(&ok)
                                                         : vk::configuredPort();
    if (!ok)
        return fail(QStringLiteral("Not a port: %1").arg(opt.value(QStringLiteral("--port"))), E_INVALIDARG);
    config.discoveryHost = opt.value(QStringLiteral("--discovery-host"), config.discoveryHost);
    config.discovery = !flags.contains(QStringLiteral("--no-discovery"));
    // Left empty when the option is absent, as is the server name below, and '-' is passed on
    // unchanged: main applies no default of its own to either.
    config.socketPath = opt.value(QStringLiteral("--socket"));
    config.serverName = opt.value(QStringLiteral("--server-name"));
    config.logRequests = !flags.contains(QStringLiteral("--quiet"));
    config.runSchedules = !flags.contains(QStringLiteral("--no-schedules"));

    vk::Daemon daemon;
    QString error;
    if (!daemon.start(config, &error)) {
        // The reason in the system's words; the status code only as detail.
        std::fprintf(stderr, "vaultkeeperd: %s\n  (status 0x%08X %s)\n", error.toLocal8Bit().constData(),
                     unsigned(E_FVC_SOCKET_CANT_BIND), hs::hresultName(E_FVC_SOCKET_CANT_BIND));
        return 1;
    }
    // The demo set-up waits for this line: it names the process that owns
    // the port, so another program's listener is never taken for ours.
    std::fprintf(stdout, "vaultkeeperd listening on %s:%u (process %ld)\n", config.host.toLocal8Bit().constData(),
                 unsigned(daemon.port()), long(::getpid()));
    // Standard output is fully buffered when it goes to a file or pipe, so without the flush a
    // waiting process would not see the line while the server runs. The port printed is the
    // daemon's own, which for "--port 0" is the one really bound.
    std::fflush(stdout);
    int sig = 0;
    // The main thread sleeps here for as long as the server runs. Both signals stay blocked
    // afterwards, so a second SIGTERM during the stop does not cut it short.
    sigwait(&set, &sig);
    // The stop and its cause go to standard output (the demo's log) and to
    // the server's own log.
    const char *cause = sig == SIGTERM ? "SIGTERM" : "SIGINT";
    std::fprintf(stdout, "vaultkeeperd stopping on %s\n", cause);
    std::fflush(stdout);
    // Called explicitly so that the line after it is printed only once the stop has returned, and
    // so that the cause is handed on.
    daemon.stop(QStringLiteral("%1 received").arg(QLatin1String(cause)));
    std::fprintf(stdout, "vaultkeeperd stopped\n");
    std::fflush(stdout);
    return 0;
}
