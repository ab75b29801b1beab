#pragma once
// A stand-in for the program's services in module tests: it records every
// call, answers module exports from a table the test fills (with the
// program's module-name rule), finds server and vault nodes the test
// registers, and opens views into a list where a second open of the same
// node counts as an activation.

#include "shared/adminbase/adminservices.h"

#include "platform/hresult_codes.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>

class FakeAdminServices : public IAdminServices
{
public:
    struct Refresh
    {
        VaultInfo *vault = nullptr;
        std::int32_t kind = 0;
        std::int32_t code = 0;
        std::uint32_t objectId = 0;
    };

    FakeAdminServices() = default;
    virtual ~FakeAdminServices() = default;

    // Makes a function answer for a module file name (e.g. "Netharbor.so").
    void mvAddExport(const QString &moduleFile, const char *function, void *address);
    // Registers a server node (not referenced) by name, and a vault node
    // under a server name and vault name.
    void mvAddServerNode(const QString &serverName, AdminNode *node);
    void mvAddVaultNode(const QString &serverName, const QString &vaultName, AdminNode *node);

    void *mpGetModuleProc(const QString &moduleName, const char *function) override;
    AdminNode *mpoFindServerNode(const QString &serverName) override;
    AdminNode *mpoFindVaultNode(VaultInfo *vault) override;
    RefPtr<IFVManager> mpoCreateFVManager() override;
    // A plain editable box holding the `foundServers` (name, port).
    QComboBox *mpoCreateServerNameBox(QWidget *parent) override;
    void mvSetStatusText(const QString &text) override;
    HRESULT mhOpenNodeView(AdminNode *node) override;
    bool mbIsNodeViewOpen(AdminNode *node) override;
    HRESULT mhReloadRights(VaultInfo *vault) override;
    bool mbSendRefresh(VaultInfo *vault, std::int32_t kind, std::int32_t code, std::uint32_t objectId) override;
    // `rootNode` with one more reference (null when the test set none).
    AdminNode *mpoGetRootNode() override;

    QList<QPair<QString, int>> foundServers;
    // What the module did.
    QStringList calls; // one entry per call: the operation's name
    QString statusText;
    QList<AdminNode *> openViews; // in opening order, not referenced
    int activations = 0; // opens of a node whose view was open
    QList<VaultInfo *> reloadedRights;
    QList<Refresh> refreshes;
    // Answers of the operations the test may change.
    HRESULT reloadResult = S_OK;
    // Made by mpoCreateFVManager; null answers null.
    std::function<RefPtr<IFVManager>()> createManager;
    // The tree's root that mpoGetRootNode answers (not referenced).
    AdminNode *rootNode = nullptr;

private:
    struct Export
    {
        QString moduleFile;
        QByteArray function;
        void *address = nullptr;
    };
    QList<Export> m_exports;
    QMap<QString, AdminNode *> m_servers; // by lower-case name
    QMap<QString, AdminNode *> m_vaults; // by lower-case "server\vault"
};
