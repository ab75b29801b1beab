#pragma once
// An edit box with small icons inside its border, left and right of the text
// (a search glass, a clear button, a drop-down arrow, a state marker). The
// icons sit in the frame around the text area, which shrinks by their width;
// the text editing itself is the line edit's. Each icon position holds one or
// more states (images) of which one is shown; a clickable state reacts to
// hover and press, and a click is reported to the parent.
//
// The frame geometry is computed by pure functions over rectangles with
// exclusive right and bottom edges (iconicLayout), and the frame is drawn by
// renderIconicFrame into an image, so both are testable without a window.

#include "shared/ui/iconhandle.h"
#include "shared/ui/rect.h"
#include "shared/ui/wficonid.h"

#include <QColor>
#include <QHash>
#include <QLineEdit>
#include <QString>

#include <vector>

class QImage;

namespace hs::ui {

// The widths between the window and the text area.
struct FrameMargins
{
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    friend bool operator==(const FrameMargins &, const FrameMargins &) = default;
};

// What the layout needs of the box.
struct IconicFrameInput
{
    int windowWidth = 0;
    int windowHeight = 0;
    bool border = false;
    bool centreText = false;
    int textHeight = 0; // the font's text height
    int edgeX = 2; // the system edge width and height
    int edgeY = 2;
};

// What the layout needs of one icon, and where it puts it.
struct IconicIconGeometry
{
    int side = 0; // 1 left, 2 right, anything else: not placed
    int width = 0;
    int height = 0;
    int spacingX = 1;
    int spacingY = 1;
    bool hoverFrame = false;
    bool adjustVert = false;
    int topOffset = -1;
    hs::Rect rect; // out: window coordinates (empty when not placed)
};

// Lays the icons out in array order and returns the frame margins.
// Left icons go from the left margin rightwards, right icons from the right
// edge leftwards, each adding its width to its side's margin. With the hover
// frame an icon takes its spacing on every side (the image is drawn moved by
// the spacing), and that whole cell counts towards the margin so that frames
// neither overlap each other nor the text or leave the window.
FrameMargins iconicLayout(const IconicFrameInput &input, std::vector<IconicIconGeometry> &icons);

// Hover state of a state record.
enum class IconHover { Normal = 0, Hot = 1, Pressed = 2 };

// The colours of a hovered or pressed clickable icon with highlight.
inline constexpr QColor kIconHotFill {24, 150, 239};
inline constexpr QColor kIconPressedFill {8, 97, 156};
inline constexpr QColor kIconOutline {0, 0, 255};

// One icon as the painter sees it.
struct IconicPaintIcon
{
    hs::Rect rect;
    hs::IconHandle image;
    int width = 0;
    int height = 0;
    int spacingX = 1;
    int spacingY = 1;
    bool hoverFrame = false;
    bool highlight = false;
    bool clickable = false;
    bool visible = true;
    IconHover hover = IconHover::Normal;
};

// Draws the frame into `target` (the window's size): the window colour,
// every visible icon, then with a border a 3-D rectangle in the shadow colour
// with an inner edge. The text area is left to the caller to exclude.
void renderIconicFrame(QImage &target, const std::vector<IconicPaintIcon> &icons, bool border,
                       const QColor &windowColour, const QColor &shadowColour, const QColor &lightColour);

} // namespace hs::ui

// The key and name of a state. Key 10000 with an empty name means no state.
struct IconicState
{
    static constexpr int kNoKey = 10000;
    int key = kNoKey;
    QString name;
    friend bool operator==(const IconicState &, const IconicState &) = default;
};

// What a click on a clickable icon tells the parent: the box, its control
// id, the code 1024, the key and the name of the clicked state.
struct IconicEditNotification
{
    static constexpr unsigned kCodeIconClicked = 1024;
    QWidget *window = nullptr;
    int controlId = 0;
    unsigned code = kCodeIconClicked;
    int key = IconicState::kNoKey;
    int reserved = 0;
    QString name;
};

class CIconicEditBox : public QLineEdit
{
    Q_OBJECT
public:
    // The hit code of the frame.
    static constexpr int kHitBorder = 18;
    static constexpr int kHitClient = 1;

    explicit CIconicEditBox(QWidget *parent = nullptr);
    ~CIconicEditBox() override;

    // Icons. An index out of range gives false, -1 or the empty state.
    int miAddIcon(const QString &pngName, int side, bool clickable);
    int miAddWfIcon(WfIconID id, int side, bool clickable);
    bool mbSetIconSide(int index, int side);
    bool mbShowIcon(int index, bool visible);
    bool mbSetIconHighlight(int index, bool on);
    void mvSetIconsSpacing(int spacing);
    void mvSetIconsTopOffset(int offset);
    void mvSetIconsHighlight(bool on); // the hover frame of every icon
    void mvSetIconsAdjustVert(bool on);
    void mvSetBorder(bool on);
    void mvSetCenterText(bool on);
    void mvBeginUpdate();
    void mvEndUpdate();
    int miGetIconCount() const;
    int miGetStateCount(int index) const;
    int miGetAllStatesCount() const;

