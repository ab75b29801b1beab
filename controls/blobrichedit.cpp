/*
 * Shows recognised patterns as inline labels in a text edit and turns them back into pattern text
 * for storing and copying. An edit raises textChanged, which leads through onTextChanged to
 * runChangeHandling: patterns become items, the text is cut to the limit, and the listener is
 * told. Edits made by that handling itself are held off by m_converting, and nothing reacts to
 * user edits before mvSetUp. An item exists only as an object character with its format, which
 * drawing, reading out, mark toggling and hit testing all read directly. The subclass supplies the
 * patterns and the menu that inserts them.
 */
#include "controls/blobrichedit.h"

#include "controls/blob.h"
#include "controls/dpihelper.h"

#include "platform/textlength.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QLinearGradient>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextObjectInterface>

#include <algorithm>

namespace {

constexpr QChar kObjectChar = QChar::ObjectReplacementCharacter;

BlobMenuTracker &menuTracker()
{
    // One tracker serves all controls in the process. Being local to the function, it is created
    // on first use, whatever the order in which other statics are set up.
    static BlobMenuTracker tracker;
    return tracker;
}

// Outside text may carry object characters; they would take the format of a
// neighbouring item and pose as one, so they are dropped.
QString withoutObjectChars(QString text)
{
    text.remove(kObjectChar);
    return text;
}

// The object character alone does not make an item; its format must carry this object type too.
bool isItem(const QTextCharFormat &format) { return format.objectType() == BlobRichEdit::kItemObjectType; }

} // namespace

