#pragma once
// A vault for tests of the card model's connection: an archive server in this
// process on loopback, a vault database made by the seed tool from a JSON
// description in this binary's data folder, and the vault's registry entry
// below the user's vault list. Logins: "Admin" (id 2, every right) and "jane"
// (no system rights). Variables: PartNo (text; files hold "A-1" twice and
// "B-2"), Description (text), Weight (decimal), Approved (date) and a search
// variable of type 0x10001; serial numbers "Serial" and "Drawing"; folder
// "Projects" with the file card "Part Card" (extensions dwg and prt): a text,
// a tab whose two pages hold edit boxes for PartNo and Description, and a
// date control for Approved.

#include "outside/vaultkeeper/vkdaemon.h"
#include "testsupport/pgserver.h"

#include <QString>

#include <gtest/gtest.h>

namespace dbtest {

inline const QString kVault = QStringLiteral("CardVault");
inline const QString kAdminPassword = QStringLiteral("admin-pw");
inline const QString kJanePassword = QStringLiteral("jane-pw");

class VaultWorld : public ::testing::Test
{
protected:
    // Seeds the database afresh (every test starts from the same vault): the
    // description's "vault" and "database" must be kVault and its login
    // "card_owner". An empty server is the embedded database.
    static void seed(const char *description, const QString &server = QString());
    // The description SetUp seeds; a fixture may give its own.
    virtual const char *description() const;
    // The database server the vault lives on (empty: the embedded database);
    // a fixture on another backend gives its server text.
    virtual QString databaseServer() const { return QString(); }

    void SetUp() override;
    void TearDown() override;

    QString m_dir;
    vk::Daemon m_daemon;
};

// A fixture's tests on the shared private PostgreSQL server: skipped where
// PostgreSQL is not installed, failed when the server does not start.
template <class Fixture> class OnPostgres : public Fixture
{
protected:
    QString databaseServer() const override { return querion::test::sharedServerText(); }
    void SetUp() override
    {
        if (querion::test::PgServer::binFolder().isEmpty())
            GTEST_SKIP() << "PostgreSQL is not installed";
        QString error;
        ASSERT_FALSE(querion::test::sharedServerText(&error).isEmpty()) << error.toStdString();
        Fixture::SetUp();
    }
};

} // namespace dbtest
