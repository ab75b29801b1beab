/*
 * Lets the user edit the properties of one or more file types and the vault's rule on duplicate
 * file names. FileTypePropDlg works directly on the records of the nodes it is given: the rows
 * show their flags, accept writes rows and text back into the records, and mhStore sends the
 * changed ones to an export document if there is one, otherwise to the vault. CUniqueNameExtDlg
 * edits a list owned by its caller and reports the new rule and whether anything changed.
 * runDuplicateNameSettings reads that list, runs the dialog, stores the result and frees the
 * records.
 */
#include "modules/definitions/kindmark/typedlgs.h"

#include "modules/definitions/common/shared/defcommon.h"
#include "modules/definitions/kindmark/kindexport.h"
#include "modules/definitions/kindmark/typenodes.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/querion/spmgr.h"
#include "outside/wordhall/controlid.h"
#include "outside/wordhall/strwnd.h"
#include "outside/wordhall/wordhall.h"
#include "shared/adminbase/objectfile.h"
#include "shared/adminbase/vaultinfo.h"

#include "platform/hresult_codes.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace kindmark {

namespace {

// Looks up a text of one of the two dialogs by section and number. Number 0 is the window title;
// the section need not equal the object name, as "UniqueNameExtDlg" shows.
QString dlgText(const char *section, std::uint32_t id, const QString &englishDefault)
{
    return TSS_internal(id, QString::fromLatin1(section), QStringLiteral("Kindmark"), englishDefault);
}

// Button texts come from the "StrWnd" section instead of a section of this module, so both dialogs
// get the same OK, Cancel and Help.
QString buttonText(std::uint32_t id, const char *englishDefault)
{
    return TSS_internal(id, QStringLiteral("StrWnd"), QString(), QString::fromLatin1(englishDefault));
}

// English names of the flag bits; language files may give others.
QString flagName(long bit)
{
    const char *name = "";
    switch (bit) {
    case 4:
        name = "Can be the model of a drawing";
        break;
    case 8:
        name = "Unique file name";
        break;
    case 16:
        name = "Read file references";
        break;
    case 32:
        name = "Show in the file structure";
        break;
    case 64:
        name = "Index the file's contents";
        break;
    default:
        break;
    }
    // The flag's own value is the number of its text, so changing a bit would also cut it off from
    // its entries in the language files.
    return TSS_internal(std::uint32_t(bit), QStringLiteral("TypeNames"), QStringLiteral("Kindmark"),
                        QString::fromLatin1(name));
}

// English descriptions of the flag bits; language files may give others.
QString flagDescription(long bit)
{
    const char *description = "";
    switch (bit) {
    case 4:
        description = "Files of this type can be models that drawings refer to; the drawing extensions below name "
                      "the drawings.";
        break;
    case 8:
        description = "A file of this type must have a name that no other file in the vault has.";
        break;
    case 16:
        description = "The references of files of this type to other files are read when they are checked in.";
        break;
    case 32:
        description = "Files of this type are shown in the file structure of the files that refer to them.";
        break;
    case 64:
        description = "The contents of files of this type are indexed, so a search can find words in them.";
        break;
    default:
        break;
    }
    // Uses the same numbers as the names but another section, so a name and its description cannot
    // be mixed up.
    return TSS_internal(std::uint32_t(bit), QStringLiteral("TypeDesc"), QStringLiteral("Kindmark"),
                        QString::fromLatin1(description));
}

// Item data that ties a row to its flag bit. The rows are sorted by their translated names, so a
// row's position says nothing about its bit.
constexpr int kBitRole = Qt::UserRole + 1;

// What "Restore Defaults" sets for one extension; the flags are a sum of the bits named above.
struct DefaultFlags
{
    const char *extension;
    long flags;
};
// For example, 52 is 4 + 16 + 32 and 36 is 4 + 32. An entry with 0 gives the same result as an
// extension that is not in the table.
constexpr DefaultFlags kDefaultFlags[] = {
    {"vmkdrw", 36}, {"par", 52},  {"ipt", 16}, {"vmkasm", 52}, {"dft", 0},   {"iam", 16},
    {"vmkprt", 16}, {"qasm", 36}, {"ipn", 0},  {"drw", 0},     {"qprt", 36}, {"dwg", 16},
    {"idw", 0},     {"ipj", 0},   {"dxf", 16}, {"prt", 52},    {"asm", 52},  {"frm", 52},
};
// Drawing extension, model extension.
constexpr const char *kDefaultDrawings[][2] = {
    {"drw", "prt"}, {"drw", "asm"}, {"drw", "frm"}, {"vmkdrw", "vmkprt"}, {"vmkdrw", "vmkasm"},
    {"idw", "ipt"}, {"idw", "iam"}, {"dft", "par"}, {"dft", "asm"},
};

} // namespace

