#include "outside/vaultclient/vonkvault.h"

#include "shared/infra/settings.h"

#include "platform/registry.h"

namespace vonk {

namespace {
// The access string the administration modules pass unless the machine
// setting names another.
const QString kDefaultAccess = QStringLiteral("4E2C7B1D-93A5-4F08-B6D2-71C0E8A5F39B");
} // namespace

QString privateLoginAccessString()
{
    Registry key;
    QString value;
    if (key.mbOpen(HKEY_LOCAL_MACHINE, hs::productRootKey() + QStringLiteral("\\VaultClient"), KEY_READ, false)
        && key.mbGetString(QStringLiteral("PrivateLoginKey"), value) && !value.isEmpty())
        return value;
    return kDefaultAccess;
}

} // namespace vonk
