#pragma once
// Direct access to the database of a vault context, on either backend: for
// tests that store what other programs would, or make a query fail.

#include <QString>

#include <functional>
#include <memory>

class VaultInfo;
namespace querion {
class Db;
}

namespace treetest {

// A connection of its own to the vault's database. A failure to open it
// fails the test (and the result is null).
std::unique_ptr<querion::Db> vaultDb(VaultInfo *vault);

// Renames the vault database's table `table` to "<table>_away" (`away`) or
// back: the queries on it fail while it is away. A failure fails the test.
void takeTableAway(VaultInfo *vault, const char *table, bool away);

// The steps around a command that make a query of it fail: `fail` before
// the command, `mend` once it returned.
struct FailingQuery
{
    std::function<void()> fail;
    std::function<void()> mend;
};
// The query's session ended by the server while it waits for `table` (as a
// restart of the server ends it; see WaitingSessionEnd in pgvault.h; the
// vault on PostgreSQL): `mend` fails the test unless that session was ended.
FailingQuery sessionEndedWaitingFor(VaultInfo *vault, const QString &table);

} // namespace treetest
