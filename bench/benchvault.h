#pragma once
// What the benchmarks over a seeded vault share: timing a command-line tool
// as an anchor, a SQLite vault logged in as the program logs in, a node's
// children listed as the tree asks for them, and the users or groups view
// opened as its node opens it.
#include "shared/adminbase/vaultinfo.h"

#include <benchmark/benchmark.h>

#include <QObject>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <chrono>

class AdminNode;
class AdminNodeUsers;
class UsersViewDlg;

namespace benchsupport {

double secondsSince(std::chrono::steady_clock::time_point start);

// A program run from its start to its end, in seconds, its output dropped;
// -1 when it cannot run.
double timeTool(const QString &tool, const QStringList &args);
// Times `tool` each iteration (manual time); skips the benchmark when it
// cannot run.
void runTool(benchmark::State &state, const QString &tool, const QStringList &args);

// The vault "Bench" made in a new SQLite database in `dataDir` (the data
// layer's folder), logged in as Admin (id 2, with the administrator's right)
// with the two data-layer managers the program opens; null when it cannot be
// made. Its database file is `benchDatabaseFile(dataDir)`.
RefPtr<VaultInfo> openBenchVault(const QString &dataDir);
QString benchDatabaseFile(const QString &dataDir);

// The same vault in the database `database` of the server `server` (the
// data layer's server text: "localhost" for SQLite files in `dataDir`, or
// "postgresql://host:port").
RefPtr<VaultInfo> openBenchVault(const QString &dataDir, const QString &server, const QString &database);

// The PostgreSQL server the benchmarks use: the one QUERION_BENCH_PG names
// ("postgresql://host:port"), or else a private one on loopback started at
// the first call and stopped when the application object goes. Its server
// text, or empty when none can run (tried once).
QString benchPgServer();

// Times `psql` running `sql` in `database` of the PostgreSQL server
// `server` each iteration (manual time, its start included as sqlite3's
// is); skips the benchmark when it cannot run.
void runPsql(benchmark::State &state, const QString &server, const QString &database, const QString &sql);

// `count` users ("user0" .. with full names "User Number N") saved as new
// through the data layer, as the users' save does.
bool seedUsers(VaultInfo *vault, int count);

// Times `node` listing its children each iteration, as the tree asks when the
// node is double-clicked (the tree's own part, sorting and inserting the
// items, is bench_scale's); fails the benchmark with `error` when fewer than
// `expected` come.
void timeChildren(benchmark::State &state, AdminNode *node, qsizetype expected, const char *error);

// The users view (or, with `groups`, the groups view) of a vault, opened as
// its node opens it and closed again when this goes.
struct OpenedUsersView
{
    OpenedUsersView(VaultInfo *vault, bool groups);
    ~OpenedUsersView();
    OpenedUsersView(const OpenedUsersView &) = delete;
    OpenedUsersView &operator=(const OpenedUsersView &) = delete;

    AdminNodeUsers *node = nullptr;
    UsersViewDlg *view = nullptr;
    QWidget frame;
    QObject doc;
};

} // namespace benchsupport
