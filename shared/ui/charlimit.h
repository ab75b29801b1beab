#pragma once
// A limit of a one-line box in characters. QLineEdit's own maxLength counts
// UTF-16 code units, so a box of 128 "characters" would take only 64 emoji;
// this limit lets the box hold the stated number of characters of any kind
// and cuts a longer text typed or pasted at a whole character.

#include "platform/textlength.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QValidator>

#include <algorithm>

namespace hs::ui {

// Cuts `input` to `characters` characters the way a box's length limit cuts
// what is typed or pasted: the characters just before `pos` (the end of
// what was inserted) go, so the text after the caret stays; pos follows.
// A text that fits is left as it is. Answers whether it cut.
inline bool cutToCharacters(QString &input, int &pos, qsizetype characters)
{
    qsizetype excess = hs::characterCount(input) - characters;
    if (excess <= 0)
        return false;
    qsizetype end = std::clamp<qsizetype>(pos, 0, input.size());
    qsizetype start = end;
    while (excess > 0 && start > 0) {
        --start;
        if (start > 0 && input.at(start).isLowSurrogate() && input.at(start - 1).isHighSurrogate())
            --start;
        --excess;
    }
    input.remove(start, end - start);
    pos = int(start);
    // More than the inserted text is over the limit (a text set whole): the
    // end goes too.
    if (excess > 0)
        input = hs::leftCharacters(input, hs::characterCount(input) - excess);
    pos = std::min(pos, int(input.size()));
    return true;
}

class CharacterLimitValidator : public QValidator
{
public:
    CharacterLimitValidator(qsizetype characters, QObject *parent) : QValidator(parent), m_characters(characters) {}

    // A text over the limit is cut to it (never refused whole), as a box's
    // maxLength cuts a paste.
    State validate(QString &input, int &pos) const override
    {
        cutToCharacters(input, pos, m_characters);
        return Acceptable;
    }
    void fixup(QString &input) const override { input = hs::leftCharacters(input, m_characters); }

private:
    qsizetype m_characters;
};

// Lets `box` take at most `characters` characters: room for as many code
// units as they can take, a validator that cuts what is typed or pasted
// beyond, and a text set by the program cut to the limit as maxLength would
// cut it.
inline void limitCharacters(QLineEdit *box, int characters)
{
    box->setMaxLength(characters * 2);
    box->setValidator(new CharacterLimitValidator(characters, box));
    QObject::connect(box, &QLineEdit::textChanged, box, [box, characters](const QString &text) {
        if (hs::characterCount(text) > characters)
            box->setText(hs::leftCharacters(text, characters));
    });
}

// The same limit for a multi-line box: what is typed or pasted beyond it is
// cut before the caret, at a whole character.
inline void limitCharacters(QPlainTextEdit *box, int characters)
{
    QObject::connect(box, &QPlainTextEdit::textChanged, box, [box, characters] {
        QString text = box->toPlainText();
        int caret = box->textCursor().position();
        if (!cutToCharacters(text, caret, characters))
            return;
        box->setPlainText(text);
        QTextCursor cursor = box->textCursor();
        cursor.setPosition(caret);
        box->setTextCursor(cursor);
    });
}

} // namespace hs::ui
