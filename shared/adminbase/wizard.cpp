/*
 * Runs a wizard as a stack of pages in one dialog, with a shared header and one button row. The
 * sheet keeps the active index and the current button bits; activating a page initialises it once,
 * shows it, fills the header and then lets the page set its buttons. A page works out its buttons
 * from its place in the sheet and its own answer, and hands them back to the sheet. Back and Next
 * check those same bits before they move, so what is enabled and what is carried out agree. Pages
 * are added before the sheet is first shown, since that show picks the starting page.
 */
#include "shared/adminbase/wizard.h"

#include "outside/wordhall/controlid.h"
#include "outside/wordhall/wordhall.h"
#include "platform/com.h"

#include <QFont>
#include <QFrame>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <stdexcept>

namespace hs::wizard {

// A middle page that may proceed gets 1 | 2 = 3, a last page that may not gets 1 | 8 = 9, and a
// first page that may not gets 0. A page that is both first and last has Finish without Back.
std::uint32_t buttonsFor(bool first, bool last, bool canProceed)
{
    std::uint32_t buttons = first ? 0u : std::uint32_t(bBack);
    if (last)
        buttons |= canProceed ? std::uint32_t(bFinish) : std::uint32_t(bDisabledFinish);
    else if (canProceed)
        buttons |= bNext;
    return buttons;
}

} // namespace hs::wizard

// The section is used twice: here to look up the title, and at the first activation to translate
// the page's controls.
CWizardPage::CWizardPage(int kind, const QString &section, const QString &title, const QString &headerTitle,
                         const QString &headerSubtitle, bool hasHelp)
    : m_kind(kind)
    , m_section(section)
    , m_title(TSS_internal(0, section, QString(), title))
    , m_headerTitle(headerTitle)
    , m_headerSubtitle(headerSubtitle)
    , m_hasHelp(hasHelp)
{}

CWizardPage::~CWizardPage() = default;

void CWizardPage::mvInitPage()
{
    if (m_initialised)
        return;
    // Set before the calls below, so that a nested activation cannot initialise the page a second
    // time.
    m_initialised = true;
    mbInitStrWnd(this, m_section);
    mvUpdatePolicies();
}

void CWizardPage::mvSetWizardButtons()
{
    if (!m_sheet)
        return;
    // The position is searched anew on each call because pages don't store their index.
    int index = -1;
    for (int i = 0; i < m_sheet->miPageCount() && index < 0; ++i)
        if (m_sheet->mpoGetWizardPage(i) == this)
            index = i;
    if (index < 0)
        return;
    m_sheet->mvSetWizardButtons(
        hs::wizard::buttonsFor(index == 0, index == m_sheet->miPageCount() - 1, mbCanProceed()));
}

void CWizardPage::mvOnSetActive() { mvSetWizardButtons(); }

CWizardSheet::CWizardSheet(const QString &caption, QWidget *parent, int startPage, bool stringOption,
                           const QString &helpFile)
    : QDialog(parent)
    , m_startPage(startPage)
    , m_stringOption(stringOption)
    , m_caption(caption)
    , m_helpFile(helpFile)
    , m_stack(new QStackedWidget(this))
{
    setWindowTitle(caption);
    m_header = new QFrame(this);
    // A child widget doesn't paint its own background by default; without this the Base role would
    // not show.
    m_header->setAutoFillBackground(true);
    m_header->setBackgroundRole(QPalette::Base);
    m_headerTitle = new QLabel(m_header);
    QFont bold = m_headerTitle->font();
    bold.setBold(true);
    m_headerTitle->setFont(bold);
    m_headerSubtitle = new QLabel(m_header);
    m_headerSubtitle->setIndent(16);
    // The header's texts wrap within the sheet's width: a long title or
    // subtitle never widens the sheet as its page comes up.
    m_headerTitle->setWordWrap(true);
    m_headerSubtitle->setWordWrap(true);
    m_headerBitmap = new QLabel(m_header);
    m_headerBitmap->setObjectName(QStringLiteral("HeaderBitmap"));
    m_headerBitmap->setVisible(false);
    auto *headerTexts = new QVBoxLayout;
    headerTexts->addWidget(m_headerTitle);
    headerTexts->addWidget(m_headerSubtitle);
    auto *headerLayout = new QHBoxLayout(m_header);
    headerLayout->addLayout(headerTexts, 1);
    headerLayout->addWidget(m_headerBitmap, 0, Qt::AlignRight | Qt::AlignVCenter);

    m_back = new QPushButton(QStringLiteral("< &Back"), this);
    m_next = new QPushButton(QStringLiteral("&Next >"), this);
    m_finish = new QPushButton(QStringLiteral("Finish"), this);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_help = new QPushButton(QStringLiteral("&Help"), this);
    setControlId(m_back, kIdBack);
    setControlId(m_next, kIdNext);
    setControlId(m_finish, kIdFinish);
    setControlId(cancel, kIdCancel);
    setControlId(m_help, kIdHelp);
    m_help->setVisible(!m_helpFile.isEmpty());
    connect(m_back, &QPushButton::clicked, this, [this] { mvOnBack(); });
    connect(m_next, &QPushButton::clicked, this, [this] { mvOnNext(); });
    // Finish shares Next's handler, so the last page's mbOnWizardNext also runs before the dialog
    // is accepted.
    connect(m_finish, &QPushButton::clicked, this, [this] { mvOnNext(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_help, &QPushButton::clicked, this, [this] { mvOnHelp(); });

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_help);
    buttons->addStretch();
    buttons->addWidget(m_back);
    buttons->addWidget(m_next);
    buttons->addWidget(m_finish);
    buttons->addWidget(cancel);
    auto *rule = new QFrame(this);
    rule->setFrameShape(QFrame::HLine);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 8);
    layout->addWidget(m_header);
    layout->addWidget(m_stack, 1);
    layout->addWidget(rule);
    auto *buttonRow = new QWidget(this);
    buttonRow->setLayout(buttons);
    layout->addWidget(buttonRow);
    // Needs all the buttons to exist. Until a page is active, this leaves a disabled Next and Back
    // and hides Finish.
    mvSetWizardButtons(0);
}

