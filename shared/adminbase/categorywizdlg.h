#pragma once
// The base of the larger property dialogs and wizards of the modules. A band
// on the left lists the titles of the pages like links (the current page
// marked with a bullet, the page under the mouse underlined, disabled pages
// grey); one page at a time (a child dialog made from its own template) is
// shown on the right; optional command links sit at the bottom of the band;
// the buttons sit in an area at the bottom, below an etched line. Leaving a
// page goes through a check that the page may refuse.

#include "shared/adminbase/dlldlg.h"

#include <QIcon>
#include <QImage>
#include <QList>
#include <QRect>
#include <QSize>

#include <functional>

class QPainter;

class CategoryWizDlg : public CDllDlg
{
public:
    // The message that asks a page whether it may be left (WM_USER + 101):
    // a non-zero answer refuses.
    static constexpr std::uint32_t kMsgQueryLeavePage = 1125;
    // Colour of a band without a picture (red 0x8F, green 0xB5, blue 0xFB).
    static constexpr unsigned kBandColour = 0x8FB5FB;
    // Grey of disabled entries.
    static constexpr unsigned kDisabledColour = 0xA0A0A0;

    struct Page
    {
        QString title; // empty: a 5-pixel gap that cannot be chosen
        QIcon icon; // null: the bullet marks the current page
        QRect hit; // set by the band layout
        QSize textSize;
        bool enabled = true;
        QWidget *wnd = nullptr; // the page's child dialog
        QList<int> extraCtrls; // dialog controls shown and hidden with the page
    };

    struct Link
    {
        QString text;
        QIcon icon;
        int iconWidth = 0;
        int iconHeight = 0;
        QRect hit;
        QSize textSize;
        bool enabled = true;
        int id = 0;
    };

    // Band width and button area height in pixels (callers scale them; a
    // band width of 0 shows no band); the top of the page list in pixels at
    // 96 DPI, scaled here by the screen's vertical DPI.
    CategoryWizDlg(const DlgResources *resources, int templateId, QWidget *parent, int bandWidth, int buttonAreaHeight,
                   int pageListTop);
    ~CategoryWizDlg() override;

    // Called at the end of painting the background; base: nothing.
    virtual void mvDrawExtra(QPainter &painter);
    // The page-change check: the old page may refuse (kMsgQueryLeavePage);
    // otherwise the old page is hidden, the new one shown and made current.
    virtual bool mbOnPageChange(int newIndex, Page *newPage, int oldIndex, Page *oldPage);
    // A command link was clicked; base: nothing.
    virtual void mvOnLinkClicked(int linkId, const QString &text);
    virtual int miGetBandWidth() const;

    // Moves by the step (+1 next, -1 back) when both pages exist and the
    // page change is accepted.
    void mvGoToPage(int step);

    // Creates the page from its template as a child of this dialog, places
    // it in the area and records it with the title at the position: a
    // negative position or one at or past the number of pages appends, any
    // other inserts before the page that has that index.
    Page *mpoAddPage(const QString &title, CDllDlg *page, int templateId, int position, const QRect &area);
    // Records a page at a position by the same rule (the record is owned by
    // the dialog from now on) and repaints the dialog.
    void mvInsertPage(Page *page, int position);
    // Takes the first page record with exactly that title out of the list
    // (the page window is left to its owner) and repaints; a title that no
    // page has only repaints. The current page index stays as it was.
    void mvRemovePage(const QString &title);
    // Appends a command link (owned by the dialog from now on).
    void mvAddLink(Link *link);
    // Removes and deletes every command link, and repaints.
    void mvRemoveLinks();

    int miGetCurPage() const { return m_curPage; }
    const QList<Page *> &moGetPages() const { return m_pages; }
    const QList<Link *> &moGetLinks() const { return m_links; }
    Page *mpoGetHoverPage() const { return m_hoverPage; }
    Link *mpoGetHoverLink() const { return m_hoverLink; }
    int miGetButtonAreaHeight() const { return m_buttonAreaHeight; }
    int miGetPageListTop() const { return m_pageListTop; }
    // The client area less the band and the button area.
    QRect moGetPageArea() const;
    // The band title (drawn by derived dialogs in mvDrawExtra).
    void mvSetBandTitle(const QString &title) { m_bandTitle = title; }
    QString moGetBandTitle() const { return m_bandTitle; }

    // Lays out the hit rectangles of pages and links for the current size
    // and font (painting does it too).
    void mvLayoutBand();

    // How the click sound (WAV bytes of the icon library) is played; by
    // default it is not played, as the program has no audio output.
    static void svSetClickSoundPlayer(std::function<void(const QByteArray &)> player);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    int pageAt(const QPoint &pos) const;
    int linkAt(const QPoint &pos) const;
    void setHover(Page *page, Link *link);
    void playClick();
    void showPage(Page *page, bool show);

    QList<Page *> m_pages; // owned, in display order
    QList<Link *> m_links; // owned
    int m_bandWidth;
    int m_buttonAreaHeight;
    int m_curPage = 0;
    int m_pageListTop;
    QPoint m_pressPoint {-1, -1};
    QString m_bandTitle;
    Page *m_hoverPage = nullptr;
    Link *m_hoverLink = nullptr;
    QImage m_bandPicture; // may be null
    QImage m_titlePicture; // may be null
    QIcon m_bullet;
};
