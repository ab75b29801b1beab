#pragma once
// The card object model's vault connection and records.
//
// `Db` is the card editor's connection to one vault: it logs in at the vault's
// archive server (the login object hands out the vault's SQL login) and then
// opens the data-access manager. `Card` is a value type around the data
// layer's card-information record. The small id classes keep the validity
// rules the card editor relies on.
//
// The vault's archive server, port and database come from the vault's
// registry entry (the same entry the administration program reads). `mhOpen`
// uses the credentials given to it and never prompts.

#include "outside/querion/spcard.h"
#include "outside/querion/spcardrecords.h"

#include "platform/hresult.h"
#include "platform/refobj.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>

class QWidget;
class SpMgr;

// A control's id in a stored layout; 0 until a layout creator fills it.
class ControlID
{
public:
    ControlID() = default;
    explicit ControlID(long id) : m_id(id) {}
    long mlGet() const { return m_id; }
    void mvSet(long id) { m_id = id; }

private:
    long m_id = 0;
};

// A folder id: 0 is no folder and 2 the "all folders" marker, neither names a
// folder.
class ProjectID
{
public:
    ProjectID() = default;
    explicit ProjectID(long id) : m_id(id) {}
    long mlGet() const { return m_id; }
    bool mbIsValid() const { return m_id != 0 && m_id != 2; }

private:
    long m_id = 0;
};

// A vault user's id: valid from 2 (the administrator) up.
class UserID
{
public:
    UserID() = default;
    explicit UserID(long id) : m_id(id) {}
    long mlGet() const { return m_id; }
    bool mbIsValid() const { return m_id >= 2; }

private:
    long m_id = 0;
};

class Project
{
public:
    Project() = default;
    Project(ProjectID id, const QString &name) : m_id(id), m_name(name) {}
    ProjectID moGetProjectID() const { return m_id; }
    const QString &moGetName() const { return m_name; }

private:
    ProjectID m_id;
    QString m_name;
};

// A serial-number generator: name, type (2 read from a file, 3 add-in,
// 4 list; other values are the counter kinds), its data text and counter.
struct SerialNumber
{
    long mlID = 0;
    QString moName;
    std::int32_t miType = 0;
    QString moData;
    std::int64_t mlCounter = 0;
    bool operator==(const SerialNumber &o) const = default;
};

class Db : public RefObj
{
public:
    // A connection object for `vault` (may be empty: then mhOpen names it),
    // not yet open.
    explicit Db(const QString &vault = QString(), bool unused = false);
    ~Db() override;
    Db(const Db &) = delete;
    Db &operator=(const Db &) = delete;

    // The credentials mhOpen logs in with. The password is held only for the
    // call and cleared after it.
    void mvSetLogin(const QString &user);
    void mvSetPassword(const QString &password);

    // Logs in with the credentials given before: the archive server's login
    // object hands out the vault's SQL login, then the data-access manager is
    // created. `flags` is accepted as the callers pass it (132). Negative on
    // failure: E_VONK_DATASOURCE_NOT_FOUND for a vault without a registry
    // entry, E_VONK_LOGIN_FAILED for refused credentials, the data layer's
    // code otherwise.
    HRESULT mhOpen(long flags, const QString &vault, QWidget *window, void *output, bool unused);
    // The library's usual login: the login remembered for the vault on this
    // workstation (the settings the administration program keeps), then the
    // vault's automatic login as the OS user when the archive server offers
    // it, then the login dialog through the prompter. 0 when logged in,
    // E_VONK_CANCELLED_BY_USER when the dialog was cancelled, else the
    // failing code. The flags are accepted as the callers pass them.
    DWORD mdwOpen(const QString &vault, bool f1, bool f2, bool f3, bool f4, bool f5, bool f6, bool f7, QWidget *window,
                  bool f8, bool f9, bool f10);
    // The usual login as a yes/no answer.
    bool mbOpen(const QString &vault, bool f1, bool f2, bool f3);
    bool mbIsOpen() const;
    void mvClose();

    // The connection's data-access manager (owned by the connection), or null
    // when not open.
    SpMgr *mpoGetSp() const;

    bool mbGetDataSourceName(QString &name) const;
    // The logged-in user's id; false when it could not be read.
    bool mbGetLoggedInUsersID(long &id) const;
    bool mbGetLoggedInUsersID(UserID &id) const;
    bool mbGetLogin(QString &login) const;
    // Whether the logged-in user holds a system right.
    bool mbCanSystemRights(unsigned right) const;

    // A stored card's information by id into `card` (bound to this
    // connection); false when it cannot be read.
    bool mbGetCard(long cardId, class Card &card);

    // Serial-number generators: every one (false on failure); and the whole
    // list stored in one transaction (0 = stored, else the data layer's
    // code).
    bool mbGetAllSerialNumbers(QList<SerialNumber> &numbers);
    DWORD mdwSetSerialNumbers(const QList<SerialNumber> &numbers);

    // Tests: a connection over an already created manager (takes a reference).
    void mvAttach(SpMgr *manager, const QString &vault, const QString &login, long userId);

private:
    struct Impl;
    Impl *d;
};

// Asks the vault's archive server whether it offers login settings for the
// vault (bit 0 of its flags) and whether its default is automatic login (bit
// 5). False when the server could not be asked.
bool gbAskVaultLoginFlags(const QString &server, const QString &vault, bool &offers, bool &automatic);

// One card as the card editor holds it: the information record, bound to the
// vault connection it came from (if any).
class Card
{
public:
    Card() = default;
    Card(Db *db, const CardNfoEx &info);
    Card(const Card &other);
    Card &operator=(const Card &other);
    ~Card();

    CardType meGetType() const { return m_info.meType; }
    QString moGetName() const { return m_info.moName; }
    long mlGetCardID() const { return m_info.mlCardID; }
    ProjectID moGetProjectID() const { return ProjectID(m_info.mlProjectID); }
    void mvSetName(const QString &name) { m_info.moName = name; }
    void mvSetType(CardType type) { m_info.meType = type; }
    void mvSetProjectID(ProjectID id) { m_info.mlProjectID = std::int32_t(id.mlGet()); }
    // Extensions as a list (the record keeps them ";"-separated).
    void mvSetExtensions(const QStringList &extensions);
    void mvGetExtensions(QStringList &extensions) const;
    // The next save creates a new card.
    void mvClearCardID() { m_info.mlCardID = 0; }

    // The web-card records stored with the card's layout; false when they
    // cannot be read (the caller then keeps its own).
    bool mbGetControls(Lst<SpCard::WebCardCtrlInfo> &records) const;

    CardNfoEx &moInfo() { return m_info; }
    const CardNfoEx &moInfo() const { return m_info; }

    Db *mpoGetDb() const { return m_db; }
    void mvSetDb(Db *db);

private:
    Db *m_db = nullptr; // one reference while set
    CardNfoEx m_info;
};