CWizardSheet::~CWizardSheet()
{
    // The pages are the sheet's: deleted before the sheet's widgets go.
    qDeleteAll(m_pages);
    // Deleting a page also takes it out of the stack widget, so Qt doesn't delete it again with
    // the stack.
    m_pages.clear();
}

void CWizardSheet::mvSetHeaderBitmap(const QImage &image)
{
    m_headerBitmap->setPixmap(QPixmap::fromImage(image));
    m_headerBitmap->setVisible(!image.isNull());
}

void CWizardSheet::mvAddOwnedPage(CWizardPage *page)
{
    if (!page)
        return;
    page->m_sheet = this;
    m_pages.append(page);
    m_stack->addWidget(page);
}

CWizardPage *CWizardSheet::mpoGetWizardPage(int index) const
{
    if (index < 0 || index >= m_pages.size())
        throw std::invalid_argument("wizard page index out of range");
    return m_pages[index];
}

void CWizardSheet::showEvent(QShowEvent *event)
{
    // Only the first show picks a page; hiding and showing the sheet again keeps the current one.
    // A start page of 7 with three pages becomes 2.
    if (m_active < 0) {
        mbInitStrWnd(this, m_caption, m_stringOption);
        mvSetActivePage(qBound(0, m_startPage, int(m_pages.size()) - 1));
    }
    QDialog::showEvent(event);
}

void CWizardSheet::mvSetActivePage(int index)
{
    if (index < 0 || index >= m_pages.size())
        return;
    // Set before the page's own code runs, so that calls from there already find this page active.
    m_active = index;
    CWizardPage *page = m_pages[index];
    page->mvInitPage();
    m_stack->setCurrentWidget(page);
    m_header->setVisible(page->mbHasHeader());
    m_headerTitle->setText(page->moGetHeaderTitle());
    m_headerSubtitle->setText(page->moGetHeaderSubtitle());
    m_headerSubtitle->setVisible(!page->moGetHeaderSubtitle().isEmpty());
    // A page without a title leaves the previous window title standing.
    if (!page->moGetTitle().isEmpty())
        setWindowTitle(page->moGetTitle());
    // Comes last, when the page is initialised and visible, because its button state may depend on
    // its controls.
    page->mvOnSetActive();
}

void CWizardSheet::mvSetWizardButtons(std::uint32_t buttons)
{
    m_buttons = buttons;
    m_back->setEnabled(buttons & hs::wizard::bBack);
    // Finish and Next take turns in one place. The value 9 shows Finish greyed, 3 shows Next
    // enabled, and if both kinds of bit were set Finish would win.
    const bool finish = buttons & (hs::wizard::bFinish | hs::wizard::bDisabledFinish);
    m_finish->setVisible(finish);
    m_finish->setEnabled(buttons & hs::wizard::bFinish);
    m_next->setVisible(!finish);
    m_next->setEnabled(buttons & hs::wizard::bNext);
    (finish ? m_finish : m_next)->setDefault(true);
}

void CWizardSheet::mvOnBack()
{
    if (!(m_buttons & hs::wizard::bBack) || m_active <= 0)
        return;
    const int target = m_pages[m_active]->miGetBackPage();
    // Only an earlier page is accepted as target. From page 3 an answer of 1 goes to 1, while -1
    // or 3 goes to 2.
    mvSetActivePage(target >= 0 && target < m_active ? target : m_active - 1);
}

void CWizardSheet::mvOnNext()
{
    CWizardPage *page = mpoActivePage();
    // The bits are tested before mbOnWizardNext, so a page that may not proceed is never asked to
    // read its controls back.
    if (!page || !(m_buttons & (hs::wizard::bNext | hs::wizard::bFinish)) || !page->mbOnWizardNext())
        return;
    if (m_active == m_pages.size() - 1) {
        accept();
        return;
    }
    const int target = page->miGetNextPage();
    // Only a later, existing page is accepted. With five pages and page 1 active, 3 goes to 3,
    // while 0 or 5 goes to 2.
    mvSetActivePage(target > m_active && target < m_pages.size() ? target : m_active + 1);
}

void CWizardSheet::mvOnHelp()
{
    CWizardPage *page = mpoActivePage();
    // A page without its topic is told as a missing page, never passed over.
    if (!m_helpFile.isEmpty())
        StrWnd::mbShowHelpOrTell(this, page ? page->moGetSection() : QString(), m_helpFile);
}

CWizardSheet *gpoGetSheet(CWizardPage *page) { return page ? page->mpoGetSheet() : nullptr; }

void gvSetTitleFont(QWidget *window, int controlId)
{
    QWidget *control = window ? findControl(window, controlId) : nullptr;
    if (!control)
        return;
    // Changes a copy of the control's current font, so its family and other attributes are kept.
    QFont font = control->font();
    font.setBold(true);
    font.setPointSize(14);
    control->setFont(font);
}
