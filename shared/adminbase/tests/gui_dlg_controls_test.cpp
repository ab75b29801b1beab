// Dialog custom controls and the divider line, the dialog base's template
// lookup, the SQL date style list and the desktop alert.
#include "shared/adminbase/customctrl.h"
#include "shared/adminbase/dateformatcombo.h"
#include "shared/adminbase/desktopalert.h"
#include "shared/adminbase/dlldlg.h"

#include "controls/dpihelper.h"
#include "outside/alertpane/prompter.h"
#include "outside/wordhall/controlid.h"

#include <QComboBox>
#include <QCursor>
#include <QFont>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPaintEvent>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Carried by the group box and used to bind the divider line, which takes its position from that
// box.
constexpr int kPlaceholder = 4040;

// A dialog that counts how often its own painting runs.
class PaintCountingDialog : public QDialog
{
public:
    PaintCountingDialog()
    {
        resize(300, 200);
        box = new QGroupBox(this);
        setControlId(box, kPlaceholder);
        // Left 20 and width 200 put the right edge at 220, and the top is 90; the expected line
        // coordinates and pixels follow from these numbers.
        box->setGeometry(20, 90, 200, 12);
        auto *edit = new QLineEdit(this);
        setControlId(edit, 1001);
        edit->setGeometry(20, 20, 100, 20);
    }
    // Stays uncalled as long as an attached control answers the paint event, which is what the
    // counter is there to show.
    void paintEvent(QPaintEvent *e) override
    {
        ++paints;
        QDialog::paintEvent(e);
    }
    QGroupBox *box;
    int paints = 0;
    // As a member, the line is destroyed before the QDialog base, so it goes while the widget it
    // is attached to still exists.
    DeviderLine line;
};

// Records the parent events it is offered; answers true for the chosen type.
class Recorder : public CustomCtrl
{
public:
    explicit Recorder(QEvent::Type keep) : m_keep(keep) {}
    // A true answer keeps the event from the dialog, and from its own paintEvent; false passes it
    // on to the next control.
    bool mbOnParentMessage(QWidget *, QEvent *event, std::intptr_t &) override
    {
        seen << event->type();
        return event->type() == m_keep;
    }
    QList<QEvent::Type> seen;

private:
    QEvent::Type m_keep;
};

} // namespace

TEST(DeviderLine, ReplacesItsPlaceholderByAnEtchedLine)
{
    auto dlg = std::make_unique<PaintCountingDialog>();
    ASSERT_TRUE(dlg->line.mbBindCtrl(dlg.get(), kPlaceholder));
    ASSERT_TRUE(dlg->line.mvInitialize());
    // The dialog is never shown, so isVisible would be false in any case. isVisibleTo tells
    // whether the box would appear along with the dialog.
    EXPECT_FALSE(dlg->box->isVisibleTo(dlg.get()));
    EXPECT_EQ(dlg->line.miTop(), 90);
    EXPECT_EQ(dlg->line.miLeft(), 20);
    // The right edge lies one past the last column, 20 + 200 = 220, whereas QRect::right() would
    // give 219.
    EXPECT_EQ(dlg->line.miRight(), 220);
    EXPECT_TRUE(CustomCtrl::sbIsHooked(dlg.get()));

    const QImage image = dlg->grab().toImage();
    const QRgb dark = dlg->palette().color(QPalette::Dark).rgb();
    const QRgb light = dlg->palette().color(QPalette::Midlight).rgb();
    const QRgb window = dlg->palette().color(QPalette::Window).rgb();
    // If the palette had the same colour for both, the pixel checks below could not tell the line
    // from the background.
    ASSERT_NE(dark, window);
    // The line is two rows high, dark at 90 and light at 91, and covers columns 20 to 219. Columns
    // 19 and 220 and row 89 keep the window colour.
    EXPECT_EQ(image.pixel(20, 90), dark);
    EXPECT_EQ(image.pixel(219, 90), dark);
    EXPECT_EQ(image.pixel(20, 91), light);
    EXPECT_EQ(image.pixel(220, 90), window);
    EXPECT_EQ(image.pixel(19, 90), window);
    EXPECT_EQ(image.pixel(100, 89), window);
    // The dialog's own painting never ran.
    EXPECT_EQ(dlg->paints, 0);

    // Compared as a difference, so dialogs hooked elsewhere do not disturb the check.
    const int hooked = CustomCtrl::snHookedCount();
    // After the reset this serves only as a value to look up; the dialog behind it is gone.
    QDialog *raw = dlg.get();
    dlg.reset();
    EXPECT_FALSE(CustomCtrl::sbIsHooked(raw));
    EXPECT_EQ(CustomCtrl::snHookedCount(), hooked - 1);
}

