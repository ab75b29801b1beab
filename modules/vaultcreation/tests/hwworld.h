#pragma once
// The fixture of the wizard tests: the tree world with its archive server in
// the process, the data layer on SQLite in the test's data folder, a database
// login that may create databases, the installation data made from the
// schema, and helpers that drive the wizard's pages by control id.

#include "modules/vaultcreation/createvaultwizard.h"

#include "outside/alertpane/prompter.h"
#include "outside/querion/provision.h"
#include "outside/querion/setupdata.h"
#include "outside/vaultkeeper/vkstate.h"
#include "outside/wordhall/controlid.h"
#include "platform/registry.h"
#include "shared/adminbase/adminservices.h"
#include "testsupport/testenv.h"
#include "testsupport/treeworld.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <optional>

namespace hwtest {

inline const QString kCreator = QStringLiteral("creator");
inline const QString kCreatorPassword = QStringLiteral("creator-pw");
inline const QString kDefaultAdminPassword = QStringLiteral("server-default-pw");

inline void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

class HwWorld : public treetest::TreeWorld
{
protected:
    void SetUp() override
    {
        TreeWorld::SetUp();
        // No database server remembered by an earlier test's database page.
        Registry product;
        ASSERT_TRUE(product.mbOpen(HKEY_CURRENT_USER, hs::productRootKey(), KEY_ALL_ACCESS, true));
        product.mbDeleteKeyTree(QStringLiteral("Hostwarden"));
        host->setupResult = S_OK;
        ASSERT_EQ(querion::provisionLogin(QString(), kCreator, kCreatorPassword, true), S_OK);
        ASSERT_EQ(daemon.state().setServerTexts(kCreator, kCreatorPassword, serverDefaultAdminPassword), S_OK);
        install = hs::test::freshDir(QStringLiteral("install")) + QLatin1Char('/');
        ASSERT_EQ(querion::writeVaultSetupData(install + QStringLiteral("Empty.SQL"), install + QStringLiteral("data"),
                                               {QStringLiteral("GB")}),
                  S_OK);
        // One standard configuration without sections unless a test writes another.
        configs = install + QStringLiteral("VaultConfigurations.ini");
        writeFile(configs, "[Config1]\nName=Basic\nDescription=A vault without extras\nDefault=1\n");
        hostwarden::CVStepConfigureVault::svSetConfigurationsPath(configs);
        hostwarden::CVStepDateformat::svSetFolders(QStringLiteral(HS_DATA_DIR), QStringLiteral(HS_DATA_DIR));
        hostwarden::CVStepDateformat::svSetUiLanguageName(QStringLiteral("English"));
        sockets = hs::test::freshDir(QStringLiteral("sockets"));
        hostwarden::db::setSocketFolders({sockets});
    }

    void TearDown() override
    {
        wizard.reset();
        hostwarden::CVStepConfigureVault::svSetConfigurationsPath(QString());
        hostwarden::CVStepDateformat::svSetFolders(QString(), QString());
        hostwarden::CVStepDateformat::svSetUiLanguageName(QString());
        hostwarden::db::setSocketFolders({});
        TreeWorld::TearDown();
    }

    IServerNode *serverNode() { return hs::serverNodeInterface(asNode(server)); }

    // Points a wizard's logic at the test's installation data.
    void useInstall(hostwarden::CreateVaultWizard &w)
    {
        w.mroLogic().m_installFolder = install;
        w.mroLogic().m_sharedDataFolder = install + QStringLiteral("data/");
    }

    // A shown wizard on the loopback server.
    hostwarden::CreateVaultWizard *makeWizard(alertpane::Prompter &prompter)
    {
        server = loopbackWithVaults(prompter);
        if (!server)
            return nullptr;
        wizard = std::make_unique<hostwarden::CreateVaultWizard>(serverNode(), nullptr, newArchiveManager());
        useInstall(*wizard);
        wizard->show();
        prompter.clearRecords(); // the server login's
        return wizard.get();
    }

    template <typename T> static T *page(hostwarden::CreateVaultWizard &w, int index)
    {
        return dynamic_cast<T *>(w.mpoGetWizardPage(index));
    }
    template <typename T> static T *control(hostwarden::CreateVaultWizard &w, int pageIndex, int id)
    {
        return findControlAs<T>(w.mpoGetWizardPage(pageIndex), id);
    }

    // Selects the folder of that name below the tree's server item.
    static bool selectFolder(QTreeWidget *tree, const QString &name)
    {
        for (int i = 0; i < tree->topLevelItemCount(); ++i) {
            QTreeWidgetItem *top = tree->topLevelItem(i);
            top->setExpanded(true);
            for (int c = 0; c < top->childCount(); ++c)
                if (top->child(c)->text(0) == name) {
                    tree->setCurrentItem(top->child(c));
                    return true;
                }
        }
        return false;
    }

    // Set before SetUp: the default admin password the operator gives the
    // server (none: the one the server made at its start).
    std::optional<QString> serverDefaultAdminPassword = kDefaultAdminPassword;
    ServerNode *server = nullptr;
    std::unique_ptr<hostwarden::CreateVaultWizard> wizard;
    QString install;
    QString configs;
    QString sockets;
};

} // namespace hwtest
