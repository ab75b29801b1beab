// The administration program's task save, in a process of its own: the
// archive-server task tests start it with another configuration folder (so
// another per-user key) than the server's, as an administrator's account
// and the server's service account have.
//
//   vk_tasksaver PORT DBSERVER VAULT DBLOGIN DBPASSWORD {NAME PASSWORD SEAL}...
//
// Each task runs as "ada" with the password given; SEAL 1 seals it for the
// archive server on loopback at PORT as the wizard's save does, 0 stores it
// as the program did before passwords were sealed. Prints each task's id on
// a line of its own; exits 1 on any failure.

#include "outside/querion/spmgr.h"
#include "outside/querion/sptasks.h"
#include "shared/infra/cryptsocket.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 6 || (args.size() - 6) % 3 != 0) {
        std::fprintf(stderr, "usage: vk_tasksaver PORT DBSERVER VAULT DBLOGIN DBPASSWORD {NAME PASSWORD SEAL}...\n");
        return 1;
    }
    auto *mgr = new SpMgr;
    mgr->AddRef();
    SpConnectInfo info;
    info.moServer = args[2];
    info.moDatabase = args[3];
    info.moLogin = args[4];
    info.moPassword = args[5];
    info.moVault = args[3];
    int status = 0;
    QByteArray key;
    QString why;
    if (mgr->mhCreate(SpDbType_Database, info) != S_OK) {
        std::fprintf(stderr, "the vault database cannot be opened\n");
        status = 1;
    } else if (FAILED(ghFetchServerPublicKey(QStringLiteral("127.0.0.1"), args[1].toInt(), &key, &why))) {
        std::fprintf(stderr, "no key of the archive server: %s\n", qPrintable(why));
        status = 1;
    }
    for (int i = 6; status == 0 && i + 2 < args.size(); i += 3) {
        TaskInfo task;
        task.moName = args[i];
        task.moAddInName = QStringLiteral("Sample.VAF");
        task.moRunAsUser = QStringLiteral("ada");
        task.moRunAsPassword = args[i + 1];
        if (args[i + 2] == QLatin1String("1") && !SpTasks::mbSealRunAsPassword(task, key, &why)) {
            std::fprintf(stderr, "not sealed: %s\n", qPrintable(why));
            status = 1;
        } else if (mgr->mpoGetSp<SpTasks>()->mhUpdateTask(task, 2) != S_OK) {
            std::fprintf(stderr, "not saved\n");
            status = 1;
        } else {
            std::printf("%ld\n", task.mlTaskID);
        }
    }
    mgr->Release();
    return status;
}
