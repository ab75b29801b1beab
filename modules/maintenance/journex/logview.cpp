/*
 * Builds a log view whose tool row sits above two overlapping bodies, a row list and a read-only
 * full text, and handles its buttons and keys. Control starts in mbCreate, which lays out the
 * controls, fills the list through mvReload and shows the summary. mvReload wraps each record of
 * the source in a row, and buildFullText later writes the text from those rows, so both bodies
 * show the same load. The records stay in the source, which must therefore outlive the rows. The
 * derived views at the end supply the cell texts for export and sorting, and for LogView also the
 * details dialog.
 */
#include "modules/maintenance/journex/logview.h"

#include "modules/maintenance/journex/viewrecorddlg.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/querion/sprecords.h"
#include "outside/wordhall/wordhall.h"
#include "shared/ui/imagelist.h"
#include "shared/ui/vlistctrl.h"
#include "shared/ui/waitcursor.h"
#include "shared/ui/wficonloader.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QTextCursor>
#include <QTextEdit>

namespace journex {

namespace {

// The module's own pictures of the tool row.
constexpr int kPictureSummary = 11001;
constexpr int kPictureFullLog = 11002;
constexpr int kPictureRefresh = 11003;
constexpr int kPictureFind = 11006;

// The template's size in pixels and the tool row.
constexpr int kTemplateWidth = 437;
constexpr int kTemplateHeight = 330;
constexpr int kToolTop = 4;
constexpr int kToolHeight = 24;
// Also the step between adjacent buttons: Summary at 4 and Full Log at 30 touch, and after a gap
// of 4 the others follow at 60, 86, 112 and 138.
constexpr int kButtonWidth = 26;

// The text becomes only the object name and is not shown on the button; callers set a picture
// instead.
QPushButton *toolButton(QWidget *parent, int id, const QString &text, int x, int width = kButtonWidth)
{
    auto *b = new QPushButton(parent);
    setControlId(b, id);
    b->setObjectName(text);
    b->setGeometry(x, kToolTop, width, kToolHeight);
    return b;
}

// A picture of the tool row drawn where the desktop's theme has none: the
// meaning's shape in dark grey on 16 by 16 pixels, never a letter.
QIcon drawnToolPicture(int id)
{
    QImage image(16, 16, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink(0x33, 0x33, 0x33);
    p.setPen(QPen(ink, 1.5));
    switch (id) {
    case kPictureSummary: // rows of a list, each with its mark
        for (int y : {3, 8, 13}) {
            p.fillRect(QRectF(1, y - 1, 3, 3), QColor(0x1F, 0x5F, 0xA8));
            p.drawLine(QPointF(6, y), QPointF(15, y));
        }
        break;
    case kPictureFullLog: // a page of text
        p.setBrush(Qt::white);
        p.drawRect(QRectF(2.5, 1.5, 11, 13));
        for (int y : {5, 8, 11})
            p.drawLine(QPointF(5, y), QPointF(11, y));
        break;
    case kPictureRefresh: { // a circling arrow
        p.setPen(QPen(QColor(0x2E, 0x8B, 0x57), 2));
        // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock.
        // The arc runs from 60 to 340 degrees, and the arrow head below covers its start near
        // (10.8, 3.2).
        p.drawArc(QRectF(2.5, 2.5, 11, 11), 60 * 16, 280 * 16);
        p.setBrush(QColor(0x2E, 0x8B, 0x57));
        p.setPen(Qt::NoPen);
        const QPointF head[] = {QPointF(9, 0.5), QPointF(14, 3.5), QPointF(9, 6.5)};
        p.drawPolygon(head, 3);
        break;
    }
    default: // a magnifying glass
        p.setPen(QPen(ink, 2));
        p.drawEllipse(QRectF(2, 2, 8, 8));
        p.drawLine(QPointF(9, 9), QPointF(14.5, 14.5));
        break;
    }
    // Painting ends before the image is converted, since the painter holds on to the image until
    // then.
    p.end();
    return QIcon(QPixmap::fromImage(image));
}

// The module's pictures 11001 to 11003 and 11006 of the tool row: the
// theme's icon of the meaning, else drawn.
QIcon toolPicture(int id)
{
    // Any id other than the first three gets the search icon, which matches the default case of
    // drawnToolPicture.
    const char *theme = id == kPictureSummary ? "format-justify-fill"
        : id == kPictureFullLog               ? "text-x-generic"
        : id == kPictureRefresh               ? "view-refresh"
                                              : "edit-find";
    const QIcon icon = QIcon::fromTheme(QString::fromLatin1(theme));
    return icon.isNull() ? drawnToolPicture(id) : icon;
}

// A picture of the icon library, else the theme's icon of the same meaning.
QIcon libraryPicture(const QString &image, const char *theme)
{
    // Tried in order: the icon library, the desktop theme, then the default shape of
    // drawnToolPicture, as id 0 matches none of its cases.
    const hs::IconHandle icon = ghLoadWfPngIconAsPerDPI(image, 3);
    if (icon)
        return icon.icon();
    const QIcon themed = QIcon::fromTheme(QString::fromLatin1(theme));
    return themed.isNull() ? drawnToolPicture(0) : themed;
}

} // namespace

LogViewBase::LogViewBase() = default;

LogViewBase::~LogViewBase()
{
    // Rows point into the source's records: release them before the source.
    if (m_list)
        m_list->mvDeleteAllItems();
}

// Places everything for the template size of 437 by 330; mbCreate closes gaps and stretches the
// controls afterwards. The body starts at y = 4 + 24 + 4 = 32 and is 330 - 32 - 36 = 262 high, so
// it ends at 294, above the Help button at 300.
void LogViewBase::buildControls()
{
    resize(kTemplateWidth, kTemplateHeight);
    auto *summary = toolButton(this, idSummary, QStringLiteral("Radio1"), 4);
    auto *full = toolButton(this, idFullLog, QStringLiteral("Radio1"), 30);
    summary->setCheckable(true);
    full->setCheckable(true);
    // A button group is exclusive by default, so checking one mode unchecks the other. That is why
    // mvOnMode and mvOnFindNext need to test only m_summary.
    auto *group = new QButtonGroup(this);
    group->addButton(summary);
    group->addButton(full);
    m_summary = summary;
    summary->setIcon(toolPicture(kPictureSummary));
    full->setIcon(toolPicture(kPictureFullLog));
    auto *refresh = toolButton(this, idRefresh, QStringLiteral("Refresh"), 60);
    refresh->setIcon(toolPicture(kPictureRefresh));
    auto *del = toolButton(this, idDelete, QStringLiteral("Delete"), 86);
    del->setIcon(libraryPicture(QStringLiteral("PNG_DELETE"), "edit-delete"));
    auto *save = toolButton(this, idSaveAs, QStringLiteral("Save As"), 112);
    save->setIcon(libraryPicture(QStringLiteral("PNG_SAVE"), "document-save"));
    auto *find = toolButton(this, idFindNext, QStringLiteral("Find Next"), 138);
    find->setIcon(toolPicture(kPictureFind));
    find->setDefault(true);

    auto *label = new QLabel(QStringLiteral("Search text:"), this);
    setControlId(label, idSearchLabel);
    label->setGeometry(170, kToolTop, 70, kToolHeight);
    m_search = new QLineEdit(this);
    setControlId(m_search, idSearchText);
    m_search->setGeometry(244, kToolTop, kTemplateWidth - 244 - 4, kToolHeight);

    const QRect body(4, kToolTop + kToolHeight + 4, kTemplateWidth - 8,
                     kTemplateHeight - (kToolTop + kToolHeight + 4) - 36);
    m_text = new QTextEdit(this);
    setControlId(m_text, idFullText);
    m_text->setReadOnly(true);
    // Without this the document would record every entry that buildFullText inserts as an undo
    // step.
    m_text->setUndoRedoEnabled(false);
    m_text->setLineWrapMode(QTextEdit::NoWrap);
    m_text->setGeometry(body);
    m_list = new VListCtrl(this);
    setControlId(m_list, idList);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setGeometry(m_text->geometry()); // the two overlap; one is visible
    // Lets eventFilter see Return and Enter before the list handles them itself.
    m_list->installEventFilter(this);

    auto *help = new QPushButton(QStringLiteral("Help"), this);
    setControlId(help, idHelp);
    help->setGeometry(kTemplateWidth - 4 - 75, kTemplateHeight - 30, 75, 24);

    // The clicked signal comes from a click and not from setChecked, so code that checks a mode
    // button must call mvOnMode itself, as mbCreate does.
    connect(summary, &QPushButton::clicked, this, [this] { mvOnMode(); });
    connect(full, &QPushButton::clicked, this, [this] { mvOnMode(); });
    connect(refresh, &QPushButton::clicked, this, [this] { mvReload(); });
    connect(del, &QPushButton::clicked, this, [this] { mvOnDelete(); });
    connect(save, &QPushButton::clicked, this, [this] { mvOnSaveAs(); });
    connect(find, &QPushButton::clicked, this, [this] { mvOnFindNext(); });
    connect(m_search, &QLineEdit::returnPressed, this, [this] { mvOnFindNext(); });
    connect(m_list, &QAbstractItemView::doubleClicked, this, [this] { mvOnDetails(); });
    connect(help, &QPushButton::clicked, this,
            [this] { StrWnd::mbShowHelpOrTell(this, moDialogName(), QStringLiteral("Journex")); });
}

// Must be called once after construction: it uses hooks implemented by the derived views, such as
// moExportSpec, which a base class constructor could not reach. A null source returns false before
// any control exists.
bool LogViewBase::mbCreate(LogFileSrc *source, QWidget *parent, int cx, int cy)
{
    m_source = source;
    if (!m_source)
        return false;
    setParent(parent);
    buildControls();

    m_images = std::make_shared<ImageListXP>(16, true);
    // The order of adding sets the image indexes: error 0, warning 1, information 2. In an
    // information-only view the information picture is 0 instead, the index that
    // LoginLogListRow::miGetImage returns.
    if (!mbInformationOnly()) {
        m_images->add(ghLoadWfPngIconAsPerDPI(QStringLiteral("PNG_WIN_ERROR"), 3));
        m_images->add(ghLoadWfPngIconAsPerDPI(QStringLiteral("PNG_WARNING"), 3));
    }
    m_images->add(ghLoadWfPngIconAsPerDPI(QStringLiteral("PNG_WIN_INFORMATION"), 3));
    m_list->setSmallImageList(m_images);

    // Paired with gvPopDefaultFile below. No return lies between the two, and one added there
    // would leave this file pushed.
    gvPushDefaultFile(QString::fromUtf16(kStringFile));
    mbInitStrWnd(this, moDialogName());
    // The search box starts empty: a word put there would read as a search
    // the administrator had typed.
    const QList<ColumnDef> &cols = moColumns();
    for (int i = 0; i < cols.size(); ++i)
        m_list->miInsertColumn(i, tss(cols.at(i).textId, cols.at(i).title), cols.at(i).width);
    // Must come before mvReload, which passes m_export.cell to the sort keys.
    m_export = moExportSpec();
    mvReload();

    findControl(this, idSummary)->setToolTip(tss(24, u"Show summary"));
    findControl(this, idFullLog)->setToolTip(tss(25, u"Show full log"));
    findControl(this, idRefresh)->setToolTip(tss(23, u"Refresh"));
    findControl(this, idDelete)->setToolTip(tss(27, u"Empty the log"));
    findControl(this, idSaveAs)->setToolTip(tss(30, u"Save log file"));
    findControl(this, idFindNext)
        ->setToolTip(TSS_internal(11001, QStringLiteral("LogView"), QString(), QStringLiteral("Find Next")));
    gvPopDefaultFile();

    // A command the source does not offer leaves no gap: the buttons to its
    // right each take their left neighbour's place.
    if (!m_source->mbCanDo(LogFileSrc::cmdRefresh)) {
        // The rightmost button moves first, because each takes the place its left neighbour still
        // holds. Without Refresh, Find Next goes from 138 to 112, Save As from 112 to 86 and
        // Delete from 86 to 60. If Delete is missing too, the next block starts from these new
        // places and brings Find Next to 86 and Save As to 60.
        mbShowCtrl(idRefresh, false);
        mvHorizAlignCtrl(idFindNext, idSaveAs, 1, 1);
        mvHorizAlignCtrl(idSaveAs, idDelete, 1, 1);
        mvHorizAlignCtrl(idDelete, idRefresh, 1, 1);
    }
    if (!m_source->mbCanDo(LogFileSrc::cmdDelete)) {
        mbShowCtrl(idDelete, false);
        mvHorizAlignCtrl(idFindNext, idSaveAs, 1, 1);
        mvHorizAlignCtrl(idSaveAs, idDelete, 1, 1);
    }
    // The label follows Find Next; the search box's left edge moves by as much.
    QWidget *find = findControl(this, idFindNext);
    QWidget *label = findControl(this, idSearchLabel);
    // In Qt, right() is x + width - 1, hence the + 1; the 4 is the gap. With Find Next at 138 the
    // label goes to 168, so dx is -2. With it at 86 the label goes to 116 and dx is -54. Only the
    // left edge of the search box moves, so the box widens by the space gained.
    const int dx = find->geometry().right() + 1 + 4 - label->x();
    label->move(label->x() + dx, label->y());
    QRect sr = m_search->geometry();
    sr.setLeft(sr.left() + dx);
    m_search->setGeometry(sr);

    m_summary->setChecked(true);
    mvOnMode();

    // Registered while the view still has the template's size and the tool row is final. Only then
    // does the view take its real size.
    mvFixCtrl(idSearchText, afLeft | afTop | afRight);
    mvFixCtrl(idFullText, afAll);
    mvFixCtrl(idList, afAll);
    mvFixCtrl(idHelp, afRight | afBottom);

    setGeometry(0, 0, cx, cy);
    // Qt holds back the resize event of a hidden widget until it is shown, so the controls are
    // placed here explicitly before show().
    mvUpdateFixedCtrls();
    show();
    return true;
}

void LogViewBase::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    mvUpdateFixedCtrls();
}

void LogViewBase::mvReload()
{
    WaitCursor wait;
    // The old rows point at records of the previous load, so they go before the source reads
    // again.
    m_list->mvDeleteAllItems();
    m_source->mhLoadAll(this);
    // The rows share the sort keys of the records read now.
    auto keys = std::make_shared<LogSortKeys>(m_export.cell, moSharedTextKey());
    int index = 0;
    LogFileSrc::Position pos = m_source->miGetFirstOfLast();
    while (pos) {
        const void *record = m_source->mpoGetNextRecord(pos);
        if (!record)
            break;
        // The row's index and its number in the keys must agree, since ranks are looked up by row
        // number. Both advance once per record, and a null record ends the loop before either
        // does.
        LogRowBase *row = mpoMakeRow(record, index++);
        keys->add(record);
        row->setSortKeys(keys);
        m_list->mvAddItem(row);
    }
    // File order: a sort chosen earlier is not applied again.
    m_list->mvUpdateItems(false, false);
    // Shows the end of the file first; an empty list has no row to scroll to.
    if (index > 0)
        m_list->scrollTo(m_list->model()->index(index - 1, 0));
    // A visible full text still holds the old entries and is rebuilt from the new rows. In summary
    // mode this is left to mvOnMode, which builds the text on switching.
    auto *full = findControlAs<QAbstractButton>(this, idFullLog);
    if (full && full->isChecked())
        buildFullText();
}

void LogViewBase::mvOnMode()
{
    if (m_summary->isChecked()) {
        m_list->show();
        m_text->hide();
        return;
    }
    m_list->hide();
    m_text->show();
    // Paints the switched view at once, as the build below keeps the event loop from doing so.
    repaint();
    WaitCursor wait;
    buildFullText();
}

// Showing the row again must not bring back Refresh or Delete where the source does not offer
// them, so these two also ask the source.
void LogViewBase::showToolRow(bool show)
{
    for (int id : {idSummary, idFullLog, idFindNext, idSearchLabel, idSearchText, idSaveAs})
        mbShowCtrl(id, show);
    mbShowCtrl(idRefresh, show && m_source->mbCanDo(LogFileSrc::cmdRefresh));
    mbShowCtrl(idDelete, show && m_source->mbCanDo(LogFileSrc::cmdDelete));
}

// Replaces the whole text with one entry per row, after an empty first line. The text is writable
// only during the build.
void LogViewBase::buildFullText()
{
    m_text->clear();
    m_text->setReadOnly(false);
    QTextCharFormat base;
    base.setFontWeight(QFont::Normal);
    base.setFontItalic(false);
    base.setFontUnderline(false);
    base.setFontStrikeOut(false);
    base.setFontPointSize(10); // 200 twips
    base.setForeground(Qt::black);
    QTextCursor cursor(m_text->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(QStringLiteral("\n"), base);

    const int count = m_list->itemCount();
    m_lastBuildProgress = false;
    if (count == 0)
        cursor.insertText(tss(5, u"<Log file not found.>"), base);

    QProgressBar *progress = nullptr;
    if (count > kProgressThreshold) {
        m_lastBuildProgress = true;
        QWidget *first = findControl(this, idSummary);
        // Measured before the tool row is hidden: the bar covers it from the Summary button's left
        // edge to the search box's right edge.
        const QRect r(QPoint(first->x(), m_search->y()),
                      QPoint(m_search->geometry().right(), first->geometry().bottom()));
        progress = new QProgressBar(this);
        setControlId(progress, idProgress);
        progress->setGeometry(r);
        progress->setRange(0, count);
        progress->show();
        showToolRow(false);
    }
    CodeBlockCache codes;
    // One edit block: the document lays the text out once at its end.
    cursor.beginEditBlock();
    for (int i = 0; i < count; ++i) {
        RefPtr<VListCtrlItem> item = m_list->mpoGetItem(i, true);
        auto *row = static_cast<LogRowBase *>(item.get());
        if (!row)
            continue;
        const EntryFormat f = row->moEntryFormat();
        QTextCharFormat fmt = base;
        // A point is 20 twips, so the default height of 200 gives 10 points, the size set in the
        // base format.
        fmt.setFontPointSize(f.heightTwips / 20.0);
        if (f.hasBackground)
            fmt.setBackground(f.background);
        cursor.insertText(row->moEntry(codes), fmt);
        // Updated on every tenth row to keep painting cheap, and with repaint() because a queued
        // update would wait until the loop is over.
        if (progress && (i + 1) % 10 == 0) {
            progress->setValue(i + 1);
            progress->repaint();
        }
    }
    cursor.endEditBlock();
    if (progress) {
        delete progress;
        showToolRow(true);
    }
    m_text->setReadOnly(true);
}

void LogViewBase::mvOnDelete()
{
    if (m_source->mbCanDo(LogFileSrc::cmdDelete) && m_source->mbDeleteLog(this))
        mvReload();
}

// QWidget::focusWidget() gives the child of this view that last took the focus, even if the window
// is not active. The ancestor test covers widgets inside the list.
bool LogViewBase::listHasFocus() const
{
    const QWidget *focus = focusWidget();
    return focus && (focus == m_list || m_list->isAncestorOf(focus));
}

// Reached from the Find Next button, from Enter in the search box and, through eventFilter, from
// Enter in the list.
void LogViewBase::mvOnFindNext()
{
    if (listHasFocus()) {
        // Enter in the list: the details of the selection (application logs).
        mvOnDetails();
        return;
    }
    const QString needle = m_search->text();
    if (m_summary->isChecked()) {
        const int count = m_list->itemCount();
        if (count > 0) {
            RowSearch search(needle, moColumns().size());
            QList<int> selected;
            m_list->mbGetSelectedItems(selected);
            // Searches from the row after the selection and wraps round. With row 7 of 10 selected
            // it tests 8 and 9, then 0 to 7, so the selected row comes last and can be found
            // again. With row 9 selected, start wraps to 0 and the first loop covers the whole
            // list.
            int start = selected.isEmpty() ? 0 : selected.first() + 1;
            if (start >= count)
                start = 0;
            auto hit = [&](int i) {
                RefPtr<VListCtrlItem> row = m_list->mpoGetItem(i, true);
                return row && static_cast<LogRowBase *>(row.get())->mbMatches(search);
            };
            int found = -1;
            for (int i = start; i < count && found < 0; ++i) {
                if (hit(i))
                    found = i;
            }
            for (int i = 0; i < start && found < 0; ++i) {
                if (hit(i))
                    found = i;
            }
            if (found >= 0) {
                // Noted before the selection changes. Keeping the focus in the search box lets
                // Enter be pressed again for the next hit; in the list, Enter would open the
                // details.
                const bool searchHadFocus = focusWidget() == m_search;
                m_list->selectItem(found, false);
                if (searchHadFocus)
                    m_search->setFocus();
                else
                    m_list->setFocus();
                m_list->scrollTo(m_list->model()->index(found, 0));
                return;
            }
        }
    } else {
        // QTextEdit::find searches on from the cursor and selects the hit, so a repeated call
        // moves forward. After a miss the search restarts once from the top, and a second miss
        // leaves the cursor there.
        if (m_text->find(needle)) {
            m_text->setFocus();
            return;
        }
        QTextCursor c = m_text->textCursor();
        c.movePosition(QTextCursor::Start);
        m_text->setTextCursor(c);
        if (m_text->find(needle)) {
            m_text->setFocus();
            return;
        }
    }
    // An empty list ends here too, as does a miss in either mode.
    alertpane::prompter().messageBox(tss(4, u"The text was not found."), MB_OK, QString(), this);
}

void LogViewBase::mvOnSaveAs() { saveLogAs(*m_source, m_export, this); }

bool LogViewBase::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_list && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            mvOnFindNext();
            // Consumes the key so that the list does not act on it as well.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// ---- the three views ----

void LogView::mvOnDetails()
{
    QList<int> selected;
    list()->mbGetSelectedItems(selected);
    // Details need exactly one selected row; with none or several, a double click or Enter does
    // nothing.
    if (selected.size() != 1)
        return;
    RefPtr<VListCtrlItem> item = list()->mpoGetItem(selected.first(), true);
    auto *row = static_cast<LogListRow *>(item.get());
    if (!row)
        return;
    {
        WaitCursor wait;
        // The dialog gets a pointer to the source's record, not a copy. The enclosing block
        // destroys the dialog before the focus returns to the list.
        ViewRecordDlg dlg(&row->rec(), selected.first(), list(), nullptr);
        alertpane::prompter().runModal(dlg);
    }
    list()->setFocus();
}

// The function receives an untyped record pointer, so the source of this view must deliver
// LogRecord objects. mvReload uses the same function for the sort keys.
ExportSpec LogView::moExportSpec() const
{
    return ExportSpec {LogListRow::exportNames(),
                       [](const void *r, int c) { return LogListRow::cellText(*static_cast<const LogRecord *>(r), c); },
                       QStringLiteral("LogView::mvExportJson")};
}

// Given to LogSortKeys beside the cell function, so that records with an equal key in a column
// have their text read once.
LogSortKeys::SharedKey LogView::moSharedTextKey() const
{
    return [](const void *r, int c) { return LogListRow::sharedTextKey(*static_cast<const LogRecord *>(r), c); };
}

// Uses the cellText that the rows return from moColumnText, so list, export and sort work on the
// same texts. The records must be GetLogInfo objects.
ExportSpec LogViewFileAccess::moExportSpec() const
{
    return ExportSpec {
        FileLogListRow::exportNames(),
        [](const void *r, int c) { return FileLogListRow::cellText(*static_cast<const GetLogInfo *>(r), c); },
        QStringLiteral("LogViewFileAccess::mvExportJson")};
}

// As for the other views, the cast fits only this view's own record type, here LoginLogEntry.
ExportSpec LogViewLogin::moExportSpec() const
{
    return ExportSpec {
        LoginLogListRow::exportNames(),
        [](const void *r, int c) { return LoginLogListRow::cellText(*static_cast<const LoginLogEntry *>(r), c); },
        QStringLiteral("LogViewLogin::mvExportJson")};
}

} // namespace journex
