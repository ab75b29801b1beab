// lathewire-probe URL USER [VAULT-GUID [DOMAIN]]
//
// Creates the web service connection by its class id (Lathewire.so beside
// this program serves it when the class is not registered), logs in to the
// web server at URL as USER with the password read from the first line of
// standard input, prints the login record the server returned and logs out
// (a login without a vault GUID has no vault session to end).
// A login over plain http: needs the setting AllowPlainHttpLogin (DWORD 1)
// under the product's key "...\Lathewire" of the user's registry.
//
// Exit status 0 on success; on failure 1 and "0x%08X NAME: text" on
// standard error.
#include "platform/toolargs.h"
#include "webconnection/records.h"
#include "webconnection/velmoraapi.h"

#include "platform/hresult_names.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTextStream>

#include <cstdio>
#include <iostream>
#include <string>

namespace {

int fail(HRESULT hr, const QString &what)
{
    QString text = what;
    ComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, info.put()) == S_OK && info) {
        BStr description;
        info->GetDescription(&description);
        if (!description.isEmpty())
            text = description.toString();
    }
    const char *name = hs::hresultName(hr);
    std::fprintf(stderr, "0x%08X %s: %s\n", unsigned(hr), name ? name : "", text.toLocal8Bit().constData());
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    if (const auto status = hs::answerHelpOrVersion(
            argc, argv, "lathewire-probe",
            "usage: lathewire-probe URL USER [VAULT-GUID [DOMAIN]]  (password on standard input)\n"
            "Logs in to a web server through the web connection and prints what it answers.\n"))
        return *status;
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    for (const QString &a : args.mid(1))
        if (a.startsWith(QLatin1String("--")))
            return hs::refuseUnknownOption("lathewire-probe", a.toLocal8Bit().constData());
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: lathewire-probe URL USER [VAULT-GUID [DOMAIN]]  (password on standard input)\n");
        return 2;
    }
    std::string line;
    std::getline(std::cin, line);
    QString password = QString::fromLocal8Bit(line.c_str());
    std::fill(line.begin(), line.end(), '\0');

    ComPtr<IVelmoraConnection> connection;
    HRESULT hr = CoCreateInstance(CLSID_VelmoraLathewire, IVelmoraConnection::iid, connection.putVoid());
    if (hr == REGDB_E_CLASSNOTREG) {
        const QString beside = QDir(app.applicationDirPath()).filePath(QStringLiteral("Lathewire.so"));
        hs::com::setInprocServerLookup(
            [beside](const CLSID &clsid) { return clsid == CLSID_VelmoraLathewire ? beside : QString(); });
        hr = CoCreateInstance(CLSID_VelmoraLathewire, IVelmoraConnection::iid, connection.putVoid());
    }
    if (FAILED(hr))
        return fail(hr, QStringLiteral("Cannot create the web service connection."));
    OleRun(connection.get());

    ComPtr<IUnknown> cookie;
    if (FAILED(hr = connection->Init(cookie.put())))
        return fail(hr, QStringLiteral("Init failed."));
    if (FAILED(hr = connection->put_Connection(args[1])))
        return fail(hr, QStringLiteral("The location is not accepted."));

    LoginIn in;
    in.moUsername = args[2];
    if (args.size() > 3) {
        const auto vault = Guid::parse(args[3]);
        if (!vault) {
            std::fprintf(stderr, "lathewire-probe: not a GUID: %s\n", args[3].toLocal8Bit().constData());
            return 2;
        }
        in.moVaultID = *vault;
    }
    in.moDomain = args.size() > 4 ? args[4] : QString();
    in.moComputer = QSysInfo::machineHostName();
    in.moPassword = password;
    hs::lathewire::wipe(password);
    LoginOut out;
    hr = connection->Login(in, &out);
    in.moPassword = BStr();
    if (FAILED(hr))
        return fail(hr, QStringLiteral("The login failed."));

    QTextStream stdoutStream(stdout);
    stdoutStream << "logged in\n"
                 << "  user id:        " << out.mlUserID << '\n'
                 << "  system rights:  0x" << QString::number(out.mulSystemRights, 16) << '\n'
                 << "  user name:      " << out.moUsername.toString() << '\n'
                 << "  language:       " << out.moLanguage.toString() << '\n'
                 << "  auto get latest: " << (out.mbAutoGetLatest ? "yes" : "no") << '\n';
    stdoutStream.flush();

    if (FAILED(hr = connection->Logout()))
        return fail(hr, QStringLiteral("The logout failed."));
    stdoutStream << "logged out\n";
    return 0;
}
