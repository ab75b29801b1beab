#pragma once
// The text control behind Blob: a QTextEdit in which every recognised
// pattern is one inline object (one character position) drawn as a label.
//
// Each item keeps its display name, pattern text and mark in the character
// format of its object character, so the document alone describes the items:
// undo and redo bring an item back with its pattern, and no side list can
// fall out of step with the text.

#include "controls/blobpatterns.h"

#include <QPointer>
#include <QTextEdit>

#include <functional>

class QAction;
class QMenu;
class QMimeData;
class QTextCharFormat;
struct BlobParentMenu;

// Told after every change of the control's text.
class BlobRichEditCallback
{
public:
    virtual ~BlobRichEditCallback();
    virtual void mvOnRichEditChanged() = 0;
};

// One pattern shown in the control.
class BlobItem
{
public:
    BlobItem(const QString &displayName, const QString &pattern, int mark);
    virtual ~BlobItem();
    virtual QString moGetDisplayName() const;
    virtual QString moGetPattern() const;
    virtual int miGetMark() const;
    virtual void mvSetMark(int mark);

private:
    QString m_displayName;
    QString m_pattern;
    int m_mark = 0;
};

// Runs a popup menu at a screen position and answers the chosen action (null
// when it was dismissed). Tests replace it to choose without a user.
using BlobMenuTracker = std::function<QAction *(QMenu &menu, const QPoint &globalPos)>;

class BlobItemRenderer;

class BlobRichEdit : public QTextEdit
{
    Q_OBJECT
public:
    // Character format properties of an item's object character.
    static constexpr int kItemObjectType = 0x1000 + 0x42; // QTextFormat::UserObject + n
    enum ItemProperty { DisplayNameProperty = 0x100000 + 0x420, PatternProperty, MarkProperty };

    explicit BlobRichEdit(QWidget *parent = nullptr);
    ~BlobRichEdit() override;

    void setChangeListener(BlobRichEditCallback *listener) { m_listener = listener; }
    // Turns the change handling on and makes items clickable (toggle marks)
    // or not. Called once when the control is bound to its dialog.
    void mvSetUp(bool clickable);
    bool isSetUp() const { return m_setUp; }

    virtual bool mbIsClickable() const;
    // Turns the pattern tokens of text (the control's text with one character
    // per position) into items.
    virtual void mvConvertPatterns(const QString &text);
    virtual void mvTokenize(const QString &text, QList<BlobRichEditToken> &tokens);

    // Replaces the text with a stored-form text and runs the change handling.
    void setStoredText(const QString &text);
    // The stored form: items written out as their patterns, line feeds as
    // line breaks, no trailing line breaks.
    QString storedText() const;
    // The text of [from, to) with items written out as their patterns.
    QString patternTextOf(int from, int to) const;
    // The items shown, in text order.
    QList<BlobItem> items() const;
    // Replaces the selection with text as one undoable edit; the change
    // handling turns patterns in it into items.
    void replaceSelection(const QString &text);
    // Flips the mark of the item at a document position; false when there is
    // no item there.
    bool toggleMarkAt(int position);
    // The document position of the item under a viewport point, or -1.
    int itemAt(const QPoint &viewportPos) const;

    // Runs the change handling: convert patterns, cut the text to the
    // character limit, then tell the listener.
    void runChangeHandling();

    // Lets the control hold at most `characters` characters of stored form
    // (an item counts as the characters of its pattern, a surrogate pair as
    // one), so that the text the control shows is the text a store of that
    // size keeps. What is typed, pasted or inserted beyond the limit is cut
    // just before the caret, items and surrogate pairs whole, so the text
    // after the caret stays; a text set whole is cut at its end. 0: no
    // limit.
    void setCharacterLimit(int characters);
    int characterLimit() const { return m_characterLimit; }

    static void setMenuTracker(BlobMenuTracker tracker);
    static void resetMenuTracker();
    static QAction *trackMenu(QMenu &menu, const QPoint &globalPos);

protected:
    QMimeData *createMimeDataFromSelection() const override;
    bool canInsertFromMimeData(const QMimeData *source) const override;
    void insertFromMimeData(const QMimeData *source) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;

private:
    void onTextChanged();
    QTextCharFormat itemFormat(const QString &displayName, const QString &pattern, int mark) const;
    // Cuts the text to the character limit; true when it cut.
    bool cutToLimit();

    bool m_converting = false; // re-entrancy guard of the change handling
    bool m_settingText = false;
    BlobRichEditCallback *m_listener = nullptr; // not owned
    BlobItemRenderer *m_renderer = nullptr; // child object
    bool m_clickable = false;
    bool m_setUp = false;
    int m_characterLimit = 0;
};

// The control with registered patterns: tokenizes by them and shows the
// pattern menu.
class BlobRichEditSN : public BlobRichEdit
{
    Q_OBJECT
public:
    explicit BlobRichEditSN(QWidget *parent = nullptr);

    void mvTokenize(const QString &text, QList<BlobRichEditToken> &tokens) override;

    BlobPatternList &patterns() { return m_patterns; }
    const BlobPatternList &patterns() const { return m_patterns; }
    // The example text built by the last tokenizing.
    const QString &example() const { return m_example; }
    QString exampleOf(const QString &storedText) const { return m_patterns.exampleOf(storedText); }

    // Shows the pattern menu at a screen position, alone or merged into the
    // caller's menu, and acts on the choice.
    bool mbRunMenu(const QPoint &globalPos, BlobParentMenu *parent);

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    BlobPatternList m_patterns;
    QString m_example;
};