    // States.
    int miAddState(int index, const QString &pngName, bool select, bool clickable);
    int miAddWfState(int index, WfIconID id, bool select, bool clickable);
    IconicState moGetCurrentState(int index) const;
    IconicState moGetState(int index, int state) const;
    // Makes a state current; returns the state now shown.
    IconicState moSelectState(int index, int state);
    // Makes the matching state current; return the state shown before
    // (the empty state when nothing matched).
    IconicState moSelectStateByName(int index, const QString &name);
    IconicState moSelectStateByKey(int index, int key);
    // Puts a new state in the place of an old one, keeping the current position.
    bool mbReplaceStateByName(int index, const QString &name, const QString &newPngName);
    bool mbReplaceStateByName(int index, const QString &name, WfIconID newId);
    bool mbReplaceStateByKey(int index, int key, const QString &newPngName);
    bool mbReplaceStateByKey(int index, int key, WfIconID newId);
    // Gives a state an image of the icon's exact pixel size; the state then
    // owns it. False (image not taken) for another size or no such state.
    bool mbSetStateImageByName(int index, const QString &name, const hs::IconHandle &image);
    bool mbSetStateImageByKey(int index, int key, const hs::IconHandle &image);
    bool mbSetStateClickableByName(int index, const QString &name, bool clickable);
    bool mbSetStateClickableByKey(int index, int key, bool clickable);

    // The frame margins of the last layout, an icon's rectangle (window
    // coordinates) and the hit code of a point.
    hs::ui::FrameMargins frameMargins() const { return m_margins; }

    // The height a line of text and the icons need. The vertical text
    // margins centre the text in whatever height the box is given, so they
    // must not feed back into the height it asks for.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    QRect iconRect(int index) const;
    int hitTest(const QPoint &point) const;
    // The hover state of an icon's current state.
    hs::ui::IconHover iconHover(int index) const;

    // The system edge sizes the layout uses (2 at the default DPI).
    void setSystemEdge(int x, int y);

signals:
    // A clickable icon was clicked.
    void iconClicked(const IconicEditNotification &notification);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    struct State
    {
        hs::IconHandle image;
        hs::ui::IconHover hover = hs::ui::IconHover::Normal;
        bool clickable = false;
        int key = IconicState::kNoKey;
        QString name;
        bool owned = false;
    };
    struct Icon
    {
        int current = 0;
        int side = 0;
        int width = 0;
        int height = 0;
        hs::Rect rect;
        int spacingX = 1;
        int spacingY = 1;
        bool highlight = false;
        bool hoverFrame = false;
        bool adjustVert = false;
        int topOffset = -1;
        bool visible = true;
        std::vector<State> states;

        const State *currentState() const
        {
            return current >= 0 && std::size_t(current) < states.size() ? &states[std::size_t(current)] : nullptr;
        }
        State *currentState()
        {
            return current >= 0 && std::size_t(current) < states.size() ? &states[std::size_t(current)] : nullptr;
        }
    };

    Icon *icon(int index);
    const Icon *icon(int index) const;
    int addIcon(const hs::IconHandle &image, int key, const QString &name, int side, bool clickable);
    int addState(int index, const hs::IconHandle &image, int key, const QString &name, bool select, bool clickable);
    int findState(int index, const QString *name, int key) const;
    bool replaceState(int index, int position, const hs::IconHandle &image, int key, const QString &name);
    bool setStateImage(int index, int position, const hs::IconHandle &image);
    bool setStateClickable(int index, int position, bool clickable);
    IconicState selectFound(int index, int position);
    static IconicState describe(const State *state);
    hs::IconHandle loadByName(const QString &name);
    hs::IconHandle loadById(WfIconID id);
    // Re-lays out and redraws unless updates are held.
    void changed();
    void recalcFrame();
    int iconAt(const QPoint &point) const;
    void setHot(int index);
    void updateCursor(const QPoint &point);

    std::vector<Icon> m_icons;
    bool m_border = false;
    bool m_centreText = false;
    bool m_holdUpdates = false;
    bool m_frameComputed = false;
    bool m_tracking = false;
    int m_hot = -1; // index of the hot icon, -1 when none
    int m_edgeX = 2;
    int m_edgeY = 2;
    // Images loaded by id and by name; they belong to the box.
    QHash<int, hs::IconHandle> m_byId;
    QHash<QString, hs::IconHandle> m_byName;
    hs::ui::FrameMargins m_margins;
};