TEST(CustomCtrl, ControlsAreAskedInOrderAndAnAnswerKeepsTheEventFromTheDialog)
{
    PaintCountingDialog dlg;
    // No event of type None is delivered, so this control sees the events but never keeps one; the
    // second one keeps the paint event.
    Recorder first(QEvent::None);
    Recorder second(QEvent::Paint);
    // Attaching to an id the dialog does not have fails, and it must not leave the dialog hooked.
    EXPECT_FALSE(first.mbAttach(&dlg, 9999));
    EXPECT_FALSE(CustomCtrl::sbIsHooked(&dlg));
    ASSERT_TRUE(first.mbAttach(&dlg, 1001));
    ASSERT_TRUE(second.mbAttach(&dlg, kPlaceholder));
    EXPECT_EQ(first.moGetRect(), QRect(20, 20, 100, 20));

    dlg.grab();
    EXPECT_TRUE(first.seen.contains(QEvent::Paint));
    // The second control is reached only because the first answered false; its own true answer
    // then keeps the paint count at 0.
    EXPECT_TRUE(second.seen.contains(QEvent::Paint));
    EXPECT_EQ(dlg.paints, 0);

    {
        // A control that goes away first is no longer asked.
        Recorder gone(QEvent::None);
        ASSERT_TRUE(gone.mbAttach(&dlg, 1001));
    }
    // Painting again would call into a destroyed object if the control had not removed itself from
    // the dialog's list.
    dlg.grab();
    EXPECT_EQ(dlg.paints, 0);
}

TEST(DllDlg, TemplatesByNumberOrName)
{
    DlgResources res;
    // A template is a function that adds the controls to an empty dialog, so finding control 1569
    // later proves that this one ran.
    res.mvAddTemplate(300, [](QDialog &d) { setControlId(new QLineEdit(&d), 1569); });
    res.mvAddTemplate(QStringLiteral("NAMED"), [](QDialog &d) { setControlId(new QLabel(&d), 12); });
    QWidget parent;

    CDllDlg byNumber(&res, 300, nullptr);
    EXPECT_TRUE(byNumber.Create(300, &parent));
    EXPECT_NE(findControl(&byNumber, 1569), nullptr);
    EXPECT_EQ(byNumber.parentWidget(), &parent);
    EXPECT_FALSE(byNumber.isWindow());
    // The dialog exists already, so a second Create is refused rather than adding the template's
    // controls twice.
    EXPECT_FALSE(byNumber.Create(300, &parent));

    CDllDlg byName(&res, 0, nullptr);
    EXPECT_TRUE(byName.Create(QStringLiteral("NAMED"), &parent));
    EXPECT_NE(findControl(&byName, 12), nullptr);

    CDllDlg missing(&res, 301, nullptr);
    EXPECT_FALSE(missing.Create(301, &parent));
    CDllDlg noResources(nullptr, 300, nullptr);
    EXPECT_FALSE(noResources.Create(300, &parent));

    alertpane::ScriptedScope scope;
    // DoModal takes this queued answer instead of waiting for a user. Only one is queued: the
    // dialog without a template answers Rejected without needing any.
    scope->pushModalAnswer(QDialog::Accepted);
    CDllDlg modal(&res, 300, nullptr);
    EXPECT_EQ(modal.DoModal(), QDialog::Accepted);
    EXPECT_NE(findControl(&modal, 1569), nullptr);
    EXPECT_EQ(missing.DoModal(), QDialog::Rejected);
}

TEST(DateFormatCombo, FillsSelectsAndReadsStyles)
{
    QComboBox combo;
    // The count of 21 below holds only if filling removes entries that were there before.
    combo.addItem(QStringLiteral("stale"));
    DateFormatCombo formats;
    formats.mvFill(&combo);
    ASSERT_EQ(combo.count(), 21);
    EXPECT_EQ(combo.currentIndex(), 0);
    EXPECT_EQ(combo.itemText(0), QStringLiteral("12/31/99"));
    EXPECT_EQ(formats.miGetSelectedFormat(), 1);

    struct Row
    {
        int style;
        const char *text;
    };
    // The style number is not the list index. In these rows styles above 100 write the year with
    // four digits (120 gives 1999-12-31) and those below with two (12 gives 991231).
    for (const Row &r :
         {Row {120, "1999-12-31"}, Row {7, "Dec 31, 99"}, Row {106, "31 Dec 1999"}, Row {12, "991231"}}) {
        EXPECT_TRUE(formats.mbSelectFormat(r.style)) << r.style;
        EXPECT_EQ(combo.currentText(), QString::fromLatin1(r.text));
        EXPECT_EQ(formats.miGetSelectedFormat(), r.style);
    }
    // Style 9 is not in the list, so the call fails and leaves the last row's style 12 selected.
    EXPECT_FALSE(formats.mbSelectFormat(9));
    EXPECT_EQ(formats.miGetSelectedFormat(), 12);

    combo.setCurrentIndex(-1);
    EXPECT_EQ(formats.miGetSelectedFormat(), -1);
}

