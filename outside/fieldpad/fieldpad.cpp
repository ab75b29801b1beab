/*
 * Lets a user list, create, edit and delete a vault's variables. gbEditVariables runs the list
 * dialog, whose New and Edit commands pass a definition to gbEditVariable. That function runs the
 * editor on the definition, gathers the form into a copy and saves the copy through an
 * EditVarContext, writing the caller's definition only after a successful save. For the list that
 * context is one VaultContext, which carries the history note taken before the edit through to the
 * save. The list then reads the variables again and remembers that something changed, which
 * becomes the answer of gbEditVariables.
 */
#include "outside/fieldpad/fieldpad.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/querion/historykinds.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/spvariables.h"
#include "outside/wordhall/controlid.h"
#include "outside/wordhall/wordhall.h"
#include "platform/hresult_codes.h"
#include "shared/infra/errcode.h"
#include "shared/infra/querionlink/storedchange.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

using namespace fieldpad;

namespace {

const QString kFile = QStringLiteral("Fieldpad");

QString fpText(std::uint32_t id, const QString &english)
{
    return TSS_internal(id, QStringLiteral("TS"), kFile, english);
}

// The messages of both dialogs pass through here, so they use the same prompter that runs the
// dialogs themselves. The return value is the pressed button, which matters only for the delete
// question.
int box(const QString &text, std::uint32_t style, QWidget *owner)
{
    return alertpane::prompter().messageBox(text, style, QString(), owner);
}

// Splits a list with one entry a line. Empty parts are dropped, so "A\nB\n" gives two choices and
// an empty text gives none, not one blank choice.
QStringList lines(const SpStr &text) { return text.moGetText().split(QLatin1Char('\n'), Qt::SkipEmptyParts); }

// The editor of one variable; it reads and writes a definition and asks its
// context for the grid's lists and for duplicate values.
class VarEditDlg final : public QDialog
{
public:
    // Builds the form from `def` without keeping a reference to it; only the id is remembered, for
    // the duplicate search. `context` may be null: the combo boxes then offer no choices and the
    // duplicate search stays off.
    VarEditDlg(QWidget *parent, const QString &vaultName, const VarDefData &def, EditVarContext *context)
        : QDialog(parent)
        , m_context(context)
        , m_id(def.mlID)
    {
        setWindowTitle(vaultName.isEmpty() ? fpText(1, QStringLiteral("Variable"))
                                           : fpText(1, QStringLiteral("Variable")) + QStringLiteral(" - ") + vaultName);
        SpStr first, second;
        if (context) {
            context->mvGetFirstComboList(first);
            context->mvGetSecondComboList(second);
        }
        // Both lists must be filled before the first addRow below, because each row copies its
        // choices from them.
        m_attributeNames = lines(first);
        m_extensionLists = lines(second);

        auto *form = new QFormLayout;
        m_name = withId(new QLineEdit(def.moName.moGetText(), this), idcName);
        m_name->setMaxLength(255);
        form->addRow(fpText(2, QStringLiteral("Name:")), m_name);
        m_type = withId(new QComboBox(this), idcType);
        const struct
        {
            // The numbers are the type values stored in the definition. They travel as item data,
            // so the order of the entries may differ from the values.
            int type;
            const char *text;
        } types[] = {{1, "Text"}, {2, "Integer"}, {3, "Float"}, {4, "Yes/No"}, {5, "Date"}};
        std::uint32_t textId = 10;
        for (const auto &t : types)
            m_type->addItem(fpText(textId++, QString::fromLatin1(t.text)), t.type);
        // Gives the index of the entry whose data equals the type, or -1. Type 4, for example, is
        // found at index 3.
        int at = m_type->findData(def.mlType);
        if (at < 0 && VarDefData::sbIsSpecialType(def.mlType)) {
            // Search variables keep their type; it is shown but not changed.
            m_type->addItem(fpText(15, QStringLiteral("Search variable")), def.mlType);
            // The entry just added is the last one: after the five fixed types it has index 5.
            // Since its data is the original type, collect writes that type back unchanged
            // although the box is disabled.
            at = m_type->count() - 1;
            m_type->setEnabled(false);
        }
        // A type that is neither in the table nor a search type shows the first entry.
        m_type->setCurrentIndex(at < 0 ? 0 : at);
        form->addRow(fpText(3, QStringLiteral("Type:")), m_type);
        m_unique = withId(new QCheckBox(fpText(4, QStringLiteral("Unique values")), this), idcUnique);
        m_unique->setChecked(def.mbUnique);
        m_mandatory = withId(new QCheckBox(fpText(5, QStringLiteral("Mandatory")), this), idcMandatory);
        m_mandatory->setChecked(def.mbMandatory);
        m_versionFree = withId(new QCheckBox(fpText(6, QStringLiteral("Version free")), this), idcVersionFree);
        m_versionFree->setChecked(def.mbVersionFree);
        auto *flags = new QHBoxLayout;
        flags->addWidget(m_unique);
        flags->addWidget(m_mandatory);
        flags->addWidget(m_versionFree);
        flags->addStretch();
        form->addRow(QString(), flags);

        m_grid = withId(new QTableWidget(0, 3, this), idcAttributes);
        m_grid->setHorizontalHeaderLabels({fpText(7, QStringLiteral("Block")), fpText(8, QStringLiteral("Attribute")),
                                           fpText(9, QStringLiteral("File extensions"))});
        m_grid->horizontalHeader()->setStretchLastSection(true);
        m_grid->verticalHeader()->hide();
        // One grid row for each attribute. The extensions are joined with commas into one text,
        // which collect takes apart again.
        for (const AttribDefData *a : def.moAttributes) {
            QStringList exts;
            for (const SpStr &e : a->moExtensions)
                exts.append(e.moGetText());
            addRow(a->moName.moGetText(), a->moSecondName.moGetText(), exts.join(QStringLiteral(", ")), a->miFlags);
        }
        auto *add = withId(new QPushButton(fpText(16, QStringLiteral("Add")), this), idcAddAttribute);
        auto *remove = withId(new QPushButton(fpText(17, QStringLiteral("Remove")), this), idcRemoveAttribute);
        // A new row starts blank and with flags 0; only rows loaded from the definition carry
        // other flags.
        connect(add, &QPushButton::clicked, this, [this] { addRow(QString(), QString(), QString(), 0); });
        connect(remove, &QPushButton::clicked, this, [this] {
            // currentRow is -1 while no cell is current, and then there is nothing to remove.
            if (m_grid->currentRow() >= 0)
                m_grid->removeRow(m_grid->currentRow());
        });
        auto *gridButtons = new QHBoxLayout;
        gridButtons->addWidget(add);
        gridButtons->addWidget(remove);
        gridButtons->addStretch();

        m_duplicateValue = withId(new QLineEdit(this), idcDuplicateValue);
        m_findDuplicates =
            withId(new QPushButton(fpText(18, QStringLiteral("Find duplicates")), this), idcFindDuplicates);
        connect(m_findDuplicates, &QPushButton::clicked, this, [this] { findDuplicates(); });
        // Connected only after setChecked above, so loading the flag does not call
        // updateDuplicates before the value field and the button exist. The first state is
        // therefore set by the direct call below.
        connect(m_unique, &QCheckBox::toggled, this, [this] { updateDuplicates(); });
        auto *dupRow = new QHBoxLayout;
        dupRow->addWidget(new QLabel(fpText(19, QStringLiteral("Value:")), this));
        dupRow->addWidget(m_duplicateValue, 1);
        dupRow->addWidget(m_findDuplicates);
        updateDuplicates();

        auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
        // OK only ends the modal run. The name check and the save happen in gbEditVariable, which
        // runs this same dialog again if either fails.
        connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
        auto *layout = new QVBoxLayout(this);
        layout->addLayout(form);
        layout->addWidget(m_grid, 1);
        layout->addLayout(gridButtons);
        layout->addLayout(dupRow);
        layout->addWidget(buttons);
        resize(560, 420);
    }

