#pragma once
// A limit of a one-line box in characters. QLineEdit's own maxLength counts
// UTF-16 code units, so a box of 128 "characters" would take only 64 emoji;
// this limit lets the box hold the stated number of characters of any kind
// and cuts a longer text typed or pasted at a whole character. The limit is
// for what the user types, pastes or inserts: a text the program sets (a
// stored value) is shown whole.

#include "platform/textlength.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QValidator>

#include <algorithm>
#include <memory>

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

// The limit of a box holding a text the program set: the limit, or the
// length of that text where it is longer. A stored text longer than the box
// allows (brought in by an import, or stored by an earlier version) is shown
// and kept whole; what is typed, pasted or inserted afterwards cannot make
// the text longer than that.
inline qsizetype allowedCharacters(qsizetype characters, const QString &setByProgram)
{
    return std::max(characters, hs::characterCount(setByProgram));
}

class CharacterLimitValidator : public QValidator
{
public:
    CharacterLimitValidator(qsizetype characters, QLineEdit *box)
        : QValidator(box)
        , m_box(box)
        , m_characters(characters)
        , m_allowed(allowedCharacters(characters, box->text()))
    {}

    // A text over the limit is cut to it (never refused whole), as a box's
    // maxLength cuts a paste. A text the program sets is taken whole: setting
    // a box's text clears its undo history and its modified flag, which an
    // edit of the user's always sets.
    State validate(QString &input, int &pos) const override
    {
        if (!m_box->isUndoAvailable() && !m_box->isModified())
            m_allowed = allowedCharacters(m_characters, input);
        else
            cutToCharacters(input, pos, m_allowed);
        return Acceptable;
    }
    void fixup(QString &input) const override { input = hs::leftCharacters(input, m_allowed); }

private:
    QLineEdit *m_box;
    qsizetype m_characters;
    mutable qsizetype m_allowed; // the limit, or the longer text the program set
};

// Lets `box` take at most `characters` characters: a validator that cuts
// what is typed or pasted beyond. A text set by the program is shown whole
// (QLineEdit's own maxLength would cut it, and counts UTF-16 code units),
// also one the box holds before its limit is set.
inline void limitCharacters(QLineEdit *box, int characters)
{
    box->setValidator(new CharacterLimitValidator(characters, box));
}

// The same limit for a multi-line box: what is typed or pasted beyond it is
// cut before the caret, at a whole character. A text the program sets is
// shown whole, as in a one-line box: setting it starts a new undo history,
// while an edit of the user's can be undone.
inline void limitCharacters(QPlainTextEdit *box, int characters)
{
    auto allowed = std::make_shared<qsizetype>(allowedCharacters(characters, box->toPlainText()));
    QObject::connect(box, &QPlainTextEdit::textChanged, box, [box, characters, allowed] {
        QString text = box->toPlainText();
        if (!box->document()->isUndoAvailable()) {
            *allowed = allowedCharacters(characters, text);
            return;
        }
        int caret = box->textCursor().position();
        if (!cutToCharacters(text, caret, *allowed))
            return;
        box->setPlainText(text);
        QTextCursor cursor = box->textCursor();
        cursor.setPosition(caret);
        box->setTextCursor(cursor);
    });
}

} // namespace hs::ui
