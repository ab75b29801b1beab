#pragma once
// F1 and the Help button of a shown dialog as the user presses them, with
// the pages of the installed help they open recorded instead of shown.
#include "outside/wordhall/strwnd.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <QTest>
#include <QUrl>
#include <QWidget>

namespace hs::test {

// The help folder the build installs beside the programs.
inline QString installedHelp() { return QStringLiteral(HS_BIN_DIR "/help"); }

struct HelpPress
{
    QString byF1; // the pages F1 opened, joined by ","
    QString byButton; // the pages the Help button opened; empty without one
    bool hasButton = false;
};

// Presses F1 on the first control of `dialog` that takes the keyboard focus,
// then clicks the dialog's Help button.
inline HelpPress pressHelp(QWidget *dialog)
{
    StrWnd::mvInstallHelpKey();
    QStringList opened;
    StrWnd::mvSetHelpFolder(installedHelp());
    StrWnd::mvSetHelpOpener([&opened](const QUrl &url) {
        opened << url.toLocalFile();
        return true;
    });
    QWidget *target = dialog;
    for (QWidget *w : dialog->findChildren<QWidget *>()) {
        if (w->window() == dialog->window() && w->isVisibleTo(dialog) && w->isEnabled()
            && (w->focusPolicy() & Qt::TabFocus)) {
            target = w;
            break;
        }
    }
    target->setFocus();
    HelpPress press;
    QTest::keyClick(target, Qt::Key_F1);
    QCoreApplication::processEvents();
    press.byF1 = opened.join(u',');
    opened.clear();
    if (QAbstractButton *button = StrWnd::mpoHelpButton(dialog)) {
        press.hasButton = true;
        button->click();
        QCoreApplication::processEvents();
        press.byButton = opened.join(u',');
    }
    StrWnd::mvSetHelpOpener({});
    StrWnd::mvSetHelpFolder(QString());
    return press;
}

// The title of a help page.
inline QString helpPageTitle(const QString &page)
{
    QFile f(page);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    static const QRegularExpression title(QStringLiteral("<title>([^<]*)</title>"));
    return title.match(QString::fromUtf8(f.readAll())).captured(1).trimmed();
}

// Whether the page's title names the window: one holds the other, compared
// without mnemonics, trailing dots and colons, and case.
inline bool helpTitleNames(const QString &pageTitle, const QString &windowTitle)
{
    const auto plain = [](QString text) {
        text.remove(QLatin1Char('&'));
        text.replace(QRegularExpression(QStringLiteral("[.:]+$")), QString());
        return text.simplified().toLower();
    };
    const QString page = plain(pageTitle), window = plain(windowTitle);
    return !page.isEmpty() && !window.isEmpty() && (page.contains(window) || window.contains(page));
}

} // namespace hs::test