// Compares without regard to case and takes the first match, so an extension should stand in the
// table once.
long defaultFlags(const QString &extension)
{
    for (const DefaultFlags &d : kDefaultFlags)
        if (extension.compare(QLatin1String(d.extension), Qt::CaseInsensitive) == 0)
            return d.flags;
    return 0;
}

// Collects the drawing side of every pair whose model side matches, in table order: "asm" gives
// "drw,dft", "iam" gives "idw", and an extension that is no model gives an empty text.
QString defaultDrawings(const QString &extension)
{
    QStringList drawings;
    for (const auto &pair : kDefaultDrawings)
        if (extension.compare(QLatin1String(pair[1]), Qt::CaseInsensitive) == 0)
            drawings << QLatin1String(pair[0]);
    return drawings.join(QLatin1Char(','));
}

// --- FileTypePropDlg -----------------------------------------------------------

FileTypePropDlg::FileTypePropDlg(VaultInfo *vault, ExportFileDocument *doc, const QList<FileTypeNode *> &nodes,
                                 QWidget *parent)
    : QDialog(parent)
    , m_vault(vault)
    , m_doc(doc)
    , m_nodes(nodes)
{
    setObjectName(QStringLiteral("FileTypePropDlg"));
    setWindowTitle(dlgText("FileTypePropDlg", 0, QStringLiteral("File Type Properties")));
    auto *grid = new QGridLayout;
    // Tab visits the fields in the order in which they are created, not in the order of the
    // layout, so moving a creation line changes the keyboard order.
    auto *extension = new QLineEdit(this);
    auto *typeName = new QLineEdit(this);
    // The extension and the registered name are shown, not edited: the
    // boxes are drawn on the dialog's colour, so that they do not look as if
    // they took typing.
    for (QLineEdit *shown : {extension, typeName}) {
        shown->setReadOnly(true);
        QPalette palette = shown->palette();
        palette.setColor(QPalette::Base, palette.color(QPalette::Window));
        shown->setPalette(palette);
    }
    setControlId(extension, idcExtension);
    setControlId(typeName, idcTypeName);
    // Each label with a mnemonic has its field as buddy, so the "&" marks
    // the key instead of showing.
    const auto label = [this](const QString &text, QWidget *buddy) {
        auto *l = new QLabel(text, this);
        l->setBuddy(buddy);
        return l;
    };
    grid->addWidget(label(dlgText("FileTypePropDlg", 20000, QStringLiteral("&Extension:")), extension), 0, 0);
    grid->addWidget(extension, 0, 1);
    grid->addWidget(label(dlgText("FileTypePropDlg", 20002, QStringLiteral("&File type name:")), typeName), 1, 0);
    grid->addWidget(typeName, 1, 1);
    m_flags = new QTreeWidget(this);
    setControlId(m_flags, idcFlags);
    m_flags->setHeaderHidden(true);
    m_flags->setRootIsDecorated(false);
    m_flags->setColumnCount(1);
    // Several rows can be selected at once; the description is then emptied, see
    // mvShowDescription.
    m_flags->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_description = new QPlainTextEdit(this);
    m_description->setReadOnly(true);
    m_description->setMaximumHeight(60);
    setControlId(m_description, idcDescription);
    m_drawings = new QLineEdit(this);
    setControlId(m_drawings, idcDrawings);
    auto *restore = new QPushButton(dlgText("FileTypePropDlg", 20009, QStringLiteral("&Restore Defaults")), this);
    setControlId(restore, idcRestoreDefaults);
    auto *ok = new QPushButton(buttonText(1, "OK"), this);
    auto *cancel = new QPushButton(buttonText(2, "Cancel"), this);
    auto *help = new QPushButton(buttonText(57671, "Help"), this);
    setControlId(ok, idcOk);
    setControlId(cancel, idcCancel);
    setControlId(help, idcHelp);
    ok->setDefault(true);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(label(dlgText("FileTypePropDlg", 20005, QStringLiteral("File type &properties:")), m_flags));
    layout->addWidget(m_flags);
    layout->addWidget(
        new QLabel(dlgText("FileTypePropDlg", 20006, QStringLiteral("Description of selected property:")), this));
    layout->addWidget(m_description);
    layout->addWidget(
        new QLabel(dlgText("FileTypePropDlg", 20007,
                           QStringLiteral("This file type can have drawing nodes with the following extensions:")),
                   this));
    layout->addWidget(m_drawings);
    layout->addWidget(
        new QLabel(dlgText("FileTypePropDlg", 20010, QStringLiteral("(Separate extensions with commas (,))")), this));
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(restore);
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    buttons->addWidget(help);
    layout->addLayout(buttons);

    // Only a single type has its drawing extensions shown. For several the box stays empty, and
    // accept takes an empty box to mean that each type keeps its own.
    if (m_nodes.size() == 1) {
        const FileTypeNode *node = m_nodes.first();
        extension->setText(node->moGetName(AdminNode::ntTreeText));
        // The type name is empty when none is registered for the extension on this computer.
        typeName->setText(node->moGetTypeName().isEmpty() ? text(2, QStringLiteral("<Not Registered>"))
                                                          : node->moGetTypeName());
        m_drawings->setText(node->record()->moDrawings.moGetText());
    } else {
        extension->setText(text(3, QStringLiteral("<Multiple selection>")));
        typeName->setText(text(3, QStringLiteral("<Multiple selection>")));
    }
    for (long bit : kFlagBits) {
        auto *row = new QTreeWidgetItem(m_flags, {flagName(bit)});
        row->setData(0, kBitRole, qlonglong(bit));
        // The rows are checkable but not tristate for the user: a click on a mixed row checks it,
        // and from then on it only switches between checked and unchecked.
        row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
    }
    // Sorted by the name shown, which depends on the language; from here on a row must be found by
    // its bit and not by its index.
    m_flags->sortItems(0, Qt::AscendingOrder);
    // Has to follow the creation of the rows, as it sets the check state of those that exist.
    mvFillStates();

    connect(m_flags, &QTreeWidget::itemSelectionChanged, this, &FileTypePropDlg::mvShowDescription);
    connect(restore, &QPushButton::clicked, this, &FileTypePropDlg::mvRestoreDefaults);
    // OK runs this class's accept, which may refuse to close; Cancel goes to the plain QDialog
    // reject and stores nothing.
    connect(ok, &QPushButton::clicked, this, &FileTypePropDlg::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(help, &QPushButton::clicked, this,
            [this] { StrWnd::mbShowHelpOrTell(this, QStringLiteral("FileTypePropDlg"), QStringLiteral("Kindmark")); });
    resize(460, 520);
}

// Sets each row from the records of all nodes: 0 when none has the bit, 1 when all have it, 2 when
// they differ. With flags 52 and 16, bit 16 gives 1, bit 8 gives 0 and bit 4 gives 2.
void FileTypePropDlg::mvFillStates()
{
    for (int i = 0; i < m_flags->topLevelItemCount(); ++i) {
        QTreeWidgetItem *row = m_flags->topLevelItem(i);
        const long bit = long(row->data(0, kBitRole).toLongLong());
        int state = 0;
        for (int n = 0; n < m_nodes.size(); ++n) {
            const int own = (m_nodes[n]->record()->mlFlags & bit) ? 1 : 0;
            if (n == 0)
                state = own;
            else if (own != state)
                state = 2;
        }
        mvSetRowState(bit, state);
    }
}

// The reverse of mvSetRowState, with the same three numbers. A bit that has no row counts as
// unchecked.
int FileTypePropDlg::miRowState(long bit) const
{
    for (int i = 0; i < m_flags->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *row = m_flags->topLevelItem(i);
        if (row->data(0, kBitRole).toLongLong() == bit) {
            switch (row->checkState(0)) {
            case Qt::Checked:
                return 1;
            case Qt::PartiallyChecked:
                return 2;
            default:
                return 0;
            }
        }
    }
    return 0;
}

void FileTypePropDlg::mvSetRowState(long bit, int state)
{
    for (int i = 0; i < m_flags->topLevelItemCount(); ++i) {
        QTreeWidgetItem *row = m_flags->topLevelItem(i);
        if (row->data(0, kBitRole).toLongLong() != bit)
            continue;
        // Any state other than 1 and 2 unchecks the row; a bit without a row changes nothing.
        row->setCheckState(0, state == 1 ? Qt::Checked : state == 2 ? Qt::PartiallyChecked : Qt::Unchecked);
    }
}

void FileTypePropDlg::mvShowDescription()
{
    const QList<QTreeWidgetItem *> selected = m_flags->selectedItems();
    // With no row or several selected there is no single flag to describe.
    if (selected.size() != 1) {
        m_description->clear();
        return;
    }
    const long bit = long(selected.first()->data(0, kBitRole).toLongLong());
    // Line breaks in a text from a language file become spaces, so the box wraps it as one
    // paragraph.
    m_description->setPlainText(flagDescription(bit).replace(QLatin1Char('\n'), QLatin1Char(' ')));
}

void FileTypePropDlg::mvRestoreDefaults()
{
    QString drawings;
    for (FileTypeNode *node : std::as_const(m_nodes)) {
        const QString extension = node->moGetName(AdminNode::ntTreeText);
        // Goes into the record and not only into the rows: when types with different defaults are
        // selected, the row becomes mixed, and accept then takes the bit from each record. Nothing
        // is stored until OK.
        node->mpoRecord()->mlFlags = defaultFlags(extension);
        drawings = defaultDrawings(extension);
        node->mpoRecord()->moDrawings = drawings;
    }
    m_drawings->setText(drawings);
    // Reads the rows back from the records just changed, so it must come after the loop.
    mvFillStates();
}

// Writes the given nodes to the export document if the dialog has one, otherwise to the vault. The
// result goes back to accept, which keeps the dialog open on failure.
HRESULT FileTypePropDlg::mhStore(const QList<FileTypeNode *> &changed)
{
    if (m_doc) {
        for (FileTypeNode *node : changed) {
            // Each record becomes a new item, held by this reference while it is added; the first
            // failure ends the export.
            const RefPtr<ObjectFileItem> item = newFileTypeItem(*node->record());
            const HRESULT hr = m_doc->mhAddItem(item.get(), m_vault);
            if (FAILED(hr))
                return hr;
        }
        return S_OK;
    }
    SpMgr *mgr = defs::spMgr(m_vault);
    auto *formats = mgr ? mgr->mpoGetSp<SpFileFmt>() : nullptr;
    if (!formats)
        return E_UNEXPECTED;
    // The vault keeps no history of file types, and another program may
    // have saved these types since they were listed: each record is written
    // with the values the vault holds now and only what this dialog changed
    // (the flags it turned, the drawing extensions when typed).
    Lst<SpFileFmt::FileType *> current;
    HRESULT hr = formats->mhGetExtensionsWithDrawings(current);
    for (FileTypeNode *node : changed) {
        SpFileFmt::FileType *record = node->mpoRecord();
        // Looks for the vault's present record of this extension, ignoring case. A type the vault
        // does not list stays null here and is written with the dialog's values.
        const SpFileFmt::FileType *stored = nullptr;
        for (const SpFileFmt::FileType *t : current)
            if (t->moExtension.moGetText().compare(record->moExtension.moGetText(), Qt::CaseInsensitive) == 0)
                stored = t;
        if (SUCCEEDED(hr) && stored) {
            // The bits that differ from the saved flags are those this dialog turned. With 16
            // saved, 20 in the record and 48 now in the vault, turned is 4 and the next line gives
            // 48 + 4 = 52, so the 32 set elsewhere survives.
            const long turned = record->mlFlags ^ node->mlSavedFlags();
            record->mlFlags = (stored->mlFlags & ~turned) | (record->mlFlags & turned);
            if (node->moSavedDrawings().compare(record->moDrawings.moGetText(), Qt::CaseInsensitive) == 0)
                record->moDrawings = stored->moDrawings;
        }
    }
    // The stored pointers above point into this list, so it is freed only after the merge.
    for (SpFileFmt::FileType *t : current)
        delete t;
    // These records are still the nodes' own and are only lent to the call; unlike those in
    // current, they must not be deleted here.
    Lst<SpFileFmt::FileType *> records;
    for (FileTypeNode *node : changed)
        records.AddTail(node->mpoRecord());
    return formats->mhUpdateExtensionsWithDrawings(long(m_vault->m_userId), records);
}

// Works out the new flags of every node, stores those that differ from their saved values and
// closes the dialog. When nothing differs it closes as accepted without writing.
void FileTypePropDlg::accept()
{
    // A checked row sets its bit in both masks, a mixed row only in kept, an unchecked row in
    // neither.
    long kept = 0, set = 0;
    for (long bit : kFlagBits) {
        const int state = miRowState(bit);
        if (state != 0)
            kept |= bit;
        if (state == 1)
            set |= bit;
    }
    const QString drawings = m_drawings->text();
    QList<FileTypeNode *> changed;
    for (FileTypeNode *node : std::as_const(m_nodes)) {
        SpFileFmt::FileType *record = node->mpoRecord();
        // Checked bits are turned on, mixed ones stay as each record has them, unchecked ones go
        // off. With 4 checked, 8 mixed and 16 unchecked, set is 4 and kept is 12, so a record with
        // 24 becomes 4 + 8 = 12.
        record->mlFlags = set | (kept & record->mlFlags);
        // With several types the box starts empty and sets nothing unless typed.
        if (m_nodes.size() == 1 || !drawings.isEmpty())
            record->moDrawings = drawings;
        // Drawing extensions that differ only in case do not count as a change.
        if (record->mlFlags != node->mlSavedFlags()
            || node->moSavedDrawings().compare(record->moDrawings.moGetText(), Qt::CaseInsensitive) != 0)
            changed.append(node);
    }
    if (!changed.isEmpty()) {
        const HRESULT hr = mhStore(changed);
        if (FAILED(hr)) {
            // The flags of all nodes go back to the saved ones, as nothing was stored. The rows
            // are not refilled, so the user's choice stays visible and the next OK works it out
            // again.
            for (FileTypeNode *node : std::as_const(m_nodes))
                node->mpoRecord()->mlFlags = node->mlSavedFlags();
            // This code is the vault refusing the drawing extensions; the user gets a specific
            // message and lands in the box to correct them.
            if (hr == E_VONK_INVALID_USER_DATA) {
                defs::messageBox(text(11,
                                      QStringLiteral("Invalid drawing extensions. Use existing file types "
                                                     "extensions. Separate extensions with commas.")),
                                 MB_OK, this);
                m_drawings->setFocus();
            } else {
                defs::messageBox(defs::errorText(hr), MB_OK, this);
            }
            // Leaving without the base accept is what keeps the dialog open.
            return;
        }
    }
    // The values just stored become the ones that the next comparison and any later reset start
    // from, so this may only run after a successful store.
    for (FileTypeNode *node : std::as_const(m_nodes))
        node->mvRememberSaved();
    QDialog::accept();
}

// --- CUniqueNameExtDlg ---------------------------------------------------------

CUniqueNameExtDlg::CUniqueNameExtDlg(Lst<SpFileFmt::FileType *> &list, long flags, QWidget *parent)
    : QDialog(parent)
    , m_list(list)
    , m_initialOption((flags & 1)       ? 0
                          : (flags & 2) ? 1
                          : (flags & 8) ? 2
                                        : -1)
{
    // The starting option was taken from the flags in the order 1, 2, 8, so the first of these
    // bits that is set wins: 8 alone gives option 2. Without any of them it is -1, no button is
    // checked, and whatever is chosen counts as a change.
    setObjectName(QStringLiteral("CUniqueNameExtDlg"));
    setWindowTitle(dlgText("UniqueNameExtDlg", 0, QStringLiteral("Duplicate File Name Check")));
    m_options = new QButtonGroup(this);
    const struct
    {
        int id;
        int option;
        const char *text;
    } options[] = {
        {idcAllow, 0, "Allow duplicate file names in this file vault."},
        {idcNoneInVault, 1, "Do not allow duplicate file names in this file vault."},
        {idcNoneForListed, 2, "Do not allow duplicate file names of files with these extensions:"},
    };
    auto *layout = new QVBoxLayout(this);
    for (const auto &o : options) {
        auto *radio =
            new QRadioButton(dlgText("UniqueNameExtDlg", std::uint32_t(o.id), QString::fromLatin1(o.text)), this);
        setControlId(radio, o.id);
        // The option number is the button's id in the group, which is how accept reads the choice
        // through checkedId.
        m_options->addButton(radio, o.option);
        layout->addWidget(radio);
        if (o.option == m_initialOption)
            radio->setChecked(true);
    }
    auto *hint = new QLabel(dlgText("UniqueNameExtDlg", idcHint,
                                    QStringLiteral("Enter only one file extension per line without any prefix (. or "
                                                   "*.) for example: \ntxt\nvmkasm")),
                            this);
    setControlId(hint, idcHint);
    layout->addWidget(hint);
    m_extensions = new QPlainTextEdit(this);
    setControlId(m_extensions, idcExtensions);
    layout->addWidget(m_extensions);
    QString text;
    // Fills the box with one extension per line and remembers them, so that accept can tell new
    // lines from those already listed. An entry "*" is not shown.
    for (const SpFileFmt::FileType *t : m_list) {
        const QString ext = t->moExtension.moGetText();
        if (ext == QLatin1String("*"))
            continue;
        text += ext + QStringLiteral("\r\n");
        m_startExtensions << ext;
    }
    m_extensions->setPlainText(text);
    // Needed besides the connection below, because that signal comes only with a click and not
    // when the option was checked in code.
    m_extensions->setEnabled(m_initialOption == 2);
    connect(m_options, &QButtonGroup::idClicked, this, [this](int id) { m_extensions->setEnabled(id == 2); });
    auto *ok = new QPushButton(buttonText(1, "OK"), this);
    auto *cancel = new QPushButton(buttonText(2, "Cancel"), this);
    auto *help = new QPushButton(buttonText(57671, "Help"), this);
    setControlId(ok, idcOk);
    setControlId(cancel, idcCancel);
    setControlId(help, idcHelp);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &CUniqueNameExtDlg::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(help, &QPushButton::clicked, this,
            [this] { StrWnd::mbShowHelpOrTell(this, QStringLiteral("UniqueNameExtDlg"), QStringLiteral("Kindmark")); });
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    buttons->addWidget(help);
    layout->addLayout(buttons);
}

// Turns the choice into flags 1, 2 or 8 and, for the listed extensions, brings the caller's list
// in line with the box. The caller reads the outcome through mlResultFlags and mbChanged.
void CUniqueNameExtDlg::accept()
{
    const int option = m_options->checkedId();
    const QString typed = m_extensions->toPlainText().trimmed();
    // These two options leave the list alone, even if the box was edited before, so the extensions
    // are still there when the third option is chosen again.
    if (option == 0 || option == 1) {
        m_resultFlags = option == 0 ? 1 : 2;
        m_changed = option != m_initialOption;
        QDialog::accept();
        return;
    }
    m_resultFlags = 8;
    // The option itself is a change too.
    m_changed = option != m_initialOption;
    static const QRegularExpression kLineBreaks(QStringLiteral("[\r\n]+"));
    // Runs of line breaks count as one, so blank lines give no entries.
    const QStringList lines = typed.split(kLineBreaks, Qt::SkipEmptyParts);
    for (SpFileFmt::FileType *t : m_list) {
        if (!lines.contains(t->moExtension.moGetText())) {
            // An extension no longer in the box stays in the list with flags 0, which is how the
            // update learns to take it off; removing the record here would tell it nothing.
            t->mlFlags = 0;
            m_changed = true;
        }
    }
    for (const QString &line : lines) {
        // Extensions listed from the start already have their record; a second one would list them
        // twice.
        if (line == QLatin1String("*") || m_startExtensions.contains(line))
            continue;
        // Skips blanks, dots and asterisks at the start: "*.dwg" begins at 2 and leaves "dwg",
        // ".prt" leaves "prt". A line made only of these leaves nothing and is dropped.
        qsizetype from = 0;
        while (from < line.size()
               && (line[from] == QLatin1Char(' ') || line[from] == QLatin1Char('.') || line[from] == QLatin1Char('*')))
            ++from;
        const QString extension = line.mid(from);
        if (extension.isEmpty())
            continue;
        auto *record = new SpFileFmt::FileType;
        record->mlFlags = 8;
        record->moExtension = extension;
        // The new record passes to the caller's list and is deleted there along with the others.
        m_list.AddTail(record);
        m_changed = true;
    }
    QDialog::accept();
}

// Runs the whole change of the duplicate-name rule: read, ask, write back. Without a connection to
// the vault's file formats it returns without opening anything.
void runDuplicateNameSettings(VaultInfo *vault, QWidget *parent)
{
    SpMgr *mgr = defs::spMgr(vault);
    auto *formats = mgr ? mgr->mpoGetSp<SpFileFmt>() : nullptr;
    if (!formats)
        return;
    Lst<SpFileFmt::FileType *> list;
    long flags = 0;
    HRESULT hr = formats->mhGetUniqueNameExtensions(list, flags);
    if (SUCCEEDED(hr)) {
        // The dialog keeps a reference to the list and edits it in place, so the list has to
        // outlive it.
        CUniqueNameExtDlg dlg(list, flags, parent);
        // Written only after OK and only if something changed, so simply confirming the dialog
        // causes no update.
        if (alertpane::prompter().runModal(dlg) == QDialog::Accepted && dlg.mbChanged())
            hr = formats->mhUpdateUniqueNameExtensions(list, dlg.mlResultFlags());
    }
    // Reports a failed read as well as a failed write, since both leave their result in hr.
    if (FAILED(hr))
        defs::messageBox(defs::errorText(hr), MB_OK, parent);
    // Frees the records read from the vault and those the dialog added, also after a cancel or an
    // error.
    for (SpFileFmt::FileType *t : list)
        delete t;
}

} // namespace kindmark
