#include "outside/database/database.h"

#include "outside/querion/spmgr.h"
#include "outside/querion/spuser.h"
#include "outside/querion/spvariables.h"
#include "outside/vaultkeeper/vkclient.h"
#include "outside/vaultkeeper/vkinterfaces.h"
#include "platform/com.h"
#include "platform/hresult_codes.h"
#include "shared/infra/settings.h"

#include <memory>
#include <mutex>
#include <vector>

namespace {

// "DOMAIN\user" and "user" both name the vault user "user".
QString withoutDomain(const QString &user)
{
    const qsizetype cut = user.lastIndexOf(QLatin1Char('\\'));
    return cut < 0 ? user : user.mid(cut + 1);
}

// Where a vault's data lives, from its registry entry.
struct VaultEntry
{
    QString archiveServer;
    DWORD archivePort = 0;
    QString dbServer;
    QString dbName;
};

bool readVaultEntry(const QString &vault, VaultEntry &entry)
{
    SettingsLight settings;
    Registry key;
    const QString serverValue = QStringLiteral("ServerLoc");
    if (!settings.mbOpenVaultKey(vault, key, &serverValue, false,
            SettingsLight::UserListFirst | SettingsLight::ReadAccess))
        return false;
    return key.mbGetString(serverValue, entry.archiveServer) && !entry.archiveServer.isEmpty()
        && key.mbGetDword(QStringLiteral("ServerPort"), entry.archivePort) && entry.archivePort > 0
        && entry.archivePort < 65536 && key.mbGetString(QStringLiteral("DbName"), entry.dbName)
        && key.mbGetString(QStringLiteral("DbServer"), entry.dbServer);
}

} // namespace

struct Db::Impl
{
    QString vault;
    QString login;
    QString password;
    RefPtr<SpMgr> manager;
    long userId = 0;
    bool userKnown = false;
};

Db::Db(const QString &vault, bool)
    : d(new Impl)
{
    d->vault = vault;
}

Db::~Db() { delete d; }

void Db::mvSetLogin(const QString &user) { d->login = user; }

void Db::mvSetPassword(const QString &password) { d->password = password; }

HRESULT Db::mhOpen(long, const QString &vault, QWidget *, void *, bool)
{
    mvClose();
    if (!vault.isEmpty())
        d->vault = vault;
    // The password is needed for this call only.
    const QString password = d->password;
    d->password.fill(QChar(0));
    d->password.clear();

    VaultEntry entry;
    if (d->vault.isEmpty() || !readVaultEntry(d->vault, entry))
        return E_VONK_DATASOURCE_NOT_FOUND;

    static std::once_flag registered;
    std::call_once(registered, [] { vk::registerClientClasses(); });
    ComPtr<IUnknown> unknown;
    ComPtr<IFVLogin> login;
    HRESULT hr = CoCreateInstance(kClsidFVLogin, nullptr, CLSCTX_ALL, IUnknown::iid, unknown.putVoid());
    if (SUCCEEDED(hr))
        hr = OleRun(unknown.get());
    if (SUCCEEDED(hr))
        hr = unknown.as(login);
    if (SUCCEEDED(hr) && !login)
        hr = E_NOINTERFACE;
    if (FAILED(hr))
        return hr;
    BStr sqlLogin, sqlPassword;
    hr = login->LoginByName(entry.archiveServer, std::uint16_t(entry.archivePort), d->vault, d->login, password,
        &sqlLogin, &sqlPassword);
    if (FAILED(hr))
        return hr;

    SpConnectInfo info;
    info.moServer = entry.dbServer;
    info.moDatabase = entry.dbName;
    info.moLogin = sqlLogin.toString();
    info.moPassword = sqlPassword.toString();
    info.moVault = d->vault;
    info.moUser = withoutDomain(d->login);
    info.mlReserved = -1;
    RefPtr<SpMgr> manager(new SpMgr);
    hr = manager->mhCreate(SpDbType_Database, info);
    if (FAILED(hr))
        return hr;
    d->manager = manager;
    long id = 0;
    SpUser *users = manager->mpoGetSp<SpUser>();
    d->userKnown = users && users->mhGetUserID(info.moUser, id) == S_OK && id > 0;
    d->userId = d->userKnown ? id : 0;
    return S_OK;
}

bool Db::mbIsOpen() const { return d->manager.get() != nullptr; }

void Db::mvClose()
{
    d->manager = RefPtr<SpMgr>();
    d->userId = 0;
    d->userKnown = false;
}

SpMgr *Db::mpoGetSp() const { return d->manager.get(); }

bool Db::mbGetDataSourceName(QString &name) const
{
    if (d->vault.isEmpty())
        return false;
    name = d->vault;
    return true;
}

