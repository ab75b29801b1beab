/*
 * Lets an administrator choose how items get their ids and names: a serial number generator, an
 * item ID variable and a descriptive variable. Opening the node builds a settings source, over the
 * vault or over the names the node holds, and hands it to the dialog. The dialog loads from that
 * source, runs modally and passes the chosen texts back, repeating until a save succeeds or the
 * user cancels. The dialog deals only in names; the vault source keeps the records from its load
 * to turn names back into ids, so a save relies on an earlier load by the same object.
 */
#include "modules/definitions/partloom/itemnodes.h"

#include "modules/definitions/common/shared/defcommon.h"
#include "modules/definitions/partloom/itemexport.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/sptasks.h"
#include "outside/wordhall/controlid.h"
#include "outside/wordhall/strwnd.h"
#include "outside/wordhall/wordhall.h"
#include "shared/adminbase/historylib.h"
#include "shared/adminbase/vaultinfo.h"

#include "platform/hresult_codes.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace partloom {

namespace {

const QString kModule = QStringLiteral("Partloom");
// Item data of the placeholder entries of the boxes.
constexpr int kPlaceholder = 1;

// Gives null when the vault yields no manager, so callers need only one check before using the
// area.
template <typename T> T *areaOf(VaultInfo *vault)
{
    SpMgr *mgr = defs::spMgr(vault);
    return mgr ? mgr->mpoGetSp<T>() : nullptr;
}

// The list holds bare pointers that it owns. Emptying it after the deletes keeps a second call
// from deleting the same objects again, which matters because mvFree runs at every load and once
// more in the destructor.
template <typename T> void freeList(Lst<T *> &list)
{
    for (T *item : list)
        delete item;
    list.RemoveAll();
}

// Selects the entry whose text equals `name` without regard to case; false
// when there is none.
bool selectByText(QComboBox *box, const QString &name)
{
    for (int i = 0; i < box->count(); ++i)
        if (box->itemText(i).compare(name, Qt::CaseInsensitive) == 0) {
            // The first match wins. The box keeps its own spelling, so currentText later returns
            // the listed name, which the exact comparison in mhSave can find.
            box->setCurrentIndex(i);
            return true;
        }
    return false;
}

} // namespace

QString text(std::uint32_t id, const QString &englishDefault) { return defs::text(kModule, id, englishDefault); }

// --- ItemTuneboxUserSQL ----------------------------------------------------------

ItemTuneboxUserSQL::ItemTuneboxUserSQL(VaultInfo *vault, PartloomNode *node) : m_vault(vault), m_node(node) {}

ItemTuneboxUserSQL::~ItemTuneboxUserSQL() { mvFree(); }

void ItemTuneboxUserSQL::mvFree()
{
    freeList(m_generators);
    freeList(m_variables);
    freeList(m_cardVars);
}

// Fills the name lists for the boxes and the three current names, and keeps the records behind
// them for mhSave. All outputs except flag are emptied first, so a failed load leaves no old
// names; flag keeps the caller's value until the settings have been read.
HRESULT ItemTuneboxUserSQL::mhLoad(QString &generator, QString &itemIdVar, QString &descriptiveVar, int &flag,
                                   QStringList &generators, QStringList &itemIdVars, QStringList &descriptiveVars)
{
    generator.clear();
    itemIdVar.clear();
    descriptiveVar.clear();
    generators.clear();
    itemIdVars.clear();
    descriptiveVars.clear();
    // The queries below fill the member lists again, so the records of an earlier load have to go
    // first.
    mvFree();
    auto *items = areaOf<SpItems>(m_vault.get());
    auto *serials = areaOf<SpSerialNo>(m_vault.get());
    auto *vars = areaOf<SpUpdateVariableDefinition>(m_vault.get());
    if (!items || !serials || !vars)
        return E_VONK_DATABASE_ACCESS;
    const long uid = long(m_vault->m_userId);
    // m_loaded is also the baseline that mhSave compares the new choices with.
    HRESULT hr = items->mhLoadItemAdminInfo(m_loaded, uid, true);
    if (FAILED(hr))
        return hr;
    GUID none {};
    // Stops at the first failing query and returns its code. Lists that were already filled stay
    // in the members until the next load or the destructor frees them.
    if (FAILED(hr = serials->mhGetSerialNumberGenerators(m_generators, 0, SpStr()))
        || FAILED(hr = vars->mhGetVariables(m_variables, false))
        || FAILED(hr = items->mhGetItemCardVars(uid, none, m_cardVars)))
        return hr;
    flag = m_loaded.mbFlag;
    for (const SerNoDef *g : m_generators) {
        // An add-in generator is left out of the offered names but can still be the stored one.
        // Its name then comes back in generator without being in generators, and the dialog finds
        // no entry to select.
        if (g->mlType != kSerNoTypeAddIn)
            generators << g->moName.moGetText();
        if (g->mlID == m_loaded.mlGeneratorID)
            generator = g->moName.moGetText();
    }
    // If no variable has the stored id, itemIdVar stays empty and the dialog falls back to its
    // first entry.
    for (const VarDef *v : m_variables) {
        itemIdVars << v->moName.moGetText();
        if (v->mlID == m_loaded.mlItemIdVarID)
            itemIdVar = v->moName.moGetText();
    }
    for (const UpdVarData *v : m_cardVars) {
        descriptiveVars << v->moName.moGetText();
        if (v->mlID == m_loaded.mlDescriptiveVarID)
            descriptiveVar = v->moName.moGetText();
    }
    return S_OK;
}