    // Writes what the form holds into `def` (the third and fifth flags and
    // the id list are kept as they are).
    void collect(VarDefData &def) const
    {
        // Trimming makes a name of blanks empty, which gbEditVariable then turns away.
        def.moName = m_name->text().trimmed();
        def.mlType = m_type->currentData().toInt();
        def.mbUnique = m_unique->isChecked();
        def.mbMandatory = m_mandatory->isChecked();
        def.mbVersionFree = m_versionFree->isChecked();
        // `def` arrives as a copy that still has the old attributes. Without clearing them first,
        // the grid's rows would be added behind them and each save would double the list.
        def.mvClearAttributes();
        for (int row = 0; row < m_grid->rowCount(); ++row) {
            // Allocated here and handed to the definition's list below; this method keeps no
            // pointer to it.
            auto *a = new AttribDefData;
            const QTableWidgetItem *block = m_grid->item(row, 0);
            a->moName = block ? block->text().trimmed() : QString();
            a->moSecondName = combo(row, 1)->currentText().trimmed();
            // The text may be typed by hand, so blanks and empty parts are tolerated: "dwg, dxf,,
            // " yields the two extensions "dwg" and "dxf".
            for (const QString &e : combo(row, 2)->currentText().split(QLatin1Char(','), Qt::SkipEmptyParts))
                if (!e.trimmed().isEmpty())
                    a->moExtensions.AddTail(SpStr(e.trimmed()));
            // The grid has no column for the flags, so they ride along in the block cell's user
            // data. Editing the cell's text leaves them alone, and they return to the attribute
            // they came from.
            a->miFlags = block ? block->data(Qt::UserRole).toInt() : 0;
            def.moAttributes.AddTail(a);
        }
    }

private:
    // The unchecked cast holds because addRow is the only place that makes rows, and it puts a
    // QComboBox in columns 1 and 2. A row made in another way, or a call for column 0, would break
    // it.
    QComboBox *combo(int row, int column) const { return static_cast<QComboBox *>(m_grid->cellWidget(row, column)); }

