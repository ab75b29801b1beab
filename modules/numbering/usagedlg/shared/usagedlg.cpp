/*
 * Builds a modal dialog that tells the user which names still use an object and offers nothing to
 * choose. The constructor creates every control and gives it an id, by which findControlAs can
 * look it up; svShow is the one-call entry that builds the dialog and runs it.
 */
#include "modules/numbering/usagedlg/shared/usagedlg.h"

#include "outside/alertpane/prompter.h"
#include "outside/wordhall/controlid.h"
#include "outside/wordhall/strwnd.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSizeGrip>
#include <QVBoxLayout>

UsageDlg::UsageDlg(const QString &message, const QStringList &names, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("UsageDlg"));
    // The caption is the main window's title.
    QWidget *main = parent ? parent->window() : QApplication::activeWindow();
    setWindowTitle(main ? main->windowTitle() : QApplication::applicationDisplayName());
    auto *text = new QLabel(message, this);
    text->setWordWrap(true);
    setControlId(text, idcMessage);
    auto *list = new QListWidget(this);
    // Rows can't be selected, since no choice here would have an effect.
    list->setSelectionMode(QAbstractItemView::NoSelection);
    list->addItems(names);
    // Sorting comes after the names are added, so the caller may pass them in any order.
    list->sortItems();
    setControlId(list, idcList);
    auto *ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setDefault(true);
    setControlId(ok, idcOk);
    auto *help = new QPushButton(QStringLiteral("Help"), this);
    setControlId(help, idcHelp);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(help, &QPushButton::clicked, this,
            [this] { StrWnd::mbShowHelpOrTell(this, QStringLiteral("UsageDlg"), QStringLiteral("UsageDlg")); });
    auto *grip = new QSizeGrip(this);
    setControlId(grip, idcGrip);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(help);
    buttons->addWidget(grip, 0, Qt::AlignBottom | Qt::AlignRight);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(text);
    // Stretch 1 gives spare height to the list rather than to the message or the buttons.
    layout->addWidget(list, 1);
    layout->addLayout(buttons);
    resize(420, 320);
    // The window never becomes smaller than it opened.
    setMinimumSize(sizeHint());
}

void UsageDlg::svShow(const QString &message, const QStringList &names, QWidget *parent)
{
    UsageDlg dlg(message, names, parent);
    // The result is dropped, as closing the dialog decides nothing. Going through the prompter
    // lets a test answer the dialog.
    alertpane::prompter().runModal(dlg);
}
