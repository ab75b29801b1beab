/*
 * Turns the eight lists of a where-used record into rows shown in a modal tree dialog, and
 * separately edits one flag kept in the vault's dictionary. showWhereUsedVar calls whereUsedRows
 * to learn whether there is anything to show, and the dialog's constructor calls it again to fill
 * the tree. A list's index ties together its type text, its icon and the treatment of its names.
 * The flag goes from runClearDeletedVarsSetting into ClearDeletedVars as a number and comes back
 * through miGetValue, which counts only once the dialog was accepted.
 */
#include "modules/definitions/fieldsmith/whereused.h"

#include "modules/definitions/common/shared/defcommon.h"
#include "modules/definitions/fieldsmith/varnodes.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/querion/spdictionary.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/spvarrecords.h"
#include "outside/wordhall/controlid.h"
#include "outside/wordhall/strwnd.h"
#include "outside/wordhall/wordhall.h"
#include "shared/adminbase/vaultinfo.h"
#include "shared/ui/wficonloader.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace fieldsmith {

namespace {

QString tsOf(const QString &file, std::uint32_t id, const char *englishDefault)
{
    return defs::text(file, id, QString::fromUtf8(englishDefault));
}

// Fixes the group and module for the setting dialog's own texts. The button captions and the
// question in accept belong to other groups and do not pass through here.
QString dialogText(std::uint32_t id, const QString &englishDefault)
{
    return TSS_internal(id, QStringLiteral("ClearDeletedVars"), QStringLiteral("Fieldsmith"), englishDefault);
}

// The number is the list index set by whereUsedRows: 3 column views, 5 workflow states and 6
// notifications with one shared icon, 7 quick search lists. Reordering the lists there needs the
// same change here.
QIcon listIcon(int list)
{
    switch (list) {
    case 3:
        return defs::namedIcon(QStringLiteral("PNG_COLUMNS"));
    case 5:
    case 6:
        return ghLoadWfIcon(WfIconID(419), 0, 0, 16, 16).icon();
    case 7:
        return defs::namedIcon(QStringLiteral("PNG_QUICKSEARCH_VARIABLELIST"));
    default:
        // The other lists have no icon in this installation's image sets:
        // their rows are shown without one.
        return QIcon();
    }
}

} // namespace

QString localViewRoot(const VaultInfo *vault)
{
    QString root = vault ? vault->m_localFolder : QString();
    if (!root.isEmpty() && !root.endsWith(QLatin1Char('\\')) && !root.endsWith(QLatin1Char('/')))
        root += QLatin1Char('\\');
    return root;
}

// Keeps the order inside each list and neither sorts nor merges, so a name that stands in two
// lists yields two rows. Empty lists add nothing, and showWhereUsedVar relies on an empty result
// to mean that the variable is unused.
QList<WhereUsedRow> whereUsedRows(const WhereUsedVar &where, const QString &root)
{
    const QString types[] = {
        TSS_internal(9008, QStringLiteral("DbFileDlg"), QStringLiteral("Formwright"), QStringLiteral("Card")),
        tsOf(QStringLiteral("Tradewick"), 20, "Export script"),
        tsOf(QStringLiteral("Tradewick"), 22, "Variable Alias Set"),
        text(15, QStringLiteral("Column view")),
        tsOf(QStringLiteral("Pillaret"), 11, "Bill of Material"),
        text(17, QStringLiteral("Workflow State")),
        text(20, QStringLiteral("Conditional Notification")),
        text(21, QStringLiteral("Quick Search Variable List")),
    };
    // Must hold the same kinds in the same order as types, because one index reads both. A ninth
    // kind needs an entry in each array and a higher loop bound.
    const Lst<SpStr> *lists[] = {
        &where.moCards, &where.moExportScripts,  &where.moAliasSets,     &where.moColumnViews,
        &where.moBoms,  &where.moWorkflowStates, &where.moNotifications, &where.moQuickSearchLists};
    QList<WhereUsedRow> rows;
    for (int list = 0; list < 8; ++list) {
        for (const SpStr &entry : *lists[list]) {
            QString name = entry.moGetText();
            if (list == 0) {
                // The root ends in a backslash: the card path meets it with one.
                qsizetype skip = 0;
                while (skip < name.size() && name[skip] == QLatin1Char('\\'))
                    ++skip;
                name = root + name.mid(skip);
            }
            rows.append({name, types[list], list});
        }
    }
    return rows;
}

