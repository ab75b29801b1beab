/*
 * Builds two property pages for the card designer and writes what the user changes into the
 * selected control. The image page offers the images of the current vault, can copy a new one in
 * from disk, and passes the chosen name to the control's view. The button page keeps no copy of
 * the command: each edit parses the command string in the control, changes one part and writes it
 * back. On both pages mbUpdateData(false) loads the widgets from the control. Text boxes report
 * programmatic changes too, so the button page sets mbLoading around its own writes to them.
 */
#include "cards/design/propimage.h"

#include "cards/design/comboadder.h"
#include "cards/design/ctrlview.h"
#include "cards/design/imagemgr.h"
#include "cards/model/cardctrl.h"
#include "cards/model/carddoc.h"
#include "cards/model/varlib.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/database/database.h"
#include "outside/keelcraft/keelcraft.h"
#include "outside/wordhall/controlid.h"
#include "outside/wordhall/wordhall.h"
#include "platform/hresult_codes.h"
#include "platform/text.h"
#include "shared/infra/asfilehandler.h"
#include "shared/infra/querionlink/assysfilecatalog_querion.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Files whose names begin with this are the vault's own, never images.
const QString kReservedPrefix = QStringLiteral("__5116FA35-5F68-4FE2-B5A5-E00E2ADB6348__");
// Images are vault system files of type 0.

} // namespace

PropImage::PropImage() : PropVanilla(181, QStringLiteral("PropImage"))
{
    auto *heading = withId(new QLabel(QStringLiteral("Image Properties"), this), IDC_HEADING);
    QFont f = heading->font();
    f.setBold(true);
    heading->setFont(f);
    layout()->addWidget(heading);
    auto *image = withId(new QGroupBox(QStringLiteral("Image"), this), IDC_IMAGE_GROUP);
    auto *i = new QHBoxLayout(image);
    m_images = withId(new QComboBox(image), IDC_IMAGE);
    auto *browse = withId(new QPushButton(QStringLiteral("Browse..."), image), IDC_BROWSE);
    i->addWidget(m_images, 1);
    i->addWidget(browse);
    layout()->addWidget(image);
    auto *size = withId(new QGroupBox(QStringLiteral("Size"), this), IDC_SIZE_GROUP);
    auto *s = new QHBoxLayout(size);
    m_lock = withId(new QCheckBox(QStringLiteral("Lock aspect ratio"), size), IDC_LOCK);
    auto *reset = withId(new QPushButton(QStringLiteral("Reset"), size), IDC_RESET);
    s->addWidget(m_lock, 1);
    s->addWidget(reset);
    layout()->addWidget(size);
    mvAddTooltip();
    mvAddFlags();
    layout()->addStretch(1);
    // The box starts checked to agree with m_lockFlag, which starts at 1, until the first load
    // asks the icon view.
    m_lock->setChecked(true);

    // The signals used here, clicked and activated, come from user action only. Loading the page
    // therefore never runs these handlers, and code that selects an image itself has to call
    // mvOnImageSel.
    connect(browse, &QPushButton::clicked, this, [this] { mvOnBrowse(); });
    connect(m_images, &QComboBox::activated, this, [this] { mvOnImageSel(); });
    connect(reset, &QPushButton::clicked, this, [this] { mvOnReset(); });
    connect(m_lock, &QCheckBox::clicked, this, [this] { mvOnLockAspectRatio(); });
    mbInitStrWnd(this, objectName());
}

// The result is empty when no control view is selected or there is no document, and callers take
// an empty name as "no vault".
QString PropImage::moGetVaultName() const
{
    CFormwrightDoc *doc = mpoGetDoc();
    return mpoCtrlView() && doc ? doc->moGetVaultName() : QString();
}

