#pragma once
// The dialog in which a list control's items are made to follow another
// variable of the card: the controlling variable, and a table of its values
// each with the card list shown for it. The table is edited in place; its
// last row is always an empty row to type into.

#include <QDialog>

#include <map>
#include <vector>

class QComboBox;
class QLineEdit;
class QTableWidget;
struct ListCtrlByVar;

class ListCtrlByVarDlg : public QDialog
{
public:
    enum : int {
        IDC_VARIABLE_LABEL = 1204,
        IDC_VARIABLE = 1213,
        IDC_EXPLANATION = 1211,
        IDC_TABLE = 1212,
        IDC_LIST_EDITOR = 900,
        IDC_VALUE_EDITOR = 902,
    };

    ListCtrlByVarDlg(QWidget *parent, int cardType, ListCtrlByVar *part);

    // One row of the table.
    struct Row
    {
        QString value;
        QString list;
    };
    const std::vector<Row> &moRows() const { return m_rows; }

    // The in-place editors over a row's cells (a click in the value or the
    // list column opens them); null when the row has no such cell.
    QLineEdit *mpoEditValue(int row);
    QComboBox *mpoEditList(int row);
    // What the editors report.
    void mvOnEditText(const QString &text);
    void mvOnSelect(const QString &text, int index, std::int32_t data);

    void accept() override;

private:
    bool mbStore();
    void mvAddRow(const QString &value, std::int32_t listId);
    void mvAddEmptyRow(bool onlyWhenComplete);
    void mvRefresh();
    void mvCloseEditors();

    ListCtrlByVar *m_part;
    int m_cardType;
    QComboBox *m_variable;
    QTableWidget *m_table;
    std::vector<Row> m_rows;
    int m_current = -1;
    std::map<QString, std::int32_t> m_idByName;
    std::map<std::int32_t, QString> m_nameById;
};
