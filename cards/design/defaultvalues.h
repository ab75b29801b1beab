#pragma once
// The default-values editor of a search form: the variables it offers are
// added first, then the card's values; shown modally, it answers S_OK when
// the user accepts, after which the edited values are read back by index.

#include "platform/hresult.h"

#include <QDialog>

#include <cstdint>
#include <vector>

class QTableWidget;
class QPushButton;

class DefaultValuesEditor : public QDialog
{
public:
    // Control ids of the editor's window.
    enum : int { IDC_GRID = 1001, IDC_ADD = 1002, IDC_REMOVE = 1003 };
    // Variable kinds: a plain variable or a special search type.
    enum : int { kPlain = 1, kSpecial = 2 };

    explicit DefaultValuesEditor(QWidget *parent = nullptr);

    HRESULT mhAddVariable(const QString &name, int kind, std::int32_t id, std::int32_t type);
    HRESULT mhAddValue(std::int32_t variableId, const QString &value);
    // Shows the editor; S_OK when accepted, S_FALSE when cancelled.
    HRESULT mhShow(QWidget *parent, const QString &caption, int dateFormat, int reserved);
    HRESULT mhGetCount(std::int32_t &count) const;
    // The variable's id, its name, and the value of one edited row.
    HRESULT mhGetValue(std::int32_t index, std::int32_t &variableId, QString &text, QString &value) const;

    // Grid rows while the editor is shown (tests drive them).
    void mvAddRow(std::int32_t variableId, const QString &value);
    QTableWidget *mpoGrid() const { return m_grid; }

private:
    struct Variable
    {
        QString name;
        int kind = kPlain;
        std::int32_t id = 0;
        std::int32_t type = 0;
    };
    struct Value
    {
        std::int32_t variableId = 0;
        QString value;
    };
    void mvFillGrid();
    void mvReadGrid();
    const Variable *mpFind(std::int32_t id) const;

    std::vector<Variable> m_variables;
    std::vector<Value> m_values;
    QTableWidget *m_grid;
    QPushButton *m_remove;
};