void PropImage::mvFillImages()
{
    const QString vault = moGetVaultName();
    // Without a vault or document the combo keeps its former entries. Once past this point it is
    // cleared first, so a failed query leaves it empty.
    if (vault.isEmpty() || !mpoGetDoc())
        return;
    m_images->clear();
    QStringList names;
    Db *db = gpoGetDb();
    if (!ImageMgr::instance().mbGetImageNames(names, vault, db ? db->mpoGetSp() : nullptr))
        return;
    // The sort also serves the prefix searches on this combo: a name sorts ahead of longer names
    // that begin with it, so "logo.bmp" is met before "Logo.bmp.png" and an exact match wins.
    names.sort(Qt::CaseInsensitive);
    m_images->addItems(names);
}

bool PropImage::mbUpdateData(bool save)
{
    // The base page goes first, and its refusal ends the load or save before this page's widgets
    // are touched.
    if (!PropVanilla::mbUpdateData(save))
        return false;
    CardCtrlView *view = mpoCtrlView();
    auto *icon = dynamic_cast<CardCtrlViewIcon *>(view);
    // Saving only copies the check box into m_lockFlag. The image name is not saved here because
    // mvOnImageSel has already written it to the view.
    if (save) {
        m_lockFlag = m_lock->isChecked() ? 1 : 0;
        return true;
    }
    // Filling the widgets below must not mark the page as modified, so marking is held off until
    // this object goes out of scope.
    SetModifyDisabler quiet(*this);
    mvFillImages();
    if (view) {
        // The control's text holds the image name. An empty name must skip the search, because
        // every string starts with the empty string and the first image would be selected by
        // mistake.
        const QString name = view->mpoGetCtrl()->moText;
        int found = -1;
        for (int i = 0; i < m_images->count() && found < 0 && !name.isEmpty(); ++i)
            if (m_images->itemText(i).startsWith(name, Qt::CaseInsensitive))
                found = i;
        // An index of -1 leaves the combo without a selection, which shows that the control's
        // image is not among those listed.
        m_images->setCurrentIndex(found);
    }
    // The box is cleared only if the view is an icon view that reports an unlocked ratio; with
    // another kind of view, or none, it is checked.
    m_lock->setChecked(!(icon && !icon->mbIsAspectLocked()));
    m_lockFlag = m_lock->isChecked() ? 1 : 0;
    return true;
}

void PropImage::mvOnImageSel()
{
    CardCtrlView *view = mpoCtrlView();
    if (m_images->currentIndex() < 0 || !view)
        return;
    view->mvSetText(m_images->currentText());
    if (CFormwrightDoc *doc = mpoGetDoc())
        doc->SetModifiedFlag(true);
    // The size is reset after the new name is set, so that it is worked out for the new picture
    // and not for the one before.
    view->mbResetSize();
    mvSetModified();
}

void PropImage::mvOnReset()
{
    CardCtrlView *view = mpoCtrlView();
    if (!view)
        return;
    if (CFormwrightDoc *doc = mpoGetDoc())
        doc->SetModifiedFlag(true);
    view->mbResetSize();
    mvSetModified();
}

void PropImage::mvOnLockAspectRatio()
{
    auto *icon = dynamic_cast<CardCtrlViewIcon *>(mpoCtrlView());
    if (!icon)
        return;
    // Saving first brings m_lockFlag up to date with the check box, and the next line reads that
    // flag.
    mbUpdateData(true);
    icon->mvSetLockAspectRatio(m_lockFlag != 0);
}

