/*
 * Reads, edits and stores revision numbers, each a name plus a format that refers to components by
 * id. The dialog loads the record and the component names through a store interface, lets the
 * editor show names in place of ids, and checks and saves once the user accepts. A refused check
 * or save opens the dialog again with the input intact. The database store reports failures by
 * throwing ComError, which the dialog's load and save steps turn into messages, while a missing
 * row comes back as a plain false.
 */
#include "modules/numbering/iterane/revdlgs.h"

#include "modules/definitions/common/shared/defcommon.h"
#include "modules/numbering/iterane/compdlg.h"
#include "modules/numbering/iterane/formatlang.h"
#include "modules/numbering/iterane/revnodes.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/querion/historykinds.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/spworkflow.h"
#include "outside/wordhall/controlid.h"
#include "outside/wordhall/strwnd.h"
#include "shared/ui/charlimit.h"
#include "shared/ui/wficonloader.h"

#include "platform/hresult_codes.h"
#include "platform/textlength.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSizeGrip>

namespace iterane {

namespace {

constexpr int kMaxName = 64;
constexpr int kMaxFormat = 256;

// S_FALSE is a success code and passes through, so callers that care about a missing row have to
// test for it themselves.
void check(HRESULT hr)
{
    if (FAILED(hr))
        throw ComError {hr};
}

// Throws both for a null manager and for one without this interface, so callers can use the result
// without a null test.
SpRevGen *revs(SpMgr *mgr)
{
    SpRevGen *sp = mgr ? mgr->mpoGetSp<SpRevGen>() : nullptr;
    if (!sp)
        throw ComError {E_VONK_DATABASE_ACCESS};
    return sp;
}

} // namespace

// --- store ---------------------------------------------------------------------

bool DbRevNumDataStore::mbGet(long id, RevNumberRecord &record)
{
    SpRevGen::RevisionNumber r;
    // mbMayUpdate later relies on this note, so an update has to be preceded by mbGet on the same
    // store object. The note is made before the row is read.
    m_stored.mvNote(m_mgr, querion::historykind::RevNumber, id);
    const HRESULT hr = revs(m_mgr)->mhGetRevisionNumber(id, r);
    check(hr);
    if (hr == S_FALSE)
        return false;
    record = {r.mlID, r.moName.moGetText(), r.moFormat.moGetText()};
    // Kept apart from the edited record, so the question in mbMayUpdate names the revision number
    // as it was loaded even after the user has typed a new name.
    m_loadedName = record.name;
    return true;
}

HRESULT DbRevNumDataStore::mhInsert(long userId, RevNumberRecord &record, bool imported)
{
    SpRevGen::RevisionNumber r;
    r.moName = record.name;
    r.moFormat = record.format;
    const HRESULT hr = revs(m_mgr)->mhInsertRevisionNumber(userId, r, imported);
    check(hr);
    // Hands the id of the new row back to the caller; when the insert fails, check throws first
    // and the record keeps its old id.
    record.id = r.mlID;
    return hr;
}

bool DbRevNumDataStore::mbUpdate(long userId, const RevNumberRecord &record)
{
    SpRevGen::RevisionNumber r;
    r.mlID = record.id;
    r.moName = record.name;
    r.moFormat = record.format;
    const HRESULT hr = revs(m_mgr)->mhUpdateRevisionNumber(userId, r);
    check(hr);
    // S_FALSE means the row no longer exists. Nothing was saved then, so the guard is told of an
    // own save only in the other case.
    if (hr != S_FALSE)
        m_stored.mvTakeOwnSave();
    return hr != S_FALSE;
}

bool DbRevNumDataStore::mbMayUpdate(QWidget *owner)
{
    return m_stored.mbConfirmSave(QStringLiteral("the revision number \"%1\"").arg(m_loadedName), owner);
}

QList<ComponentName> DbRevNumDataStore::moGetComponents()
{
    Lst<SpRevGen::RevGenInfo *> list;
    const HRESULT hr = revs(m_mgr)->mhGetRevGeneratorList(list);
    QList<ComponentName> out;
    // The caller owns the listed objects. They are copied and deleted before the result is
    // checked, because throwing first would leak whatever a failed call had already put in the
    // list.
    for (SpRevGen::RevGenInfo *g : list) {
        out.append({g->mlID, g->moName.moGetText()});
        delete g;
    }
    check(hr);
    return out;
}

long DbRevNumDataStore::miGetComponentId(const QString &name, long)
{
    long id = 0;
    check(revs(m_mgr)->mhGetRevisionGeneratorID(SpStr(name), id));
    return id;
}

// --- editor --------------------------------------------------------------------

RevNumberEdit::RevNumberEdit(QWidget *parent) : BlobRichEdit(parent) {}

// The first name given for an id stays; adding the same id again does not rename it.
void RevNumberEdit::mvAddComponent(long id, const QString &name)
{
    if (!m_components.contains(id))
        m_components.insert(id, name);
}

// Each element carries the text to show and the text to store. If component 12 is named "Letter",
// "A%12n" shows as "A" and "Letter" while the stored text stays "A%12n". An id without a known
// component shows as "<error>", but its reference is kept.
void RevNumberEdit::mvTokenize(const QString &text, QList<BlobRichEditToken> &tokens)
{
    for (const FormatToken &t : gvSplitRevisionFormat(text)) {
        if (t.kind == FormatToken::Literal) {
            tokens.append({t.text, t.text, false, false});
            continue;
        }
        const auto it = m_components.constFind(long(t.width));
        tokens.append({it != m_components.constEnd() ? *it : QStringLiteral("<error>"), t.text, true, false});
    }
}

// --- dialog --------------------------------------------------------------------

RevNumberDlg::RevNumberDlg(Mode mode, SpMgr *mgr, long userId, long id, RevNumDataStore *store, QWidget *parent)
    : QDialog(parent)
    , m_mode(mode)
    , m_mgr(mgr)
    , m_userId(userId)
    , m_id(id)
    , m_store(store)
{
    setObjectName(QStringLiteral("RevNumberDlg"));
    setWindowTitle(text(47, QStringLiteral("Revision number")));
    setWindowIcon(defs::namedIcon(QStringLiteral("PNG_CHECK_MARK")));
    auto *grid = new QGridLayout(this);
    auto *nameLabel = new QLabel(text(48, QStringLiteral("Revision number name:")), this);
    setControlId(nameLabel, idcNameLabel);
    m_nameEdit = new QLineEdit(this);
    hs::ui::limitCharacters(m_nameEdit, kMaxName);
    setControlId(m_nameEdit, idcName);
    auto *formatLabel = new QLabel(text(49, QStringLiteral("Format string:")), this);
    setControlId(formatLabel, idcFormatLabel);
    m_edit = new RevNumberEdit(this);
    m_edit->setAcceptRichText(false);
    setControlId(m_edit, idcFormat);
    m_menuButton = new QPushButton(QStringLiteral(">"), this);
    setControlId(m_menuButton, idcComponents);
    connect(m_menuButton, &QPushButton::clicked, this, [this] { mvShowComponentMenu(); });
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    setControlId(buttons->button(QDialogButtonBox::Ok), idcOk);
    setControlId(buttons->button(QDialogButtonBox::Cancel), idcCancel);
    setControlId(buttons->addButton(QDialogButtonBox::Help), idcHelp);
    connect(buttons, &QDialogButtonBox::helpRequested, this,
            [this] { StrWnd::mbShowHelpOrTell(this, QStringLiteral("RevNumberDlg"), QStringLiteral("Iterane")); });
    // Accepting just ends the modal run; the input is checked afterwards in mbRun, which opens the
    // dialog again if it is refused.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *grip = new QSizeGrip(this);
    setControlId(grip, idcGrip);
    grid->addWidget(nameLabel, 0, 0, 1, 2);
    grid->addWidget(m_nameEdit, 1, 0, 1, 2);
    grid->addWidget(formatLabel, 2, 0, 1, 2);
    grid->addWidget(m_edit, 3, 0);
    grid->addWidget(m_menuButton, 3, 1, Qt::AlignTop);
    grid->addWidget(buttons, 4, 0, 1, 2);
    grid->addWidget(grip, 5, 1, Qt::AlignRight | Qt::AlignBottom);
    m_edit->mvSetUp(false);
    m_edit->setCharacterLimit(kMaxFormat);
}

// Fills m_name and m_format only when the record was read. The not-found message uses the node
// name set by the caller, because there is no record to take a name from.
bool RevNumberDlg::mbLoad()
{
    try {
        RevNumberRecord record;
        if (!m_store->mbGet(m_id, record)) {
            defs::messageBox(text(27,
                                  QStringLiteral("The revision number '%1' was not found. Has the revision "
                                                 "number been removed?"))
                                 .arg(m_nodeName),
                             MB_OK, this);
            return false;
        }
        m_name = record.name;
        m_format = record.format;
        return true;
    } catch (const ComError &e) {
        defs::showError(e.hr, this);
        return false;
    }
}

bool RevNumberDlg::mbLoadComponents()
{
    try {
        for (const ComponentName &c : m_store->moGetComponents())
            m_edit->mvAddComponent(c.id, c.name);
        return true;
    } catch (const ComError &e) {
        defs::messageBox(text(24, QStringLiteral("Failed to load revision components from database. Cause:\n%1"))
                             .arg(defs::errorText(e.hr)),
                         MB_OK | MB_ICONERROR, this);
        return false;
    }
}

// Loads first and gives up without showing the dialog if that fails. After that it loops until a
// save succeeds or the user cancels; the fields are set once before the loop, so a refused attempt
// comes back with what was typed.
bool RevNumberDlg::mbRun()
{
    if (m_mode == modeEdit && !mbLoad())
        return false;
    // Needed for a new revision number too, and before the format text is set, since mvTokenize
    // looks up the names among the loaded components.
    if (!mbLoadComponents())
        return false;
    m_nameEdit->setText(m_name);
    m_edit->setStoredText(m_format);
    setMinimumSize(sizeHint());
    for (;;) {
        if (alertpane::prompter().runModal(*this) != QDialog::Accepted)
            return false;
        if (mbExchange() && mbSave())
            return true;
    }
}

// The command of a component entry is its id, so kNewComponent must differ from every component
// id.
QList<RevNumberDlg::ComponentMenuItem> RevNumberDlg::moComponentMenu() const
{
    QList<ComponentMenuItem> items;
    for (auto it = m_edit->components().constBegin(); it != m_edit->components().constEnd(); ++it)
        items.append({int(it.key()), it.value()});
    // Without a vault (a revision number inside an export file) no component
    // can be made.
    items.append({kNewComponent, text(4, QStringLiteral("New component...")), m_mgr != nullptr, true});
    return items;
}

void RevNumberDlg::mvShowComponentMenu()
{
    QMenu menu(this);
    for (const ComponentMenuItem &item : moComponentMenu()) {
        if (item.separatorBefore)
            menu.addSeparator();
        QAction *action = menu.addAction(item.text);
        action->setData(item.command);
        action->setEnabled(item.enabled);
    }
    // A null result means the menu was closed without a choice.
    QAction *chosen = BlobRichEdit::trackMenu(menu, m_menuButton->mapToGlobal(QPoint(0, 0)));
    if (chosen)
        mvOnComponentCommand(chosen->data().toInt());
}

// Inserts a reference to the chosen component over the selection, for example "%12n" for id 12.
// The new-component command first runs the component dialog and then carries on with the id it
// produced, so the new component is inserted in the same step.
void RevNumberDlg::mvOnComponentCommand(int command)
{
    if (command == kNewComponent && m_mgr) {
        // Declared before the dialog because the dialog keeps a pointer to it without owning it.
        DbRevGenDataStore store(m_mgr);
        RevComponentDlg dlg(RevComponentDlg::modeNew, m_userId, 0, &store, this);
        if (!dlg.mbRun())
            return;
        m_edit->mvAddComponent(dlg.mlGetID(), dlg.moName());
        // The component is already stored in the vault at this point and stays there even if this
        // dialog is cancelled afterwards.
        m_componentsCreated = true;
        command = int(dlg.mlGetID());
    }
    // Ignores ids the editor does not know, which would otherwise be shown as "<error>".
    if (command <= 0 || !m_edit->components().contains(command))
        return;
    m_edit->replaceSelection(QStringLiteral("%") + QString::number(command) + QLatin1Char('n'));
    m_edit->setFocus();
}

// Checks the fields in turn and stops at the first problem, with a message and the focus on the
// field concerned. m_name and m_format change only after all checks have passed.
bool RevNumberDlg::mbExchange()
{
    auto refuse = [this](const QString &message, QWidget *control) {
        defs::messageBox(message, MB_OK, this);
        control->setFocus();
        return false;
    };
    const QString name = m_nameEdit->text();
    if (name.isEmpty())
        return refuse(text(30, QStringLiteral("You must enter a revision number name.")), m_nameEdit);
    const QString format = m_edit->storedText();
    if (format.isEmpty())
        return refuse(text(15, QStringLiteral("The format string can not be empty.")), m_edit);
    // Measures the stored text, where a component counts as its reference: "%12n" is four
    // characters however long the displayed name is.
    if (hs::characterCount(format) > kMaxFormat)
        return refuse(text(18, QStringLiteral("The format string must not be longer than 256 characters.")), m_edit);
    // Compares ids rather than token texts, so "%3n.%7n.%3n" is refused, and so is "%3n" together
    // with "%03n".
    QList<long> seen;
    for (long id : referencedComponents(format)) {
        if (seen.contains(id))
            return refuse(text(45,
                               QStringLiteral("The revision number component '%1' occur more than once \nin the "
                                              "format string."))
                              .arg(m_edit->components().value(id)),
                          m_edit);
        seen.append(id);
    }
    m_name = name;
    m_format = format;
    return true;
}

// A new record is inserted. For an existing one the store is asked first whether it may overwrite,
// and a No there returns false, which brings the dialog back with nothing written.
bool RevNumberDlg::mbSave()
{
    RevNumberRecord record {m_id, m_name, m_format};
    try {
        if (m_mode == modeNew) {
            m_store->mhInsert(m_userId, record, false);
        } else if (!m_store->mbMayUpdate(this)) {
            return false;
        } else if (!m_store->mbUpdate(m_userId, record)) {
            if (defs::messageBox(text(28,
                                      QStringLiteral("The revision number '%1' has been deleted. Do you \nwant to "
                                                     "recreate this revision number?"))
                                     .arg(m_name),
                                 MB_YESNO | MB_ICONQUESTION, this)
                != IDYES)
                return false;
            // Recreating goes through the insert path, so record.id is replaced by the id the
            // store reports for the new row.
            m_store->mhInsert(m_userId, record, false);
        }
    } catch (const ComError &e) {
        defs::showError(e.hr, this);
        return false;
    }
    // Reached only after a successful write, so a failed or declined save leaves m_id as it was.
    m_id = record.id;
    return true;
}

} // namespace iterane
