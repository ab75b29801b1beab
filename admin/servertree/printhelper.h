#pragma once
// The page layout that nodes print their descriptions with (miOnPrint): the
// node fills it row by row with text runs in chosen fonts and tab stops,
// pictures and separator lines, then prints it one page at a time. A header
// with the date and time (or a given text) and the page number ("current/
// count") is repeated at the top of every page, at the right margin.
//
// Sizes are dots of a 600 dpi page, whatever the resolution of the device
// printed on.

#include <QFont>
#include <QImage>
#include <QList>
#include <QLocale>
#include <QRect>
#include <QString>

#include <memory>
#include <utility>
#include <vector>

class QPainter;
struct PrintInfo;

class PrintHelper
{
public:
    // The font description used for every text item created from now on.
    struct LogFont
    {
        int height = 80;
        int width = 0;
        int weight = 400; // 400 normal, 700 bold
        bool italic = false;
        bool underline = false;
        bool strikeOut = false;
        int charSet = 1;
        int quality = 2;
        QString face = QStringLiteral("Arial");
    };

    enum ItemKind : int { ikText = 0, ikPicture = 1, ikSeparator = 2, ikPageNumber = 3 };

    struct Item
    {
        QImage picture;
        int pictureWidth = 0;
        int pictureHeight = 0;
        int sourceWidth = 0;
        int sourceHeight = 0;
        QString text;
        QFont font;
        int kind = ikText;
        QList<int> tabStops;
        int rightAligned = 0;
    };
    using Row = std::vector<std::unique_ptr<Item>>;

    // With a header: the header text, or the current date and time in the
    // locale's order when the text is empty, and the page number below it.
    explicit PrintHelper(bool withHeader = false, const QString &headerText = QString(),
                         const QLocale &locale = QLocale::system());
    virtual ~PrintHelper();
    PrintHelper(const PrintHelper &) = delete;
    PrintHelper &operator=(const PrintHelper &) = delete;

    // Appends text: to the current text item unless the new-item flag is
    // set, else as a new item with the current font, tab stops and
    // alignment. Empty text adds nothing.
    void mvAddText(const QString &text);
    // Starts a new empty row.
    void mvNewLine();
    // Appends a picture (stretched from `source` pixels to `size` on the page).
    void mvAddBitmap(const QImage &bitmap, QSize size, QSize source);
    // A separator line in a row of its own.
    void mvAddSeparator();
    // The next page works the page rectangle out again.
    void mvResetPageRect();
    // Prints the page info->currentPage; counts the pages on the first call
    // of a job (info->maxPage 0xFFFF) and clears info->continuePrinting
    // after the last page.
    void mvPrint(PrintInfo *info, QPainter *painter);

    // Set directly by the node that fills the layout.
    LogFont m_font;
    bool m_newItem = false;
    QList<int> m_tabStops {1000};
    int m_rightAlign = 0;
    int m_marginTop = 200;
    int m_marginLeft = 300;
    int m_marginRight = 200;
    int m_marginBottom = 200;

    const std::vector<Row> &rows() const { return m_rows; }
    const PrintHelper *header() const { return m_header.get(); }
    QRect pageRect() const { return m_pageRect; }

    // The header's date-and-time pattern: date order 0 month-day-year, 1
    // day-month-year, else year-month-day; time format 1 the 24-hour clock.
    static QString soHeaderPattern(int dateOrder, int timeFormat);
    static int siLocaleDateOrder(const QLocale &locale);
    static int siLocaleTimeFormat(const QLocale &locale);
    // Absolute tab positions up to `limit`: a first stop of 0 or more is
    // taken as it stands (a single stop repeats at its interval); negative
    // stops are percentages of the page width accumulated from its left edge.
    static QList<int> soTabPositions(const QList<int> &tabs, const QRect &pageRect, int limit);

    // The resolution the layout's sizes are given in.
    static constexpr int kLayoutDpi = 600;

private:
    void printPage(PrintInfo *info, QPainter *painter, const QRect &pageRect);
    Item *newItem(int kind);
    int itemHeight(const Item &item, QPainter *painter, const PrintInfo *info) const;
    int itemWidth(const Item &item, QPainter *painter, const PrintInfo *info) const;
    int rowHeight(const Row &row, QPainter *painter, const PrintInfo *info) const;
    int bodyHeight(QPainter *painter, const PrintInfo *info) const;
    void printRow(const Row &row, const QRect &page, int &y, QPainter *painter, const PrintInfo *info) const;
    void drawItem(const Item &item, const QRect &page, int x, int y, int h, QPainter *painter,
                  const PrintInfo *info) const;
    QString itemText(const Item &item, const PrintInfo *info) const;
    QFont makeFont() const;
    void paginate(QPainter *painter, const PrintInfo *info, int usable);

    std::vector<Row> m_rows;
    Item *m_current = nullptr; // the text item further text goes to
    QRect m_pageRect;
    std::unique_ptr<PrintHelper> m_header;
    std::vector<int> m_pageStarts; // first row of each page, worked out on the first page
};

namespace hs::tree {
// A bitmap of the error-resource library "Faultbook" (the picture at the
// head of a printed description), found in the folder of the product's
// "Location" (machine, else user), else in the program's folder; null when
// the library or the bitmap is missing. The library is freed again.
QImage faultbookBitmap(int id);
// Lays out a properties page: the picture, the title under a line, then one
// "label<TAB>value" line for each pair.
void layoutPropertiesPage(PrintHelper &layout, const QString &title, const QList<std::pair<QString, QString>> &lines);
} // namespace hs::tree