void PropImage::mvOnBrowse()
{
    // The checks run from cheap to costly: vault, chosen path, file name, selected control, page
    // count. Nothing is copied until they have passed.
    const QString vault = moGetVaultName();
    if (vault.isEmpty()) {
        giMsg(QStringLiteral("Error: No database found."), MB_OK | MB_ICONERROR);
        return;
    }
    const QString path = alertpane::prompter().getOpenFileName(this, tsText(19, "Select Image File"), QString(),
                                                               ImageMgr::moGetFileFilter());
    if (path.isEmpty())
        return;
    const QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // The extension is compared in lower case, so "Photo.TIF" gives "tif". A name without a dot is
    // taken whole as its own extension.
    const QString extension = (dot < 0 ? name : name.mid(dot + 1)).toLower();
    // A reserved name gets the same message as an unsupported format, since such a file would not
    // count as an image once in the vault.
    if (!ImageMgr::sbIsImageExtension(extension) || name.startsWith(kReservedPrefix, Qt::CaseInsensitive)) {
        gvMsgOk(114, QStringLiteral("The format of the image you chose is not supported."));
        return;
    }
    CardCtrlView *view = mpoCtrlView();
    if (!view || !mpoGetDoc())
        return;
    if (ImageMgr::mbIsMultiPageImage(path)) {
        giMsg(tsText(309, "Multipage Tiff / Tif is not supported."), MB_OK | MB_ICONERROR);
        return;
    }
    mvSetModified();
    Db *db = gpoGetDb();
    // Starting from a failure code means that a missing database or session falls through to the
    // error message below without a branch of its own.
    HRESULT hr = E_VONK_NOT_LOGGED_IN;
    if (db && db->mpoGetSp()) {
        // The handler is given a pointer to the catalog, so the catalog is declared first and
        // outlives it.
        ASSysFileCatalogQuerion catalog(db->mpoGetSp());
        ASFileHandler handler(&catalog, QString(), QString(), 0);
        QString source;
        db->mbGetDataSourceName(source);
        // The data source name is preferred, and the document's vault name stands in when the
        // database gives none.
        hr = handler.mhSetVault(source.isEmpty() ? vault : source);
        if (SUCCEEDED(hr)) {
            QList<ASSysFileRecord> files;
            // The stored name is cut to 259 characters, while the source path is passed whole.
            files.append(ASSysFileRecord {0, kImageFileType, name.left(259), path, QByteArray()});
            hr = handler.mhAddFiles(files, true, false);
        }
    }
    if (FAILED(hr)) {
        giMsg(hs::format(tsText(20,
                                "Error copying the image file \"%s\" to\n\"%s\". The disk might be full or you might "
                                "have\nunsufficient rights to write to this disk."),
                         path, name),
              MB_OK | MB_ICONERROR);
        return;
    }
    // The combo is read again so that the new file appears, then searched by name. If it is not
    // found, the control keeps its former image.
    mvFillImages();
    for (int i = 0; i < m_images->count(); ++i)
        if (m_images->itemText(i).startsWith(name, Qt::CaseInsensitive)) {
            m_images->setCurrentIndex(i);
            // setCurrentIndex does not emit activated, so the handler is called by hand to put the
            // name into the control and reset its size.
            mvOnImageSel();
            break;
        }
    view->mvSetModified();
}

// ---- button page --------------------------------------------------------

namespace {

QString buttonText(std::uint32_t id, const char *english)
{
    return TSS_internal(id, QStringLiteral("PropButton"), QString(), QString::fromUtf8(english));
}

// The destination variable combo fills itself just before it opens.
class FillingCombo : public QComboBox
{
public:
    using QComboBox::QComboBox;
    // Runs at the start of showPopup. It may be left empty, and is tested before use because
    // calling an empty std::function throws.
    std::function<void()> aboutToDrop;
    void showPopup() override
    {
        if (aboutToDrop)
            aboutToDrop();
        // The base call comes last, so the popup opens with the entries the callback has just
        // added.
        QComboBox::showPopup();
    }
};

struct UserValue
{
    // The id and text give the label shown in the combo; the code is the number recorded in the
    // button's command.
    std::uint32_t id;
    const char *text;
    int code;
};
// Rows appear in the combo in this order. The login name, code 3, must stay first, because
// mvSelectUserValue falls back to code 3 and row 0 together.
constexpr UserValue kUserValues[] = {
    {302, "Login name", 3},   {303, "Fullname", 25},   {304, "Initials", 26},   {279, "Firstname", 53},
    {280, "Lastname", 54},    {281, "Middlename", 55}, {282, "Prefix", 56},     {283, "Suffix", 57},
    {284, "Email", 58},       {285, "Email2", 59},     {286, "Email3", 60},     {305, "User data", 27},
    {287, "User data2", 61},  {288, "User data3", 62}, {289, "Workphone", 63},  {290, "Homephone", 64},
    {291, "Mobilephone", 65}, {292, "Company", 66},    {293, "Department", 67}, {294, "Jobtitle", 68},
    {295, "Office", 69},      {296, "Address", 70},    {297, "Zipcode", 71},    {298, "City", 72},
    {299, "State", 73},       {300, "Country", 74},
};

} // namespace

