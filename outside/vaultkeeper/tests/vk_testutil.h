#pragma once
// Shared helpers of the archive-server tests: an in-process server in a
// fresh folder and client objects connected to it.

#include "outside/vaultkeeper/vkclient.h"
#include "outside/vaultkeeper/vkdaemon.h"
#include "outside/vaultkeeper/vkinterfaces.h"
#include "outside/vaultkeeper/vkstate.h"
#include "shared/infra/settings.h"
#include "testsupport/testenv.h"

#include <gtest/gtest.h>

namespace vktest {

inline const QString kAdminUser = QStringLiteral("root-admin");
inline const QString kAdminPassword = QStringLiteral("s3cret-admin");

class ServerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Each test's server makes a new key on a port the system picks, so a
        // key pinned for "127.0.0.1:port" by an earlier test must not carry over.
        {
            Registry userRoot;
            if (userRoot.mbOpen(HKEY_CURRENT_USER, hs::productRootKey(), KEY_ALL_ACCESS, false))
                userRoot.mbDeleteKeyTree(QStringLiteral("Servers"));
        }
        vk::setHashIterations(1000);
        vk::registerClientClasses();
        vk::ClientOptions::instance().useLocalSocket = false;
        m_dir = hs::test::freshDir();
        vk::DaemonConfig config;
        config.dataDir = m_dir + QStringLiteral("/data");
        config.port = 0;
        config.discovery = false;
        config.logRequests = false;
        QString error;
        ASSERT_TRUE(m_daemon.start(config, &error)) << error.toStdString();
        ASSERT_EQ(m_daemon.state().setLogin(QString(), kAdminUser, kAdminPassword, vk::kLoginFlagServerAdmin), S_OK);
    }
    void TearDown() override
    {
        m_daemon.stop();
        vk::ClientOptions::instance().useLocalSocket = true;
    }

    // A client object connected over TCP and, when asked, logged in.
    ComPtr<IFVServer> server(bool login = true)
    {
        ComPtr<IUnknown> unknown;
        EXPECT_EQ(CoCreateInstance(kClsidFVServer, IUnknown::iid, unknown.putVoid()), S_OK);
        EXPECT_EQ(OleRun(unknown.get()), S_OK);
        ComPtr<IFVServer> s = unknown.as<IFVServer>();
        EXPECT_TRUE(s);
        if (!s)
            return s;
        EXPECT_EQ(s->OpenServer(QStringLiteral("127.0.0.1"), m_daemon.port()), S_OK);
        if (login) {
            EXPECT_EQ(s->Login(kAdminUser, kAdminPassword, QString()), S_OK);
        }
        return s;
    }
    ComPtr<IFVLogin> loginObject()
    {
        ComPtr<IFVLogin> l;
        EXPECT_EQ(CoCreateInstance(kClsidFVLogin, IFVLogin::iid, l.putVoid()), S_OK);
        return l;
    }
    void addVault(const QString &key, const QStringList &names = {}, const QStringList &values = {})
    {
        ASSERT_EQ(m_daemon.state().addVault(key, names, values), S_OK) << key.toStdString();
    }

    QString m_dir;
    vk::Daemon m_daemon;
};

// The description of the calling thread's error information.
inline QString lastErrorText()
{
    ComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, info.put()) != S_OK || !info)
        return QString();
    BStr text;
    info->GetDescription(&text);
    return text.toString();
}

} // namespace vktest
