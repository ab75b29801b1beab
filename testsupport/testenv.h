#pragma once
// Isolation for tests: every test binary runs with its own registry hives,
// per-user data folders and temp folder below one scratch folder, so a test
// run never touches the developer's own settings.

#include <QString>

namespace hs::test {

// Points the registry hives, XDG folders, HOME and TMPDIR at a fresh scratch
// folder (below $HS_TEST_TMP when set, else the system temp folder). The
// runtime folder (XDG_RUNTIME_DIR), where the servers of the tests put their
// local sockets, is a short folder of /tmp instead, whatever the checkout's
// path: a socket's path takes at most 107 bytes. Called by the test mains
// before any test runs.
void isolateEnvironment();

// The scratch folder of this test binary.
QString scratchDir();

// A new empty folder below the scratch folder, named after the running test.
QString freshDir(const QString &hint = QString());

// The folders of a pair of registry hives.
struct Hives
{
    QString user;
    QString machine;
};

// Empty registry hives for one test, in a fresh folder: the registry
// variables point at them from now on (and child processes inherit them).
Hives useFreshHives();

// Fresh hives for a scope: the hive folders in use before come back at its
// end, so the rest of the binary keeps its own.
class FreshHivesScope
{
public:
    FreshHivesScope();
    ~FreshHivesScope();
    FreshHivesScope(const FreshHivesScope &) = delete;
    FreshHivesScope &operator=(const FreshHivesScope &) = delete;

    const Hives &hives() const { return m_hives; }

private:
    QByteArray m_oldUser;
    QByteArray m_oldMachine;
    Hives m_hives;
};

} // namespace hs::test