// Draws the items: a label with rounded ends, the mark box of clickable
// controls and the display name.
class BlobItemRenderer : public QObject, public QTextObjectInterface
{
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)
public:
    static constexpr int kLeftEnd = 4;
    static constexpr int kMarkWidth = 13;

    explicit BlobItemRenderer(QObject *parent) : QObject(parent) {}

    void setClickable(bool clickable) { m_clickable = clickable; }

    const QFont &font()
    {
        // Made once, at the first measuring or drawing, and then kept. A later change of the
        // application font or scale does not reach it.
        if (!m_fontMade) {
            m_font = QApplication::font("QMenu");
            const int eleven = CDPIHelper::get()->scaleY(11);
            if (QFontInfo(m_font).pixelSize() > 11)
                m_font.setPixelSize(eleven);
            if (lowColour())
                m_font.setStyleStrategy(QFont::NoAntialias);
            m_fontMade = true;
        }
        return m_font;
    }

    static bool lowColour() { return QPixmap::defaultDepth() <= 16; }

    // Width is the text plus 20, or plus 33 with a mark box; the extra 13 is kMarkWidth, by which
    // drawObject shifts the name. A name 50 wide gives 70 or 83. The two methods must change
    // together, or names get clipped or leave gaps.
    QSizeF intrinsicSize(QTextDocument *, int, const QTextFormat &format) override
    {
        const QString name = format.stringProperty(BlobRichEdit::DisplayNameProperty);
        const int textWidth = QFontMetrics(font()).horizontalAdvance(name);
        return QSizeF(textWidth + (m_clickable ? 33 : 20), CDPIHelper::get()->scaleY(18));
    }

    // Everything shown comes from the character format, so an undo that restores an older format
    // also restores the older picture.
    void drawObject(QPainter *painter, const QRectF &rect, QTextDocument *, int, const QTextFormat &format) override
    {
        const QString name = format.stringProperty(BlobRichEdit::DisplayNameProperty);
        const bool marked = format.intProperty(BlobRichEdit::MarkProperty) != 0;
        painter->save();
        // A one-pixel pen centred on half coordinates covers whole pixels, so the outline stays
        // sharp and inside the item's rectangle.
        const QRectF r = rect.adjusted(0.5, 0.5, -0.5, -0.5);
        QColor textColour = Qt::black;
        // With 16 bits of colour or less the label is a flat box with light top and left edges and
        // dark bottom and right ones, instead of a gradient with smoothed corners.
        if (lowColour()) {
            painter->fillRect(r, QColor(0x64, 0x64, 0xFF));
            painter->setPen(Qt::black);
            painter->drawRect(r);
            painter->setPen(Qt::white);
            painter->drawLine(r.topLeft() + QPointF(1, 1), r.topRight() + QPointF(-1, 1));
            painter->drawLine(r.topLeft() + QPointF(1, 1), r.bottomLeft() + QPointF(1, -1));
            painter->setPen(QColor(0x00, 0x00, 0x64));
            painter->drawLine(r.bottomLeft() + QPointF(1, -1), r.bottomRight() + QPointF(-1, -1));
            painter->drawLine(r.topRight() + QPointF(-1, 1), r.bottomRight() + QPointF(-1, -1));
            textColour = Qt::white;
        } else {
            painter->setRenderHint(QPainter::Antialiasing);
            QLinearGradient fill(r.topLeft(), r.bottomLeft());
            fill.setColorAt(0, QColor(0xE4, 0xEE, 0xFC));
            fill.setColorAt(1, QColor(0xB8, 0xCF, 0xF2));
            QPainterPath path;
            path.addRoundedRect(r, r.height() / 3, r.height() / 3);
            painter->fillPath(path, fill);
            painter->setPen(QColor(0x6F, 0x8F, 0xC8));
            painter->drawPath(path);
            painter->setRenderHint(QPainter::Antialiasing, false);
            // Paints the left edge in the background colour, which leaves a thin gap between
            // labels that follow each other directly.
            painter->setPen(QApplication::palette().color(QPalette::Base));
            painter->drawLine(QPointF(rect.left(), rect.top() + 2), QPointF(rect.left(), rect.bottom() - 2));
        }
        qreal x = rect.left() + kLeftEnd;
        if (m_clickable) {
            // The box side is 13 - 4 = 9, centred vertically.
            const qreal side = kMarkWidth - 4;
            const QRectF box(x + 1, rect.center().y() - side / 2, side, side);
            painter->setPen(textColour);
            painter->setBrush(Qt::white);
            painter->drawRect(box);
            if (marked) {
                // The tick is two strokes. With side 9, measured from the box's top left corner,
                // it runs from (2, 4.5) down to (4.5, 7) and then up to (7, 2).
                painter->drawLine(box.topLeft() + QPointF(2, side / 2), box.bottomLeft() + QPointF(side / 2, -2));
                painter->drawLine(box.bottomLeft() + QPointF(side / 2, -2), box.topRight() + QPointF(-2, 2));
            }
            x += kMarkWidth;
        }
        painter->setFont(font());
        painter->setPen(textColour);
        painter->drawText(QRectF(x + 5, rect.top(), rect.right() - x - 5, rect.height()),
                          Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, name);
        // The painter is shared with the rest of the document, so the pen, brush and font set here
        // must not leak into the text drawn next.
        painter->restore();
    }

private:
    QFont m_font;
    bool m_fontMade = false;
    bool m_clickable = false;
};

BlobRichEditCallback::~BlobRichEditCallback() = default;

BlobItem::BlobItem(const QString &displayName, const QString &pattern, int mark)
    : m_displayName(displayName)
    , m_pattern(pattern)
    , m_mark(mark)
{}

BlobItem::~BlobItem() = default;
QString BlobItem::moGetDisplayName() const { return m_displayName; }
QString BlobItem::moGetPattern() const { return m_pattern; }
int BlobItem::miGetMark() const { return m_mark; }
// Changes this object only. The list from items() holds copies, so the mark shown in the control
// is changed with toggleMarkAt instead.
void BlobItem::mvSetMark(int mark) { m_mark = mark; }

