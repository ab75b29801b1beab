/*
 * Turns sizes given at 96 DPI into screen pixels and back, and picks image sizes and file name
 * suffixes from the result. A single shared Screen record feeds it: the constructor copies the DPI
 * into the instance, while icon widths and the menu height are looked up again at each use. To
 * change the DPI, call deleteInstance(), then setScreen(), then get(); an instance that already
 * exists goes on scaling by its old DPI. The scaling methods share mulDiv(), so they round alike,
 * and the tree item height is worked out once and then kept.
 */
#include "controls/dpihelper.h"

#include <QPoint>
#include <QRect>
#include <QSize>

#include <algorithm>
#include <cstdint>

namespace {

CDPIHelper::Screen &currentScreen()
{
    // Built on the first call, so it is ready even when another file's static initialiser asks for
    // the screen.
    static CDPIHelper::Screen screen;
    return screen;
}

} // namespace

CDPIHelper *CDPIHelper::pInstance = nullptr;

namespace {

// Every library that links this code keeps an instance of its own (the
// modules do). The instance goes with the library: a module unloaded by the
// program would otherwise leave its instance behind, out of reach.
struct InstanceOwner
{
    // Deleting a null instance does nothing, so this also holds when get() was never called.
    ~InstanceOwner() { CDPIHelper::deleteInstance(); }
} g_instanceOwner;

} // namespace

CDPIHelper::Screen CDPIHelper::Screen::atDpi(int dpi)
{
    Screen s;
    s.dpiX = dpi;
    s.dpiY = dpi;
    // The icon and menu sizes go through the same rounding as other lengths: at 120 DPI they come
    // to 20, 40 and 25, at 144 DPI to 24, 48 and 30.
    s.smallIconWidth = s.smallIconHeight = mulDiv(16, dpi, 96);
    s.largeIconWidth = s.largeIconHeight = mulDiv(32, dpi, 96);
    s.menuHeight = mulDiv(20, dpi, 96);
    return s;
}

// An instance that already exists sees the new icon and menu sizes at once but keeps its DPI and
// any tree item height it has worked out.
void CDPIHelper::setScreen(const Screen &screen) { currentScreen() = screen; }

void CDPIHelper::resetScreen() { currentScreen() = Screen(); }

CDPIHelper::Screen CDPIHelper::screen() { return currentScreen(); }

int CDPIHelper::mulDiv(int a, int b, int c)
{
    if (c == 0)
        return -1;
    // The product of two ints fits in 64 bits, so nothing is lost before the division.
    std::int64_t n = std::int64_t(a) * b;
    std::int64_t d = c;
    // The sign moves to the numerator, so the rounding below has one sign to look at: 5 * 1 / -2
    // becomes -5 / 2, then (-5 - 1) / 2 = -3.
    if (d < 0) {
        n = -n;
        d = -d;
    }
    // Round half away from zero.
    const std::int64_t q = n >= 0 ? (n + d / 2) / d : (n - d / 2) / d;
    // The accepted range is symmetric, so INT32_MIN counts as an overflow too.
    if (q > INT32_MAX || q < -INT32_MAX)
        return -1;
    return int(q);
}

CDPIHelper *CDPIHelper::get()
{
    // The DPI is fixed by whichever call comes here first.
    if (!pInstance)
        pInstance = new CDPIHelper();
    return pInstance;
}

void CDPIHelper::deleteInstance()
{
    delete pInstance;
    // Back to null, so that the next get() builds an instance that reads the DPI afresh. Pointers
    // kept from an earlier get() are dead after this.
    pInstance = nullptr;
}

CDPIHelper::CDPIHelper()
{
    iInit();
    // The 8 added here is the amount toolbarImageSizeFor() takes off a button size; a 16-pixel
    // icon gives a 24-pixel button.
    m_smallToolbarButtonSize = currentScreen().smallIconWidth + 8;
}

CDPIHelper::~CDPIHelper() = default;

CDPIHelper &CDPIHelper::operator=(const CDPIHelper &other) = default;

