/*
 * Lets a user browse a vault's folders and choose existing cards to open, or name one card to
 * save. The constructor builds the widgets, and the first show event fills them from moCard, so
 * presets in moCard have to be there before the dialog appears. Browsing runs through
 * mvListFolder, which loads m_rows and records the folder in moCard.mlProjectID; the tree holds
 * one item per row in the same order, so a tree index is also an index into m_rows. OK, Enter and
 * double-click end in accept(), where mbExchange checks the name field and leaves its outcome in
 * m_result when opening or in moCard when saving. m_filling is raised while code changes the
 * widgets, so that their change signals are not taken for user input.
 */
#include "cards/design/carddlg.h"

#include "outside/alertpane/msgbox.h"
#include "outside/keelcraft/keelcraft.h"
#include "outside/querion/spcard.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/spsystem.h"
#include "outside/querion/spuser.h"
#include "outside/wordhall/controlid.h"
#include "outside/wordhall/strwnd.h"
#include "outside/wordhall/wordhall.h"
#include "platform/hresult_codes.h"
#include "platform/text.h"
#include "shared/infra/errcode.h"
#include "shared/ui/iconcache.h"
#include "shared/ui/refreshmsg.h"
#include "shared/ui/wficonid.h"

#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

QString dlgText(std::uint32_t id, const char *english)
{
    return TSS_internal(id, QStringLiteral("CardDlg"), QStringLiteral("Formwright"), QString::fromUtf8(english));
}

QString itemsText()
{
    return TSS_internal(1, QStringLiteral("TS"), QStringLiteral("Partloom"), QStringLiteral("Items"));
}

// The folder name as stored paths carry it. The user sees itemsText() instead; mvListFolder and
// mbFillFolderCombo do the swap, and m_displayPaths leads back to the stored form.
const QString kItemsFolder = QStringLiteral("<items>");

QIcon wfIcon(int id)
{
    // With no icon manager, or an empty handle from it, the style's plain file icon is returned,
    // so callers need no check of their own.
    if (IconsManager *icons = IconsManager::spoGetInstance()) {
        const hs::IconHandle icon = icons->mhGetWfIcon(WfIconID(id), 0x8000, 16, 16);
        if (!icon.isNull())
            return icon.icon();
    }
    return QApplication::style()->standardIcon(QStyle::SP_FileIcon);
}

// Strips backslashes from both ends and keeps the inner ones: "\a\b\" becomes "a\b", and a string
// of nothing but backslashes becomes empty.
QString trimBackslashes(QString s)
{
    while (s.startsWith(QLatin1Char('\\')))
        s.remove(0, 1);
    while (s.endsWith(QLatin1Char('\\')))
        s.chop(1);
    return s;
}

} // namespace

// One row: a card (with its record) or a sub-folder of the current folder.
struct CardDlg::Row
{
    // Set for card rows and null for folder rows, so test isFolder() before touching it. The row
    // owns the record.
    std::unique_ptr<CardNfoEx> card;
    QString folderName;
    long folderId = 0;
    QString vault;
    // Makes moRowLabel put vault and path before the name, which tells cards of the same name
    // apart when all folders are listed together.
    bool showPath = false;
    // Taken from the child's mlKind. It decides the icon alone: 1 gets the standard folder icon,
    // other values get icon 500.
    long folderType = 1;
    // A folder id of 0 is what marks a card row, so a folder row must carry a non-zero id.
    bool isFolder() const { return folderId != 0; }
};

CardDlg::CardDlg(bool openMode, long userId, SpMgr *manager, const QString &vaultName, QWidget *parent)
    : QDialog(parent)
    , m_openMode(openMode)
    , m_userId(userId)
    , m_manager(manager)
    , m_vault(vaultName)
{
    setObjectName(QStringLiteral("CardDlg"));
    // Stays null without a manager; listing, saving, opening and renaming then report
    // E_VONK_NOT_LOGGED_IN instead of using it.
    m_cards = manager ? manager->mpoGetSp<SpCard>() : nullptr;
    moCard.mlCardID = 0;
    moCard.meType = CardType_File;
    mvInit();
}

// Defined here because destroying m_rows destroys Row objects through unique_ptr, and that needs
// the complete Row type above.
CardDlg::~CardDlg() = default;