TEST(DesktopAlert, EachAlertShowsTheTextSetJustBeforeIt)
{
    DlgResources res;
    res.mvAddTemplate(AlertDlg::IDD, &AlertDlg::svBuildTemplate);
    // The alerts delete themselves after closing; QPointer turns null then, where a plain pointer
    // would dangle.
    QPointer<DesktopAlertWnd> first =
        gpoShowDesktopAlert(&res, QStringLiteral("User(anna) update successful."), QPoint(40, 50));
    QPointer<DesktopAlertWnd> second =
        gpoShowDesktopAlert(&res, QStringLiteral("User(bert) update successful."), QPoint(40, 150));
    ASSERT_TRUE(first && second);
    auto textOf = [](DesktopAlertWnd *w) {
        for (QLabel *l : w->findChildren<QLabel *>()) {
            // The text label is the one without a control id, while the icon has its own.
            if (controlId(l) == 0)
                return l->text();
        }
        return QString();
    };
    // Read after the second alert was made, so a text shared between the alerts would show up here
    // as bert's.
    EXPECT_EQ(textOf(first), QStringLiteral("User(anna) update successful."));
    EXPECT_EQ(textOf(second), QStringLiteral("User(bert) update successful."));
    EXPECT_NE(findControl(first->mpoGetContent(), AlertDlg::IDC_ALERT_ICON), nullptr);
    EXPECT_EQ(first->GetAnimationType(), DesktopAlertWnd::animFade);
    EXPECT_EQ(first->GetTransparency(), 255);
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(first->pos(), QPoint(40, 50));

    // They close by themselves and take their content with them.
    QPointer<CDllDlg> content = first->mpoGetContent();
    EXPECT_GE(first->GetAutoCloseTime(), 5000) << "time to read it";
    // Closing depends on timers, which run only while events are processed; qWaitFor does that.
    // Its limit of 15 seconds leaves room for the display time and the fading.
    EXPECT_TRUE(QTest::qWaitFor([&] { return first.isNull() && second.isNull(); }, 15000));
    EXPECT_TRUE(content.isNull());

    // A module without the template shows nothing.
    DlgResources empty;
    EXPECT_EQ(gpoShowDesktopAlert(&empty, QStringLiteral("x"), QPoint()), nullptr);
}

TEST(PopupHelpers, SegoeUiFontFollowsTheVerticalDpiAndWindowMovesToTheCursor)
{
    // The height grows with the resolution: 16 at 96 dpi becomes 16 * 144 / 96 = 24 at 144. It is
    // negative as in a Windows LOGFONT, where that means character height, so the pixel size is
    // its opposite.
    for (const auto &[dpi, height] : {std::pair {96, -16}, std::pair {144, -24}}) {
        CDPIHelper::setScreen(CDPIHelper::Screen::atDpi(dpi));
        // Drops the shared helper, so that the next use is created with the resolution just set.
        CDPIHelper::deleteInstance();
        QFont font;
        // Set beforehand to show that the function resets the style as well as the family and
        // size.
        font.setItalic(true);
        EXPECT_EQ(goGetSegoeUiLogFont(font), height);
        EXPECT_EQ(font.family(), QStringLiteral("Segoe UI"));
        EXPECT_EQ(font.pixelSize(), -height);
        EXPECT_EQ(font.weight(), QFont::Normal);
        EXPECT_FALSE(font.italic());
    }
    // Restores the real screen before dropping the helper, so that later tests do not go on with
    // 144 dpi.
    CDPIHelper::resetScreen();
    CDPIHelper::deleteInstance();

    QWidget popup;
    popup.resize(120, 80);
    QCursor::setPos(QPoint(333, 222));
    gvMoveWindowToCursor(&popup);
    // Compared with the cursor's actual position rather than 333, 222, since the platform may not
    // place it exactly there.
    EXPECT_EQ(popup.pos(), QCursor::pos());
    EXPECT_EQ(popup.size(), QSize(120, 80));
}
