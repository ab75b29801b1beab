/*
 * Announces a changed vault object to other programs: the details go into a numbered registry
 * record, and a D-Bus signal carries the record's number. gvPostCardRefreshMsg gathers the data
 * for a card and hands it to mvSend, which claims a free number, fills the record and only then
 * signals.
 */
#include "shared/ui/refreshmsg.h"

#include "shared/infra/settings.h"
#include "shared/ui/shellinteg.h"

#include "platform/tick.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QHash>
#include <QMutex>

namespace {

// Registered message numbers of this process, by name; numbers start at
// 0xC000 like the system's registered messages.
std::uint32_t registerMessage(const QString &name)
{
    static QMutex lock;
    static QHash<QString, std::uint32_t> ids;
    QMutexLocker guard(&lock);
    // Case is folded so that spellings differing only in case share one number.
    const QString folded = name.toCaseFolded();
    auto it = ids.constFind(folded);
    if (it != ids.constEnd())
        return *it;
    // Entries are never removed, so the table's size is the next free offset: 0xC000 first, then
    // 0xC001.
    const std::uint32_t id = 0xC000u + std::uint32_t(ids.size());
    ids.insert(folded, id);
    return id;
}

QString refreshKeyPath(std::uint32_t n)
{
    // "%s%s%u": the product root, the program's records key and the number.
    return hs::productRootKey() + QStringLiteral("\\Helmstead\\RefreshMsgs\\") + QString::number(n);
}

} // namespace

namespace hs::refresh {

std::uint32_t refreshMessageId()
{
    static const std::uint32_t id = registerMessage(QString::fromUtf16(kRefreshMessageName));
    return id;
}

std::uint64_t packParam(std::int32_t kind, std::int32_t code)
{
    // Multiplying in 64 bits keeps the sign: kind 1 with code 20 gives 0x140001, while code -1
    // fills all bits above the low 16.
    const auto high = std::uint64_t(std::int64_t(code) * 65536);
    return high | std::uint64_t(std::uint16_t(kind));
}

} // namespace hs::refresh

bool goGetRefreshMsgKey(std::uint32_t n, Registry &key, bool create)
{
    return key.mbOpen(HKEY_CURRENT_USER, refreshKeyPath(n), hs::kUserKeyAccess, create);
}

std::uint32_t RefreshMsg::mvSend(const QString &busName) const
{
    std::uint32_t n = hs::getTickCount();
    // The first number whose record does not exist yet. Creation is
    // create-if-absent, so when another sender takes the same number between
    // the probe and the creation, the probe goes on upwards.
    Registry key;
    // Each `continue` moves on to the next number; the limit keeps a crowded key from holding the
    // caller forever.
    for (int attempt = 0; attempt < 1000; ++attempt, ++n) {
        {
            Registry probe;
            if (goGetRefreshMsgKey(n, probe, false))
                continue;
        }
        Registry parent;
        const QString parentPath = hs::productRootKey() + QStringLiteral("\\Helmstead\\RefreshMsgs");
        if (!parent.mbOpen(HKEY_CURRENT_USER, parentPath, hs::kUserKeyAccess, true))
            return 0;
        HKEY created = nullptr;
        DWORD disposition = 0;
        // The disposition tells a key made by this call from one that already existed, which the
        // probe alone cannot settle between two senders.
        if (RegCreateKeyEx(parent.mhKey(), QString::number(n), REG_OPTION_NON_VOLATILE, hs::kUserKeyAccess, &created,
                           &disposition)
            != ERROR_SUCCESS)
            return 0;
        RegCloseKey(created);
        if (disposition != REG_CREATED_NEW_KEY)
            continue; // somebody else was faster
        if (!goGetRefreshMsgKey(n, key, false))
            return 0;
        break;
    }
    // Still closed when all 1000 numbers were taken.
    if (!key.mbIsOpen())
        return 0;
    if (!key.mbSetString(QStringLiteral("VaultID"), vaultId.toString()))
        return 0;
    if (!key.mbSetDword(QStringLiteral("ObjectID"), objectId))
        return 0;
    // Both values are written and the key closed before the signal goes out, so a receiver
    // reacting at once finds a complete record.
    key.mvClose();

    const QDBusConnection bus = busName.isEmpty() ? QDBusConnection::sessionBus() : QDBusConnection(busName);
    if (!bus.isConnected())
        return n; // the record stays; nobody hears the broadcast
    QDBusMessage signal = QDBusMessage::createSignal(QLatin1String(hs::refresh::kRefreshBusPath),
                                                     QLatin1String(hs::refresh::kRefreshBusInterface),
                                                     QLatin1String(hs::refresh::kRefreshBusMember));
    signal << QString::fromUtf16(hs::refresh::kRefreshMessageName) << qulonglong(hs::refresh::packParam(kind, code))
           << qulonglong(n);
    bus.send(signal);
    return n;
}

void gvPostCardRefreshMsg(int cardType, int cardId, int kind, const QString &vaultName)
{
    SettingsLight settings;
    const QString folder = settings.moGetShellRoot(vaultName);
    if (folder.isEmpty())
        return;
    Guid vault;
    if (!gbGetDesktopIniGuid(folder, hs::shell::diVaultId, vault))
        return;
    // Keeps the sum below within the card codes 20 to 24; type 5 would give 25, the add-in code.
    if (cardType < 0 || cardType > 4)
        return;
    RefreshMsg msg;
    msg.kind = kind;
    msg.code = hs::refresh::codeCardType0 + cardType;
    msg.objectId = std::uint32_t(cardId);
    msg.vaultId = vault;
    msg.mvSend();
}