// Looks the names up in the lists that mhLoad kept, exactly and with case, and writes only if an
// id or the flag differs from the loaded settings.
HRESULT ItemTuneboxUserSQL::mhSave(const QString &generator, const QString &itemIdVar, const QString &descriptiveVar,
                                   int flag)
{
    ItemAdminInfo info;
    info.mbFlag = static_cast<unsigned char>(flag);
    info.mlGeneratorID = 0;
    for (const SerNoDef *g : m_generators)
        if (g->moName.moGetText() == generator) {
            info.mlGeneratorID = g->mlID;
            break;
        }
    // Zero means that no generator had this name. Returning here refuses the save before anything
    // is written.
    if (info.mlGeneratorID == 0)
        return E_VONK_INVALID_SERIAL_NUMBER_NAME;
    // Id 1 is stored when the text matches no card variable. That covers the placeholder text as
    // well as the empty text of a disabled box.
    info.mlDescriptiveVarID = 1;
    for (const UpdVarData *v : m_cardVars)
        if (v->moName.moGetText() == descriptiveVar) {
            info.mlDescriptiveVarID = v->mlID;
            break;
        }
    // The dialog's first entry, which says not to read a variable, matches no variable name and so
    // ends up as id 1 too.
    info.mlItemIdVarID = 1;
    for (const VarDef *v : m_variables)
        if (v->moName.moGetText() == itemIdVar) {
            info.mlItemIdVarID = v->mlID;
            break;
        }
    // Unchanged choices succeed without touching the database. The flag counts as well: the dialog
    // passes 1, so settings loaded with flag 0 are written even if all three names stay the same.
    if (info.mlGeneratorID == m_loaded.mlGeneratorID && info.mlItemIdVarID == m_loaded.mlItemIdVarID
        && info.mlDescriptiveVarID == m_loaded.mlDescriptiveVarID && info.mbFlag == m_loaded.mbFlag)
        return S_OK;
    auto *items = areaOf<SpItems>(m_vault.get());
    if (!items)
        return E_VONK_DATABASE_ACCESS;
    const long uid = long(m_vault->m_userId);
    const HRESULT hr = items->mhSaveItemAdminInfo(info, uid, uid);
    // The saved values become the new baseline, so repeating the same choices writes nothing.
    // After a failure the old baseline stays, and a retry with the same choices is written.
    if (SUCCEEDED(hr))
        m_loaded = info;
    return hr;
}

void ItemTuneboxUserSQL::mvShowHistory(QWidget *parent)
{
    // The node may be null; mbCanShowHistory reports the same condition, and the dialog then adds
    // no history button.
    if (m_node)
        m_node->mvShowHistory(parent);
}

// --- PartloomNode ----------------------------------------------------------------

PartloomNode::PartloomNode(VaultInfo *vault) : m_vault(vault) {}

PartloomNode::~PartloomNode() = default;

// The key is a fixed string, while every other name type gets the caption from the text lookup.
QString PartloomNode::moGetName(NameType type) const
{
    return type == ntKey ? QStringLiteral("PartloomNode") : text(1, QStringLiteral("Item Manager"));
}

QIcon PartloomNode::mhGetIcon(IconType) { return defs::namedIcon(QStringLiteral("PNG_ITEM")); }