// The caption reaches only the dialog. The message for an unused variable builds its own title
// from the name.
bool showWhereUsedVar(const WhereUsedVar &where, const QString &name, const QString &root, QWidget *parent,
                      const QString &caption)
{
    const QList<WhereUsedRow> rows = whereUsedRows(where, root);
    if (rows.isEmpty()) {
        alertpane::prompter().messageBox(text(14, QStringLiteral("The variable '%1' is not used anywhere.")).arg(name),
                                         MB_OK | MB_ICONINFORMATION,
                                         text(12, QStringLiteral("Where is Variable Used - %1")).arg(name), parent);
        return true;
    }
    // The dialog lives on the stack, so it has to run modally and be finished before this function
    // returns.
    WhereUsedVarDlg dlg(where, name, root, caption, parent);
    alertpane::prompter().runModal(dlg);
    return true;
}

WhereUsedVarDlg::WhereUsedVarDlg(const WhereUsedVar &where, const QString &name, const QString &root,
                                 const QString &caption, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("WhereUsedVarDlg"));
    setWindowTitle(caption.isEmpty() ? text(12, QStringLiteral("Where is Variable Used - %1")).arg(name) : caption);
    auto *label = new QLabel(text(13, QStringLiteral("The variable is used in the following places:")), this);
    setControlId(label, idcLabel);
    m_list = new QTreeWidget(this);
    setControlId(m_list, idcList);
    m_list->setRootIsDecorated(false);
    m_list->setColumnCount(2);
    m_list->setHeaderLabels(
        {TSS_internal(162, QStringLiteral("TS"), QStringLiteral("Formwright"), QStringLiteral("Name")),
         text(16, QStringLiteral("Type"))});
    m_list->setIconSize(QSize(16, 16));
    for (const WhereUsedRow &row : whereUsedRows(where, root)) {
        auto *item = new QTreeWidgetItem(m_list, {row.name, row.type});
        item->setIcon(0, listIcon(row.list));
    }
    auto *ok = new QPushButton(TSS_internal(1, QStringLiteral("StrWnd"), QString(), QStringLiteral("OK")), this);
    setControlId(ok, idcOk);
    ok->setDefault(true);
    auto *help =
        new QPushButton(TSS_internal(57671, QStringLiteral("StrWnd"), QString(), QStringLiteral("Help")), this);
    setControlId(help, idcHelp);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(help, &QPushButton::clicked, this, [this] {
        StrWnd::mbShowHelpOrTell(this, QStringLiteral("WhereUsedVarDlg"), QStringLiteral("Fieldsmith"));
    });
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(help);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(m_list);
    layout->addLayout(buttons);
    resize(620, 380);
    // Name two thirds of the width, type the rest.
    const int width = m_list->viewport()->width() > 0 ? m_list->viewport()->width() : 600;
    // The division comes first, so the width is rounded down to a multiple of three before
    // doubling: 601 gives 200 * 2 = 400. A viewport that has no width yet counts as 600.
    m_list->setColumnWidth(0, width / 3 * 2);
}