PropButton::PropButton() : PropVanilla(179, QStringLiteral("PropButton"))
{
    auto *heading = withId(new QLabel(QStringLiteral("Button Properties"), this), IDC_HEADING);
    QFont f = heading->font();
    f.setBold(true);
    heading->setFont(f);
    layout()->addWidget(heading);
    auto *caption = withId(new QGroupBox(QStringLiteral("Caption"), this), IDC_CAPTION_GROUP);
    auto *c = new QVBoxLayout(caption);
    m_caption = withId(new QLineEdit(caption), IDC_CAPTION);
    c->addWidget(m_caption);
    layout()->addWidget(caption);
    layout()->addWidget(withId(new QLabel(QStringLiteral("Command type:"), this), IDC_KIND_LABEL));
    m_kind = withId(new QComboBox(this), IDC_KIND);
    layout()->addWidget(m_kind);
    layout()->addWidget(withId(new QLabel(QStringLiteral("Command:"), this), IDC_COMMAND_LABEL));
    auto *commandRow = new QHBoxLayout;
    m_command = withId(new QLineEdit(this), IDC_COMMAND);
    // The limit matches the test in mbAppendToCommand, which accepts results of up to 253
    // characters. QLineEdit would otherwise cut a longer text without a word.
    m_command->setMaxLength(253);
    m_menu = withId(new QPushButton(QStringLiteral(">"), this), IDC_MENU);
    m_menu->setFixedWidth(28);
    commandRow->addWidget(m_command, 1);
    commandRow->addWidget(m_menu);
    layout()->addLayout(commandRow);
    m_textLabel = withId(new QLabel(buttonText(1022, "Dialog box caption:"), this), IDC_TEXT_LABEL);
    layout()->addWidget(m_textLabel);
    m_text = withId(new QLineEdit(this), IDC_TEXT);
    layout()->addWidget(m_text);
    layout()->addWidget(withId(new QLabel(QStringLiteral("Destination variable:"), this), IDC_VARIABLE_LABEL));
    auto *variable = new FillingCombo(this);
    m_variable = withId(static_cast<QComboBox *>(variable), IDC_VARIABLE);
    layout()->addWidget(m_variable);
    layout()->addWidget(withId(new QLabel(QStringLiteral("User Value:"), this), IDC_USER_VALUE_LABEL));
    m_userValue = withId(new QComboBox(this), IDC_USER_VALUE);
    layout()->addWidget(m_userValue);
    m_onlyVault = withId(new QCheckBox(QStringLiteral("Only files in the vault"), this), IDC_ONLY_VAULT);
    m_relative = withId(new QCheckBox(QStringLiteral("Path relative to vault root"), this), IDC_RELATIVE);
    m_multiple = withId(new QCheckBox(QStringLiteral("Permit multiple selection"), this), IDC_MULTIPLE);
    for (QCheckBox *box : {m_onlyVault, m_relative, m_multiple})
        layout()->addWidget(box);
    mvAddTooltip();
    mvAddFlags();
    layout()->addStretch(1);

    // The callback is set through the local pointer because m_variable is a plain QComboBox and
    // does not expose it.
    variable->aboutToDrop = [this] { mvOnVariableDropDown(); };
    // textChanged also fires when code calls setText, so the handlers of these three boxes test
    // mbLoading. The combos and check boxes below report user action only.
    connect(m_caption, &QLineEdit::textChanged, this, [this] { mvOnCaptionChange(); });
    connect(m_command, &QLineEdit::textChanged, this, [this] { mvOnCommandChange(); });
    connect(m_text, &QLineEdit::textChanged, this, [this] { mvOnTextChange(); });
    connect(m_menu, &QPushButton::clicked, this, [this] { mvOnInsertMenu(); });
    connect(m_kind, &QComboBox::activated, this, [this] { mvOnCommandTypeChange(); });
    connect(m_variable, &QComboBox::activated, this, [this] { mvOnVariableChange(); });
    connect(m_userValue, &QComboBox::activated, this, [this] { mvOnUserValueChange(); });
    for (QCheckBox *box : {m_onlyVault, m_relative, m_multiple})
        connect(box, &QCheckBox::clicked, this, [this] { mvOnFlagsChange(); });
    mbInitStrWnd(this, objectName());
}

