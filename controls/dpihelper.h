#pragma once
// Scaling between the sizes the user interface is designed with (pixels at
// 96 DPI) and pixels at the screen's DPI, and the choice of toolbar, tree and
// icon image sizes for the screen.
//
// Qt already scales devices, so the screen this helper reads is a seam: it is
// 96 DPI with the standard system metrics unless a test (or a program that
// wants the unscaled arithmetic) sets another screen before the instance is
// created. The DPI is read once per instance; the system metrics (icon sizes,
// menu height) are read whenever they are needed, as the system would answer.

#include "controls/notepane_export.h"

#include <QString>

class QPoint;
class QRect;
class QSize;
class QWidget;

// What an image is for; decides the size of the image picked for it.
enum e_zefImageUseType {
    eImageToolbar = 0,
    eImageTree = 1,
    eImageDpi = 2,
    eImageSmallIcon = 3,
    eImageLargeIcon = 4,
    eImageExtraLarge = 5,
    eImageJumbo = 6,
};

class NOTEPANE_EXPORT CDPIHelper
{
public:
    // What the helper reads from the screen and the system. A DPI of 0 or
    // less means no device context could be had: the helper keeps 96.
    struct Screen
    {
        int dpiX = 96;
        int dpiY = 96;
        int smallIconWidth = 16;
        int smallIconHeight = 16;
        int largeIconWidth = 32;
        int largeIconHeight = 32;
        int menuHeight = 20;

        // A screen at the given DPI with the system metrics scaled as the
        // system scales them (16 and 32 pixel icons, 20 pixel menu bar at 96).
        static Screen atDpi(int dpi);
    };

    // The screen read by instances created from now on, and by the metric
    // reads of every instance. resetScreen() goes back to 96 DPI.
    static void setScreen(const Screen &screen);
    static void resetScreen();
    static Screen screen();

    // Rounded multiply and divide with a 64-bit intermediate: a * b / c,
    // halves rounded away from zero; -1 when c is 0 or the result overflows.
    static int mulDiv(int a, int b, int c);

    static CDPIHelper *get();
    static void deleteInstance();

    virtual ~CDPIHelper();
    CDPIHelper &operator=(const CDPIHelper &other);

    int getSystemDPI();
    int getDPI_OS();
    int getDPI_inUse();
    int usingOSDPI();

    int is_96DPI();
    int is_144DPI();
    int is_192DPI();
    int is_240DPI();
    int is_96DPIandAbove();
    // These two cover bands, not every value above their bound: 97..119 and
    // 120..143.
    int isGreaterThan_96DPI();
    int isGreaterThanOrEqualTo_120DPI();
    int isGreaterThanOrEqualTo_144DPI();

    int scaleX(int x);
    int scaleY(int y);
    int unscaleX(int x);
    int unscaleY(int y);
    // Scale every coordinate in place; a null pointer is left alone. A QRect
    // is scaled by its edges (right and bottom exclusive), as a rectangle of
    // the system is.
    void scaleRect(QRect *rect);
    void scalePoint(QPoint *point);
    void scaleSize(QSize *size);
    int scaleFontHeight(int height);
    int unscaleFontHeight(int height);
    static int getQuorLogFontHeight(int points);
    int scale_SystemToTarnwick(int value);
    int scale_TarnwickToSystem(int value);

    int getListAndComboBoxItemHeight();
    // Defined in the notepane_dpi_widgets target: link it to call this.
    static void adjustListBoxAndComboBoxItemHeight(QWidget *widget);
    int getTreeItemHeight();
    int getMenuItemHeight(int a, int b, int c);

    int getToolbarButtonSizeTarn();
    void setToolbarButtonSizeTarn(int size);
    int getToolbarButtonSizeExp();
    void setToolbarButtonSizeExp();
    int getToolbarImageSizeTarn();
    int getToolbarImageSizeExp();
    void setToolBarBtnTypeTarn(int type);

    int getNextImageSize(int size);
    int getImageSize(e_zefImageUseType use);
    QSize getDesiredBitmapImageSize(e_zefImageUseType use, const QSize &defaultSize);
    int getDesiredBitmapImageSz(e_zefImageUseType use);
    QString getImageSizeSuffix(e_zefImageUseType use);
    QString getSmallerImageSizeSuffix(e_zefImageUseType use, const QString &suffix);

    static CDPIHelper *pInstance;

protected:
    CDPIHelper();

private:
    void iInit();
    int dpiImageSize() const;
    int treeImageSize();
    static int toolbarImageSizeFor(int buttonSize);

    int m_initialised = 0;
    int m_useScreenDpi = 1;
    int m_dpiX = 96;
    int m_dpiY = 96;
    int m_referenceDpi = 96;
    int m_referenceDpi2 = 96;
    int m_treeItemHeight = 0;
    int m_toolbarButtonSize = 28;
    int m_smallToolbarButtonSize = 24;
};