    // Appends a row at the end: a plain cell for the block, with the flags attached, and two combo
    // boxes for the other columns. Used both for loading a definition and for the Add button.
    void addRow(const QString &block, const QString &attribute, const QString &extensions, int flags)
    {
        const int row = m_grid->rowCount();
        m_grid->insertRow(row);
        auto *item = new QTableWidgetItem(block);
        item->setData(Qt::UserRole, flags);
        m_grid->setItem(row, 0, item);
        // The boxes are editable so that a stored value missing from the offered choices is still
        // shown and saved. In an editable box setCurrentText writes the text itself; in a fixed
        // one it would ignore an unknown value.
        auto makeCombo = [this](const QStringList &choices, const QString &current) {
            auto *c = new QComboBox(m_grid);
            c->setEditable(true);
            c->addItems(choices);
            c->setCurrentText(current);
            return c;
        };
        m_grid->setCellWidget(row, 1, makeCombo(m_attributeNames, attribute));
        m_grid->setCellWidget(row, 2, makeCombo(m_extensionLists, extensions));
    }

    // The search needs a context to ask and a variable that is already stored, so an id of 0 keeps
    // it off. It follows the check box at once, before the Unique flag is saved.
    void updateDuplicates()
    {
        const bool on = m_unique->isChecked() && m_context && m_id > 0;
        m_duplicateValue->setEnabled(on);
        m_findDuplicates->setEnabled(on);
    }