// Creates the widgets and wires the signals but loads no data; that waits for OnInitDialog, when
// moCard may have been given its presets. The title set here is the one for opening, and
// OnInitDialog replaces it when saving.
void CardDlg::mvInit()
{
    setWindowTitle(dlgText(11183, "Open Card"));
    auto *grid = new QGridLayout(this);
    auto *lookIn = new QLabel(dlgText(11180, "&Look in:"), this);
    setControlId(lookIn, kLookInLabel);
    m_folders = new QComboBox(this);
    setControlId(m_folders, kFolderCombo);
    // eventFilter handles the Up and Down keys of the closed combo box.
    m_folders->installEventFilter(this);
    lookIn->setBuddy(m_folders);
    m_up = new QPushButton(style()->standardIcon(QStyle::SP_FileDialogToParent), QString(), this);
    setControlId(m_up, kUpButton);
    m_up->setToolTip(tsText(195, "Up one level"));
    m_delete = new QPushButton(style()->standardIcon(QStyle::SP_TrashIcon), QString(), this);
    setControlId(m_delete, kDeleteButton);
    m_delete->setToolTip(dlgText(11193, "Delete"));
    m_delete->setEnabled(false);
    auto *top = new QHBoxLayout;
    top->addWidget(lookIn);
    top->addWidget(m_folders, 1);
    top->addWidget(m_up);
    top->addWidget(m_delete);
    grid->addLayout(top, 0, 0, 1, 2);

    m_list = new QTreeWidget(this);
    setControlId(m_list, kList);
    m_list->setRootIsDecorated(false);
    m_list->setColumnCount(2);
    m_list->setHeaderLabels({dlgText(11190, "Card Name"), dlgText(11192, "Extensions")});
    m_list->header()->resizeSection(0, 250);
    m_list->header()->resizeSection(1, 200);
    // Several cards can be opened at once, but a save has exactly one target.
    m_list->setSelectionMode(m_openMode ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Starts editing on the platform's edit key or a click on an already selected row.
    // mvRebuildItems gives the editable flag to card rows only, so folder names cannot be edited.
    m_list->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    m_list->installEventFilter(this);
    m_list->setMinimumSize(480, 220);
    grid->addWidget(m_list, 1, 0, 1, 2);

    auto *nameLabel = new QLabel(dlgText(11181, "Card &Name:"), this);
    setControlId(nameLabel, kNameLabel);
    m_name = new QLineEdit(this);
    setControlId(m_name, kNameEdit);
    nameLabel->setBuddy(m_name);
    auto *typeLabel = new QLabel(dlgText(11182, "Cards of &Type:"), this);
    setControlId(typeLabel, kTypeLabel);
    m_type = new QComboBox(this);
    setControlId(m_type, kTypeCombo);
    typeLabel->setBuddy(m_type);
    // The order must follow the CardType values from 0 to 4: meSelectedType casts the index to the
    // enum, and OnInitDialog uses the enum value as an index.
    m_type->addItems({dlgText(11185, "File Card"), dlgText(11186, "Folder Card"), dlgText(11187, "Template Input Form"),
                      dlgText(11188, "Search Form"), tsText(262, "Item Card")});
    auto *extLabel = new QLabel(dlgText(11191, "&Extensions:"), this);
    setControlId(extLabel, kExtensionsLabel);
    m_extensions = new QLineEdit(this);
    setControlId(m_extensions, kExtensionsEdit);
    m_extensions->setPlaceholderText(QStringLiteral("Separated by \";\", e.g. dwg;pdf"));
    extLabel->setBuddy(m_extensions);
    auto *fields = new QGridLayout;
    fields->addWidget(nameLabel, 0, 0);
    fields->addWidget(m_name, 0, 1);
    fields->addWidget(typeLabel, 1, 0);
    fields->addWidget(m_type, 1, 1);
    fields->addWidget(extLabel, 2, 0);
    fields->addWidget(m_extensions, 2, 1);
    grid->addLayout(fields, 2, 0);

    auto *buttons = new QVBoxLayout;
    m_ok = new QPushButton(m_openMode ? tsText(197, "Open") : tsText(198, "Save"), this);
    setControlId(m_ok, kOk);
    m_ok->setDefault(true);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), this);
    setControlId(cancel, kCancel);
    auto *help = new QPushButton(QStringLiteral("Help"), this);
    setControlId(help, kHelp);
    buttons->addWidget(m_ok);
    buttons->addWidget(cancel);
    buttons->addWidget(help);
    buttons->addStretch();
    grid->addLayout(buttons, 2, 1);

    connect(m_ok, &QPushButton::clicked, this, &CardDlg::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(help, &QPushButton::clicked, this,
            [this] { StrWnd::mbShowHelpOrTell(this, QStringLiteral("CardDlg"), QStringLiteral("Formwright")); });
    // activated is emitted for a user's choice, even of the entry already shown, and not for
    // setCurrentIndex. Code that changes the current folder therefore has to list it itself.
    connect(m_folders, QOverload<int>::of(&QComboBox::activated), this, [this] { mvOnLookInCloseUp(); });
    // Unlike activated, this signal also fires when code changes the index, hence the m_filling
    // test.
    connect(m_type, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this] {
        if (!m_filling)
            mvOnCardTypeChange();
    });
    connect(m_up, &QPushButton::clicked, this, &CardDlg::mvOnUpOneLevel);
    connect(m_delete, &QPushButton::clicked, this, &CardDlg::mvOnDelete);
    connect(m_list, &QTreeWidget::itemSelectionChanged, this, &CardDlg::mvUpdateFromSelection);
    connect(m_list, &QTreeWidget::itemDoubleClicked, this, [this] { mvOpenSelection(); });
    // itemChanged reports changes made by code as well as finished edits. Without the m_filling
    // test, setting a label in mvEndLabelEdit would call that method again.
    connect(m_list, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem *item, int column) {
        if (m_filling || column != 0)
            return;
        mvEndLabelEdit(m_list->indexOfTopLevelItem(item), item->text(0));
    });
    connect(m_list, &QTreeWidget::customContextMenuRequested, this,
            [this](const QPoint &at) { mvShowContextMenu(m_list->viewport()->mapToGlobal(at)); });
}

// Show events can come more than once; OnInitDialog itself makes sure that only the first one
// fills the dialog.
void CardDlg::showEvent(QShowEvent *event)
{
    OnInitDialog();
    QDialog::showEvent(event);
}

void CardDlg::OnInitDialog()
{
    if (m_initialised)
        return;
    m_initialised = true;
    if (!m_openMode)
        setWindowTitle(dlgText(11184, "Save Card"));
    // Keeps mvOnCardTypeChange quiet while the type is preset. It would fill and list on its own,
    // which the steps below do once everything is ready.
    m_filling = true;
    // A type outside the known range falls back to the first entry, File.
    const int type = moCard.meType >= CardType_File && moCard.meType <= CardType_Item ? int(moCard.meType) : 0;
    m_type->setCurrentIndex(type);
    m_filling = false;
    const CardType selected = meSelectedType();
    // Template and search cards are not browsed by folder: the combo box is locked and the list
    // covers all folders.
    const bool q = selected == CardType_Template || selected == CardType_Search;
    m_folders->setEnabled(!q);
    m_name->setText(moCard.moName.moGetText());
    m_extensions->setText(moCard.moExtensions.moGetText());
    mbFillFolderCombo(0);
    // 0 lists cards from all folders; saving a file, folder or item card starts in folder 1
    // instead. Either way this overwrites moCard.mlProjectID, so a folder preset there does not
    // survive.
    mvListFolder(m_openMode || q ? 0 : 1);
    // When opening, the field only shows the extensions of the selected card. When saving it can
    // be edited for file cards, the one type whose typed extensions mbExchange reads.
    m_extensions->setReadOnly(m_openMode);
    m_extensions->setEnabled(!m_openMode && selected == CardType_File);
}