void CDPIHelper::iInit()
{
    // A second call leaves the DPI as it was first read.
    if (m_initialised)
        return;
    const Screen &s = currentScreen();
    // Without a device context both values stay at 96.
    if (s.dpiX > 0 && s.dpiY > 0) {
        m_dpiX = s.dpiX;
        m_dpiY = s.dpiY;
    }
    m_initialised = 1;
}

int CDPIHelper::getSystemDPI() { return m_dpiX; }
int CDPIHelper::getDPI_OS() { return m_dpiX; }
int CDPIHelper::getDPI_inUse() { return m_dpiX; }
int CDPIHelper::usingOSDPI() { return 1; }

int CDPIHelper::is_96DPI() { return m_dpiX == 96; }
int CDPIHelper::is_144DPI() { return m_dpiX == 144; }
int CDPIHelper::is_192DPI() { return m_dpiX == 192; }
int CDPIHelper::is_240DPI() { return m_dpiX == 240; }
int CDPIHelper::is_96DPIandAbove() { return m_dpiX > 96; }
int CDPIHelper::isGreaterThan_96DPI() { return m_dpiX > 96 && m_dpiX < 120; }
int CDPIHelper::isGreaterThanOrEqualTo_120DPI() { return m_dpiX >= 120 && m_dpiX < 144; }
int CDPIHelper::isGreaterThanOrEqualTo_144DPI() { return m_dpiX >= 144; }

// Both axes scale by m_dpiX, so a square stays square even when the screen reports another
// vertical DPI. At 144 DPI 10 becomes 15, and unscaling 15 gives 10 again.
int CDPIHelper::scaleX(int x) { return mulDiv(x, m_dpiX, 96); }
int CDPIHelper::scaleY(int y) { return mulDiv(y, m_dpiX, 96); }
int CDPIHelper::unscaleX(int x) { return mulDiv(x, 96, m_dpiX); }
int CDPIHelper::unscaleY(int y) { return mulDiv(y, 96, m_dpiX); }

void CDPIHelper::scaleRect(QRect *rect)
{
    if (!rect)
        return;
    // Scale the edges of the rectangle, with right and bottom exclusive.
    const int left = scaleX(rect->left());
    const int top = scaleY(rect->top());
    // QRect::right() is one less than left + width, so the exclusive edge is computed here.
    // Scaling edges keeps neighbours touching: at 120 DPI left 1 and width 1 give edges 1 and 3, a
    // width of 2, where the width scaled alone would give 1.
    const int right = scaleX(rect->left() + rect->width());
    const int bottom = scaleY(rect->top() + rect->height());
    *rect = QRect(QPoint(left, top), QSize(right - left, bottom - top));
}

void CDPIHelper::scalePoint(QPoint *point)
{
    if (!point)
        return;
    *point = QPoint(scaleX(point->x()), scaleY(point->y()));
}

void CDPIHelper::scaleSize(QSize *size)
{
    if (!size)
        return;
    *size = QSize(scaleX(size->width()), scaleY(size->height()));
}

// At 96 DPI the height must pass unchanged, as the divisor 104 would turn 12 into 11. At 144 DPI
// 12 becomes 17, and a negative height keeps its sign.
int CDPIHelper::scaleFontHeight(int height) { return m_dpiX == 96 ? height : mulDiv(height, m_dpiX, 104); }

int CDPIHelper::unscaleFontHeight(int height) { return m_dpiX == 96 ? height : mulDiv(height, 104, m_dpiX); }

// Negative as in a LOGFONT, where that asks for the character height rather than the cell height:
// 9 points give -12 at 96 DPI and -18 at 144. Being static, it creates the instance if there is
// none.
int CDPIHelper::getQuorLogFontHeight(int points) { return -mulDiv(points, get()->m_dpiX, 72); }

int CDPIHelper::scale_SystemToTarnwick(int value) { return mulDiv(value, 96, m_dpiX); }
int CDPIHelper::scale_TarnwickToSystem(int value) { return mulDiv(value, m_dpiX, 96); }

int CDPIHelper::getListAndComboBoxItemHeight() { return scaleY(20); }

