/*
 * Turns a fixed table of style numbers and example dates into combo box items. mvFill must come
 * first, as it remembers the combo box that the other methods work on. Selecting goes from style
 * to example text to item, while reading back takes the style from the item's data.
 */
#include "shared/adminbase/dateformatcombo.h"

#include <QComboBox>

namespace {

struct Style
{
    int style;
    const char16_t *example;
};

// Two-digit year styles n are followed by their four-digit forms n + 100.
constexpr Style kStyles[] = {
    {1, u"12/31/99"},     {101, u"12/31/1999"},  {2, u"99.12.31"},     {102, u"1999.12.31"},   {3, u"31/12/99"},
    {103, u"31/12/1999"}, {4, u"31.12.99"},      {104, u"31.12.1999"}, {5, u"31-12-99"},       {105, u"31-12-1999"},
    {6, u"31 Dec 99"},    {106, u"31 Dec 1999"}, {7, u"Dec 31, 99"},   {107, u"Dec 31, 1999"}, {10, u"12-31-99"},
    {110, u"12-31-1999"}, {11, u"99/12/31"},     {111, u"1999/12/31"}, {12, u"991231"},        {112, u"19991231"},
    {120, u"1999-12-31"},
};

} // namespace

void DateFormatCombo::mvFill(QComboBox *combo)
{
    m_combo = combo;
    if (!m_combo)
        return;
    m_combo->clear();
    for (const Style &s : kStyles)
        mvAddFormat(s.style, QString::fromUtf16(s.example));
    m_combo->setCurrentIndex(m_combo->count() > 0 ? 0 : -1);
}

void DateFormatCombo::mvAddFormat(int style, const QString &example)
{
    // Without a combo box only the map gets the entry.
    if (m_combo)
        m_combo->addItem(example, style);
    m_examples.insert(style, example);
}

bool DateFormatCombo::mbSelectFormat(int style)
{
    const auto it = m_examples.constFind(style);
    if (it == m_examples.constEnd() || !m_combo)
        return false;
    // The item is found by its text, so examples must be unique: after mvFill, style 101 maps to
    // "12/31/1999" and selects index 1.
    const int index = m_combo->findText(*it, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index < 0)
        return false;
    m_combo->setCurrentIndex(index);
    return true;
}

int DateFormatCombo::miGetSelectedFormat() const
{
    if (!m_combo || m_combo->currentIndex() < 0)
        return -1;
    bool ok = false;
    // An item whose data is not a number clears ok and yields -1.
    const int style = m_combo->currentData().toInt(&ok);
    return ok ? style : -1;
}
