/*
 * Reads, edits and stores one document type, with the storage kept behind DocTypeDataStore. The
 * constructor only builds the controls; miRun then calls mbOpen, which fills them and places the
 * Clausewright condition builder, and shows the modal dialog in a loop until a save succeeds or
 * the user cancels. Entries are checked after the dialog is accepted, and a refusal shows the same
 * dialog again with its entries. The database store wraps SpDocType, turns its lists of pointers
 * into values and asks before a save would overwrite one made elsewhere since the type was read.
 */
#include "modules/definitions/moldery/doctypedlg.h"

#include "modules/definitions/common/shared/defcommon.h"
#include "modules/definitions/moldery/docnodes.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/clausewright/clausewright.h"
#include "outside/querion/historykinds.h"
#include "outside/querion/spmgr.h"
#include "outside/wordhall/controlid.h"
#include "outside/wordhall/strwnd.h"
#include "shared/ui/charlimit.h"

#include "platform/hresult_codes.h"

#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSizeGrip>
#include <QTableWidget>
#include <QVBoxLayout>

using moldery::text;

namespace {

// The first condition on a variable whose variable name is empty, or -1.
int emptyVariableRow(const std::vector<TransCond> &conditions)
{
    // Blanks count as empty. The index starts at 0: if row 0 is in order and row 1 has only spaces
    // as its variable name, the result is 1 and miRun reports row 2.
    for (size_t i = 0; i < conditions.size(); ++i) {
        if (conditions[i].mlKind == clausewright::TransCondModel::kKindVariable
            && conditions[i].mo1.moGetText().trimmed().isEmpty())
            return int(i);
    }
    return -1;
}

} // namespace

SpDocType *DbDocTypeDataStore::types() const { return m_mgr ? m_mgr->mpoGetSp<SpDocType>() : nullptr; }

HRESULT DbDocTypeDataStore::mhGetDocType(long id, SpDocType::DocType &out)
{
    SpDocType *t = types();
    if (!t)
        return E_VONK_DATABASE_ACCESS;
    // The history is noted before the read, so a save that lands between the two still counts as
    // newer than the noted state. In the other order it could go unnoticed.
    m_stored.mvNote(m_mgr, querion::historykind::DocType, id);
    const HRESULT hr = t->mhGetDocType(id, out);
    // Kept for the question in mhSaveDocType, which names the type as it was loaded even if the
    // user has renamed it since.
    m_loadedName = out.moName.moGetText();
    return hr;
}

HRESULT DbDocTypeDataStore::mhGetConditions(long id, std::vector<TransCond> &out)
{
    SpDocType *t = types();
    if (!t)
        return E_VONK_DATABASE_ACCESS;
    Lst<TransCond *> list;
    const HRESULT hr = t->mhGetConditions(id, list);
    // After a failure the caller's vector stays as it was. The listed pointers are owned here and
    // deleted whether or not they were copied.
    if (SUCCEEDED(hr))
        out.clear();
    for (TransCond *c : list) {
        if (SUCCEEDED(hr))
            out.push_back(*c);
        delete c;
    }
    return hr;
}

HRESULT DbDocTypeDataStore::mhSaveDocType(long userId, SpDocType::DocType &type,
                                          const std::vector<TransCond> &conditions, bool flag)
{
    SpDocType *t = types();
    if (!t)
        return E_VONK_DATABASE_ACCESS;
    // No question is asked when flag is set or when the id is not above 0, as for a new type,
    // which has no earlier save to overwrite. A declined question returns before the data layer is
    // called, so nothing is written.
    if (!flag && type.mlID > 0
        && !m_stored.mbConfirmSave(QStringLiteral("the document type \"%1\"").arg(m_loadedName), nullptr))
        return hs::kStoredChangeDeclined;
    const HRESULT hr = t->mhSaveDocType(userId, type, conditions, flag);
    // Counts this save as the store's own, so that a later one through the same store does not ask
    // about it.
    if (SUCCEEDED(hr))
        m_stored.mvTakeOwnSave();
    return hr;
}