CardType CardDlg::meSelectedType() const
{
    const int index = m_type->currentIndex();
    // No selection (index -1) counts as File.
    return index >= 0 && index <= 4 ? CardType(index) : CardType_File;
}

void CardDlg::mvShowError(HRESULT hr) { giMsg(ErrCode(hr).moGetText(), MB_OK); }

bool CardDlg::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        // While the drop-down is open the keys pass through and move within it as usual.
        if (watched == m_folders && !m_folders->view()->isVisible()) {
            // The folder is chosen only when the list closes: Up does nothing
            // and Down opens the list.
            if (key->key() == Qt::Key_Up)
                return true;
            if (key->key() == Qt::Key_Down) {
                // Queued so that the list opens after this key event has been dealt with, not from
                // inside the filter.
                QMetaObject::invokeMethod(m_folders, &QComboBox::showPopup, Qt::QueuedConnection);
                return true;
            }
        }
        // Enter opens the selection; the Enter that ends the typing of a
        // name (it reaches the list from the name's editor) ends only that.
        if (watched == m_list && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
            const QWidget *focus = QApplication::focusWidget();
            if (!focus || focus == m_list || !m_list->isAncestorOf(focus))
                mvOpenSelection();
            // Swallowed in both cases; passed on, Enter could reach the dialog and press its
            // default button, m_ok.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// --- listing ---

QString CardDlg::moRowLabel(const Row &row) const
{
    if (row.isFolder())
        return row.folderName;
    const QString name = row.card->moName.moGetText();
    // No separators are added, so the path has to bring its own: vault V, path "\a\" and name c
    // give "V\a\c". mbResolveCardNames takes this form apart again, and mvListFolder builds its
    // m_displayPaths keys the same way, so the three must change together.
    return row.showPath ? row.vault + row.card->moProjectPath.moGetText() + name : name;
}

int CardDlg::miRowCount() const { return int(m_rows.size()); }

bool CardDlg::mbIsFolderRow(int row) const
{
    return row >= 0 && row < int(m_rows.size()) && m_rows[std::size_t(row)]->isFolder();
}

QString CardDlg::moRowText(int row, int column) const
{
    // An index outside the list gives an empty text, not an error.
    if (row < 0 || row >= int(m_rows.size()))
        return QString();
    const Row &r = *m_rows[std::size_t(row)];
    if (column == 0)
        return moRowLabel(r);
    if (column == 1 && !r.isFolder()) {
        switch (r.card->meType) {
        case CardType_File:
            return r.card->moExtensions.moGetText();
        case CardType_Folder:
        case CardType_Item:
            // For folder and item cards moExtensions is no list but a mark: any text in it means
            // the card is active, empty means it is not used. mbExchange and mvOnDelete write "."
            // for this.
            return r.card->moExtensions.moGetText().isEmpty() ? tsText(239, "Not Used") : tsText(238, "Active");
        default:
            return QString();
        }
    }
    return QString();
}

// Sorts m_rows and then builds the tree from it in that order. Every lookup from tree index to row
// depends on this match, so the tree must not be sorted by itself, and a change in the number or
// order of rows has to be followed by a call here.
void CardDlg::mvRebuildItems()
{
    m_filling = true;
    m_list->clear();
    // Folders first, then cards, each by name.
    std::stable_sort(m_rows.begin(), m_rows.end(), [this](const auto &a, const auto &b) {
        if (a->isFolder() != b->isFolder())
            return a->isFolder();
        return moRowLabel(*a).compare(moRowLabel(*b), Qt::CaseInsensitive) < 0;
    });
    const QIcon card = wfIcon(499);
    const QIcon folder = style()->standardIcon(QStyle::SP_DirIcon);
    const QIcon other = wfIcon(500);
    for (int i = 0; i < int(m_rows.size()); ++i) {
        const Row &r = *m_rows[std::size_t(i)];
        auto *item = new QTreeWidgetItem({moRowText(i, 0), moRowText(i, 1)});
        item->setIcon(0, r.isFolder() ? (r.folderType == 1 ? folder : other) : card);
        // New tree items are not editable by default; only cards get the flag, since
        // mvEndLabelEdit renames nothing else.
        if (!r.isFolder())
            item->setFlags(item->flags() | Qt::ItemIsEditable);
        m_list->addTopLevelItem(item);
    }
    m_filling = false;
}

// Loads the cards of the selected type, plus the sub-folders when a single folder is given. A
// folderId of 0 means the cards of all folders, without folder rows. The folder combo box is not
// touched, so callers update it with mbFillFolderCombo where needed.
void CardDlg::mvListFolder(long folderId)
{
    // Later name lookups and the folder right check in mbExchange work on this id. Listing all
    // folders (0) leaves 2 here, so a plain name is then looked up in folder 2.
    moCard.mlProjectID = folderId == 0 ? 2 : std::int32_t(folderId);
    m_up->setEnabled(folderId > 2);
    m_rows.clear();
    const CardType type = meSelectedType();
    // The heading follows what moRowText puts in the second column: a status for folder and item
    // cards, extensions for the rest.
    m_list->headerItem()->setText(
        1, type == CardType_Folder || type == CardType_Item ? tsText(240, "Status") : dlgText(11192, "Extensions"));
    Lst<CardNfoEx *> cards;
    Lst<SpProject::ChildList> children;
    // Remains the result when a service is missing, so that case takes the same error path as a
    // failed call.
    HRESULT hr = E_VONK_NOT_LOGGED_IN;
    SpProject *folders = m_manager ? m_manager->mpoGetSp<SpProject>() : nullptr;
    if (m_cards && folders) {
        if (folderId != 0) {
            hr = m_cards->mhGetFolderCards(folderId, cards, &type);
            if (SUCCEEDED(hr))
                hr = folders->mhGetChildList(folderId, m_userId, children, false, false, true, true);
        } else {
            hr = m_cards->mhGetCards(cards, &type, 0, false, true);
        }
    }
    if (FAILED(hr)) {
        // The raw pointers belong to this method until a Row takes them. They can be present even
        // on failure, for instance when the cards were read but the sub-folders were not.
        for (CardNfoEx *c : cards)
            delete c;
        // The rows were cleared above, so the tree is emptied too before the message box appears;
        // otherwise old items would stand for rows that are gone.
        mvRebuildItems();
        mvShowError(hr);
        return;
    }
    for (CardNfoEx *c : cards) {
        auto row = std::make_unique<Row>();
        // From here the row owns the record and frees it when m_rows is cleared.
        row->card.reset(c);
        row->vault = m_vault;
        // Within a single folder the path would be the same for each card, so it is left out;
        // template and search cards are shown by name alone.
        row->showPath = folderId == 0 && type != CardType_Template && type != CardType_Search;
        const QString path = c->moProjectPath.moGetText();
        // Swaps the stored folder name for the displayed one and remembers the way back. If
        // itemsText() is "Items", a card c under "\<items>\7\" in vault V shows as "V\Items\7\c",
        // and m_displayPaths maps that to "V\<items>\7\c". Without the entry, mbResolveCardNames
        // would search for a folder that exists only on screen.
        const qsizetype at = path.indexOf(kItemsFolder);
        if (at > 0) {
            QString shown = path;
            shown.replace(at, kItemsFolder.size(), itemsText());
            c->moProjectPath = shown;
            const QString name = c->moName.moGetText();
            m_displayPaths[m_vault + shown + name] = m_vault + path + name;
        }
        m_rows.push_back(std::move(row));
    }
    if (folderId != 0) {
        for (const SpProject::ChildList &child : children) {
            auto row = std::make_unique<Row>();
            row->folderId = child.mlID;
            row->folderName = child.moName.moGetText() == kItemsFolder ? itemsText() : child.moName.moGetText();
            row->folderType = child.mlKind;
            m_rows.push_back(std::move(row));
        }
    }
    mvRebuildItems();
}

// Rebuilds the combo box as the chain of folders leading to folderId. m_folderPaths runs parallel
// to the entries, each path wrapped in backslashes. For "a\b" when opening, the entries are All
// Folders (empty path), the vault ("\"), a ("\a\") and b ("\a\b\"). Returns false if the path
// cannot be read. The card list is left alone.
bool CardDlg::mbFillFolderCombo(long folderId)
{
    const CardType type = meSelectedType();
    const bool q = type == CardType_Template || type == CardType_Search;
    // Remembers whether the combo box has the All Folders entry, so that mvOnCardTypeChange can
    // tell when it no longer suits the type.
    m_allFolders = m_openMode || q;
    // Has to be worked out before the next step turns a folderId of 0 into 1.
    const bool selectFirst = m_allFolders && (folderId == 0 || q);
    if (folderId == 0 && !q)
        folderId = 1;
    SpProject *folders = m_manager ? m_manager->mpoGetSp<SpProject>() : nullptr;
    QString path;
    // The path is read before anything is cleared, so on failure the combo box keeps its old
    // entries.
    if (!q) {
        SpStr p;
        const HRESULT hr = folders ? folders->mhGetProjectPath(folderId, p) : E_VONK_NOT_LOGGED_IN;
        if (FAILED(hr)) {
            mvShowError(hr);
            return false;
        }
        path = p.moGetText();
    }
    m_filling = true;
    m_folderPaths.clear();
    m_folders->clear();
    if (m_allFolders) {
        // The data value -1 marks this entry; mvOnLookInCloseUp and mvOnCardTypeChange look for
        // it. Its empty path keeps m_folderPaths in step with the entries.
        m_folders->addItem(style()->standardIcon(QStyle::SP_DirHomeIcon), dlgText(11189, "All Folders"), -1);
        m_folderPaths.append(QString());
    }
    if (q) {
        m_folders->setCurrentIndex(0);
        m_filling = false;
        return true;
    }
    m_folders->addItem(style()->standardIcon(QStyle::SP_DriveHDIcon), m_vault, 0);
    m_folderPaths.append(QStringLiteral("\\"));
    const QStringList parts = path.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    for (int n = 1; n <= parts.size(); ++n) {
        const QString component = parts[n - 1];
        const QString folderPath =
            QStringLiteral("\\") + parts.mid(0, n).join(QLatin1Char('\\')) + QStringLiteral("\\");
        QIcon icon = style()->standardIcon(QStyle::SP_DirIcon);
        QString text = component;
        if (component == kItemsFolder) {
            text = itemsText();
            icon = wfIcon(501);
        } else if (folders) {
            long id = 0, kind = 0;
            // A failed lookup here costs no more than the special icon: the entry keeps the plain
            // folder icon and no message is shown.
            if (SUCCEEDED(folders->mhGetProjectIDFromPath(id, SpStr(trimBackslashes(folderPath)))) && id != 0
                && SUCCEEDED(folders->mGetFolderType(id, kind)) && kind == 2)
                icon = wfIcon(500);
        }
        // Two spaces per level draw the nesting. The data value is the index this entry's path is
        // about to get in m_folderPaths.
        m_folders->addItem(icon, QString(n * 2, QLatin1Char(' ')) + text, int(m_folderPaths.size()));
        m_folderPaths.append(folderPath);
    }
    // The last entry is the requested folder itself, as the chain is added from the top down.
    m_folders->setCurrentIndex(selectFirst ? 0 : m_folders->count() - 1);
    m_filling = false;
    return true;
}

// Lists the folder the combo box currently shows. Besides the user's choice, mvOnCardTypeChange
// calls it to reload the list for a new type.
void CardDlg::mvOnLookInCloseUp()
{
    const int index = m_folders->currentIndex();
    if (index < 0)
        return;
    const CardType type = meSelectedType();
    const int data = m_folders->itemData(index).toInt();
    if (type == CardType_Template || type == CardType_Search || (m_openMode && data == -1)) {
        mvListFolder(0);
        return;
    }
    QString path = index < m_folderPaths.size() ? m_folderPaths[index] : QString();
    // Takes off the wrapping backslashes: "\a\b\" becomes "a\b". The vault entry "\" is already
    // empty after the first cut, which the test before the second one allows for.
    path.remove(0, 1);
    if (!path.isEmpty())
        path.chop(1);
    long id = 0;
    SpProject *folders = m_manager ? m_manager->mpoGetSp<SpProject>() : nullptr;
    const HRESULT hr = folders ? folders->mhGetProjectIDFromPath(id, SpStr(path)) : E_VONK_NOT_LOGGED_IN;
    if (FAILED(hr)) {
        mvShowError(hr);
        return;
    }
    if (id != 0) {
        mvListFolder(id);
        mbFillFolderCombo(id);
    } else {
        // An id of 0 after a successful call means that no folder was found. The view then returns
        // to its starting point: folder 1 in the combo box, and all cards when opening or folder 1
        // when saving.
        mbFillFolderCombo(1);
        mvListFolder(m_openMode ? 0 : 1);
    }
}

void CardDlg::mvOnUpOneLevel()
{
    const int index = m_folders->currentIndex();
    if (index < 0 || index >= m_folderPaths.size())
        return;
    QString path = m_folderPaths[index];
    // An empty path (All Folders) and "\" (the vault) have no parent to go to.
    if (path.size() <= 1)
        return;
    // Cuts the last component: "\a\b\" becomes "\a\b", then "\a", then "a". From "\a\" nothing is
    // left, and the empty path is looked up.
    path.chop(1);
    path = path.left(path.lastIndexOf(QLatin1Char('\\')));
    if (path.startsWith(QLatin1Char('\\')))
        path.remove(0, 1);
    long id = 0;
    SpProject *folders = m_manager ? m_manager->mpoGetSp<SpProject>() : nullptr;
    const HRESULT hr = folders ? folders->mhGetProjectIDFromPath(id, SpStr(path)) : E_VONK_NOT_LOGGED_IN;
    if (FAILED(hr)) {
        mvShowError(hr);
        return;
    }
    if (id != 0) {
        mvListFolder(id);
        mbFillFolderCombo(id);
    } else {
        mbFillFolderCombo(1);
        mvListFolder(m_openMode ? 0 : 1);
    }
}

void CardDlg::mvOnCardTypeChange()
{
    const CardType type = meSelectedType();
    m_extensions->setEnabled(!m_openMode && type == CardType_File);
    // The old name belonged to a card of the previous type and would now be looked up as the new
    // one.
    if (m_openMode) {
        m_name->clear();
        m_extensions->clear();
    }
    if (type == CardType_Template || type == CardType_Search) {
        // When the All Folders entry already exists it is enough to select it; the combo box is
        // rebuilt only if it is missing, as after saving a file card.
        if (m_folders->findData(-1) < 0)
            mbFillFolderCombo(0);
        else
            m_folders->setCurrentIndex(m_folders->findData(-1));
        m_folders->setEnabled(false);
    } else {
        // True when saving after a template or search type, which left All Folders as the sole
        // entry. When opening, the entry belongs there for each type, so the current folder is
        // kept.
        if (m_allFolders != m_openMode)
            mbFillFolderCombo(1);
        m_folders->setEnabled(true);
    }
    // Needed on both paths, since filling the combo box or setting its index does not reload the
    // cards.
    mvOnLookInCloseUp();
}

// --- selection ---

QList<int> CardDlg::moSelectedRows() const
{
    // The indices come out in ascending order, which mvOnDelete relies on when it erases rows.
    QList<int> rows;
    for (int i = 0; i < m_list->topLevelItemCount(); ++i)
        if (m_list->topLevelItem(i)->isSelected())
            rows.append(i);
    return rows;
}

void CardDlg::mvSelectRows(const QList<int> &rows)
{
    m_list->clearSelection();
    for (int r : rows)
        if (QTreeWidgetItem *item = m_list->topLevelItem(r))
            item->setSelected(true);
}

void CardDlg::mvUpdateFromSelection()
{
    const QList<int> rows = moSelectedRows();
    // With nothing selected, the name and extensions fields keep their text, so a typed name is
    // not lost.
    if (rows.isEmpty()) {
        m_delete->setEnabled(true);
        return;
    }
    if (rows.size() == 1) {
        const Row &r = *m_rows[std::size_t(rows.first())];
        // When saving, a click on a folder leaves the typed name in place. When opening, it
        // empties the name, and that empty name is what lets mbExchange enter the folder on OK.
        if (m_openMode || !r.isFolder()) {
            m_name->setText(r.isFolder() ? QString() : moRowLabel(r).left(255));
            m_extensions->setText(!r.isFolder() && r.card->meType == CardType_File ? r.card->moExtensions.moGetText()
                                                                                   : QString());
        }
        m_delete->setEnabled(!r.isFolder());
        return;
    }
    for (int row : rows) {
        if (m_rows[std::size_t(row)]->isFolder()) {
            m_delete->setEnabled(false);
            return;
        }
    }
    // Each name is quoted and followed by a space: rows a and b give "a" "b", the form mbExchange
    // splits up again.
    QString names;
    for (int row : rows)
        names += QLatin1Char('"') + moRowLabel(*m_rows[std::size_t(row)]) + QStringLiteral("\" ");
    m_name->setText(names);
    m_extensions->clear();
    m_delete->setEnabled(true);
}

void CardDlg::mvOpenSelection()
{
    const QList<int> rows = moSelectedRows();
    if (rows.isEmpty())
        return;
    // The first folder in the selection wins: it is entered and any other selected rows are
    // ignored. Only a selection of cards alone goes on to accept().
    for (int row : rows) {
        const Row &r = *m_rows[std::size_t(row)];
        if (r.isFolder()) {
            // Copied because mvListFolder clears m_rows, after which r refers to a destroyed row.
            // The return below matters for the same reason.
            const long id = r.folderId;
            mbFillFolderCombo(id);
            mvListFolder(id);
            return;
        }
    }
    // accept() works from the name field, which mvUpdateFromSelection has filled, and not from the
    // selected rows.
    accept();
}

// --- OK ---

void CardDlg::mvRefuse(QWidget *focus)
{
    // A null widget, as passed when a permission is missing, leaves the focus where it is.
    if (focus)
        focus->setFocus();
    update();
}

// Turns the input into the dialog's result and returns true only if the dialog may close. False
// does not always mean an error: it is also returned when OK merely entered a folder or the user
// declined a question.
bool CardDlg::mbExchange()
{
    m_result.clear();
    m_validated = false;
    QString text = m_name->text();
    while (!text.isEmpty() && text.front().isSpace())
        text.remove(0, 1);
    const QString quoteMessage = dlgText(11199, "Card names must not contain quote characters (\").");
    // Backslashes are refused only for saving; when opening, a name may be a full path, as the
    // list shows it.
    if (!m_openMode && text.contains(QLatin1Char('\\'))) {
        giMsg(dlgText(11202, "Card names must not contain backslashes (\\)."), MB_OK);
        mvRefuse(m_name);
        return false;
    }
    QStringList names;
    // A leading quote starts the list form. For "a" "b c" the first name lies between positions 0
    // and 2, the space at 3 is skipped, and the second lies between 4 and 8. Empty pairs of quotes
    // add no name.
    if (text.startsWith(QLatin1Char('"'))) {
        qsizetype i = 0;
        while (i < text.size()) {
            // text[i] opens a name.
            const qsizetype close = text.indexOf(QLatin1Char('"'), i + 1);
            if (close < 0) {
                giMsg(quoteMessage, MB_OK);
                mvRefuse(m_name);
                return false;
            }
            const QString name = text.mid(i + 1, close - i - 1).trimmed();
            if (!name.isEmpty())
                names.append(name);
            i = close + 1;
            while (i < text.size() && text[i] == QLatin1Char(' '))
                ++i;
        }
    } else {
        // A quote is accepted only in the list form, which has to begin with one.
        if (text.contains(QLatin1Char('"'))) {
            giMsg(quoteMessage, MB_OK);
            mvRefuse(m_name);
            return false;
        }
        while (!text.isEmpty() && text.back().isSpace())
            text.chop(1);
        if (!text.isEmpty())
            names.append(text);
    }
    if (names.isEmpty()) {
        const QList<int> rows = moSelectedRows();
        if (m_openMode && rows.size() == 1 && mbIsFolderRow(rows.first())) {
            // The id is copied first, as listing the folder destroys the row it comes from.
            const long id = m_rows[std::size_t(rows.first())]->folderId;
            mbFillFolderCombo(id);
            mvListFolder(id);
            return false;
        }
        giMsg(m_openMode ? dlgText(11200, "Please enter a card name or select a card from the list.")
                         : dlgText(11201, "Please enter a name for your card."),
              MB_OK);
        mvRefuse(m_name);
        return false;
    }
    if (m_openMode) {
        if (!mbResolveCardNames(names)) {
            // Names ahead of the failing one may already have been resolved; a refused attempt
            // must not leave them in the result.
            m_result.clear();
            update();
            return false;
        }
        m_validated = true;
        return true;
    }
    // The list form may be used for saving too, as long as it holds a single name.
    if (names.size() > 1) {
        giMsg(quoteMessage, MB_OK);
        mvRefuse(m_name);
        return false;
    }
    const QString name = names.first();
    const CardType type = meSelectedType();
    // Written before the checks below, so name and type stay in moCard even if the save is then
    // refused.
    moCard.moName = name;
    moCard.meType = type;
    SpUser *users = m_manager ? m_manager->mpoGetSp<SpUser>() : nullptr;
    if (!users || !m_cards) {
        mvShowError(E_VONK_NOT_LOGGED_IN);
        return false;
    }
    HRESULT hr = S_OK;
    if (type == CardType_Template || type == CardType_Search) {
        // S_FALSE means the right is missing. It is a success code that FAILED() does not catch,
        // so it is compared by name, here and for the folder right.
        hr = users->mhHasSystemRight(m_userId, type == CardType_Template ? 0x2000000u : 0x1000000u);
        if (hr == S_FALSE) {
            giMsg((type == CardType_Template ? tsText(225, "You do not have permission to save template cards.")
                                             : tsText(224, "You do not have permission to save search cards."))
                      + QStringLiteral("\n\n")
                      + tsText(226, "The system administrator can grant you this permission using the User Manager."),
                  MB_OK);
            mvRefuse(nullptr);
            return false;
        }
    } else {
        hr = users->mhHasFolderRight(m_userId, moCard.mlProjectID, 0x10000);
        if (hr == S_FALSE) {
            giMsg(tsText(83, "You do not have permission to save the card in this folder."), MB_OK);
            mvRefuse(nullptr);
            return false;
        }
    }
    if (FAILED(hr)) {
        mvShowError(hr);
        return false;
    }
    long existing = 0;
    // S_OK means a card of this name and type exists in the folder, S_FALSE that there is none.
    hr = m_cards->mhCardExists(SpStr(name), type, moCard.mlProjectID, &existing);
    if (FAILED(hr)) {
        mvShowError(hr);
        return false;
    }
    if (hr == S_OK
        && giMsg(hs::format(dlgText(11203, "The card '%s' already exists.\nDo you want to replace it?"), name),
                 MB_YESNO | MB_ICONQUESTION)
            != IDYES) {
        mvRefuse(m_name);
        return false;
    }
    // Replacing: the caller saves over the card of that name.
    if (hr == S_OK)
        moCard.mlCardID = std::int32_t(existing);
    if (type == CardType_File) {
        // "dwg,pdf" and "dwg pdf" are two extensions, as "dwg;pdf" is.
        QStringList typed =
            m_extensions->text().split(QRegularExpression(QStringLiteral("[;,\\s]+")), Qt::SkipEmptyParts);
        const QString extensions = typed.join(QLatin1Char(';'));
        if (extensions.isEmpty()
            && giMsg(dlgText(11207,
                             "Are you sure you don't want to specify any file extensions for your file data card?"),
                     MB_YESNO | MB_ICONQUESTION)
                != IDYES) {
            mvRefuse(m_extensions);
            return false;
        }
        if (extensions.contains(QLatin1Char('.'))) {
            giMsg(tsText(199, "The semicolon-delimited list of file extensions must not contain a dot (.)."), MB_OK);
            mvRefuse(m_extensions);
            return false;
        }
        moCard.moExtensions = extensions;
    } else if (type == CardType_Folder) {
        // Any text would do as the mark; moRowText then shows the card as active.
        moCard.moExtensions = QStringLiteral(".");
    } else {
        moCard.moExtensions = QString();
    }
    m_validated = true;
    return true;
}

// Looks up each name and adds the cards found to m_result. It stops at the first name that cannot
// be resolved, and the caller then discards the partial result.
bool CardDlg::mbResolveCardNames(const QStringList &given)
{
    const CardType type = meSelectedType();
    SpProject *folders = m_manager ? m_manager->mpoGetSp<SpProject>() : nullptr;
    if (!m_cards || !folders) {
        mvShowError(E_VONK_NOT_LOGGED_IN);
        return false;
    }
    const QString notFound = dlgText(11205,
                                     "Could not find the folder '%s'.\nPlease verify that the correct folder "
                                     "name was given.");
    // Taken by value because the name is rewritten on the way: from displayed to stored path, then
    // to the bare card name.
    for (QString name : given) {
        if (const auto it = m_displayPaths.find(name); it != m_displayPaths.end())
            name = it->second;
        long folder = moCard.mlProjectID;
        long id = 0;
        // The whole text is first tried as a card name in the current folder; only if that finds
        // nothing and it contains a backslash is it read as a path.
        HRESULT hr = m_cards->mhCardExists(SpStr(name), type, folder, &id);
        if ((FAILED(hr) || hr == S_FALSE) && name.contains(QLatin1Char('\\'))) {
            const qsizetype first = name.indexOf(QLatin1Char('\\'));
            const qsizetype last = name.lastIndexOf(QLatin1Char('\\'));
            // Keeps the backslashes on both sides: for "V\a\c" the first is at 1 and the last at
            // 3, so the folder part is "\a\" and the name left over is c.
            const QString folderPart = name.mid(first, last - first + 1);
            // A path has to start with this dialog's vault, in upper or lower case; there is no
            // lookup in other vaults.
            if (!name.startsWith(m_vault + QLatin1Char('\\'), Qt::CaseInsensitive)) {
                giMsg(hs::format(notFound, trimBackslashes(name.left(last))), MB_OK);
                return false;
            }
            name = name.mid(last + 1);
            hr = folders->mhGetProjectIDFromDbPath(folder, SpStr(folderPart));
            if (FAILED(hr)) {
                mvShowError(hr);
                return false;
            }
            if (hr != S_OK) {
                giMsg(hs::format(notFound, trimBackslashes(m_vault + folderPart)), MB_OK);
                return false;
            }
            hr = m_cards->mhCardExists(SpStr(name), type, folder, &id);
        }
        if (FAILED(hr)) {
            mvShowError(hr);
            return false;
        }
        if (hr != S_OK) {
            giMsg(hs::format(dlgText(11204, "%s\nCard not found.\nPlease verify that the correct card name was given."),
                             name),
                  MB_OK);
            m_name->setFocus();
            return false;
        }
        // A card named twice, or once by name and once by path, enters the result once.
        const bool known = std::any_of(m_result.begin(), m_result.end(),
                                       [id](const auto &c) { return c->mlCardID == std::int32_t(id); });
        if (known)
            continue;
        auto card = std::make_unique<CardNfoEx>();
        // Just id, folder, name and type are filled in; the card's other data has not been loaded
        // at this point.
        card->mlCardID = std::int32_t(id);
        card->mlProjectID = std::int32_t(folder);
        card->moName = name;
        card->meType = type;
        m_result.push_back(std::move(card));
    }
    return true;
}

void CardDlg::accept()
{
    // If the check fails the dialog stays open with the user's input.
    if (mbExchange())
        QDialog::accept();
}

// --- rename, delete, context menu ---

void CardDlg::mvEndLabelEdit(int row, const QString &typed)
{
    // Folder rows and indices without a row are ignored.
    if (row < 0 || row >= int(m_rows.size()) || m_rows[std::size_t(row)]->isFolder())
        return;
    Row &r = *m_rows[std::size_t(row)];
    // The list never keeps the typed label: the row's own text shows.
    if (QTreeWidgetItem *item = m_list->topLevelItem(row)) {
        // setText emits itemChanged again; m_filling keeps that from being handled as another
        // edit.
        m_filling = true;
        item->setText(0, moRowLabel(r));
        m_filling = false;
    }
    // The edited label may include the path, and only the part after the last backslash counts:
    // "V\a\new" renames the card to "new".
    const QString name = typed.mid(typed.lastIndexOf(QLatin1Char('\\')) + 1);
    if (name == moRowLabel(r))
        return;
    // Quotes delimit names in the list form of the name field, so a name containing one could not
    // be read back from it.
    if (name.contains(QLatin1Char('"'))) {
        giMsg(dlgText(11199, "Card names must not contain quote characters (\")."), MB_OK);
        return;
    }
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty()) {
        giMsg(dlgText(11206, "Empty card names are not permitted."), MB_OK);
        return;
    }
    const HRESULT hr =
        m_cards ? m_cards->mhRenameCard(r.card->mlCardID, SpStr(trimmed), m_userId) : E_VONK_NOT_LOGGED_IN;
    if (FAILED(hr)) {
        mvShowError(hr);
        return;
    }
    // The row and the bookkeeping change only after the rename has succeeded. The list is not
    // sorted again, so the card stays at its index until the next rebuild.
    r.card->moName = trimmed;
    // m_renamed holds the latest name for a card id, while m_renames counts how often it was
    // renamed.
    m_renamed.insert(long(r.card->mlCardID), trimmed);
    ++m_renames[long(r.card->mlCardID)];
    if (QTreeWidgetItem *item = m_list->topLevelItem(row)) {
        m_filling = true;
        item->setText(0, moRowLabel(r));
        m_filling = false;
    }
    // The name field still shows the old name of the selected card; this copies the new one into
    // it.
    mvUpdateFromSelection();
    gvPostCardRefreshMsg(r.card->meType, r.card->mlCardID, hs::refresh::kindChanged, m_vault);
}