// Export is only reported to the caller as cmcExport; the other commands run here through
// meOnStdCmd. A result of 0 from the menu means no command and gives cmcNone.
AdminNode::ContextMenuCmd PartloomNode::meShowContextMenu(QWidget *parent, const QPoint &at, AdminNode **)
{
    QList<defs::MenuItem> items {{cmdOpen, text(2, QStringLiteral("Open...")), true, true},
                                 {cmdExport, defs::text(QStringLiteral("Peoplex"), 7, QStringLiteral("Export"))}};
    // History is read from the vault, so a node without one does not offer it.
    if (m_vault)
        items.append({cmdHistory, defs::text(QStringLiteral("Workflow"), 18, QStringLiteral("History")), true, false});
    const int chosen = defs::trackMenu(items, parent, at);
    if (chosen == cmdExport)
        return cmcExport;
    // The menu number is cast without any mapping, so cmdOpen must have the same value as scOpen
    // for the dialog to open.
    return chosen ? meOnStdCmd(StdCmd(chosen), parent) : cmcNone;
}

AdminNode::ContextMenuCmd PartloomNode::meOnStdCmd(StdCmd cmd, QWidget *window)
{
    if (cmd == scOpen && !m_vault) {
        // Settings of an export file are edited in the node.
        ItemTuneboxUserMem user(m_names);
        // The dialog keeps only a bare pointer to its source. Declaring the source first means it
        // is destroyed after the dialog.
        ItemTunebox dlg(&user, window);
        dlg.mbRun();
        return cmcOpened;
    }
    if (cmd == scOpen) {
        ItemTuneboxUserSQL user(m_vault.get(), this);
        ItemTunebox dlg(&user, window);
        dlg.mbRun();
        // The result says that the dialog was opened, not that anything was saved; what mbRun
        // returned is dropped.
        return cmcOpened;
    }
    if (int(cmd) == cmdHistory)
        mvShowHistory(window);
    return cmcNone;
}

// With a vault the stored settings are exported; without one the item is built from the names the
// node holds.
HRESULT PartloomNode::mhExport(ExportFileDocument *doc)
{
    if (m_vault)
        return exportItemSettings(m_vault.get(), moGetName(ntTreeText), doc);
    if (!doc)
        return E_POINTER;
    RefPtr<ObjectFileItem> item(new ObjectFileItem);
    item->m_kind = kItemSettingsKind;
    item->m_name = moGetName(ntTreeText);
    item->m_data = writeItemBlock(m_names);
    // Names that are empty add no dependency. With generator "Parts", item ID variable "Number"
    // and no descriptive variable, the item gets two: {17, "Parts"} and {2, "Number"}.
    if (!m_names.generator.isEmpty())
        item->m_dependencies.append({17, m_names.generator});
    for (const QString &variable : {m_names.itemIdVar, m_names.descriptiveVar})
        if (!variable.isEmpty())
            item->m_dependencies.append({2, variable});
    return doc->mhAddItem(item.get(), nullptr);
}

void PartloomNode::mvShowHistory(QWidget *parent)
{
    SpMgr *mgr = defs::spMgr(m_vault.get());
    auto *history = mgr ? mgr->mpoGetSp<SpHistory>() : nullptr;
    // Without a manager or a history area the command ends silently, with no message.
    if (!history)
        return;
    static const long kKinds[] = {kHistoryItemSettings, 0};
    SystemHistory request(m_vault->m_localFolder, 0, kKinds);
    const HRESULT hr = history->mhGetSystemHistory(request);
    // A failed query is reported here, and the history window is not opened.
    if (FAILED(hr)) {
        defs::messageBox(defs::errorText(hr), MB_OK, parent);
        return;
    }
    hs::gbRunSystemHistory(request, mgr, long(m_vault->m_userId), parent, text(1, QStringLiteral("Item Manager")));
}

// --- ItemTunebox -----------------------------------------------------------------

