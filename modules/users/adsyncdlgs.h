#pragma once
// The directory synchronisation dialogs of the users-and-groups node: the
// sync settings (what the archive servers do with groups and users when they
// synchronise the vault with the directory) and the property mapping (which
// directory attribute fills each property of a vault user).

#include "platform/refobj.h"

#include <QDialog>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <thread>

class QCheckBox;
class QComboBox;
class QRadioButton;
class QTableWidget;
class VaultInfo;

namespace peoplex {

// A stored setting as a number: leading blanks, an optional sign and
// digits, the rest ignored. No digits: nothing.
std::optional<long> goLeadingInteger(const QString &text);

// "Active Directory Sync Settings".
class CADSyncTuneboxDlg : public QDialog
{
public:
    CADSyncTuneboxDlg(VaultInfo *vault, QWidget *parent);
    int DoModal();
    void accept() override;

    // The map OK stores: key 0 the option bits (bit 0 always set), keys 1
    // and 2 the template users' ids (0 for none), key 4 the removal mode
    // (0 delete, 1 refuse login, -1 off).
    QMap<int, QString> moSettings() const;

    QCheckBox *box(int id) const;
    QComboBox *groupTemplate() const { return m_groupTemplate; }
    QComboBox *userTemplate() const { return m_userTemplate; }
    QRadioButton *deleteButton() const { return m_delete; }
    QRadioButton *refuseButton() const { return m_refuse; }

private:
    void load();
    void onGroupsAddUsers();
    void onUsersAddUsers();
    void onRemoveUsers();

    RefPtr<VaultInfo> m_vault;
    QList<QPair<long, QString>> m_users;
    QMap<int, QCheckBox *> m_boxes;
    QComboBox *m_groupTemplate = nullptr;
    QComboBox *m_userTemplate = nullptr;
    QRadioButton *m_delete = nullptr;
    QRadioButton *m_refuse = nullptr;
};

// The default directory attribute of a property's display name; any other
// text is its own attribute.
QString goAdDefaultAttribute(const QString &property);
// The 25 properties that can be mapped, in the table's order.
QStringList goMappableProperties();

// "Active Directory Property Mapping": a grid of property, default attribute
// and the attribute used (controls by id: grid 4008, OK 1, Cancel 2, Help
// 4056, Delete 4233). While the dialog is open a worker reads which of the
// directory's attributes hold text; OK checks every mapped attribute against
// them before the mapping is stored in the vault.
class CADPropMapDlg : public QDialog
{
public:
    CADPropMapDlg(VaultInfo *vault, QWidget *parent);
    ~CADPropMapDlg() override;
    int DoModal();
    void accept() override;

    QTableWidget *grid() const { return m_grid; }
    // The choices the combo of a column offers: column 0 the properties no
    // row shows, in table order; column 2 "<Do not map property>".
    QStringList moChoices(int column) const;
    // A property chosen in column 0 of a row: its default attribute shows
    // in column 1. An empty choice shows the placeholder again.
    void mvOnPropertyChosen(int row, const QString &property);
    // An attribute chosen or typed in column 2 of a row.
    void mvOnAttributeTyped(int row, const QString &attribute);
    // "Delete": removes the selected row.
    void mvDeleteSelected();
    // A click below the rows: a placeholder row unless the last row is one.
    void mvClickBelowRows();
    // The properties the last check found invalid.
    const QStringList &invalidProperties() const { return m_invalid; }
    // Waits until the worker has read the directory's attributes.
    void mvWaitForSchema();
    // Whether the worker has ended.
    bool mbSchemaRead() const;

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Schema;
    void addRow(const QString &property, const QString &defaultShown, const QString &mapped);
    void addPlaceholder();
    void setColumnWidths();
    bool checkMapping();
    void stopWorker();

    RefPtr<VaultInfo> m_vault;
    QTableWidget *m_grid = nullptr;
    QList<QStringList> m_loaded;
    QStringList m_invalid;
    std::shared_ptr<Schema> m_schema;
    std::thread m_worker;
};

} // namespace peoplex
