#pragma once
// Where a variable is used (the list of every place of the vault that names
// it) and the vault-wide setting on data-card values whose mapped custom
// property disappeared from a file.

#include <QDialog>
#include <QString>

class QButtonGroup;
class QTreeWidget;
class VaultInfo;
struct WhereUsedVar;

namespace fieldsmith {

// The vault's local view folder ending in a backslash; empty without one.
QString localViewRoot(const VaultInfo *vault);

// Shows the where-used list: a message when every list is empty, else the
// list dialog (the caption, or "Where is Variable Used - <name>"). The data
// cards are shown below the local view root. Always true.
bool showWhereUsedVar(const WhereUsedVar &where, const QString &name, const QString &root, QWidget *parent,
                      const QString &caption);

// The rows of the where-used list: name and type text of each entry, list
// by list.
struct WhereUsedRow
{
    QString name;
    QString type;
    int list = 0; // 0 data cards ... 7 quick-search variable lists
};
QList<WhereUsedRow> whereUsedRows(const WhereUsedVar &where, const QString &root);

class WhereUsedVarDlg : public QDialog
{
public:
    enum Id : int { idcLabel = 8001, idcList = 8000, idcOk = 1, idcHelp = 57671 };
    WhereUsedVarDlg(const WhereUsedVar &where, const QString &name, const QString &root, const QString &caption,
                    QWidget *parent);

private:
    QTreeWidget *m_list = nullptr;
};

// The dictionary and key of the setting.
inline const QString kClearDeletedVarsDictionary = QStringLiteral("TarnClearDeletedVars");
inline const QString kClearDeletedVarsKey = QStringLiteral("TarnCDVFlag");

// The setting's dialog: keep (0) or remove (1) the data card's value.
class ClearDeletedVars : public QDialog
{
public:
    enum Id : int { idcRetain = 8004, idcRemove = 8005, idcOk = 1, idcCancel = 2 };
    ClearDeletedVars(int value, QWidget *parent);
    int miGetValue() const { return m_value; }
    void accept() override;

private:
    QButtonGroup *m_choice = nullptr;
    int m_initial;
    int m_value;
};

// The "Variables" node's command: reads the setting, runs the dialog and
// stores a changed choice; a failing call is shown and nothing is written.
void runClearDeletedVarsSetting(VaultInfo *vault, QWidget *parent);

} // namespace fieldsmith