BlobRichEdit::BlobRichEdit(QWidget *parent) : QTextEdit(parent), m_renderer(new BlobItemRenderer(this))
{
    setAcceptRichText(false);
    // The layout finds the drawing code by object type, so this must be in place before the first
    // item is laid out.
    document()->documentLayout()->registerHandler(kItemObjectType, m_renderer);
    connect(this, &QTextEdit::textChanged, this, &BlobRichEdit::onTextChanged);
}

BlobRichEdit::~BlobRichEdit() = default;

// From here on onTextChanged lets edits through. The renderer needs the clickable state as well,
// because it decides the width of every item.
void BlobRichEdit::mvSetUp(bool clickable)
{
    m_clickable = clickable;
    m_renderer->setClickable(clickable);
    m_setUp = true;
    // Items already shown take the new size.
    document()->markContentsDirty(0, document()->characterCount());
}

bool BlobRichEdit::mbIsClickable() const { return m_clickable; }

// Finds nothing by default, so without an override the control keeps its text as plain characters.
void BlobRichEdit::mvTokenize(const QString &, QList<BlobRichEditToken> &) {}

QTextCharFormat BlobRichEdit::itemFormat(const QString &displayName, const QString &pattern, int mark) const
{
    QTextCharFormat format;
    format.setObjectType(kItemObjectType);
    format.setProperty(DisplayNameProperty, displayName);
    format.setProperty(PatternProperty, pattern);
    format.setProperty(MarkProperty, mark);
    format.setVerticalAlignment(QTextCharFormat::AlignMiddle);
    return format;
}

// Replaces each pattern by one object character, going left to right. Since pos counts in the
// already shortened text, later tokens land correctly: in "a%4yb" the pattern at 1 to 3 becomes
// one character, and "b" moves from 4 to 2. The tokens must cover the text without gaps.
void BlobRichEdit::mvConvertPatterns(const QString &text)
{
    if (m_converting)
        return;
    // The insertions below raise textChanged; without this guard the handling would start again in
    // the middle of the loop.
    m_converting = true;
    QList<BlobRichEditToken> tokens;
    mvTokenize(text, tokens);

    const QTextCursor selection = textCursor();
    int anchor = selection.anchor();
    int position = selection.position();
    int inserted = 0;
    QTextCursor cursor(document());
    int pos = 0;
    for (const BlobRichEditToken &token : std::as_const(tokens)) {
        if (!token.isPattern) {
            // Existing items appear in the text as object characters and normally fall into
            // literal runs, so they are stepped over unchanged.
            pos += int(token.source.size());
            continue;
        }
        // A token found in the control's text has the length of its pattern.
        const int length = int(token.source.size());
        // Opened only when there is something to replace, and joined to the edit that completed
        // the pattern. As a separate step, its undo would bring the pattern text back and the
        // change handling would convert it straight away again.
        if (inserted == 0)
            cursor.joinPreviousEditBlock();
        cursor.setPosition(pos);
        cursor.setPosition(pos + length, QTextCursor::KeepAnchor);
        cursor.insertText(QString(kObjectChar), itemFormat(token.display, token.source, 0));
        ++inserted;
        // The item counts as one character: positions after it move back.
        auto remap = [pos, length](int p) {
            // For a pattern at 1 of length 3, position 5 becomes 3, a position inside such as 2
            // goes behind the item to 2, and position 1 stays. Each call takes the result of the
            // previous one, which works because tokens come in ascending order.
            if (p >= pos + length)
                return p - (length - 1);
            return p > pos ? pos + 1 : p;
        };
        anchor = remap(anchor);
        position = remap(position);
        pos += 1;
    }
    if (inserted > 0) {
        cursor.endEditBlock();
        QTextCursor restored(document());
        // characterCount() includes the final paragraph end, so the last valid cursor position is
        // one less.
        restored.setPosition(std::min(anchor, document()->characterCount() - 1));
        restored.setPosition(std::min(position, document()->characterCount() - 1), QTextCursor::KeepAnchor);
        // Text typed next to an item must not take over the item's format.
        restored.setCharFormat(QTextCharFormat());
        setTextCursor(restored);
        setCurrentCharFormat(QTextCharFormat());
    }
    m_converting = false;
}