ItemTunebox::ItemTunebox(ItemTuneboxUser *user, QWidget *parent) : QDialog(parent), m_user(user)
{
    setObjectName(QStringLiteral("ItemTunebox"));
    setWindowTitle(text(23, QStringLiteral("Item Settings")));
    setWindowIcon(defs::namedIcon(QStringLiteral("PNG_ITEM")));
    // Makes an empty label that is known only by its control id. mbLoad finds it again through
    // that id to set its text, so the ids must stay unique within the dialog.
    auto label = [this](QWidget *parent, int id) {
        auto *l = new QLabel(parent);
        l->setWordWrap(true);
        setControlId(l, id);
        return l;
    };
    auto *layout = new QVBoxLayout(this);
    auto *idPage = new QGroupBox(text(24, QStringLiteral("Item ID")), this);
    auto *idLayout = new QVBoxLayout(idPage);
    idLayout->addWidget(label(idPage, idcGeneratorText));
    idLayout->addWidget(label(idPage, idcGeneratorLabel));
    m_generator = new QComboBox(idPage);
    setControlId(m_generator, idcGenerator);
    idLayout->addWidget(m_generator);
    idLayout->addWidget(label(idPage, idcItemIdText));
    idLayout->addWidget(label(idPage, idcItemIdLabel));
    m_itemIdVar = new QComboBox(idPage);
    setControlId(m_itemIdVar, idcItemIdVar);
    idLayout->addWidget(m_itemIdVar);
    layout->addWidget(idPage);
    auto *namePage = new QGroupBox(text(25, QStringLiteral("Descriptive Name")), this);
    auto *nameLayout = new QVBoxLayout(namePage);
    nameLayout->addWidget(label(namePage, idcDescriptiveText));
    nameLayout->addWidget(label(namePage, idcDescriptiveLabel));
    m_descriptive = new QComboBox(namePage);
    setControlId(m_descriptive, idcDescriptive);
    nameLayout->addWidget(m_descriptive);
    layout->addWidget(namePage);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    setControlId(buttons->button(QDialogButtonBox::Ok), idcOk);
    setControlId(buttons->button(QDialogButtonBox::Cancel), idcCancel);
    setControlId(buttons->addButton(QDialogButtonBox::Help), idcHelp);
    connect(buttons, &QDialogButtonBox::helpRequested, this,
            [this] { StrWnd::mbShowHelpOrTell(this, QStringLiteral("ItemTunebox"), QStringLiteral("Partloom")); });
    // OK only ends the modal run. The saving happens afterwards in mbRun, which shows the dialog
    // again if the save is refused.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // A button with the action role triggers neither accepted nor rejected, so the dialog stays
    // open while the history is shown.
    if (m_user->mbCanShowHistory()) {
        auto *history = buttons->addButton(defs::text(QStringLiteral("Fieldsmith"), 2, QStringLiteral("History")),
                                           QDialogButtonBox::ActionRole);
        history->setIcon(defs::namedIcon(QStringLiteral("PNG_HISTORY")));
        history->setObjectName(QStringLiteral("HistoryLink"));
        connect(history, &QPushButton::clicked, this, [this] { m_user->mvShowHistory(this); });
    }
    layout->addWidget(buttons);
}