// Loads the card afresh by id, so type and folder come from the stored record and not from the
// row. The right needed is the one mbExchange asks for when saving a card of that type.
bool CardDlg::mbMayDeleteCard(long cardId)
{
    CardNfoEx card;
    card.mlCardID = std::int32_t(cardId);
    HRESULT hr = m_cards ? m_cards->mhGetCard(card) : E_VONK_NOT_LOGGED_IN;
    if (FAILED(hr)) {
        mvShowError(hr);
        return false;
    }
    // The manager cannot be null here: m_cards was obtained from it, and a null m_cards has
    // already led to the return above.
    SpUser *users = m_manager->mpoGetSp<SpUser>();
    if (!users)
        return false;
    switch (card.meType) {
    case CardType_File:
    case CardType_Folder:
    case CardType_Item:
        hr = users->mhHasFolderRight(m_userId, card.mlProjectID, 0x10000);
        break;
    case CardType_Template:
        hr = users->mhHasSystemRight(m_userId, 0x2000000u);
        break;
    case CardType_Search:
        hr = users->mhHasSystemRight(m_userId, 0x1000000u);
        break;
    default:
        // An unknown type is treated as a missing right, so such a card is not deleted.
        hr = S_FALSE;
        break;
    }
    if (FAILED(hr)) {
        mvShowError(hr);
        return false;
    }
    if (hr == S_FALSE) {
        giMsg(hs::format(tsText(232, "You do not have rights to delete the card '%s'"), card.moName.moGetText()),
              MB_OK);
        return false;
    }
    return true;
}