void BlobRichEdit::runChangeHandling()
{
    if (m_converting)
        return;
    // The raw text has one character per document position, so token lengths can be used as
    // positions. Converting comes before cutting so that a fresh pattern is cut as a whole item,
    // and the listener comes last so that it sees the final text. It is called with the guard
    // released: an edit made from it after mvSetUp starts the handling again.
    mvConvertPatterns(document()->toRawText());
    cutToLimit();
    if (m_listener)
        m_listener->mvOnRichEditChanged();
}

// Negative values count as 0, no limit. The cut does not depend on a listener being set.
void BlobRichEdit::setCharacterLimit(int characters)
{
    m_characterLimit = std::max(characters, 0);
    // A text already shown that is over the new limit is cut as a text set
    // whole, and the listener told.
    if (m_setUp && cutToLimit() && m_listener)
        m_listener->mvOnRichEditChanged();
}

// Works in two passes: first the characters just before the caret go, then, if the stored text is
// still too long, characters from the end. With limit 5, typing "XYZ" into "abcde" after "c"
// leaves an excess of 3 with the caret at 6, so exactly "XYZ" is removed.
bool BlobRichEdit::cutToLimit()
{
    if (m_characterLimit <= 0)
        return false;
    qsizetype excess = hs::characterCount(storedText()) - m_characterLimit;
    if (excess <= 0)
        return false;
    QTextDocument *doc = document();
    // The characters of stored form that the document character at `pos`
    // stands for: an item its pattern's, any other object character none.
    const auto weight = [doc](int pos) -> qsizetype {
        if (doc->characterAt(pos) != kObjectChar)
            return 1;
        QTextCursor at(doc);
        // A cursor reports the format of the character before it, hence the position one further
        // on.
        at.setPosition(pos + 1);
        const QTextCharFormat format = at.charFormat();
        return isItem(format) ? hs::characterCount(format.stringProperty(PatternProperty)) : 0;
    };
    // Removes whole characters before `end` until the excess is gone; the
    // removal joins the edit that made the text too long, so one undo takes
    // back both.
    const auto cutBefore = [&](int end) {
        // Walks back from end and subtracts what each character contributes to the stored form.
        // Removing an item can take the excess below zero: with 1 too many, an item of 3
        // characters still goes whole and leaves -2.
        int start = end;
        while (excess > 0 && start > 0) {
            int previous = start - 1;
            // A surrogate pair is one counted character in two positions; both halves go together,
            // or half a character would remain.
            if (previous > 0 && doc->characterAt(previous).isLowSurrogate()
                && doc->characterAt(previous - 1).isHighSurrogate())
                --previous;
            excess -= weight(previous);
            start = previous;
        }
        // Nothing to remove, as with the caret at 0. Leaving here also avoids opening an edit
        // block for no change.
        if (start == end)
            return false;
        QTextCursor cut(doc);
        cut.joinPreviousEditBlock();
        cut.setPosition(start);
        cut.setPosition(end, QTextCursor::KeepAnchor);
        cut.removeSelectedText();
        cut.endEditBlock();
        return true;
    };
    // The change handling is not run again for the cut itself.
    const bool converting = m_converting;
    // The old value is kept and put back, so a caller that already holds the guard does not lose
    // it.
    m_converting = true;
    const int last = doc->characterCount() - 1;
    cutBefore(std::clamp(textCursor().position(), 0, last));
    // More than what was inserted is over the limit (a text set whole), or
    // line breaks at the end that the stored form leaves out were counted:
    // the end goes.
    for (excess = hs::characterCount(storedText()) - m_characterLimit; excess > 0;
         excess = hs::characterCount(storedText()) - m_characterLimit) {
        // The excess is measured anew each round because trailing line breaks do not count in the
        // stored form. With limit 3 and "abcd" followed by two breaks, two rounds remove the
        // breaks and the third removes "d". An empty document ends the loop.
        if (!cutBefore(doc->characterCount() - 1))
            break;
    }
    m_converting = converting;
    return true;
}