// m_initial keeps the given value for the comparison in accept, while m_value is what miGetValue
// returns. Any value other than 1 selects Retain, so a stored 5 looks the same as 0.
ClearDeletedVars::ClearDeletedVars(int value, QWidget *parent) : QDialog(parent), m_initial(value), m_value(value)
{
    setObjectName(QStringLiteral("ClearDeletedVars"));
    setWindowTitle(dialogText(0, QStringLiteral("TARNWICK  custom property delete settings")));
    auto *layout = new QVBoxLayout(this);
    auto *explanation = new QLabel(
        dialogText(8006,
                   QStringLiteral("This setting controls how the TARNWICK ZEF data card values are handled for "
                                  "mapped custom properties when the custom property is deleted in the "
                                  "TARNWICK file.  \n\nWhen the custom property is deleted or not found in the "
                                  "TARNWICK file and you select to:")),
        this);
    setControlId(explanation, 8006);
    explanation->setWordWrap(true);
    layout->addWidget(explanation);
    const struct
    {
        int id;
        const char *text;
    } notes[] = {
        {8007, "  -  Retain the variable values, TARNWICK ZEF will keep the existing value in the data card."},
        {8008, "  -  Remove the variable values, TARNWICK ZEF will remove the value from the data card."},
    };
    for (const auto &n : notes) {
        auto *note = new QLabel(dialogText(std::uint32_t(n.id), QString::fromUtf8(n.text)), this);
        setControlId(note, n.id);
        note->setWordWrap(true);
        layout->addWidget(note);
    }
    m_choice = new QButtonGroup(this);
    auto *retain = new QRadioButton(
        dialogText(8004, QStringLiteral("Retain variable values in the TARNWICK ZEF data card")), this);
    auto *remove = new QRadioButton(
        dialogText(8005, QStringLiteral("Remove variable values in the TARNWICK ZEF data card")), this);
    setControlId(retain, idcRetain);
    setControlId(remove, idcRemove);
    // The button ids 0 and 1 are the very values written to the dictionary, and accept reads them
    // back with checkedId. The control ids set above play no part in that.
    m_choice->addButton(retain, 0);
    m_choice->addButton(remove, 1);
    (value == 1 ? remove : retain)->setChecked(true);
    layout->addWidget(retain);
    layout->addWidget(remove);
    auto *note = new QLabel(
        dialogText(8009,
                   QStringLiteral("Note: This setting will affect all TARNWICK file formats. This setting will "
                                  "only apply going forward and will not modify existing values in files that "
                                  "are currently checked in.")),
        this);
    setControlId(note, 8009);
    note->setWordWrap(true);
    layout->addWidget(note);
    auto *ok = new QPushButton(TSS_internal(1, QStringLiteral("StrWnd"), QString(), QStringLiteral("OK")), this);
    auto *cancel =
        new QPushButton(TSS_internal(2, QStringLiteral("StrWnd"), QString(), QStringLiteral("Cancel")), this);
    setControlId(ok, idcOk);
    setControlId(cancel, idcCancel);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &ClearDeletedVars::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
}

// Asks only when the choice moves to Remove: going from 0 to 1 brings the question, staying at 1
// or going back to 0 does not. Any answer but Yes returns before QDialog::accept, so the dialog
// stays open with the choice as made. m_value has changed by then, so a caller must check for
// Accepted before using it.
void ClearDeletedVars::accept()
{
    m_value = m_choice->checkedId() == 1 ? 1 : 0;
    if (m_value == 1 && m_initial != 1) {
        const QString question =
            text(19,
                 QStringLiteral(
                     "When the custom property is deleted or not found in the TARNWICK file, the existing variable "
                     "value in the file data card will be removed.\r\nThis affects the behavior of mapped variables "
                     "going forward.\r\nWhen you check out and modify a file that has a variable value but does "
                     "nothave corresponding custom property, the variable value will be deleted.\r\nTo create the "
                     "custom property with the existing variable value, use  Modify > Update > File Attributes from "
                     "the Database before you check in the file.\r\nDo you want to continue ?"));
        if (alertpane::prompter().messageBox(question, MB_YESNO | MB_ICONQUESTION, windowTitle(), this) != IDYES)
            return;
    }
    QDialog::accept();
}

void runClearDeletedVarsSetting(VaultInfo *vault, QWidget *parent)
{
    SpMgr *mgr = defs::spMgr(vault);
    SpDictionary *dictionary = mgr ? mgr->mpoGetSp<SpDictionary>() : nullptr;
    if (!dictionary)
        return;
    long id = 0;
    HRESULT hr = dictionary->mhGetDicID(SpStr(kClearDeletedVarsDictionary), 1, id);
    SpStr stored;
    short found = 0;
    // hr carries the first failure on: if the id lookup fails, the read is skipped and the check
    // below reports the lookup's error.
    if (SUCCEEDED(hr))
        hr = dictionary->mhGetAt(id, SpStr(kClearDeletedVarsKey), stored, &found);
    if (FAILED(hr)) {
        defs::showError(hr, parent);
        return;
    }
    bool number = false;
    // A missing key, an empty text and a text that is no integer all leave number false and count
    // as 0. A stored "1" with blanks around it still gives 1.
    int current = found ? stored.moGetText().trimmed().toInt(&number) : 0;
    if (!number)
        current = 0;
    ClearDeletedVars dlg(current, parent);
    // With 0 or 1 stored, an unchanged choice writes nothing. A stored 5 opens as Retain, and OK
    // then yields 0, which differs from 5 and is written.
    if (alertpane::prompter().runModal(dlg) != QDialog::Accepted || dlg.miGetValue() == current)
        return;
    hr = dictionary->mhSetAt(id, SpStr(kClearDeletedVarsKey), SpStr(QString::number(dlg.miGetValue())));
    if (FAILED(hr))
        defs::showError(hr, parent);
}

} // namespace fieldsmith