// Null when no control is selected; the methods that use it check for that before touching the
// command.
CardCtrl *PropButton::mpoCtrl() const { return mpoCtrlView() ? mpoCtrlView()->mpoGetCtrl() : nullptr; }

bool PropButton::mbUpdateData(bool save)
{
    if (!PropVanilla::mbUpdateData(save))
        return false;
    CardCtrl *ctrl = mpoCtrl();
    // There is nothing to do on save, as each edit has already been written to the control when it
    // was made.
    if (save || !ctrl)
        return true;
    SetModifyDisabler quiet(*this);
    // The kinds are filled once and not on each load. A row's position is the kind number used
    // throughout this page, so "Find User", the sixth row, is kind 5; reordering the rows would
    // change what gets stored.
    if (m_kind->count() == 0)
        for (const auto &[id, text] : {std::pair {210u, "Command String"}, std::pair {211u, "Browse for File"},
                                       std::pair {212u, "Browse for Folder"}, std::pair {213u, "Run Add-in"},
                                       std::pair {214u, "Web Page"}, std::pair {266u, "Find User"}})
            m_kind->addItem(TSS_internal(id, QStringLiteral("TS"), QString(), QString::fromUtf8(text)));
    // From here until it is cleared, the text handlers ignore changes. Without this, setting or
    // clearing a box would write a half-loaded command back to the control.
    mbLoading = true;
    m_caption->setText(ctrl->moText);
    QString name, text;
    int id = 0, flags = 0, userValue = 0;
    const int kind = CardCtrl::siParseCommand(ctrl->moCommand, name, id, text, flags, userValue);
    m_kind->setCurrentIndex(kind);
    // Visibility is settled before the values are filled in, and the user values are listed before
    // mvSelectUserValue searches them below.
    mvShowForCommandType(kind);
    mvFillUserValues();
    m_command->clear();
    m_text->clear();
    // Kind 0 is a plain command, shown in the command box. The other kinds put their text part in
    // the second box, whose label changes with the kind.
    if (kind == 0) {
        m_command->setText(text);
    } else {
        if (kind == 1 || kind == 2 || kind == 5) {
            mvSetVariable(name, id);
            mvSetFlagChecks(flags);
        }
        if (kind == 5) {
            const int before = userValue;
            mvSelectUserValue(name, userValue);
            if (userValue != before) {
                // A user value the page does not offer becomes the login name.
                ctrl->mvSetCommand(CardCtrl::soMakeCommand(kind, name, id, text, flags, userValue));
                // This one change must count although the page is loading, so both guards are
                // lifted for the call. The count is then raised again, which leaves it balanced
                // for when the disabler goes out of scope.
                mbLoading = false;
                --mlModifyDisabled;
                mvSetModified();
                ++mlModifyDisabled;
                mbLoading = true;
            }
        }
        m_text->setText(text);
    }
    mbLoading = false;
    return true;
}