void BlobRichEdit::onTextChanged()
{
    // m_converting filters out the handling's own edits, and m_settingText the signal from
    // setPlainText, after which setStoredText runs the handling once itself.
    if (!m_setUp || m_converting || m_settingText)
        return;
    runChangeHandling();
}

// Runs the change handling directly, so patterns are converted and the listener is told even
// before mvSetUp.
void BlobRichEdit::setStoredText(const QString &text)
{
    m_settingText = true;
    // Setting the text starts a new history: neither the new text nor its
    // conversion can be undone into the previous text.
    document()->setUndoRedoEnabled(false);
    setPlainText(withoutObjectChars(text));
    m_settingText = false;
    runChangeHandling();
    // Must come after the change handling, or the conversion and the cut would be recorded as
    // undoable steps.
    document()->setUndoRedoEnabled(true);
}

// Goes through the blocks and their fragments and clips each fragment to the range. For a fragment
// at 10 of length 5 and the range 12 to 20, it takes 3 characters starting at offset 2. Object
// characters that are not items are left out.
QString BlobRichEdit::patternTextOf(int from, int to) const
{
    QString out;
    const QTextDocument *doc = document();
    for (QTextBlock block = doc->findBlock(from); block.isValid() && block.position() < to; block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const int fs = fragment.position();
            const int s = std::max(fs, from);
            const int e = std::min(fs + fragment.length(), to);
            if (s >= e)
                continue;
            const QString text = fragment.text().mid(s - fs, e - s);
            const QTextCharFormat format = fragment.charFormat();
            for (QChar c : text) {
                if (c == kObjectChar) {
                    if (isItem(format))
                        out += format.stringProperty(PatternProperty);
                } else if (c == QChar::LineSeparator || c == QChar::ParagraphSeparator) {
                    out += QLatin1Char('\n');
                } else {
                    out += c;
                }
            }
        }
        // The last position of a block is its paragraph end, which belongs to no fragment and is
        // added here if in range. The final block's end is not a line break in the text and is
        // skipped.
        const int separator = block.position() + block.length() - 1;
        if (block.next().isValid() && separator >= from && separator < to)
            out += QLatin1Char('\n');
    }
    return out;
}

QString BlobRichEdit::storedText() const
{
    return BlobPatternList::storedForm(patternTextOf(0, document()->characterCount()));
}

QList<BlobItem> BlobRichEdit::items() const
{
    QList<BlobItem> result;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            if (!isItem(format))
                continue;
            // Neighbouring items with equal formats can share one fragment, as after typing the
            // same pattern twice, so each object character counts as an item.
            const int count = int(fragment.text().count(kObjectChar));
            for (int i = 0; i < count; ++i)
                result.append(BlobItem(format.stringProperty(DisplayNameProperty),
                                       format.stringProperty(PatternProperty), format.intProperty(MarkProperty)));
        }
    }
    return result;
}

// textChanged comes when the outermost edit block ends. Called on its own, the conversion and the
// cut have therefore run before the caret is set; under keyPressEvent, as with a keyboard paste,
// they wait until that block closes.
void BlobRichEdit::replaceSelection(const QString &text)
{
    QTextCursor cursor = textCursor();
    cursor.beginEditBlock();
    // The empty format keeps the new text from taking over the format of an item beside it.
    cursor.insertText(withoutObjectChars(text), QTextCharFormat());
    cursor.endEditBlock();
    setTextCursor(cursor);
}

