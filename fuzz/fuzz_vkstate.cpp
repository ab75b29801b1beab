// The archive server's state file (state.json). Loading never changes the
// file. A state that loads is saved again (by a change of the server name);
// a second server loading that file and saving it the same way writes the
// same bytes and sees the same folders, vaults and logins (round trip).

#include "fuzz/fuzz_support.h"

#include "outside/vaultkeeper/vkstate.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

namespace {

QString g_dir;

QByteArray stateBytes()
{
    QFile f(g_dir + QStringLiteral("/state.json"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// What the server shows of its state, as one comparable text.
QString view(const vk::ServerState &s)
{
    QString out = s.serverName() + u'|' + s.domain() + u'|' + s.remoteComputers().join(u',');
    QStringList keys {QString::fromUtf16(vk::kLocalKey)};
    for (int i = 0; i < keys.size() && i < 200; ++i) {
        const QString key = keys.at(i); // a copy: the list grows below
        out += u'\n' + key + u'>' + s.vaultsOf(key, 1).join(u',') + u'/' + s.vaultsOf(key, 2).join(u',');
        for (const QString &sub : s.subKeys(key))
            keys.append(key + u'\\' + sub);
    }
    for (const vk::Login &l : s.logins(QString()))
        out += u'\n' + l.name + u'#' + QString::number(l.kind) + u'#' + QString::number(l.flags) + u'#' + l.hash;
    return out;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/hs-fuzz-vkstate-XXXXXX"));
    g_dir = dir.path();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    {
        QFile f(g_dir + QStringLiteral("/state.json"));
        HS_FUZZ_CHECK(f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size());
    }
    vk::ServerState first;
    const bool ok = first.load(g_dir, nullptr);
    HS_FUZZ_CHECK(stateBytes() == bytes);
    if (!ok)
        return 0;
    first.setServerName(QStringLiteral("fuzz-server"));
    const QByteArray saved = stateBytes();
    vk::ServerState second;
    QString error;
    HS_FUZZ_CHECK(second.load(g_dir, &error));
    HS_FUZZ_CHECK(view(second) == view(first));
    second.setServerName(QStringLiteral("fuzz-server"));
    HS_FUZZ_CHECK(stateBytes() == saved);
    return 0;
}