// Kind 0 shows the command row, kinds 1, 2 and 5 the variable and dialog caption, and kinds 3 and
// 4 a single text box. It changes visibility and one label, and leaves the control's command
// alone.
void PropButton::mvShowForCommandType(int kind)
{
    const bool browse = kind == 1 || kind == 2;
    const bool withVariable = browse || kind == 5;
    for (int id : {IDC_COMMAND_LABEL, IDC_COMMAND, IDC_MENU})
        findControl(this, id)->setVisible(kind == 0);
    for (int id : {IDC_ONLY_VAULT, IDC_RELATIVE})
        findControl(this, id)->setVisible(browse);
    for (int id : {IDC_TEXT_LABEL, IDC_VARIABLE_LABEL, IDC_VARIABLE, IDC_TEXT, IDC_MULTIPLE})
        findControl(this, id)->setVisible(withVariable);
    for (int id : {IDC_USER_VALUE_LABEL, IDC_USER_VALUE})
        findControl(this, id)->setVisible(kind == 5);
    // This must follow the loop above, which shows the multiple-selection box for kind 2 as well.
    if (kind == 2)
        m_multiple->setVisible(false);
    // The label is shared, so its caption is restored here in case kind 3 or 4 had replaced it.
    if (withVariable)
        m_textLabel->setText(buttonText(1022, "Dialog box caption:"));
    // The loop above has just hidden the text box and its label for these kinds, so both are shown
    // again under a caption of their own.
    if (kind == 3 || kind == 4) {
        m_textLabel->setVisible(true);
        m_text->setVisible(true);
        m_textLabel->setText(kind == 3
                                 ? TSS_internal(215, QStringLiteral("TS"), QString(), QStringLiteral("Name of add-in:"))
                                 : TSS_internal(216, QStringLiteral("TS"), QString(), QStringLiteral("WWW-address:")));
    }
}

// Each row carries its code as item data, which lets the selection be found and read by code and
// not by position.
void PropButton::mvFillUserValues()
{
    m_userValue->clear();
    for (const UserValue &v : kUserValues)
        m_userValue->addItem(TSS_internal(v.id, QStringLiteral("TS"), QString(), QString::fromUtf8(v.text)),
                             QVariant(v.code));
}

// The flags are bits: 1 for vault files only, 2 for multiple selection, 4 for relative paths. A
// value of 5 checks the first and the last. mvOnFlagsChange builds the same sum.
void PropButton::mvSetFlagChecks(int flags)
{
    m_onlyVault->setChecked(flags & 1);
    m_multiple->setChecked(flags & 2);
    m_relative->setChecked(flags & 4);
}

// Puts in just the current variable, with its id as item data. The full list is read only when the
// user opens the combo.
void PropButton::mvSetVariable(const QString &name, int id)
{
    m_variable->clear();
    m_variable->addItem(name, QVariant(id));
    m_variable->setCurrentIndex(0);
}

// Selects the row for a code, such as row 8 for 58 (Email). With a variable named, an unlisted
// code becomes 3 and the caller's value is changed through the reference. Without a variable the
// code is kept and the combo disabled.
void PropButton::mvSelectUserValue(const QString &name, int &userValue)
{
    int index = m_userValue->findData(QVariant(userValue));
    if (!name.isEmpty() && index < 0) {
        userValue = 3;
        index = 0;
    }
    m_userValue->setEnabled(!name.isEmpty());
    m_userValue->setCurrentIndex(index);
}

// Takes the command apart, lets the callback change the parts by reference, and puts it together
// again. Parts the callback ignores survive the edit. Nothing happens when no control is selected.
void PropButton::mvStore(const std::function<void(int &, QString &, int &, QString &, int &, int &)> &edit)
{
    CardCtrl *ctrl = mpoCtrl();
    if (!ctrl)
        return;
    QString name, text;
    int id = 0, flags = 0, userValue = 0;
    int kind = CardCtrl::siParseCommand(ctrl->moCommand, name, id, text, flags, userValue);
    edit(kind, name, id, text, flags, userValue);
    ctrl->mvSetCommand(CardCtrl::soMakeCommand(kind, name, id, text, flags, userValue));
    mvSetModified();
}