bool BlobRichEdit::toggleMarkAt(int position)
{
    // The last position holds the final paragraph end, never an item.
    if (position < 0 || position >= document()->characterCount() - 1)
        return false;
    if (document()->characterAt(position) != kObjectChar)
        return false;
    QTextCursor cursor(document());
    cursor.setPosition(position);
    cursor.setPosition(position + 1, QTextCursor::KeepAnchor);
    QTextCharFormat format = cursor.charFormat();
    if (!isItem(format))
        return false;
    format.setProperty(MarkProperty, format.intProperty(MarkProperty) ? 0 : 1);
    // Remove the item and insert it again with the new picture.
    cursor.beginEditBlock();
    // Replaces the selected character by one with the changed format. The length stays the same,
    // so other positions remain valid, and the toggle is an undo step of its own.
    cursor.insertText(QString(kObjectChar), format);
    cursor.endEditBlock();
    return true;
}

int BlobRichEdit::itemAt(const QPoint &viewportPos) const
{
    const int near = cursorForPosition(viewportPos).position();
    // The cursor position found is the gap nearest to the point. A click on the right half of an
    // item gives the gap behind it, one on the left half the gap before it, so both neighbours are
    // tried.
    for (int candidate : {near - 1, near}) {
        if (candidate < 0 || candidate >= document()->characterCount() - 1)
            continue;
        if (document()->characterAt(candidate) != kObjectChar)
            continue;
        QTextCursor at(document());
        at.setPosition(candidate + 1);
        if (!isItem(at.charFormat()))
            continue;
        at.setPosition(candidate);
        const QRect left = cursorRect(at);
        at.setPosition(candidate + 1);
        const QRect right = cursorRect(at);
        // Checks that the point really lies on the item, since a point beyond the end of a line
        // also yields a nearby gap. The right edge is excluded, so two adjoining items never claim
        // the same point.
        if (left.top() == right.top() && viewportPos.x() >= left.left() && viewportPos.x() < right.left()
            && viewportPos.y() >= left.top() && viewportPos.y() <= left.bottom())
            return candidate;
    }
    return -1;
}

void BlobRichEdit::mousePressEvent(QMouseEvent *event)
{
    if (m_clickable && event->button() == Qt::LeftButton) {
        const int item = itemAt(event->position().toPoint());
        // A click on an item is used up by the toggle and does not move the caret or start a
        // selection.
        if (item >= 0 && toggleMarkAt(item)) {
            event->accept();
            return;
        }
    }
    QTextEdit::mousePressEvent(event);
}

// Each key is one edit block, so that the conversion a key completes joins
// it and one undo takes back both the key and its item.
void BlobRichEdit::keyPressEvent(QKeyEvent *event)
{
    // This cursor only holds the edit block open. textChanged is raised when the block ends, and
    // the conversion started from there joins it.
    QTextCursor block(document());
    block.beginEditBlock();
    QTextEdit::keyPressEvent(event);
    block.endEditBlock();
}

void BlobRichEdit::inputMethodEvent(QInputMethodEvent *event)
{
    // Text composed through an input method does not arrive as key presses, so it gets the same
    // grouping here.
    QTextCursor block(document());
    block.beginEditBlock();
    QTextEdit::inputMethodEvent(event);
    block.endEditBlock();
}

QMimeData *BlobRichEdit::createMimeDataFromSelection() const
{
    // Only plain text leaves the control, with the items written out.
    const QTextCursor cursor = textCursor();
    auto *data = new QMimeData;
    data->setText(patternTextOf(cursor.selectionStart(), cursor.selectionEnd()));
    return data;
}

bool BlobRichEdit::canInsertFromMimeData(const QMimeData *source) const { return source && source->hasText(); }

void BlobRichEdit::insertFromMimeData(const QMimeData *source)
{
    if (!canInsertFromMimeData(source))
        return;
    // Pasted and dropped text takes the same path as a menu choice, so foreign object characters
    // are removed and patterns become items.
    replaceSelection(source->text());
    ensureCursorVisible();
}

