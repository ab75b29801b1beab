#pragma once
// A limit of a one-line box in characters. QLineEdit's own maxLength counts
// UTF-16 code units, so a box of 128 "characters" would take only 64 emoji;
// this limit lets the box hold the stated number of characters of any kind
// and cuts a longer text typed or pasted at a whole character.

#include "platform/textlength.h"

#include <QLineEdit>
#include <QValidator>

namespace hs::ui {

class CharacterLimitValidator : public QValidator
{
public:
    CharacterLimitValidator(qsizetype characters, QObject *parent) : QValidator(parent), m_characters(characters) {}

    State validate(QString &input, int &) const override
    {
        return hs::characterCount(input) > m_characters ? Invalid : Acceptable;
    }
    void fixup(QString &input) const override { input = hs::leftCharacters(input, m_characters); }

private:
    qsizetype m_characters;
};

// Lets `box` take at most `characters` characters: room for as many code
// units as they can take, a validator that refuses (cuts) what is typed or
// pasted beyond, and a text set by the program cut to the limit as
// maxLength would cut it.
inline void limitCharacters(QLineEdit *box, int characters)
{
    box->setMaxLength(characters * 2);
    box->setValidator(new CharacterLimitValidator(characters, box));
    QObject::connect(box, &QLineEdit::textChanged, box, [box, characters](const QString &text) {
        if (hs::characterCount(text) > characters)
            box->setText(hs::leftCharacters(text, characters));
    });
}

} // namespace hs::ui