void PropButton::mvOnCaptionChange()
{
    CardCtrlView *view = mpoCtrlView();
    if (mbLoading || !view)
        return;
    // The caption goes through the view and not straight into the control.
    view->mvSetText(m_caption->text());
    mvSetModified();
}

void PropButton::mvOnCommandChange()
{
    CardCtrl *ctrl = mpoCtrl();
    if (mbLoading || !ctrl)
        return;
    // The box is shown for kind 0 only, where its text is the whole command, so it is stored
    // directly without parsing the old one.
    ctrl->mvSetCommand(m_command->text());
    mvSetModified();
}

void PropButton::mvOnTextChange()
{
    if (mbLoading)
        return;
    mvStore([this](int &, QString &, int &, QString &text, int &, int &) { text = m_text->text(); });
}

void PropButton::mvOnFlagsChange()
{
    mvStore([this](int &, QString &, int &, QString &, int &flags, int &) {
        flags =
            (m_onlyVault->isChecked() ? 1 : 0) + (m_multiple->isChecked() ? 2 : 0) + (m_relative->isChecked() ? 4 : 0);
    });
}

void PropButton::mvOnUserValueChange()
{
    mvStore([this](int &, QString &, int &, QString &, int &, int &userValue) {
        // Without a selection the code stored is 0.
        userValue = m_userValue->currentIndex() < 0 ? 0 : m_userValue->currentData().toInt();
    });
}

void PropButton::mvOnVariableDropDown()
{
    // The list is rebuilt each time it opens, so the selected name is remembered here and looked
    // up again afterwards.
    const QString selected = m_variable->currentText();
    m_variable->clear();
    CFormwrightDoc *doc = mpoGetDoc();
    if (!doc)
        return;
    VarLib &lib = VarLib::instance();
    {
        ComboAdderStd adder(m_variable);
        lib.mvEnumVariables(
            [&adder](const QString &name, int position, std::int32_t) {
                // The entry carries the variable's id, which the command records.
                VarDefData def;
                def.moName = name;
                // The enumeration gives no id that is used here, so each name is looked up in the
                // library; a name without a definition gets id 0.
                const std::int32_t id = VarLib::instance().mbGetVarDef(def, 0) ? def.mlID : 0;
                adder.miAdd(name, position, id);
            },
            int(doc->moCard().meGetType()));
    }
    // A name that is no longer in the list gives -1, and the combo then shows no selection.
    m_variable->setCurrentIndex(m_variable->findText(selected, Qt::MatchExactly));
}

void PropButton::mvOnVariableChange()
{
    if (mbLoading)
        return;
    mvStore([this](int &kind, QString &name, int &id, QString &, int &, int &userValue) {
        // With no row selected, the name and id already in the command are kept.
        if (m_variable->currentIndex() >= 0) {
            name = m_variable->currentText();
            id = m_variable->currentData().toInt();
        }
        // Done inside the callback so that a code corrected by mvSelectUserValue is written in the
        // same store. Naming the first variable for a user search thus also turns code 0 into 3.
        if (kind == 5)
            mvSelectUserValue(name, userValue);
    });
}

void PropButton::mvOnCommandTypeChange()
{
    const int kind = m_kind->currentIndex();
    mvShowForCommandType(kind);
    CardCtrl *ctrl = mpoCtrl();
    if (!ctrl)
        return;
    QString name, text;
    int id = 0, flags = 0, userValue = 0;
    const int parsed = CardCtrl::siParseCommand(ctrl->moCommand, name, id, text, flags, userValue);
    // The parts are carried over to the new kind, so a variable or text survives the switch.
    // Choosing the same kind again leaves the command and the modified state alone.
    if (kind != parsed) {
        ctrl->mvSetCommand(CardCtrl::soMakeCommand(kind, name, id, text, flags, userValue));
        mvSetModified();
    }
    // The boxes are refilled from the parsed parts with the text handlers held off, since the
    // command has been written above.
    mbLoading = true;
    m_command->setText(text);
    m_text->setText(text);
    mvSetVariable(name, id);
    mvSetFlagChecks(flags);
    if (kind == 5)
        mvSelectUserValue(name, userValue);
    mbLoading = false;
}

