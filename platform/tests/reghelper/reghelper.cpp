// Drives the registry store from a second process for the registry tests.
//   reghelper create-many PARENT PREFIX COUNT
//       creates PARENT\PREFIX<i> for i in 0..COUNT-1 (user hive), each with a
//       DWORD value "n" = i
//   reghelper race PARENT COUNT
//       creates PARENT\<i> for i in 1..COUNT and prints the numbers it
//       created itself (REG_CREATED_NEW_KEY), one per line
//   reghelper delete PARENT SUBKEY
//       deletes PARENT\SUBKEY with its subtree
// Exit 0 when every call succeeded, 1 otherwise (the error on stderr).
#include "platform/registry.h"
#include "platform/toolargs.h"

#include <QString>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

int fail(const char *what, LONG rc)
{
    std::fprintf(stderr, "%s failed: %d\n", what, int(rc));
    return 1;
}

QByteArray dword(DWORD v) { return QByteArray(reinterpret_cast<const char *>(&v), 4); }

} // namespace

int main(int argc, char **argv)
{
    if (const auto status =
            hs::answerHelpOrVersion(argc, argv, "reghelper",
                                    "usage: reghelper create-many PARENT PREFIX COUNT\n"
                                    "       reghelper race PARENT COUNT\n"
                                    "       reghelper delete PARENT SUBKEY\n"
                                    "Drives the registry store from a second process for the registry tests.\n"))
        return *status;
    if (argc >= 2 && std::strncmp(argv[1], "--", 2) == 0)
        return hs::refuseUnknownOption("reghelper", argv[1]);
    if (argc < 4)
        return 2;
    const QString cmd = QString::fromLocal8Bit(argv[1]);
    const QString parent = QString::fromLocal8Bit(argv[2]);
    if (cmd == QLatin1String("create-many") && argc == 5) {
        const QString prefix = QString::fromLocal8Bit(argv[3]);
        const int count = std::atoi(argv[4]);
        for (int i = 0; i < count; ++i) {
            HKEY key = nullptr;
            DWORD disp = 0;
            LONG rc = RegCreateKeyEx(HKEY_CURRENT_USER, parent + QLatin1Char('\\') + prefix + QString::number(i), 0,
                                     KEY_ALL_ACCESS, &key, &disp);
            if (rc != ERROR_SUCCESS)
                return fail("RegCreateKeyEx", rc);
            rc = RegSetValueEx(key, QStringLiteral("n"), REG_DWORD, dword(DWORD(i)));
            RegCloseKey(key);
            if (rc != ERROR_SUCCESS)
                return fail("RegSetValueEx", rc);
        }
        return 0;
    }
    if (cmd == QLatin1String("race")) {
        const int count = std::atoi(argv[3]);
        for (int i = 1; i <= count; ++i) {
            HKEY key = nullptr;
            DWORD disp = 0;
            const LONG rc = RegCreateKeyEx(HKEY_CURRENT_USER, parent + QLatin1Char('\\') + QString::number(i), 0,
                                           KEY_ALL_ACCESS, &key, &disp);
            if (rc != ERROR_SUCCESS)
                return fail("RegCreateKeyEx", rc);
            RegCloseKey(key);
            if (disp == REG_CREATED_NEW_KEY)
                std::printf("%d\n", i);
        }
        std::fflush(stdout);
        return 0;
    }
    if (cmd == QLatin1String("delete")) {
        HKEY key = nullptr;
        LONG rc = RegOpenKeyEx(HKEY_CURRENT_USER, parent, 0, KEY_ALL_ACCESS, &key);
        if (rc != ERROR_SUCCESS)
            return fail("RegOpenKeyEx", rc);
        rc = RegDeleteTree(key, QString::fromLocal8Bit(argv[3]));
        RegCloseKey(key);
        return rc == ERROR_SUCCESS ? 0 : fail("RegDeleteTree", rc);
    }
    return 2;
}