void BlobRichEdit::setMenuTracker(BlobMenuTracker tracker) { menuTracker() = std::move(tracker); }

// An empty function makes trackMenu fall back to running the menu itself.
void BlobRichEdit::resetMenuTracker() { menuTracker() = nullptr; }

QAction *BlobRichEdit::trackMenu(QMenu &menu, const QPoint &globalPos)
{
    if (menuTracker())
        return menuTracker()(menu, globalPos);
    return menu.exec(globalPos);
}

BlobRichEditSN::BlobRichEditSN(QWidget *parent) : BlobRichEdit(parent) {}

void BlobRichEditSN::mvTokenize(const QString &text, QList<BlobRichEditToken> &tokens)
{
    // The example is built in the same pass as the tokens and overwritten with every conversion.
    tokens = m_patterns.tokenize(text, &m_example);
}

namespace {

void fillMenu(QMenu *menu, const QList<BlobPatternList::MenuEntry> &entries)
{
    for (const BlobPatternList::MenuEntry &entry : entries) {
        if (entry.isSubmenu()) {
            fillMenu(menu->addMenu(entry.text), entry.children);
        } else {
            QAction *action = menu->addAction(entry.text);
            // The command travels in the action's data, where mbRunMenu reads it back after the
            // choice.
            action->setData(entry.command);
        }
    }
}

} // namespace

// Returns true when the choice was handled or the menu dismissed, and false when the chosen action
// has no usable command. Commands below parent->firstCommand belong to the caller and are handed
// back in chosenCommand; those above it stand for patterns. With firstCommand 100, a chosen 40
// goes to the caller and 103 inserts the pattern at index 2.
bool BlobRichEditSN::mbRunMenu(const QPoint &globalPos, BlobParentMenu *parent)
{
    const int firstCommand = parent ? parent->firstCommand : 0;
    QMenu popup;
    fillMenu(&popup, m_patterns.menu(firstCommand));

    QAction *chosen = nullptr;
    if (parent && parent->menu) {
        QMenu *host = parent->menu;
        popup.setTitle(parent->title);
        const QList<QAction *> actions = host->actions();
        // A position past the last action gives null, which makes insertMenu append at the end.
        QAction *before = parent->position < unsigned(actions.size()) ? actions[int(parent->position)] : nullptr;
        host->insertMenu(before, &popup);
        chosen = trackMenu(*host, globalPos);
        // The popup lives only in this call while the host menu belongs to the caller, so its
        // entry is taken out again. The chosen action stays usable, because the popup still exists
        // until the return.
        host->removeAction(popup.menuAction());
    } else {
        chosen = trackMenu(popup, globalPos);
    }
    if (!chosen)
        return true; // dismissed: nothing changes

    bool ok = false;
    const int command = chosen->data().toInt(&ok);
    // A caller's action whose data holds no number ends up here, and the text stays as it is.
    if (!ok)
        return false;
    if (parent && command < firstCommand) {
        parent->chosenCommand = command;
        return true;
    }
    const int index = m_patterns.patternIndexOfCommand(command, firstCommand);
    if (index < 0)
        return false;
    // Only the pattern text is inserted; the change handling then turns it into an item, just as
    // if it had been typed.
    replaceSelection(m_patterns.items()[index].pattern);
    setFocus();
    return true;
}

void BlobRichEditSN::contextMenuEvent(QContextMenuEvent *event)
{
    QTextCursor start = textCursor();
    // The menu opens at the start of the selection rather than at the mouse, so it appears in the
    // same place when called up by keyboard.
    start.setPosition(start.selectionStart());
    mbRunMenu(viewport()->mapToGlobal(cursorRect(start).topLeft()), nullptr);
    event->accept();
}

#include "blobrichedit.moc"
#include "moc_blobrichedit.cpp"
