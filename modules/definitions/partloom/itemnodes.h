#pragma once
// The item settings module: "Item Manager" under every vault, what the item
// settings dialog loads from and saves to, and the dialog itself.

#include "shared/adminbase/adminnodeimp.h"

#include "outside/querion/spitems.h"
#include "outside/querion/spvariables.h"

#include "platform/refobj.h"

#include <QDialog>
#include <QList>
#include <QStringList>

class QComboBox;
class VaultInfo;

namespace partloom {

inline constexpr GUID CLSID_PartloomNode = GUID::literal("{D4E44566-6D74-4F5A-9313-ECAD865DA202}");
// The system right of the module's node.
inline constexpr std::uint32_t kRightItems = 0x200000;
// The generator kind that add-ins supply; not offered as the item generator.
inline constexpr long kSerNoTypeAddIn = 3;

enum Command { cmdOpen = 8, cmdHistory = 11, cmdExport = 1000 };

// The three names and the flag of the settings, as an export file holds them.
struct ItemSettingNames
{
    QString generator;
    QString itemIdVar;
    QString descriptiveVar;
    int flag = 1;
};

QString text(std::uint32_t id, const QString &englishDefault);

// What the item settings dialog loads from and saves to.
class ItemTuneboxUser
{
public:
    virtual ~ItemTuneboxUser() = default;
    virtual HRESULT mhLoad(QString &generator, QString &itemIdVar, QString &descriptiveVar, int &flag,
                           QStringList &generators, QStringList &itemIdVars, QStringList &descriptiveVars) = 0;
    virtual HRESULT mhSave(const QString &generator, const QString &itemIdVar, const QString &descriptiveVar,
                           int flag) = 0;
    virtual bool mbCanShowHistory() = 0;
    virtual void mvShowHistory(QWidget *parent) = 0;
};

class PartloomNode;

// The settings in the vault, for one dialog.
class ItemTuneboxUserSQL final : public ItemTuneboxUser
{
public:
    ItemTuneboxUserSQL(VaultInfo *vault, PartloomNode *node);
    ~ItemTuneboxUserSQL() override;
    HRESULT mhLoad(QString &generator, QString &itemIdVar, QString &descriptiveVar, int &flag, QStringList &generators,
                   QStringList &itemIdVars, QStringList &descriptiveVars) override;
    HRESULT mhSave(const QString &generator, const QString &itemIdVar, const QString &descriptiveVar,
                   int flag) override;
    bool mbCanShowHistory() override { return m_node != nullptr; }
    void mvShowHistory(QWidget *parent) override;

private:
    void mvFree();

    RefPtr<VaultInfo> m_vault;
    PartloomNode *m_node; // not owned
    Lst<SerNoDef *> m_generators;
    Lst<VarDef *> m_variables;
    Lst<UpdVarData *> m_cardVars;
    ItemAdminInfo m_loaded;
};

class PartloomNode final : public AdminNodeImp
{
public:
    explicit PartloomNode(VaultInfo *vault);
    ~PartloomNode() override;

    QString moGetName(NameType type) const override;
    void mvSetName(NameType, const QString &) override {}
    GUID moGetClassID() const override { return CLSID_PartloomNode; }
    WfIconID meGetIcon(IconType) override { return WfIconID(501); }
    QIcon mhGetIcon(IconType) override;
    bool mbHasChildren() override { return false; }
    DWORD mdwGetFlags() override { return 0; }
    ContextMenuCmd meShowContextMenu(QWidget *parent, const QPoint &at, AdminNode **created) override;
    bool mbIsStdCmdEnabled(StdCmd cmd) override { return cmd == scOpen || int(cmd) == cmdHistory; }
    ContextMenuCmd meOnStdCmd(StdCmd cmd, QWidget *window) override;
    int miOnPrint(int, PrintInfo *, QPainter *) override { return 1; }
    SysRightBit meGetSysPerm() override { return SysRightBit(kRightItems); }
    ContextMenuCmd meOnBroadcast(const BroadcastData &) override { return cmcNone; }
    // Writes the settings (with a vault: as the vault holds them; from an
    // export file: the node's own names).
    HRESULT mhExport(ExportFileDocument *doc) override;

    void mvShowHistory(QWidget *parent);
    // The settings of a node made from an export file.
    void mvSetNames(const ItemSettingNames &names) { m_names = names; }
    const ItemSettingNames &moGetNames() const { return m_names; }

private:
    RefPtr<VaultInfo> m_vault;
    ItemSettingNames m_names;
};

// The item settings dialog: the generator and item-id variable, and the
// item-card variable that names items.
class ItemTunebox : public QDialog
{
public:
    enum Id : int {
        idcGenerator = 1000,
        idcGeneratorText = 1001,
        idcDescriptive = 1002,
        idcItemIdText = 1004,
        idcItemIdVar = 1005,
        idcDescriptiveText = 1008,
        idcGeneratorLabel = 1009,
        idcItemIdLabel = 1010,
        idcDescriptiveLabel = 1011,
        idcHelp = 1012,
        idcOk = 1,
        idcCancel = 2
    };

    ItemTunebox(ItemTuneboxUser *user, QWidget *parent);
    // Loads, runs until a save succeeds (true) or it is cancelled.
    bool mbRun();
    bool mbSave();

private:
    bool mbLoad();

    ItemTuneboxUser *m_user; // not owned
    QComboBox *m_generator = nullptr;
    QComboBox *m_itemIdVar = nullptr;
    QComboBox *m_descriptive = nullptr;
};

} // namespace partloom
