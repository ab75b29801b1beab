#pragma once
// The base of the administration program's wizards: a sheet that shows one
// page at a time with Back, Next, Finish, Cancel and (when it has a help
// file) Help, owns and deletes its pages, translates each page through its
// string section, shows help per page, and sets the buttons from the page's
// position and its own answer whether it may proceed.

#include "outside/wordhall/strwnd.h"

#include <QDialog>
#include <QList>
#include <QString>
#include <QWidget>

#include <cstdint>

class QImage;
class QLabel;
class QPushButton;
class QStackedWidget;
class CWizardSheet;

namespace hs::wizard {

// Button states of a page (the sheet's wizard buttons).
enum Button : std::uint32_t { bBack = 1, bNext = 2, bFinish = 4, bDisabledFinish = 8 };

// The buttons of a page at that position that may or may not proceed.
std::uint32_t buttonsFor(bool first, bool last, bool canProceed);

} // namespace hs::wizard

class CWizardPage : public QWidget, public StrWnd
{
public:
    // Page kinds: exterior pages (welcome, completion) have no header;
    // interior pages show their header title and subtitle when given.
    enum Kind : int { pkExterior = 0, pkInterior = 1 };

    // The title is text 0 of the section's key (default `title`).
    CWizardPage(int kind, const QString &section, const QString &title, const QString &headerTitle = QString(),
                const QString &headerSubtitle = QString(), bool hasHelp = false);
    ~CWizardPage() override;

    QString moGetSection() const { return m_section; }
    QString moGetTitle() const { return m_title; }
    QString moGetHeaderTitle() const { return m_headerTitle; }
    QString moGetHeaderSubtitle() const { return m_headerSubtitle; }
    bool mbHasHeader() const
    {
        return m_kind == pkInterior && (!m_headerTitle.isEmpty() || !m_headerSubtitle.isEmpty());
    }
    bool mbHasHelp() const { return m_hasHelp; }

    // Sets the sheet's buttons from the page's position and mbCanProceed;
    // nothing when the page is not on a sheet. Pages call it again when
    // their answer changes.
    virtual void mvSetWizardButtons();
    // Whether Next or Finish is enabled; true by default.
    virtual bool mbCanProceed() { return true; }
    // Run after the page's initialisation and when the policies change.
    virtual void mvUpdatePolicies() {}
    // Next (and Finish): reads the controls back; false keeps the wizard on
    // the page. True by default.
    virtual bool mbOnWizardNext() { return true; }
    // The page becomes the active one: its buttons are set.
    virtual void mvOnSetActive();
    // The index of the page that Next (after mbOnWizardNext) or Back goes to
    // instead of the neighbouring one; -1 for the neighbour. Pages that skip
    // a page which has nothing to show answer it.
    virtual int miGetNextPage() { return -1; }
    virtual int miGetBackPage() { return -1; }

    CWizardSheet *mpoGetSheet() const { return m_sheet; }

private:
    friend class CWizardSheet;
    void mvInitPage();

    int m_kind;
    QString m_section;
    QString m_title;
    QString m_headerTitle;
    QString m_headerSubtitle;
    bool m_hasHelp;
    bool m_initialised = false;
    CWizardSheet *m_sheet = nullptr;
};

class CWizardSheet : public QDialog, public StrWnd
{
public:
    // Control ids of the sheet's buttons.
    static constexpr int kIdBack = 12323;
    static constexpr int kIdNext = 12324;
    static constexpr int kIdFinish = 12325;
    static constexpr int kIdCancel = 2;
    static constexpr int kIdHelp = 9;

    // `helpFile` empty: no Help button.
    CWizardSheet(const QString &caption, QWidget *parent = nullptr, int startPage = 0, bool stringOption = false,
                 const QString &helpFile = QString());
    ~CWizardSheet() override;

    // Appends the page; the sheet owns it from now on.
    void mvAddOwnedPage(CWizardPage *page);
    // The picture at the right of the header of interior pages (a null
    // image shows none).
    void mvSetHeaderBitmap(const QImage &image);
    // The page at the index; throws std::invalid_argument outside the pages.
    CWizardPage *mpoGetWizardPage(int index) const;
    int miPageCount() const { return int(m_pages.size()); }
    int miActiveIndex() const { return m_active; }
    CWizardPage *mpoActivePage() const { return m_active >= 0 ? m_pages.value(m_active) : nullptr; }
    // Shows the page at the index and activates it.
    void mvSetActivePage(int index);
    // The buttons shown (hs::wizard::Button bits) and the setter pages use.
    std::uint32_t muButtons() const { return m_buttons; }
    void mvSetWizardButtons(std::uint32_t buttons);

    // The buttons' commands.
    void mvOnBack();
    void mvOnNext();
    void mvOnHelp();

protected:
    void showEvent(QShowEvent *event) override;

private:
    QList<CWizardPage *> m_pages; // owned
    int m_active = -1;
    int m_startPage;
    bool m_stringOption;
    QString m_caption;
    QString m_helpFile;
    std::uint32_t m_buttons = 0;
    QStackedWidget *m_stack;
    QLabel *m_headerTitle;
    QLabel *m_headerSubtitle;
    QWidget *m_header;
    QLabel *m_headerBitmap;
    QPushButton *m_back;
    QPushButton *m_next;
    QPushButton *m_finish;
    QPushButton *m_help;
};

// The sheet that shows the page (its parent sheet), or null.
CWizardSheet *gpoGetSheet(CWizardPage *page);
// Makes the control's font bold at 14 points; nothing without the control.
void gvSetTitleFont(QWidget *window, int controlId);