    // Asks the context which files hold the typed value and shows the answer. It reads only the
    // value field and the stored id, so unsaved edits elsewhere in the form have no influence.
    void findDuplicates()
    {
        if (!m_context)
            return;
        // A named object is needed because the context takes the text by non-const reference.
        SpStr value(m_duplicateValue->text());
        SpStr found;
        const HRESULT hr = m_context->mhGetDuplicateValues(m_id, value, found, 0);
        if (FAILED(hr)) {
            box(ErrCode(hr).moGetText(), MB_ICONERROR, this);
            return;
        }
        // A successful call with an empty answer means no file was found; otherwise the names are
        // shown one a line below the heading.
        box(found.IsEmpty()
                ? fpText(20, QStringLiteral("No file holds this value."))
                : fpText(21, QStringLiteral("Files holding this value:")) + QLatin1Char('\n') + found.moGetText(),
            MB_ICONINFORMATION, this);
    }

    // Borrowed from the caller and possibly null; it must outlive the dialog.
    EditVarContext *m_context;
    // The id the variable had when the editor opened, used for the duplicate search.
    long m_id;
    QStringList m_attributeNames;
    QStringList m_extensionLists;
    QLineEdit *m_name;
    QComboBox *m_type;
    QCheckBox *m_unique;
    QCheckBox *m_mandatory;
    QCheckBox *m_versionFree;
    QTableWidget *m_grid;
    QLineEdit *m_duplicateValue;
    QPushButton *m_findDuplicates;
};

// The context of the list dialog: it saves through the vault's data layer.
// A variable read for editing has its history noted first; its save asks
// before it overwrites what another program saved of it meanwhile.
class VaultContext final : public EditVarContext
{
public:
    VaultContext(SpMgr *mgr, SpUpdateVariableDefinition *vars, long userId) : m_mgr(mgr), m_vars(vars), m_userId(userId)
    {}

    // Before the variable `id` is read for editing (0: a new one).
    void mvNoteLoad(long id, const QString &name)
    {
        // The name as loaded, for the question in mhSaveVariable. By then the user may have typed
        // another name, while the question should speak of the one they opened.
        m_loadedName = name;
        if (id > 0)
            m_stored.mvNote(m_mgr, querion::historykind::Variable, id);
        else
            m_stored.mvClear();
    }

