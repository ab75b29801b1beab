#pragma once
// Fills a combo box with the date styles a vault can use when SQL converts
// dates to text: one example date (31 December 1999) per style number, the
// style number as the item's data. Module dialogs (vault properties, vault
// creation) share it.

#include <QMap>
#include <QString>

class QComboBox;

class DateFormatCombo
{
public:
    // Remembers the combo box, empties it, adds the 21 styles in their fixed
    // order and selects the first item.
    void mvFill(QComboBox *combo);
    // Appends the example as an item whose data is the style, and maps the
    // style to the example (replacing an earlier entry of that style).
    void mvAddFormat(int style, const QString &example);
    // Selects the item whose text is the style's example; false (and the
    // selection unchanged) for a style that is not in the map.
    bool mbSelectFormat(int style);
    // The style of the selected item; -1 when nothing is selected.
    int miGetSelectedFormat() const;

private:
    QComboBox *m_combo = nullptr; // not owned
    QMap<int, QString> m_examples;
};