int CDPIHelper::getTreeItemHeight()
{
    // Zero means not worked out yet. The kept value includes the menu height of that moment, so a
    // later setScreen() does not alter it.
    if (m_treeItemHeight == 0) {
        const int a = scaleY(22);
        const int step = a >= 40 ? 44 : (a < 32 ? 24 : 36);
        // The scaled height is capped by the step or the menu height, whichever is larger, and
        // then made even. With the sizes of atDpi(120), 22 scales to 28, the step is 24 and the
        // menu 25, so 25 is cut to 24.
        const int height = std::min(a, std::max(step, currentScreen().menuHeight));
        m_treeItemHeight = height & ~1;
    }
    return m_treeItemHeight;
}

int CDPIHelper::getMenuItemHeight(int a, int b, int /*c*/) { return std::max({b, a, currentScreen().menuHeight}); }

int CDPIHelper::getToolbarButtonSizeTarn() { return m_toolbarButtonSize; }
void CDPIHelper::setToolbarButtonSizeTarn(int size) { m_toolbarButtonSize = size; }
int CDPIHelper::getToolbarButtonSizeExp() { return m_smallToolbarButtonSize; }
void CDPIHelper::setToolbarButtonSizeExp() { m_smallToolbarButtonSize = currentScreen().smallIconWidth + 8; }

int CDPIHelper::toolbarImageSizeFor(int buttonSize)
{
    const int s = buttonSize - 8;
    // The sizes must run from large to small, because the first one that fits is taken. A 48-pixel
    // button leaves 40 and gets 40; a 39-pixel button leaves 31 and falls through to 20.
    for (int size : {128, 96, 64, 40, 32}) {
        if (s >= size)
            return size;
    }
    return 20;
}

int CDPIHelper::getToolbarImageSizeTarn() { return toolbarImageSizeFor(m_toolbarButtonSize); }
int CDPIHelper::getToolbarImageSizeExp() { return currentScreen().smallIconWidth; }

void CDPIHelper::setToolBarBtnTypeTarn(int type)
{
    // The starting point is the image that fits a 28-pixel button scaled to the screen: 20 at 96
    // DPI, 32 at 144 and 40 at 192.
    const int c = toolbarImageSizeFor(scaleX(28));
    switch (type) {
    case 1:
        m_toolbarButtonSize = getNextImageSize(c) + 8;
        break;
    case 2:
        // Two steps up the ladder of getNextImageSize(), plus 8: 20 goes past 32 to 40, which
        // makes 48. A change to that ladder has to be repeated here.
        m_toolbarButtonSize = c == 20 ? 48 : c == 32 ? 72 : c == 40 ? 104 : 136;
        break;
    default:
        m_toolbarButtonSize = c + 8;
        break;
    }
}

int CDPIHelper::getNextImageSize(int size)
{
    switch (size) {
    case 20:
        return 32;
    case 32:
        return 40;
    case 40:
        return 64;
    case 64:
        return 96;
    // The ladder ends at 128, which is its own successor.
    default:
        return 128;
    }
}

int CDPIHelper::dpiImageSize() const
{
    // Exactly 192 DPI still gets 32; 40 starts above it.
    if (m_dpiX > 192)
        return 40;
    if (m_dpiX >= 144)
        return 32;
    return 20;
}

int CDPIHelper::treeImageSize()
{
    // The limits match the steps of getTreeItemHeight(): a row of 22 gets an image of 20, 32 gets
    // 32 and 44 gets 40.
    const int h = getTreeItemHeight();
    return h >= 40 ? 40 : (h < 32 ? 20 : 32);
}

int CDPIHelper::getImageSize(e_zefImageUseType use) { return use == eImageDpi ? dpiImageSize() : 0; }

QSize CDPIHelper::getDesiredBitmapImageSize(e_zefImageUseType use, const QSize &defaultSize)
{
    const Screen &s = currentScreen();
    switch (use) {
    case eImageToolbar: {
        const int n = getToolbarImageSizeTarn();
        return QSize(n, n);
    }
    case eImageTree: {
        const int n = treeImageSize();
        return QSize(n, n);
    }
    case eImageDpi: {
        const int n = dpiImageSize();
        return QSize(n, n);
    }
    case eImageSmallIcon:
        return QSize(s.smallIconWidth, s.smallIconHeight);
    case eImageLargeIcon:
        return QSize(s.largeIconWidth, s.largeIconHeight);
    case eImageJumbo:
        return QSize(256, 256);
    // eImageExtraLarge lands here too, so the caller's default decides its size.
    default:
        return defaultSize;
    }
}