    // The data layer answers both lists in one call, so this method and the next each throw away
    // the half they do not need.
    void mvGetFirstComboList(SpStr &out) override
    {
        SpStr second;
        m_vars->mhGetEditVarComboLists(out, second);
    }
    void mvGetSecondComboList(SpStr &out) override
    {
        SpStr first;
        m_vars->mhGetEditVarComboLists(first, out);
    }
    // Saves one definition as an update list of one entry with nothing to delete. A declined
    // question returns before the vault is written to.
    HRESULT mhSaveVariable(VarDefData *def) override
    {
        // Only a stored variable can have been changed by someone else meanwhile, so a new one
        // with id 0 is saved without a question.
        if (def->mlID > 0 && !m_stored.mbConfirmSave(QStringLiteral("the variable \"%1\"").arg(m_loadedName), nullptr))
            return kFieldpadSaveDeclined;
        // The list only borrows `def`. gbEditVariable passes the address of a local object, so
        // nothing may delete the entry.
        Lst<VarDefData *> one;
        one.AddTail(def);
        const HRESULT hr = m_vars->mhUpdateVariables(m_userId, one, Lst<long>(), nullptr);
        // Reached by the guard only once the vault has accepted the save; a failed one is not
        // reported as our own.
        if (SUCCEEDED(hr))
            m_stored.mvTakeOwnSave();
        return hr;
    }
    HRESULT mhGetDuplicateValues(long id, SpStr &text, SpStr &out, int number) override
    {
        Lst<SpStr> names;
        const HRESULT hr = m_vars->mhGetDuplicateValues(id, text, names, number);
        if (FAILED(hr))
            return hr;
        // Turns the list into the one-a-line text the interface promises. No names give an empty
        // text, which the editor reads as "no file". On failure `out` is not written.
        QStringList all;
        for (const SpStr &n : names)
            all.append(n.moGetText());
        out = all.join(QLatin1Char('\n'));
        return S_OK;
    }

private:
    SpMgr *m_mgr;
    SpUpdateVariableDefinition *m_vars;
    long m_userId;
    hs::StoredChangeGuard m_stored;
    QString m_loadedName;
};

// The list of variables. Each row carries the variable's id beside its name, and after a change
// the rows are read anew from the vault instead of being patched. The one VaultContext serves
// every editor opened from here, so mvNoteLoad must run before each of them.
class VarListDlg final : public QDialog
{
public:
    VarListDlg(QWidget *parent, SpMgr *mgr, SpUpdateVariableDefinition *vars, const QString &vaultName, long userId,
               std::function<QStringList(const QString &)> usedBy)
        : QDialog(parent)
        , m_usedBy(std::move(usedBy))
        , m_vars(vars)
        , m_vaultName(vaultName)
        , m_context(mgr, vars, userId)
        , m_userId(userId)
    {
        setWindowTitle(fpText(30, QStringLiteral("Variables")) + QStringLiteral(" - ") + vaultName);
        m_list = withId(new QListWidget(this), idcVariables);
        auto *add = withId(new QPushButton(fpText(31, QStringLiteral("New...")), this), idcNew);
        auto *edit = withId(new QPushButton(fpText(32, QStringLiteral("Edit...")), this), idcEdit);
        auto *remove = withId(new QPushButton(fpText(33, QStringLiteral("Delete")), this), idcDelete);
        connect(add, &QPushButton::clicked, this, [this] { newVariable(); });
        connect(edit, &QPushButton::clicked, this, [this] { editCurrent(); });
        connect(remove, &QPushButton::clicked, this, [this] { deleteCurrent(); });
        connect(m_list, &QListWidget::itemDoubleClicked, this, [this] { editCurrent(); });
        auto *side = new QVBoxLayout;
        side->addWidget(add);
        side->addWidget(edit);
        side->addWidget(remove);
        side->addStretch();
        auto *close = new QDialogButtonBox(QDialogButtonBox::Close, this);
        // The Close button has the reject role, so its click arrives as rejected. The dialog's
        // result is therefore of no use, and the caller asks changed() instead.
        connect(close, &QDialogButtonBox::rejected, this, &QDialog::reject);
        side->addWidget(close);
        auto *layout = new QHBoxLayout(this);
        layout->addWidget(m_list, 1);
        layout->addLayout(side);
        resize(440, 380);
    }

    bool changed() const { return m_changed; }

    // Rebuilds the list and selects the row named `select`, ignoring case. An empty or vanished
    // name selects nothing. Clearing deletes the old items, so callers must not use an item
    // pointer afterwards.
    void reload(const QString &select)
    {
        m_list->clear();
        Lst<VarDef *> vars;
        // Fills the list with objects that this method must delete. The loop does so for the
        // skipped search variables too, and runs before the error is shown so that nothing is left
        // over on failure.
        const HRESULT hr = m_vars->mhGetVariables(vars, false);
        for (VarDef *v : vars) {
            // Search variables are kept by the vault and never edited here.
            if (!VarDefData::sbIsSpecialType(v->meType)) {
                auto *item = new QListWidgetItem(v->moName.moGetText(), m_list);
                // Stored as qint64 because QVariant has no constructor for long; readers convert
                // it back.
                item->setData(Qt::UserRole, qint64(v->mlID));
                if (v->moName.moGetText().compare(select, Qt::CaseInsensitive) == 0)
                    m_list->setCurrentItem(item);
            }
            delete v;
        }
        if (FAILED(hr))
            box(ErrCode(hr).moGetText(), MB_ICONERROR, this);
    }

private:
    void newVariable()
    {
        VarDefData def;
        def.moName = fpText(34, QStringLiteral("New Variable"));
        def.mlType = 1;
        // Id 0 drops the note of an earlier edit, which would otherwise still be held while the
        // new variable is saved.
        m_context.mvNoteLoad(0, QString());
        if (gbEditVariable(this, m_vaultName, &def, &m_context)) {
            m_changed = true;
            // On success `def` holds the stored definition, so this selects the name the user
            // chose and not the proposed one.
            reload(def.moName.moGetText());
        }
    }

