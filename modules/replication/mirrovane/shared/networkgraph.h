#pragma once
// The "Replication" node of a vault and its view: every archive-server link
// of the vault with its speed and source address, the replication schemas,
// the connection test, and save (after which the vault's archive server is
// told). The configuration is a ReplicationModel owned by the view, read
// through a data-access manager of the view's own.

#include "modules/replication/mirrovane/shared/replicationmodel.h"

#include "shared/adminbase/adminnodeimp.h"

#include <QPointer>
#include <QWidget>

class QComboBox;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class SpMgr;

namespace replication {

enum NetworkViewId : int {
    idConnections = 1077,
    idTest = 1101,
    idSelectedGroup = 1078,
    idAddress = 1056,
    idSpeed = 1067,
    idSchemas = 1013,
    idNewSchema = 1082,
    idEditSchema = 1083,
    idRemoveSchemas = 1084
};

class NetworkGraphView : public QWidget
{
public:
    NetworkGraphView(VaultInfo *vault, QObject *document, QWidget *parent = nullptr);
    ~NetworkGraphView() override;

    // Reads the configuration again; a failure is thrown as a ComError and
    // leaves both lists empty.
    void mvLoad();
    // Writes the configuration, reads it back and tells the vault's archive
    // server; failures are thrown as ComErrors.
    void mvSave();
    bool mbIsModified() const { return m_modified; }
    ReplicationModel &mroModel() { return m_model; }

    void mvOnNewSchema();
    void mvOnEditSchema();
    void mvOnRemoveSchemas();
    void mvOnTest();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void setModified(bool modified);
    void refreshTestButton();
    void refreshSchemaButtons();
    void refreshSelectedConnection();
    void fillLists();
    void showLink(QTreeWidgetItem *item);
    void showSet(QTreeWidgetItem *item);
    void ensureManager();
    ArchiveServerEdge *linkOf(QTreeWidgetItem *item) const;
    ReplicationSet *setOf(QTreeWidgetItem *item) const;

    VaultInfo *m_vault; // the node's; lives as long as the node
    ReplicationModel m_model;
    QPointer<QObject> m_document;
    SpMgr *m_manager = nullptr; // one reference
    ArchiveServerEdge *m_current = nullptr;
    int m_filling = 0;
    bool m_modified = false;
    QTreeWidget *m_connections;
    QTreeWidget *m_schemas;
    QPushButton *m_test;
    QPushButton *m_edit;
    QPushButton *m_remove;
    QWidget *m_group;
    QLineEdit *m_address;
    QComboBox *m_speed;
};

class NetworkGraphNode : public AdminNodeImp
{
public:
    static constexpr GUID kClassId = Guid::literal("{20926E0E-8B80-4F93-B9C8-E1B69A1CE1A7}");

    explicit NetworkGraphNode(VaultInfo *vault);
    ~NetworkGraphNode() override;

    // Class and full name, and the same vault: each vault's network has a
    // window of its own.
    bool mbIsSameNode(AdminNode *other) override;
    QWidget *mhCreateWindow(QWidget &parent, int cx, int cy, QObject &doc) override;
    DWORD mdwGetFlags() override { return flOpensView; }
    QString moGetName(NameType type) const override;
    GUID moGetClassID() const override { return kClassId; }
    WfIconID meGetIcon(IconType type) override;
    QIcon mhGetIcon(IconType type) override;
    ContextMenuCmd meShowContextMenu(QWidget *, const QPoint &, AdminNode **) override { return cmcNone; }
    bool mbIsStdCmdEnabled(StdCmd cmd) override;
    ContextMenuCmd meOnStdCmd(StdCmd cmd, QWidget *window) override;
    int miOnPrint(int, PrintInfo *, QPainter *) override { return 1; }
    SysRightBit meGetSysPerm() override;

    NetworkGraphView *mpoGetView() const { return m_view.data(); }

private:
    QPointer<NetworkGraphView> m_view; // owned while it exists
    VaultInfo *m_vault; // not counted, as the node's creator keeps the vault
};

} // namespace replication