int CDPIHelper::getDesiredBitmapImageSz(e_zefImageUseType use)
{
    // Without this test these uses would get the width of a default QSize, which is -1, instead of
    // 0.
    if (use == eImageExtraLarge || use < eImageToolbar || use > eImageJumbo)
        return 0;
    return getDesiredBitmapImageSize(use, QSize()).width();
}

QString CDPIHelper::getImageSizeSuffix(e_zefImageUseType use)
{
    const Screen &s = currentScreen();
    auto suffix = [](int n) -> QString { return QStringLiteral("_") + QString::number(n); };
    switch (use) {
    case eImageToolbar:
        return suffix(getToolbarImageSizeTarn());
    case eImageTree:
        return suffix(treeImageSize());
    case eImageDpi:
        return suffix(dpiImageSize());
    case eImageSmallIcon: {
        const int w = s.smallIconWidth;
        // The width is rounded down to a size on offer, so 30 gives "_24". Below 20, as with the
        // standard 16, the suffix is empty.
        if (w >= 40)
            return suffix(40);
        if (w >= 32)
            return suffix(32);
        if (w >= 24)
            return suffix(24);
        if (w >= 20)
            return suffix(20);
        return QString();
    }
    case eImageLargeIcon: {
        const int w = s.largeIconWidth;
        if (w >= 80)
            return suffix(80);
        if (w >= 64)
            return suffix(64);
        if (w >= 48)
            return suffix(48);
        if (w >= 40)
            return suffix(40);
        // Unlike the small icon this never ends in an empty suffix; widths below 40 share "_32".
        return suffix(32);
    }
    case eImageExtraLarge: {
        const int w = s.largeIconWidth;
        if (w >= 32 && w <= 64)
            return suffix(96);
        if (w >= 65 && w <= 96)
            return suffix(128);
        // Widths under 32 come here as well as those over 96.
        return suffix(256);
    }
    case eImageJumbo:
        return suffix(256);
    }
    return QString();
}

QString CDPIHelper::getSmallerImageSizeSuffix(e_zefImageUseType use, const QString &suffix)
{
    // The result is one step down from the given suffix. Toolbar and large icon chains stop at
    // "_20" and "_32" and return those again, while tree, DPI and small icon chains end in an
    // empty string, so a caller that loops must watch for both endings.
    auto is = [&suffix](const char *s) { return suffix == QLatin1String(s); };
    auto largeIconStep = [&is]() -> QString {
        if (is("_80"))
            return QStringLiteral("_64");
        if (is("_64"))
            return QStringLiteral("_48");
        if (is("_48"))
            return QStringLiteral("_40");
        return QStringLiteral("_32");
    };
    switch (use) {
    case eImageToolbar:
        if (is("_128"))
            return QStringLiteral("_96");
        if (is("_96"))
            return QStringLiteral("_64");
        if (is("_64"))
            return QStringLiteral("_40");
        if (is("_40"))
            return QStringLiteral("_32");
        return QStringLiteral("_20");
    case eImageTree:
    case eImageDpi:
        if (is("_40"))
            return QStringLiteral("_32");
        if (is("_32"))
            return QStringLiteral("_20");
        return QString();
    case eImageSmallIcon:
        if (is("_40"))
            return QStringLiteral("_32");
        if (is("_32"))
            return QStringLiteral("_24");
        if (is("_24"))
            return QStringLiteral("_20");
        return QString();
    case eImageLargeIcon:
        return largeIconStep();
    case eImageJumbo:
        if (is("_256"))
            return QStringLiteral("_128");
        if (is("_128"))
            return QStringLiteral("_96");
        if (is("_96"))
            return QStringLiteral("_80");
        // From "_80" down the jumbo chain joins that of the large icons.
        return largeIconStep();
    default:
        return QString();
    }
}