void CardDlg::mvOnDelete()
{
    const QList<int> rows = moSelectedRows();
    if (rows.isEmpty())
        return;
    const QString question = rows.size() == 1
        ? hs::format(dlgText(11197, "Are you sure you want to delete the card '%s'?"), moRowText(rows.first(), 0))
        : hs::format(dlgText(11198, "Are you sure you want to delete these %d cards?"), int(rows.size()));
    if (giMsg(question, MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
    std::vector<int> removed;
    long active = 0;
    for (int row : rows) {
        Row &r = *m_rows[std::size_t(row)];
        const long id = r.isFolder() ? 0 : r.card->mlCardID;
        const int type = r.isFolder() ? 0 : r.card->meType;
        // A card the user may not delete is skipped after its message, and the rest are still
        // tried. A failing delete call below ends the loop instead.
        if (!mbMayDeleteCard(id))
            continue;
        active = 0;
        const HRESULT hr = m_cards->mhDeleteCard(id, m_userId, &active);
        if (FAILED(hr)) {
            mvShowError(hr);
            break;
        }
        // Rows are only noted here, since erasing one now would shift the indices still to be
        // visited.
        removed.push_back(row);
        gvPostCardRefreshMsg(type, int(id), hs::refresh::kindLeftClass, m_vault);
    }
    // mhDeleteCard reports through this id the card that is active now. If it is listed, it gets
    // the mark that moRowText shows as active for folder and item cards.
    if (active != 0) {
        for (auto &r : m_rows)
            if (!r->isFolder() && r->card->mlCardID == active)
                r->card->moExtensions = QStringLiteral(".");
    }
    // Erased from the back so the remaining indices stay valid: with 1 and 3 removed, erasing 1
    // first would move row 3 to index 2.
    for (auto it = removed.rbegin(); it != removed.rend(); ++it)
        m_rows.erase(m_rows.begin() + *it);
    // Also runs when the loop stopped early, so the cards already deleted leave the list.
    mvRebuildItems();
}

QList<int> CardDlg::moContextMenuItems() const
{
    const QList<int> rows = moSelectedRows();
    if (rows.isEmpty())
        return {};
    // One folder offers Open, one card Open, Rename and Delete, and several cards Open and Delete.
    // A folder selected together with other rows offers nothing, so no menu appears.
    const bool anyFolder = std::any_of(rows.begin(), rows.end(), [this](int r) { return mbIsFolderRow(r); });
    QList<int> items;
    if (!anyFolder || rows.size() == 1)
        items.append(kMenuOpen);
    if (rows.size() == 1 && !anyFolder)
        items.append(kMenuRename);
    if (!anyFolder)
        items.append(kMenuDelete);
    return items;
}

void CardDlg::mvShowContextMenu(const QPoint &global)
{
    const QList<int> items = moContextMenuItems();
    if (items.isEmpty())
        return;
    QMenu menu(this);
    for (int id : items) {
        QAction *a = menu.addAction(id == kMenuOpen         ? dlgText(11195, "Open")
                                        : id == kMenuRename ? dlgText(11196, "Rename")
                                                            : dlgText(11193, "Delete"));
        a->setData(id);
    }
    // Blocks until the menu closes and returns null if it was dismissed without a choice.
    QAction *chosen = menu.exec(global);
    if (!chosen)
        return;
    switch (chosen->data().toInt()) {
    case kMenuOpen:
        mvOpenSelection();
        break;
    case kMenuRename:
        // first() has a row to return because Rename is offered only for a single selected card.
        // When the edit ends, itemChanged passes the text to mvEndLabelEdit, which does the
        // renaming.
        if (QTreeWidgetItem *item = m_list->topLevelItem(moSelectedRows().first()))
            m_list->editItem(item, 0);
        break;
    case kMenuDelete:
        mvOnDelete();
        break;
    default:
        break;
    }
}
