#pragma once
// Fillers of variable combo boxes. The variable library hands each variable
// over with its running position and its type; a filler inserts it and
// remembers the widest text, and when the filler goes (right after one
// fill) the combo's drop-down list is widened to that text, but never past
// the right edge of the screen. The image filler shows plain variables and
// special search variables with their own pictures.

#include <QIcon>

#include <cstdint>

class QComboBox;

class ComboWidthHandler
{
public:
    explicit ComboWidthHandler(QComboBox *combo);
    virtual ~ComboWidthHandler();
    ComboWidthHandler(const ComboWidthHandler &) = delete;
    ComboWidthHandler &operator=(const ComboWidthHandler &) = delete;

    // The drop-down width for a widest text: the text, one average
    // character, the list's frame and a vertical scroll bar, cut at the
    // screen's right edge. 0 when no text was added.
    static int siDropDownWidth(int widest, int averageChar, int frame, int scrollBar, int comboLeft, int screenWidth);

protected:
    void mvRecord(int textWidth);
    QComboBox *m_combo;

private:
    int m_widest = 0;
};

// A plain combo box.
class ComboAdderStd : public ComboWidthHandler
{
public:
    using ComboWidthHandler::ComboWidthHandler;
    // Inserts the text at the index with the item data.
    int miAdd(const QString &text, int index, std::int32_t data);
};

// A combo box with pictures: plain variables (type below 0x10000) get one
// picture, special search variables the other.
class ComboAdderEx : public ComboWidthHandler
{
public:
    ComboAdderEx(QComboBox *combo, const QIcon &plain, const QIcon &special);
    int miAdd(const QString &text, int index, std::int32_t data);

    // The pictures of the value pages: the card picture for plain
    // variables, the search picture for special search variables.
    static QIcon soPlainVariableIcon();
    static QIcon soSpecialVariableIcon();

private:
    QIcon m_plain;
    QIcon m_special;
};
