#pragma once
// The four-page wizard of "Add replicated vault...": welcome, the source
// archive server (name and port), the source vault (with the login to its
// database), and the folder of the destination server under which the
// replicated vault is placed. Finish runs the job under the progress dialog.

#include "modules/replication/mirrovane/addvaultlogic.h"

#include "shared/adminbase/wizard.h"

#include <memory>

class QComboBox;
class QLineEdit;
class QTreeWidget;
namespace replication {
class VaultFolderTreeCtrl;
}

namespace mirrovane {

enum WizardId : int { idServerCombo = 1067, idPortEdit = 1010, idVaultTree = 1019, idFolderTree = 1009 };

class AddVaultWizard : public CWizardSheet
{
public:
    // Throws a ComError when the destination server cannot be reached.
    AddVaultWizard(IServerNode *server, QWidget *parent = nullptr, RefPtr<IFVManager> source = RefPtr<IFVManager>(),
                   RefPtr<IFVManager> destination = RefPtr<IFVManager>());
    ~AddVaultWizard() override;

    AddVaultLogic &mroLogic() { return *m_logic; }

private:
    std::unique_ptr<AddVaultLogic> m_logic;
};

class AVSelectServer : public CWizardPage
{
public:
    explicit AVSelectServer(AddVaultLogic &logic);
    bool mbOnWizardNext() override;

private:
    AddVaultLogic &m_logic;
    QComboBox *m_server;
    QLineEdit *m_port;
};

class AVSelectVault : public CWizardPage
{
public:
    explicit AVSelectVault(AddVaultLogic &logic);
    void mvOnSetActive() override;
    bool mbOnWizardNext() override;

private:
    AddVaultLogic &m_logic;
    QTreeWidget *m_tree;
};

class AVSelectRoot : public CWizardPage
{
public:
    explicit AVSelectRoot(AddVaultLogic &logic);
    void mvOnSetActive() override;
    bool mbOnWizardNext() override;

private:
    AddVaultLogic &m_logic;
    replication::VaultFolderTreeCtrl *m_tree;
};

} // namespace mirrovane
