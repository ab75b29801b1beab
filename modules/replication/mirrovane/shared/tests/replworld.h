#pragma once
// Two archive servers in the test's process: the shared fixture's server on
// 127.0.0.1 holding the "Demo" vault, and a second one on 127.0.0.2 named by
// its address, both in the program's server tree. The vault's replication
// state is reset for every test.

#include "outside/alertpane/prompter.h"
#include "outside/gatepane/gatepane.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/spsystem.h"
#include "outside/vaultkeeper/vkclient.h"
#include "outside/vaultkeeper/vkdaemon.h"
#include "outside/vaultkeeper/vkinterfaces.h"
#include "outside/vaultkeeper/vkstate.h"
#include "platform/lst.h"
#include "shared/adminbase/adminservices.h"
#include "shared/adminbase/iservernode.h"
#include "shared/adminbase/vaultinfo.h"
#include "shared/infra/settings.h"
#include "shared/infra/vaultloginsettings.h"
#include "testsupport/treeworld.h"

namespace repltest {

inline const QString kDestination = QStringLiteral("127.0.0.2");
inline const QString kSource = QStringLiteral("127.0.0.1");

class ReplWorld : public treetest::TreeWorld
{
protected:
    void SetUp() override
    {
        TreeWorld::SetUp();
        vk::DaemonConfig config;
        config.dataDir = dir + QStringLiteral("/destination-server");
        config.host = kDestination;
        config.port = 0;
        config.discovery = false;
        config.socketPath = QStringLiteral("-");
        config.serverName = kDestination;
        config.logRequests = false;
        QString error;
        ASSERT_TRUE(destination.start(config, &error)) << error.toStdString();
        ASSERT_EQ(destination.state().setLogin(QString(), treetest::kServerAdmin, treetest::kServerAdminPassword,
                                               vk::kLoginFlagServerAdmin),
                  S_OK);
        Registry key;
        ASSERT_TRUE(
            key.mbOpen(HKEY_CURRENT_USER, VaultLoginSettings::moServerKeyPath(kDestination), KEY_ALL_ACCESS, true));
        ASSERT_TRUE(key.mbSetDword(QStringLiteral("ArchivePort"), destination.port()));
    }
    void TearDown() override
    {
        TreeWorld::TearDown();
        destination.stop();
    }

    // Logs in to "Demo" on the source through the tree, empties its servers
    // and replication configuration and registers the source server.
    VaultInfo *resetVault(alertpane::Prompter &prompter)
    {
        VaultInfo *vault = loggedInVault(prompter);
        if (!vault)
            return nullptr;
        SpArchive *archive = vault->mpoGetSpMgr(0)->mpoGetSp<SpArchive>();
        AutoLst<SpArchiveServerInfo> servers;
        EXPECT_EQ(archive->mhGetServerList(servers, -1), S_OK);
        for (LstPos p = servers.GetHeadPosition(); p;)
            EXPECT_EQ(archive->mhRemoveServer(servers.GetNext(p)->moName), S_OK);
        EXPECT_EQ(archive->mhSaveData(2, {}, {}), S_OK);
        EXPECT_EQ(archive->mhUnInitReplication(), S_OK);
        EXPECT_EQ(archive->mhAddServer(kSource, daemon.port(), QStringLiteral("<local>\\Archives"), treetest::kVault),
                  S_OK);
        return vault;
    }

    // A server node of the tree by name; the tree keeps it.
    AdminNode *serverNamed(const QString &name)
    {
        if (!root)
            makeRoot();
        AdminNode *node = treetest::childNamed(root, name);
        if (node)
            node->mlRelease();
        return node;
    }

    // The destination's node in the tree (after the source's), connected
    // and logged in.
    AdminNode *destinationNode(alertpane::Prompter &prompter)
    {
        AdminNode *node = serverNamed(kDestination);
        EXPECT_TRUE(node);
        IServerNode *server = hs::serverNodeInterface(node);
        if (!server)
            return nullptr;
        gatepane::scriptLogin(prompter, treetest::kServerAdmin, treetest::kServerAdminPassword);
        IFVServer *connection = nullptr;
        EXPECT_EQ(server->mhGetServer(&connection), S_OK);
        if (connection)
            connection->Release();
        return node;
    }

    vk::Daemon destination;
};

} // namespace repltest