// Returns false and leaves the box alone if the result would pass 253 characters: 250 plus " %1"
// fits, 251 plus " %1" does not. On success setText fires textChanged, and mvOnCommandChange
// stores the command.
bool PropButton::mbAppendToCommand(const QString &text)
{
    const QString result = m_command->text() + text;
    if (result.size() < 254) {
        m_command->setText(result);
        return true;
    }
    giMsg(TSS_internal(74, QStringLiteral("TS"), QString(), QStringLiteral("Can not add, string would get too long.")),
          MB_OK | MB_ICONWARNING);
    return false;
}

void PropButton::mvOnInsertMenu()
{
    QMenu menu(this);
    const auto add = [&](std::uint32_t id, const char *text, int item) {
        menu.addAction(buttonText(id, text))->setData(item);
    };
    add(1033, "Browse...", kMenuBrowse);
    menu.addSeparator();
    add(1034, "+ File Path (%1)", kMenuFilePath);
    add(1035, "+ Database Name (%2)", kMenuDatabase);
    add(1036, "+ File Name (%3)", kMenuFileName);
    add(1037, "+ File Extension (%4)", kMenuExtension);
    add(1038, "+ Folder Path (%5)", kMenuFolderPath);
    add(1039, "+ Percent (%%)", kMenuPercent);
    const QPoint at = m_menu->mapToGlobal(QPoint(m_menu->width(), m_menu->height()));
    // Zero stands for a dismissed menu, and mvOnMenuItem ignores it.
    int item = 0;
    if (moChooseMenuItem) {
        item = moChooseMenuItem(at);
    } else {
        menu.setLayoutDirection(Qt::RightToLeft);
        // The point is the button's lower right corner, moved left by the menu's width so that the
        // menu ends at the button's right edge.
        if (QAction *chosen = menu.exec(at - QPoint(menu.sizeHint().width(), 0)))
            item = chosen->data().toInt();
    }
    mvOnMenuItem(item);
}

void PropButton::mvOnMenuItem(int item)
{
    // The order must follow the menu enum from kMenuFilePath to kMenuPercent, since the item
    // number less kMenuFilePath is the index. kMenuFileName is 5, which gives index 2 and " %3".
    // The leading space separates it from what is already typed.
    static const char *const kPlaceholders[] = {" %1", " %2", " %3", " %4", " %5", " %%"};
    if (item == kMenuBrowse)
        mvOnBrowseProgram();
    else if (item >= kMenuFilePath && item <= kMenuPercent)
        mbAppendToCommand(QString::fromLatin1(kPlaceholders[item - kMenuFilePath]));
}

void PropButton::mvOnBrowseProgram()
{
    const QString path = alertpane::prompter().getOpenFileName(
        this, TSS_internal(17, QStringLiteral("TS"), QString(), QStringLiteral("Browse for program")), QString(),
        TSS_internal(16, QStringLiteral("TS"), QString(),
                     QStringLiteral("Program Files (*.exe)|*.exe|All Files (*.*)|*.*||")));
    CardCtrl *ctrl = mpoCtrl();
    if (path.isEmpty() || !ctrl)
        return;
    // The quotes keep a path with spaces together as one program name.
    const QString quoted = QLatin1Char('"') + path + QLatin1Char('"');
    // The whole command is replaced by a kind 0 command, so arguments typed earlier are dropped.
    ctrl->mvSetCommand(CardCtrl::soMakeCommand(0, QString(), 0, quoted, 0, 0));
    // The command is already stored, so the box is updated without letting mvOnCommandChange store
    // it a second time.
    mbLoading = true;
    m_command->setText(quoted);
    mbLoading = false;
    mvSetModified();
}