// Entries are appended to whatever the boxes already hold, so this is meant to run once per
// dialog.
bool ItemTunebox::mbLoad()
{
    QString generator, itemIdVar, descriptiveVar;
    int flag = 1;
    QStringList generators, itemIdVars, descriptiveVars;
    const HRESULT hr =
        m_user->mhLoad(generator, itemIdVar, descriptiveVar, flag, generators, itemIdVars, descriptiveVars);
    if (FAILED(hr)) {
        defs::messageBox(defs::errorText(hr), MB_OK, this);
        return false;
    }
    // The list is also empty when all defined generators come from add-ins, because mhLoad leaves
    // those out.
    if (generators.isEmpty()) {
        defs::messageBox(text(7,
                              QStringLiteral("No serial number is defined to generate item id:s with. Browse to "
                                             "Serial Numbers node, create one and try again!")),
                         MB_OK, this);
        return false;
    }
    findControlAs<QLabel>(this, idcGeneratorText)
        ->setText(text(20,
                       QStringLiteral("Item IDs are generated with serial number generators. Select which "
                                      "generator to use from the list below:")));
    findControlAs<QLabel>(this, idcGeneratorLabel)->setText(text(26, QStringLiteral("Item Serial Number:")));
    // Sorting affects only what is shown; mhSave finds the generator by name and not by position.
    generators.sort(Qt::CaseInsensitive);
    for (const QString &g : generators)
        m_generator->addItem(g, 0);
    // The placeholder exists only if the stored generator is not offered. With two generators it
    // becomes entry 2, is selected through count() - 1, and its item data makes mbSave refuse it.
    if (!selectByText(m_generator, generator)) {
        m_generator->addItem(text(19, QStringLiteral("<no generator selected>")), kPlaceholder);
        m_generator->setCurrentIndex(m_generator->count() - 1);
    }

    findControlAs<QLabel>(this, idcItemIdLabel)->setText(text(27, QStringLiteral("Item ID Variable:")));
    findControlAs<QLabel>(this, idcItemIdText)
        ->setText(text(21,
                       QStringLiteral("Tidewell can read the item ID from the file's data card during item "
                                      "generation. If a value is present on the data card it will be used "
                                      "instead of the serial number generator selected above.\n\nSelect which "
                                      "variable in the file card to use from the list below if you want to use "
                                      "this option:")));
    // This entry carries 0 like the variables below it, so mbSave accepts it as a real choice.
    m_itemIdVar->addItem(defs::namedIcon(QStringLiteral("PNG_NEW_SEARCH")),
                         text(29, QStringLiteral("<Do not read the ID from a variable>")), 0);
    for (const QString &v : itemIdVars)
        m_itemIdVar->addItem(defs::namedIcon(QStringLiteral("PNG_ALL_CARD")), v, 0);
    if (!selectByText(m_itemIdVar, itemIdVar))
        m_itemIdVar->setCurrentIndex(0);

    findControlAs<QLabel>(this, idcDescriptiveLabel)->setText(text(28, QStringLiteral("Descriptive Name:")));
    auto *explain = findControlAs<QLabel>(this, idcDescriptiveText);
    if (descriptiveVars.isEmpty()) {
        explain->setText(text(3,
                              QStringLiteral("NOTE! List of item variables is empty. Have you created/installed "
                                             "item card? You can otherwise select a variable to use as items "
                                             "alternate name.")));
        // The box stays without entries, its current index is -1, and mbSave passes an empty name.
        m_descriptive->setEnabled(false);
    } else {
        explain->setText(text(22,
                              QStringLiteral("Tidewell can display a more user friendly name for items in the "
                                             "user interface. This descriptive name will be based on the value "
                                             "of a variable in the item card.\n\nSelect which variable in the "
                                             "item card to use as descriptive name from the list below:")));
        for (const QString &v : descriptiveVars)
            m_descriptive->addItem(defs::namedIcon(QStringLiteral("PNG_ALL_CARD")), v, 0);
        // Unlike the generator's placeholder, this one does not block saving; its text matches no
        // variable, which the vault source stores as id 1.
        if (!selectByText(m_descriptive, descriptiveVar)) {
            m_descriptive->addItem(text(18, QStringLiteral("<no variable selected>")), kPlaceholder);
            m_descriptive->setCurrentIndex(m_descriptive->count() - 1);
        }
    }
    return true;
}

bool ItemTunebox::mbRun()
{
    // Every push needs its pop, so the loop below leaves with break and not with return.
    gvPushDefaultFile(kModule);
    const bool loaded = mbLoad();
    bool saved = false;
    // A refused save runs the same dialog again with the user's choices still in the boxes. A
    // failed load skips the loop, and the dialog never appears.
    while (loaded && !saved) {
        if (alertpane::prompter().runModal(*this) != QDialog::Accepted)
            break;
        saved = mbSave();
    }
    gvPopDefaultFile();
    return saved;
}

bool ItemTunebox::mbSave()
{
    // Shows the message, moves the focus to the control at fault and yields false, so a check can
    // refuse in a single return.
    auto refuse = [this](const QString &message, QWidget *control) {
        defs::messageBox(message, MB_OK, this);
        control->setFocus();
        return false;
    };
    if (m_generator->currentIndex() < 0 || m_generator->currentData().toInt() == kPlaceholder)
        return refuse(text(9, QStringLiteral("Unexpected error, Invalid serial ID.")), m_generator);
    // Every entry that mbLoad adds here carries 0, so in practice this refuses a box with no
    // current entry.
    if (m_itemIdVar->currentIndex() < 0 || m_itemIdVar->currentData().toInt() != 0)
        return refuse(text(8, QStringLiteral("Unexpected error, Invalid variable ID.")), m_itemIdVar);
    const QString descriptive = m_descriptive->currentIndex() >= 0 ? m_descriptive->currentText() : QString();
    const HRESULT hr = m_user->mhSave(m_generator->currentText(), m_itemIdVar->currentText(), descriptive, 1);
    // These two result codes can be tied to one box, so the focus goes there; other failures get
    // the general error text.
    if (hr == E_VONK_INVALID_SERIAL_NUMBER_NAME)
        return refuse(text(11, QStringLiteral("Failed to update the database with the new Item ID serial.")),
                      m_generator);
    if (hr == E_VONK_VARIABLE_NOT_FOUND)
        return refuse(
            text(10, QStringLiteral("Unexpected error, Failed to update the database with the new variable ID.")),
            m_itemIdVar);
    if (FAILED(hr)) {
        defs::messageBox(defs::errorText(hr), MB_OK, this);
        return false;
    }
    return true;
}

} // namespace partloom