bool Db::mbGetLoggedInUsersID(long &id) const
{
    if (!mbIsOpen() || !d->userKnown)
        return false;
    id = d->userId;
    return true;
}

bool Db::mbGetLoggedInUsersID(UserID &id) const
{
    long value = 0;
    if (!mbGetLoggedInUsersID(value))
        return false;
    id = UserID(value);
    return true;
}

bool Db::mbGetLogin(QString &login) const
{
    if (!mbIsOpen())
        return false;
    login = withoutDomain(d->login);
    return true;
}

bool Db::mbCanSystemRights(unsigned right) const
{
    long id = 0;
    if (!mbGetLoggedInUsersID(id))
        return false;
    SpUser *users = d->manager->mpoGetSp<SpUser>();
    return users && users->mhHasSystemRight(id, right) == S_OK;
}

bool Db::mbGetAllSerialNumbers(QList<SerialNumber> &numbers)
{
    numbers.clear();
    SpSerialNo *serials = d->manager ? d->manager->mpoGetSp<SpSerialNo>() : nullptr;
    if (!serials)
        return false;
    Lst<SerNoDef *> defs;
    const HRESULT hr = serials->mhGetSerialNumberGenerators(defs, 0, SpStr());
    for (SerNoDef *def : defs) {
        if (SUCCEEDED(hr))
            numbers.append({def->mlID, def->moName, std::int32_t(def->mlType), def->moData, def->mlCounter});
        delete def;
    }
    return SUCCEEDED(hr);
}

DWORD Db::mdwSetSerialNumbers(const QList<SerialNumber> &numbers)
{
    SpSerialNo *serials = d->manager ? d->manager->mpoGetSp<SpSerialNo>() : nullptr;
    long userId = 0;
    if (!serials || !mbGetLoggedInUsersID(userId))
        return DWORD(E_VONK_NOT_LOGGED_IN);
    std::vector<std::unique_ptr<SerNoDef>> keep;
    Lst<SerNoDef *> defs;
    for (const SerialNumber &n : numbers) {
        auto def = std::make_unique<SerNoDef>();
        def->mlID = n.mlID;
        def->moName = n.moName;
        def->mlType = n.miType;
        def->moData = n.moData;
        def->mlCounter = n.mlCounter;
        def->mlUpdateCounter = 1;
        defs.AddTail(def.get());
        keep.push_back(std::move(def));
    }
    const HRESULT hr = serials->mhSetSerialNumbers(userId, defs);
    return SUCCEEDED(hr) ? 0 : DWORD(hr);
}

bool Db::mbGetCard(long cardId, Card &card)
{
    SpCard *cards = d->manager ? d->manager->mpoGetSp<SpCard>() : nullptr;
    if (!cards)
        return false;
    CardNfoEx info;
    info.mlCardID = std::int32_t(cardId);
    if (FAILED(cards->mhGetCard(info)))
        return false;
    card = Card(this, info);
    return true;
}

void Db::mvAttach(SpMgr *manager, const QString &vault, const QString &login, long userId)
{
    mvClose();
    d->manager = RefPtr<SpMgr>(manager);
    d->vault = vault;
    d->login = login;
    d->userId = userId;
    d->userKnown = userId > 0;
}

Card::Card(Db *db, const CardNfoEx &info)
    : m_info(info)
{
    mvSetDb(db);
}

Card::Card(const Card &other)
    : m_info(other.m_info)
{
    mvSetDb(other.m_db);
}

Card &Card::operator=(const Card &other)
{
    if (this != &other) {
        m_info = other.m_info;
        mvSetDb(other.m_db);
    }
    return *this;
}

Card::~Card() { mvSetDb(nullptr); }

void Card::mvSetDb(Db *db)
{
    if (db == m_db)
        return;
    if (db)
        db->AddRef();
    if (m_db)
        m_db->Release();
    m_db = db;
}

bool Card::mbGetControls(Lst<SpCard::WebCardCtrlInfo> &records) const
{
    SpMgr *manager = m_db ? m_db->mpoGetSp() : nullptr;
    SpCard *cards = manager ? manager->mpoGetSp<SpCard>() : nullptr;
    return cards && m_info.mlCardID > 0 && SUCCEEDED(cards->mhGetWebCardCtrlInfo(m_info.mlCardID, records));
}

void Card::mvSetExtensions(const QStringList &extensions)
{
    m_info.moExtensions = extensions.join(QLatin1Char(';'));
}

void Card::mvGetExtensions(QStringList &extensions) const
{
    extensions.clear();
    const QStringList parts = m_info.moExtensions.moGetText().split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        const QString trimmed = part.trimmed();
        if (!trimmed.isEmpty())
            extensions.append(trimmed);
    }
}