    void editCurrent()
    {
        QListWidgetItem *item = m_list->currentItem();
        if (!item)
            return;
        Lst<VarDefData *> defs;
        const SpStr name(item->text());
        // Noted before the read: a change that another program saves between the two steps is then
        // newer than the note instead of being hidden by it.
        m_context.mvNoteLoad(long(item->data(Qt::UserRole).toLongLong()), item->text());
        // Reads by name, since the list may be out of date. Success with no entry means that the
        // variable is gone, which the else branch reports.
        HRESULT hr = m_vars->mhGetVariables(defs, &name, nullptr, false);
        if (SUCCEEDED(hr) && defs.GetCount() > 0) {
            VarDefData *def = defs.GetHead();
            // A variable made anew under the listed name since the list was
            // read is the one edited.
            if (def->mlID != long(item->data(Qt::UserRole).toLongLong()))
                m_context.mvNoteLoad(def->mlID, item->text());
            if (gbEditVariable(this, m_vaultName, def, &m_context)) {
                m_changed = true;
                reload(def->moName.moGetText());
            }
        } else {
            box(FAILED(hr) ? ErrCode(hr).moGetText()
                           : fpText(35, QStringLiteral("The variable '%1' has been removed.")).arg(item->text()),
                MB_ICONERROR, this);
            // This deletes `item`, so it has to follow the message that still uses its text.
            reload(QString());
        }
        for (VarDefData *d : defs)
            delete d;
    }

    void deleteCurrent()
    {
        QListWidgetItem *item = m_list->currentItem();
        if (!item)
            return;
        const QString name = item->text();
        QString question = fpText(36, QStringLiteral("Are you sure you want to delete the variable '%1'?")).arg(name);
        // Open windows of the caller that use the variable lose it: they are
        // named before the question.
        const QStringList windows = m_usedBy ? m_usedBy(name) : QStringList();
        if (!windows.isEmpty())
            question = QStringLiteral("The variable '%1' is used by these open cards, whose controls lose it when it "
                                      "is deleted:\n\n")
                           .arg(name)
                + QStringLiteral("   ") + windows.join(QStringLiteral("\n   ")) + QStringLiteral("\n\n") + question;
        // Any answer but Yes, including closing the box, keeps the variable.
        if (box(question, MB_YESNO | MB_ICONWARNING, this) != IDYES)
            return;
        Lst<long> ids;
        ids.AddTail(long(item->data(Qt::UserRole).toLongLong()));
        // The same update call as a save, the other way round: no definitions to store and one id
        // to delete.
        Lst<VarDefData *> none;
        const long id = long(item->data(Qt::UserRole).toLongLong());
        const HRESULT hr = m_vars->mhUpdateVariables(m_userId, none, ids, nullptr);
        if (FAILED(hr)) {
            box(ErrCode(hr).moGetText(), MB_ICONERROR, this);
        } else {
            m_changed = true;
            // The vault keeps a variable that is in use: say where.
            long kept = 0;
            VariableType type = VariableType_None;
            // A successful call does not prove the deletion, so the name is looked up again. The
            // id must match too: a different variable that has taken the name meanwhile does not
            // count as kept.
            if (SUCCEEDED(m_vars->mhGetVariableID(SpStr(name), kept, type)) && kept == id)
                tellInUse(name, id);
        }
        // Uses the copied name because the item dies here. A variable that was kept, or whose
        // deletion failed, is selected again; a deleted one leaves no selection.
        reload(name);
    }