DocTypeDlg::DocTypeDlg(Mode mode, SpMgr *mgr, long userId, long typeId, DocTypeDataStore *store, QWidget *parent)
    : QDialog(parent)
    , m_mode(mode)
    , m_userId(userId)
    , m_store(store)
    , m_builder(std::make_unique<Clausewright>(mgr, true))
{
    setObjectName(QStringLiteral("DocTypeDlg"));
    // Until mbOpen reads the rest, the id is all that is known of an existing type; the root node
    // passes 0 for a new one.
    m_type.mlID = typeId;
    setWindowTitle(text(20, QStringLiteral("Category")));
    setWindowIcon(defs::namedIcon(QStringLiteral("PNG_CATEGORIES")));
    auto *intro = new QLabel(text(21,
                                  QStringLiteral("Using categories is a way to classify files in the file vault. "
                                                 "A file belongs to the category whose conditions it meets.")),
                             this);
    intro->setWordWrap(true);
    setControlId(intro, idcIntro);
    auto *nameLabel = new QLabel(text(22, QStringLiteral("&Name:")), this);
    setControlId(nameLabel, idcNameLabel);
    m_name = new QLineEdit(this);
    hs::ui::limitCharacters(m_name, kMaxName);
    setControlId(m_name, idcName);
    nameLabel->setBuddy(m_name);
    auto *descLabel = new QLabel(text(23, QStringLiteral("&Description:")), this);
    setControlId(descLabel, idcDescriptionLabel);
    m_description = new QLineEdit(this);
    hs::ui::limitCharacters(m_description, kMaxDescription);
    setControlId(m_description, idcDescription);
    descLabel->setBuddy(m_description);
    // An empty frame that mbOpen finds again by its control id and fills with the builder. Its
    // stretch of 1 in the layout gives it the spare height.
    auto *place = new QGroupBox(this);
    place->setFlat(true);
    setControlId(place, idcBuilderPlace);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    QPushButton *help = buttons->addButton(QDialogButtonBox::Help);
    setControlId(help, idcHelp);
    connect(help, &QPushButton::clicked, this,
            [this] { StrWnd::mbShowHelpOrTell(this, QStringLiteral("DocTypeDlg"), QStringLiteral("Moldery")); });
    // OK closes the dialog without a check; miRun looks at the entries afterwards.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *grip = new QSizeGrip(this);
    setControlId(grip, idcGrip);
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(buttons, 1);
    bottom->addWidget(grip, 0, Qt::AlignBottom | Qt::AlignRight);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(intro);
    layout->addWidget(nameLabel);
    layout->addWidget(m_name);
    layout->addWidget(descLabel);
    layout->addWidget(m_description);
    layout->addWidget(place, 1);
    layout->addLayout(bottom);
    resize(560, 440);
}

DocTypeDlg::~DocTypeDlg() = default;

bool DocTypeDlg::mbOpen()
{
    if (m_mode == modeEdit) {
        // The id is passed by value, so the call can overwrite m_type meanwhile. The conditions
        // are then read with the id it left there.
        HRESULT hr = m_store ? m_store->mhGetDocType(m_type.mlID, m_type) : E_POINTER;
        if (SUCCEEDED(hr))
            hr = m_store->mhGetConditions(m_type.mlID, m_conditions);
        if (FAILED(hr)) {
            defs::messageBox(defs::errorText(hr), MB_OK | MB_ICONERROR, parentWidget());
            return false;
        }
    }
    // The builder fills the place held for it and grows with the dialog.
    auto *place = findControl(this, idcBuilderPlace);
    m_builder->mvSetConditions(m_conditions);
    if (!place || !m_builder->Create(place, place->rect())) {
        defs::messageBox(text(12, QStringLiteral("Error while creating the condition builder dialog.")),
                         MB_OK | MB_ICONERROR, parentWidget());
        return false;
    }
    auto *inner = new QVBoxLayout(place);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->addWidget(m_builder->window());
    m_name->setText(m_type.moName.moGetText());
    m_description->setText(m_type.moDescription.moGetText());
    // Taken once the builder is in the layout, so that the minimum leaves room for it.
    setMinimumSize(sizeHint());
    return true;
}

int DocTypeDlg::miRun()
{
    if (!mbOpen())
        return IDCANCEL;
    for (;;) {
        if (alertpane::prompter().runModal(*this) != QDialog::Accepted)
            return IDCANCEL;
        // A category needs a name: an empty one is not a name that begins
        // with "!", so it gets a message of its own.
        if (m_name->text().trimmed().isEmpty()) {
            defs::messageBox(QStringLiteral("Enter a name for the category."), MB_OK | MB_ICONERROR, this);
            m_name->setFocus();
            continue;
        }
        // Edits go into a copy: the id carries over, and m_type, which moGetDocType hands out,
        // changes only after the store has accepted them.
        SpDocType::DocType edited = m_type;
        edited.moName = m_name->text();
        edited.moDescription = m_description->text();
        m_builder->mvGetConditions(m_conditions);
        // A condition on a variable that names no variable cannot be met
        // by any file: the row is named and the dialog stays open on it.
        if (const int row = emptyVariableRow(m_conditions); row >= 0) {
            defs::messageBox(QStringLiteral("Condition row %1 names no variable. Choose a variable for it or "
                                            "remove the row.")
                                 .arg(row + 1),
                             MB_OK | MB_ICONERROR, this);
            // The condition's index is used as the grid row, which relies on the builder returning
            // conditions in row order. If the cell holds a widget, that widget gets the focus.
            if (auto *grid = findControlAs<QTableWidget>(this, Clausewright::idcGrid)) {
                grid->setCurrentCell(row, clausewright::colName);
                if (QWidget *name = grid->cellWidget(row, clausewright::colName))
                    name->setFocus();
            }
            continue;
        }
        const HRESULT hr = m_store ? m_store->mhSaveDocType(m_userId, edited, m_conditions, false) : E_POINTER;
        if (SUCCEEDED(hr)) {
            // The store receives edited by non-const reference, so whatever it changed there is
            // taken over too.
            m_type = edited;
            return IDOK;
        }
        // Asked and declined: the dialog stays with its edits.
        if (hr == hs::kStoredChangeDeclined)
            continue;
        if (hr == E_VONK_INVALID_NAME)
            defs::messageBox(text(14,
                                  QStringLiteral("The name \"%1\" is not a valid name for a category.\nA category "
                                                 "name must not begin with \"!\"."))
                                 .arg(m_name->text()),
                             MB_OK | MB_ICONERROR, this);
        else
            defs::showError(hr, this);
    }
}
