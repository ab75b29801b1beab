// The registry store's value files (".values"). The input is the file of one
// key. When the store accepts it, setting one more value keeps every value
// it had and adds the new one (the writer and the reader agree); when it
// refuses it as corrupt, a write through the key fails too and leaves the
// file byte for byte as it was.

#include "fuzz/fuzz_support.h"

#include "platform/registry.h"
#include "platform/registrycache.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <tuple>
#include <vector>

namespace {

QString g_keyDir;
const QString kKey = QStringLiteral("Software\\Fuzz");
const QString kProbe = QStringLiteral("HsFuzzProbe");

using Entry = std::tuple<QString, DWORD, QByteArray>;

LONG enumerate(HKEY key, std::vector<Entry> *out)
{
    out->clear();
    for (DWORD i = 0;; ++i) {
        QString name;
        DWORD type = 0;
        QByteArray data;
        const LONG r = RegEnumValue(key, i, &name, &type, &data);
        if (r == ERROR_NO_MORE_ITEMS)
            return ERROR_SUCCESS;
        if (r != ERROR_SUCCESS)
            return r;
        out->emplace_back(name, type, data);
    }
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/hs-fuzz-registry-XXXXXX"));
    qputenv("HS_REGISTRY_USER_DIR", QFile::encodeName(dir.path()));
    qputenv("HS_REGISTRY_MACHINE_DIR", QFile::encodeName(dir.path() + QStringLiteral("-machine")));
    HKEY key = nullptr;
    if (RegCreateKeyEx(HKEY_CURRENT_USER, kKey, 0, KEY_ALL_ACCESS, &key, nullptr) != ERROR_SUCCESS)
        std::abort();
    RegCloseKey(key);
    g_keyDir = hs::registryHiveFolder(HKEY_CURRENT_USER) + QStringLiteral("/software/fuzz");
    if (!QFile::exists(g_keyDir + QStringLiteral("/.key")))
        std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString values = g_keyDir + QStringLiteral("/.values");
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    {
        QFile f(values);
        HS_FUZZ_CHECK(f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size());
    }
    hs::forgetRegistryReads(); // the file changed behind the store's back
    HKEY key = nullptr;
    HS_FUZZ_CHECK(RegOpenKeyEx(HKEY_CURRENT_USER, kKey, 0, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS);
    std::vector<Entry> before;
    const LONG loaded = enumerate(key, &before);
    const QByteArray probeData("\x01\x02\x03\x04", 4);
    const LONG set = RegSetValueEx(key, kProbe, REG_BINARY, probeData);
    if (loaded == ERROR_SUCCESS) {
        HS_FUZZ_CHECK(set == ERROR_SUCCESS);
        std::vector<Entry> after;
        HS_FUZZ_CHECK(enumerate(key, &after) == ERROR_SUCCESS);
        // The probe replaces a value of its name (names ignore case) or is added.
        std::vector<Entry> expect = before;
        bool replaced = false;
        for (Entry &e : expect)
            if (!replaced && std::get<0>(e).toCaseFolded() == kProbe.toCaseFolded()) {
                e = Entry(std::get<0>(e), REG_BINARY, probeData);
                replaced = true;
            }
        if (!replaced)
            expect.emplace_back(kProbe, REG_BINARY, probeData);
        // A file with two values of one name is beyond this model.
        bool duplicates = false;
        for (std::size_t i = 0; i < before.size(); ++i)
            for (std::size_t j = i + 1; j < before.size(); ++j)
                duplicates |= std::get<0>(before[i]).toCaseFolded() == std::get<0>(before[j]).toCaseFolded();
        if (!duplicates)
            HS_FUZZ_CHECK(after == expect);
    } else {
        HS_FUZZ_CHECK(loaded == ERROR_REGISTRY_CORRUPT);
        HS_FUZZ_CHECK(set != ERROR_SUCCESS);
        HS_FUZZ_CHECK(readAll(values) == bytes);
    }
    RegCloseKey(key);
    return 0;
}
