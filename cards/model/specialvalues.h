#pragma once
// Special values: values the vault's clients compute when they show a card
// (today's date, the file name, a field of the current user, ...). A control
// stores only the number; this table maps it to a group and a display text.
// The table is built once per process from translated texts (section "TS";
// "ID" and "ID (Hexadecimal)" from section "VariableTypeName").
//
// The combo helpers take any combo box with count(), itemData(i) and
// currentIndex() (a QComboBox), so the table itself stays free of widgets.

#include <QList>
#include <QString>
#include <QVariant>

#include <cstdint>

class SpecialValueItem
{
public:
    SpecialValueItem() = default;
    explicit SpecialValueItem(const QString &text) : m_text(text) {}
    SpecialValueItem(int group, const QString &text) : m_group(group), m_text(text) {}
    const QString &moGetText() const { return m_text; }
    int miGetGroup() const { return m_group; }

private:
    int m_group = 0; // 0 general, 1 current user, 2 creator, 3 locked by
    QString m_text;
};

class SpecialValueComboOwner
{
public:
    // Builds the table when it is still empty.
    SpecialValueComboOwner();
    virtual ~SpecialValueComboOwner() = default;

    // The entries of a group in ascending id order: "Clear existing value"
    // (110) never, "ID" (135) and "ID (Hexadecimal)" (136) only with ids.
    struct Entry
    {
        int id;
        QString text;
    };
    static QList<Entry> soEntries(int group, bool withIds);

    // Empties the combo and adds the entries of `group` with the id as item
    // data.
    template <class Combo> void mvFillCombo(Combo &combo, int group, bool withIds)
    {
        combo.clear();
        for (const Entry &e : soEntries(group, withIds))
            combo.addItem(e.text, QVariant(e.id));
    }
    // The id of the selected entry; 0 when nothing is selected.
    template <class Combo> int miGetSelectedValue(Combo &combo)
    {
        const int index = combo.currentIndex();
        if (index < 0)
            return 0;
        bool ok = false;
        const int id = combo.itemData(index).toInt(&ok);
        return ok ? id : 0;
    }
    // The index of the first entry whose item data is `id`; -1 when none.
    template <class Combo> int miFindValue(int id, Combo &combo)
    {
        for (int i = 0; i < combo.count(); ++i) {
            bool ok = false;
            const int data = combo.itemData(i).toInt(&ok);
            if (ok && data == id)
                return i;
        }
        return -1;
    }

    // The entry's group; 0 for an id not in the table.
    static int miGetGroup(int id);
    // Group 0: the entry's text; groups 1-3: "Current User", "Creator" or
    // "Locked By", then " (", the text and ")"; empty for unknown ids.
    static QString soGetValueText(int id);

    // Builds the table (once).
    static void svInitValues();
};