    // The variable was kept because the vault uses it: the cards (and any
    // other definitions) that use it are named.
    void tellInUse(const QString &name, long id)
    {
        QString message =
            fpText(13,
                   QStringLiteral("The variable '%1' is used in the following card(s) and can therefore not be "
                                  "deleted:"))
                .arg(name)
            + QLatin1Char('\n');
        WhereUsedVar where;
        const HRESULT hr = m_vars->mhGetWhereUsedVariable(id, where);
        // The variable is known to be in use even if its uses cannot be read, so the message still
        // says so and adds the cause.
        if (FAILED(hr)) {
            message += fpText(14, QStringLiteral("Could not read card information from the database.\nCause:"))
                + QLatin1Char(' ') + ErrCode(hr).moGetText();
            box(message, MB_ICONWARNING, this);
            return;
        }
        message += QLatin1Char('\n');
        for (const SpStr &card : where.moCards)
            message += QStringLiteral("   ") + card.moGetText() + QLatin1Char('\n');
        // Uses other than cards also keep it.
        const std::pair<const Lst<SpStr> *, QString> others[] = {
            {&where.moColumnViews, QStringLiteral("Column set")},
            {&where.moBoms, QStringLiteral("Bill of materials")},
            {&where.moWorkflowStates, QStringLiteral("Workflow state")},
            {&where.moNotifications, QStringLiteral("Notification")},
            {&where.moQuickSearchLists, QStringLiteral("Quick search list")},
            {&where.moExportScripts, QStringLiteral("Export script")},
            {&where.moAliasSets, QStringLiteral("Alias set")},
        };
        // The heading speaks of cards, so these lines put the kind before the name, as in "Alias
        // set: " and the name. Empty lists add nothing.
        for (const auto &[names, kind] : others)
            for (const SpStr &other : *names)
                message += QStringLiteral("   ") + kind + QStringLiteral(": ") + other.moGetText() + QLatin1Char('\n');
        box(message, MB_ICONWARNING, this);
    }

    std::function<QStringList(const QString &)> m_usedBy;
    SpUpdateVariableDefinition *m_vars;
    QString m_vaultName;
    VaultContext m_context;
    long m_userId;
    QListWidget *m_list;
    bool m_changed = false;
};

} // namespace

bool gbEditVariable(QWidget *parent, const QString &vaultName, VarDefData *def, EditVarContext *context)
{
    if (!def)
        return false;
    // Lives outside the loop, so a refused save shows the same form again with the user's input.
    VarEditDlg dlg(parent, vaultName, *def, context);
    for (;;) {
        if (alertpane::prompter().runModal(dlg) != QDialog::Accepted)
            return false;
        // A fresh copy on each pass keeps what the form does not show, such as the id, and leaves
        // `def` untouched until a save succeeds.
        VarDefData edited(*def);
        dlg.collect(edited);
        if (edited.moName.IsEmpty()) {
            box(fpText(40, QStringLiteral("Please enter a name for the variable.")), MB_ICONWARNING, &dlg);
            continue;
        }
        // Without a context there is nothing to save to, and the edited definition simply goes
        // back to the caller.
        const HRESULT hr = context ? context->mhSaveVariable(&edited) : S_OK;
        // The context asked and the user chose to save nothing: the editor
        // stays open with its edits.
        if (hr == kFieldpadSaveDeclined)
            continue;
        if (hr == E_VONK_NAME_ALREADY_EXISTS) {
            // The vault's text speaks of an "item": the refusal names the variable.
            box(fpText(41, QStringLiteral("A variable named '%1' already exists. Please choose another name."))
                    .arg(edited.moName.moGetText()),
                MB_ICONWARNING, &dlg);
            continue;
        }
        if (FAILED(hr)) {
            box(ErrCode(hr).moGetText(), MB_ICONERROR, &dlg);
            continue;
        }
        *def = edited;
        return true;
    }
}

bool gbEditVariables(QWidget *parent, SpMgr *mgr, const QString &vaultName, long userId, const QString *select,
                     const std::function<QStringList(const QString &)> &usedBy)
{
    // Without a manager or its variable service no dialog is shown, and the answer is that nothing
    // changed.
    auto *vars = mgr ? mgr->mpoGetSp<SpUpdateVariableDefinition>() : nullptr;
    if (!vars)
        return false;
    VarListDlg dlg(parent, mgr, vars, vaultName, userId, usedBy);
    dlg.reload(select ? *select : QString());
    alertpane::prompter().runModal(dlg);
    return dlg.changed();
}
