/*
 * Walks the user through creating a file vault and then runs the creation. The pages built here
 * share one CreateVaultLogic, owned by the wizard: they fill their controls from it, and a Next
 * that passes its checks writes the input back. The summary page reads those values again at each
 * activation, and its Finish button starts the creation through the wizard's mhRun(). A page
 * reaches the logic through its sheet, so the logic is first usable in the setup hooks and not in
 * a page's constructor. Once a run has ended, the summary's done flag changes what Finish and
 * Cancel do.
 */
#include "modules/vaultcreation/createvaultwizard.h"

#include "modules/replication/mirrovane/shared/serverfoldertree.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/paceboard/progressdialog.h"
#include "outside/wordhall/controlid.h"
#include "outside/wordhall/wordhall.h"
#include "platform/com.h"
#include "platform/dynlib.h"
#include "platform/hresult_codes.h"
#include "platform/paths.h"
#include "shared/adminbase/ifvmanager.h"
#include "shared/infra/settings.h"
#include "shared/ui/waitcursor.h"
#include "shared/ui/wficonloader.h"

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace hostwarden {

namespace {

QString tessary(std::uint32_t id, const char *english)
{
    return TSS_internal(id, QStringLiteral("TS"), QStringLiteral("Tessary"), QString::fromUtf8(english));
}

// The width of the side image painted at the left of the exterior pages.
constexpr int kSideWidth = 164;

// The layout must already be installed on its page: addWidget() then makes the page the label's
// parent, which is why nothing here deletes the label. The id is what findControl() later looks
// for.
QLabel *addLabel(QBoxLayout *layout, int id, const QString &text, bool wrap = true)
{
    auto *label = new QLabel(text);
    label->setWordWrap(wrap);
    setControlId(label, id);
    layout->addWidget(label);
    return label;
}

// A bitmap of the error-resource library "Faultbook", found in the folder of
// the product's "Location" (machine, else user), else in the program's
// folder; null when the library or the bitmap is missing.
QImage resourceBitmap(int id)
{
    Registry root;
    // The user's key is tried only when the machine's key cannot be opened. A machine key that
    // opens but holds no usable "Location" leads straight to the program's folder, not to the
    // user's key.
    if (!root.mbOpen(HKEY_LOCAL_MACHINE, hs::productRootKey(), KEY_QUERY_VALUE, false))
        root.mbOpen(HKEY_CURRENT_USER, hs::productRootKey(), KEY_QUERY_VALUE, false);
    QString folder;
    // The limit counts bytes in the local 8-bit encoding, not characters: 259 bytes pass, 260 do
    // not, and a folder with non-ASCII letters may reach the limit with fewer characters.
    if (!root.mbGetString(QStringLiteral("Location"), folder) || folder.toLocal8Bit().size() >= 260)
        folder.clear();
    if (folder.isEmpty())
        folder = hs::programFolder();
    hs::DynLib library;
    if (!library.load(hs::withTrailingSeparator(folder, QLatin1Char('/')) + QStringLiteral("Faultbook.dll")))
        return QImage();
    using Fn = int (*)(int kind, int id, int size, const unsigned char **data, int *length);
    const Fn resource = library.resolveAs<Fn>("faultbookResource");
    const unsigned char *data = nullptr;
    int length = 0;
    // The order matters: the function pointer is tested before it is called, and the data and
    // length are looked at only after the call has answered 0. Any failure gives the null image
    // that callers treat as "no picture".
    if (!resource || resource(2, id, 0, &data, &length) != 0 || !data || length <= 0)
        return QImage();
    // Copied before the library goes.
    return QImage::fromData(data, length).copy();
}

} // namespace

// The cut-offs are lower bounds tested from the largest down, so a width between two steps takes
// the lower step: 36 gives 220, 23 gives 218, and anything under 20 gives 214. Reordering the
// tests would let a small cut-off catch the large widths.
int giGetSideBitmapID(int smallIconWidth)
{
    if (smallIconWidth >= 40)
        return 221;
    if (smallIconWidth >= 32)
        return 220;
    if (smallIconWidth >= 24)
        return 219;
    if (smallIconWidth >= 20)
        return 218;
    return 214;
}

// --- the sheet ---

CreateVaultWizard::CreateVaultWizard(IServerNode *server, QWidget *parent, RefPtr<IFVManager> manager)
    : CWizardSheet(QStringLiteral("CreateVaultWizard"), parent, 0, false, QStringLiteral("CreateVaultWizard"))
{
    setObjectName(QStringLiteral("CreateVaultWizard"));
    // Created before any page is added, because the pages fetch it through the sheet as soon as
    // they are set up.
    m_logic = std::make_unique<CreateVaultLogic>(server, std::move(manager));
    // The header picture of the interior pages, from the error-resource library.
    mvSetHeaderBitmap(resourceBitmap(213));
    const int iconWidth = QApplication::style()->pixelMetric(QStyle::PM_SmallIconSize);
    auto *welcome = new CVStepWelcome;
    welcome->mvSetSideImage(iconWidth);
    // The order of these calls must match PageIndex, whose values are used as positions in the
    // sheet: pgFinish is 8, so the summary has to be the ninth page added. A page inserted here
    // needs its entry at the same place in the enum.
    mvAddOwnedPage(welcome);
    mvAddOwnedPage(new CVStepName);
    mvAddOwnedPage(new CVStepRoot);
    mvAddOwnedPage(new CVStepDatabase);
    mvAddOwnedPage(new CVStepDateformat);
    mvAddOwnedPage(new CVStepAdmin);
    mvAddOwnedPage(new CVStepConfigureVault);
    mvAddOwnedPage(new CVStepConfigureVaultDetails);
    auto *finish = new CVStepFinish;
    finish->mvSetSideImage(iconWidth);
    mvAddOwnedPage(finish);
    resize(760, 520);
}

// The body still has both holders of passwords at hand: the logic is a member and is destroyed
// only after the body has run, and the password page is found by its type, so this does not depend
// on its position in the sheet.
CreateVaultWizard::~CreateVaultWizard()
{
    // The passwords typed on the pages and handed to the logic go with the
    // wizard.
    for (int i = 0; i < miPageCount(); ++i)
        if (auto *admin = dynamic_cast<CVStepAdmin *>(mpoGetWizardPage(i)))
            admin->mvClear();
    m_logic->m_adminPassword.fill(QLatin1Char(' '));
    m_logic->m_adminPassword.clear();
    m_logic->m_sqlPassword.fill(QLatin1Char(' '));
    m_logic->m_sqlPassword.clear();
}

// A runner set by mvSetRunner() replaces the progress dialog entirely, and its answer is returned
// as it is. Otherwise the dialog works on the logic until exec() returns; the dialog's own return
// value is ignored and the outcome is read from the logic. Exceptions are not caught here, so the
// summary page handles the ComError.
HRESULT CreateVaultWizard::mhRun(QWidget *parent)
{
    if (m_runner)
        return m_runner(*m_logic, parent);
    ProgressDialog progress(m_logic.get(), parent, false);
    progress.exec();
    return m_logic->mhGetLastResult();
}

bool CreateVaultWizard::mbIsDone() const
{
    // The count is tested first so that the page is asked for only when the sheet has more than
    // eight pages. With fewer pages, or another type at that position, the answer is false.
    auto *finish = miPageCount() > pgFinish ? dynamic_cast<CVStepFinish *>(mpoGetWizardPage(pgFinish)) : nullptr;
    return finish && finish->mbIsDone();
}

void CreateVaultWizard::reject()
{
    // An ended run closes as accepted even when it failed or was cancelled. The dialog's result
    // therefore does not tell whether a vault was created.
    if (mbIsDone()) {
        accept();
        return;
    }
    // Only the summary page asks; on the earlier pages the wizard closes without a question. An
    // answer other than Yes leaves it open.
    if (miActiveIndex() == pgFinish
        && alertpane::prompter().messageBox(hwText(34, "Are you sure that you want to cancel the operation?"),
                                            MB_YESNO | MB_ICONQUESTION, QString(), this)
            != IDYES)
        return;
    CWizardSheet::reject();
}

// --- the page base ---

CreateVaultPage::CreateVaultPage(int kind, const QString &name, const QString &headerTitle, const QString &subtitle)
    : CWizardPage(kind, name, hwText(88, "Create New Vault"), headerTitle, subtitle, true)
{
    setObjectName(name);
}

// The cast is unchecked, so these pages may be added only to a CreateVaultWizard, and this must
// not be called before the page belongs to its sheet.
CreateVaultWizard *CreateVaultPage::mpoWizard() const { return static_cast<CreateVaultWizard *>(mpoGetSheet()); }

CreateVaultLogic &CreateVaultPage::mroLogic() const { return mpoWizard()->mroLogic(); }

// Setup runs once and before the activation hook, so mvOnActivate() can count on filled controls.
// Because it is not repeated, text typed on a page survives going back and forth. The flag is set
// before the hook is called, so a nested activation would not start the setup again.
void CreateVaultPage::mvOnSetActive()
{
    if (!m_initialised) {
        m_initialised = true;
        mvOnInitPage();
    }
    mvOnActivate();
    CWizardPage::mvOnSetActive();
}

// Call this after the page's constructor has installed its box layout, otherwise the margins stay
// as they were. The left margin becomes 164 + 16 = 180 pixels, which keeps the labels clear of the
// strip; it is set even when no bitmap could be loaded.
void CreateVaultPage::mvSetSideImage(int smallIconWidth)
{
    m_sideBitmap = giGetSideBitmapID(smallIconWidth);
    m_side = resourceBitmap(m_sideBitmap);
    if (auto *box = qobject_cast<QBoxLayout *>(layout()))
        box->setContentsMargins(kSideWidth + 16, 16, 16, 16);
}

void CreateVaultPage::paintEvent(QPaintEvent *event)
{
    if (!m_side.isNull()) {
        // The picture at its own proportions at the top of the strip (made
        // smaller only when the page is lower), the strip below it in the
        // picture's own background colour.
        QPainter painter(this);
        painter.fillRect(QRect(0, 0, kSideWidth, height()), m_side.pixelColor(0, 0));
        // The picture is fitted into a box of the strip's width and the smaller of page height and
        // picture height. A 164 x 314 picture on a page 400 high keeps its size; on a page 157
        // high it shrinks to 82 x 157, and the fill drawn before covers the rest of the strip.
        const QSize size = m_side.size().scaled(kSideWidth, std::min(height(), m_side.height()), Qt::KeepAspectRatio);
        painter.drawImage(QRect(QPoint(0, 0), size), m_side);
    }
    CWizardPage::paintEvent(event);
}

// The focus is moved after the box has returned, so the user can correct the input at once. An id
// that is not found on this page just leaves the focus alone.
void CreateVaultPage::warn(const QString &text, int focusControl, std::uint32_t style)
{
    alertpane::prompter().messageBox(text, style, QString(), this);
    if (QWidget *control = findControl(this, focusControl))
        control->setFocus();
}

// --- welcome ---

CVStepWelcome::CVStepWelcome() : CreateVaultPage(pkExterior, QStringLiteral("CVStepWelcome"))
{
    auto *layout = new QVBoxLayout(this);
    addLabel(layout, idTitle, QStringLiteral("Welcome!"));
    addLabel(layout, idText,
             QStringLiteral("This wizard will guide you through the steps necessary to create a new file vault in "
                            "Velmora. Press Next to begin."));
    addLabel(layout, 1007, QString());
    layout->addStretch();
    gvSetTitleFont(this, idTitle);
}

// --- name ---

CVStepName::CVStepName()
    : CreateVaultPage(pkInterior, QStringLiteral("CVStepName"), hwText(57, "Choose vault name"),
                      hwText(58, "Enter a name and description for the new file vault."))
{
    auto *layout = new QVBoxLayout(this);
    addLabel(layout, idText,
             QStringLiteral("This step lets you choose a name for your vault. This should be a short but "
                            "descriptive name, without any spaces."));
    addLabel(layout, 1004, QStringLiteral("Vault name:"));
    m_name = new QLineEdit;
    m_name->setMaxLength(31);
    setControlId(m_name, idNameEdit);
    layout->addWidget(m_name);
    addLabel(layout, 1005, QStringLiteral("Vault description (optional):"));
    m_description = new QLineEdit;
    setControlId(m_description, idDescriptionEdit);
    layout->addWidget(m_description);
    layout->addStretch();
}

void CVStepName::mvOnInitPage()
{
    m_name->setText(mroLogic().m_vaultName);
    m_description->setText(mroLogic().m_description);
}

void CVStepName::mvOnActivate()
{
    // The name is what the page asks for: typing goes there at once.
    m_name->setFocus();
    m_name->selectAll();
}

bool CVStepName::mbOnWizardNext()
{
    // The cut comes before the trimming and repeats the edit's own limit of 31 characters. Spaces
    // around the name are dropped: "  Docs " is checked and stored as "Docs".
    const QString name = m_name->text().left(31).trimmed();
    WaitCursor wait;
    // A refused name keeps the user on the page and leaves both the name and the description in
    // the logic untouched.
    if (!mroLogic().mbValidateVaultName(name, false)) {
        m_name->setFocus();
        return false;
    }
    mroLogic().m_vaultName = name;
    mroLogic().m_description = m_description->text();
    return true;
}

// --- archive folder ---

CVStepRoot::CVStepRoot()
    : CreateVaultPage(pkInterior, QStringLiteral("CVStepRoot"), hwText(59, "Select vault archive folder"),
                      hwText(60, "Select in which archive folder on the archive server this vault will be created."))
{
    auto *grid = new QGridLayout(this);
    auto *text = new QLabel(QStringLiteral("This step lets you select which root folder on the archive server you "
                                           "would like your vault to be created in."));
    text->setWordWrap(true);
    setControlId(text, idText);
    grid->addWidget(text, 0, 0, 1, 2);
    auto *treeLabel = new QLabel(QStringLiteral("Vault root folder:"));
    setControlId(treeLabel, 1019);
    grid->addWidget(treeLabel, 1, 0);
    auto *listLabel = new QLabel(QStringLiteral("Existing vaults:"));
    setControlId(listLabel, 1020);
    grid->addWidget(listLabel, 1, 1);
    m_tree = new replication::VaultFolderTreeCtrl;
    setControlId(m_tree, idFolderTree);
    grid->addWidget(m_tree, 2, 0);
    m_vaults = new QListWidget;
    setControlId(m_vaults, idExistingVaults);
    grid->addWidget(m_vaults, 2, 1);
    // Connected to the current item, so the list of existing vaults also follows the keyboard and
    // not just mouse clicks.
    connect(m_tree, &QTreeWidget::currentItemChanged, this, [this] { onSelectionChanged(); });
}

// The folder tree gets its manager here and not in the constructor, because the logic cannot be
// reached until the page is in its sheet.
void CVStepRoot::mvOnInitPage() { m_tree->mhInitialize(mroLogic().mpoGetManager()); }

void CVStepRoot::onSelectionChanged()
{
    // Emptied before the early return, so an item without a path, or no item at all, shows an
    // empty list and not the vaults of the folder selected before.
    m_vaults->clear();
    QTreeWidgetItem *item = m_tree->currentItem();
    const QString path = item ? m_tree->moGetItemPath(item) : QString();
    IFVManager *manager = mroLogic().mpoGetManager();
    if (path.isEmpty() || !manager)
        return;
    QStringList names;
    manager->mhGetSubKeys(path, names);
    // Each name goes in as the first row, so the list shows them reversed.
    for (const QString &name : names)
        m_vaults->insertItem(0, name);
}

// Every leading backslash goes, the inner ones stay: "\\Main\Vaults" becomes "Main\Vaults". With
// no current item the result is empty, which mbOnWizardNext() refuses.
QString CVStepRoot::moGetPath() const
{
    QTreeWidgetItem *item = m_tree->currentItem();
    QString path = item ? m_tree->moGetItemPath(item) : QString();
    while (path.startsWith(QLatin1Char('\\')))
        path.remove(0, 1);
    return path;
}

bool CVStepRoot::mbOnWizardNext()
{
    const QString path = moGetPath();
    // Since the leading backslashes are gone, one that remains proves that the path has at least
    // two levels. "Main" alone is refused just like an empty selection, while "Main\Vaults"
    // passes.
    if (!path.contains(QLatin1Char('\\'))) {
        warn(tessary(182, "You must specify a folder."), idFolderTree);
        return false;
    }
    mroLogic().m_archiveFolder = path;
    return true;
}

// --- admin password ---

CVStepAdmin::CVStepAdmin()
    : CreateVaultPage(pkInterior, QStringLiteral("CVStepAdmin"), hwText(39, "Create the admin user"),
                      hwText(40, "Set the default password for the admin user."))
{
    auto *layout = new QVBoxLayout(this);
    addLabel(layout, idText,
             QStringLiteral("This step lets you change the password of the 'admin' user. The 'admin' user always "
                            "exists in a file vault, and will be the first user in your newly created vault. Make "
                            "sure you store the password of the 'admin' user in a safe place."));
    m_default = new QCheckBox(QStringLiteral("Use the default 'admin' password for this archive server"));
    setControlId(m_default, idDefaultPassword);
    layout->addWidget(m_default);
    m_noPassword = addLabel(layout, idNoPasswordNote,
                            QStringLiteral("This archive server's default 'admin' password is empty: the 'admin' "
                                           "user of the new vault will have no password."));
    m_noPassword->hide();
    addLabel(layout, idPasswordLabel, QStringLiteral("Admin Password:"));
    m_password = new QLineEdit;
    m_password->setEchoMode(QLineEdit::Password);
    setControlId(m_password, idPassword);
    layout->addWidget(m_password);
    addLabel(layout, idConfirmLabel, QStringLiteral("Confirm Password:"));
    m_confirm = new QLineEdit;
    m_confirm->setEchoMode(QLineEdit::Password);
    setControlId(m_confirm, idConfirm);
    layout->addWidget(m_confirm);
    layout->addStretch();
    // The clicked signal comes from the user only; setChecked() does not send it. That is why
    // mvOnInitPage() calls the handler itself after setting the box.
    connect(m_default, &QCheckBox::clicked, this, [this] { onDefaultClicked(); });
}

void CVStepAdmin::mvOnInitPage()
{
    m_default->setChecked(mroLogic().m_useDefaultAdminPassword);
    onDefaultClicked();
}

// Brings the page in line with the box: the password fields and their labels are usable only for
// an own password, and the note about an empty default shows only while the default is in use and
// is empty.
void CVStepAdmin::onDefaultClicked()
{
    const bool own = !m_default->isChecked();
    m_noPassword->setVisible(!own && mroLogic().m_defaultAdminPassword.isEmpty());
    // The search starts at this page because ControlId reuses numbers: 1010 is the confirm field
    // here and the folder tree on another page.
    for (int id : {int(idPasswordLabel), int(idConfirmLabel), int(idPassword), int(idConfirm)})
        if (QWidget *w = findControl(this, id))
            w->setEnabled(own);
    if (own)
        m_password->setFocus();
}

bool CVStepAdmin::mbOnWizardNext()
{
    const bool useDefault = m_default->isChecked();
    QString password;
    if (!useDefault) {
        // Both fields are trimmed before they are compared, so spaces around a password never
        // become part of it: " abc" and "abc " match and "abc" is stored.
        password = m_password->text().trimmed();
        const QString confirm = m_confirm->text().trimmed();
        // Answering Yes to an empty password does not end the checks. The comparison below still
        // runs, so an empty password with text in the confirm field is refused.
        if (password.isEmpty()
            && alertpane::prompter().messageBox(
                   tessary(21,
                           "You haven't entered a password for the \"Admin\" user.\nAre you sure you don't want "
                           "a password for \"Admin\"?"),
                   MB_YESNO | MB_ICONQUESTION, QString(), this)
                != IDYES) {
            m_password->setFocus();
            return false;
        }
        if (password != confirm) {
            warn(tessary(22,
                         "The \"Confirm\" field doesn't match the \"Password\" field.\nPlease re-type the "
                         "password."),
                 idPassword, MB_OK);
            return false;
        }
    }
    // Written only after all checks have passed. The password is stored just for an own password,
    // so one accepted earlier stays in the logic when the user comes back and ticks the default;
    // the flag records the choice.
    mroLogic().m_useDefaultAdminPassword = useDefault;
    if (!useDefault)
        mroLogic().m_adminPassword = password;
    return true;
}

void CVStepAdmin::mvClear()
{
    for (QLineEdit *edit : {m_password, m_confirm}) {
        edit->setText(QString(edit->text().size(), QLatin1Char(' ')));
        edit->clear();
    }
}

// --- summary ---

CVStepFinish::CVStepFinish() : CreateVaultPage(pkExterior, QStringLiteral("CVStepFinish"))
{
    auto *layout = new QVBoxLayout(this);
    addLabel(layout, idTitle, QStringLiteral("Review information"));
    addLabel(layout, idText,
             QStringLiteral("This wizard has now collected enough information to create a new file vault. Please "
                            "review the information below and press Finish to create the vault."));
    auto *group = addLabel(layout, 1032, QStringLiteral("Vault parameters"));
    group->setStyleSheet(QStringLiteral("font-weight: bold"));
    m_summary = new QTreeWidget;
    m_summary->setColumnCount(2);
    m_summary->setHeaderHidden(true);
    m_summary->setRootIsDecorated(false);
    setControlId(m_summary, idSummaryList);
    layout->addWidget(m_summary, 1);
    auto *row = new QHBoxLayout;
    auto *icon = new QLabel;
    setControlId(icon, idWarningIcon);
    row->addWidget(icon, 0, Qt::AlignTop);
    auto *backup = new QLabel(QStringLiteral("It is highly recommended to take daily backups of the file vault "
                                             "database and archives together for the best level of disaster "
                                             "recovery. For details, refer to the Tarnwick Zef Installation Guide."));
    backup->setWordWrap(true);
    setControlId(backup, 1062);
    row->addWidget(backup, 1);
    layout->addLayout(row);
    gvSetTitleFont(this, idTitle);
}

void CVStepFinish::mvOnInitPage()
{
    // The widths are meant for 96 dpi and scaled to the screen: at 144 dpi the factor is 1.5 and
    // the columns become 225 and 375 pixels wide.
    const double scale = logicalDpiX() / 96.0;
    m_summary->setColumnWidth(0, int(150 * scale));
    m_summary->setColumnWidth(1, int(250 * scale));
    if (auto *icon = findControlAs<QLabel>(this, idWarningIcon)) {
        const hs::IconHandle warning = ghLoadWfPngIconAsPerDPI(QStringLiteral("PNG_WARNING"), 4);
        // The style's own warning icon stands in when the program's icon could not be loaded, so
        // the backup advice keeps its sign.
        icon->setPixmap(warning ? QPixmap::fromImage(warning.image())
                                : style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(16, 16));
    }
}

// The rows are rebuilt at each activation and not in mvOnInitPage(), because the user may go back,
// change a value and return. Without the clear() the list would grow by five rows each time.
void CVStepFinish::mvOnActivate()
{
    m_summary->clear();
    const CreateVaultLogic &logic = mroLogic();
    // The embedded database shows its entry's name rather than its empty text.
    const QString server = logic.m_sqlServer.isEmpty() ? db::embeddedName() : logic.m_sqlServer;
    const QList<std::pair<QString, QString>> rows = {
        {hwText(63, "Vault name:"), logic.m_vaultName},       {hwText(64, "Archive folder:"), logic.m_archiveFolder},
        {hwText(65, "Description:"), logic.m_description},    {hwText(66, "Database server:"), server},
        {hwText(67, "Database name:"), logic.m_databaseName},
    };
    // Constructing an item with the tree as parent adds it and hands over ownership, so the bare
    // new needs no matching delete; clear() frees the items on the next activation.
    for (const auto &[property, value] : rows)
        new QTreeWidgetItem(m_summary, {property, value});
}

// The details page sits directly before the summary but is of use only for a standard
// configuration that has sections. Without the standard choice, a configuration or its sections,
// Back jumps over it to pgConfigure; otherwise -1 names no special page. The tests run in this
// order so that a null configuration is never dereferenced.
int CVStepFinish::miGetBackPage()
{
    const CreateVaultLogic &logic = mroLogic();
    if (!logic.m_useStandardConfig || !logic.m_configuration || logic.m_configuration->moSections.isEmpty())
        return pgConfigure;
    return -1;
}

// Serves two presses. The first runs the creation and returns false, which keeps the page open to
// show the outcome; the second finds m_done set and lets the sheet finish.
bool CVStepFinish::mbOnWizardNext()
{
    if (m_done)
        return true;
    HRESULT hr = S_OK;
    // A ComError is shown and leaves m_done unset, so the page keeps its review text and its
    // buttons, and Finish can be pressed again. A failure returned as an HRESULT ends the run for
    // good instead.
    try {
        hr = mpoWizard()->mhRun(this);
    } catch (const ComError &e) {
        gvShowErrorMessage(hwText(73, "Could not create a new file vault."), e.error(), e.description());
        return false;
    }
    auto *title = findControlAs<QLabel>(this, idTitle);
    auto *text = findControlAs<QLabel>(this, idText);
    if (SUCCEEDED(hr)) {
        // The outcome replaces the page's own title and text, while the parameter list below stays
        // visible.
        title->setText(hwText(47, "Completed!"));
        text->setText(hwText(48, "The new file vault has been created successfully."));
    } else if (hr == E_VONK_CANCELLED_BY_USER) {
        title->setText(hwText(49, "Cancelled!"));
        text->setText(hwText(50, "The create vault operation was cancelled."));
    } else {
        title->setText(hwText(51, "Failed!"));
        text->setText(hwText(52,
                             "The new file vault has not been created.\n\nAn unrecoverable error occurred in the "
                             "create vault operation. All operations executed prior to the error has been "
                             "undone."));
    }
    // Set for success, cancellation and failure alike: from here on a further Finish does not
    // start a second creation, and reject() closes the wizard without asking.
    m_done = true;
    // Only Close remains.
    CWizardSheet *sheet = mpoGetSheet();
    sheet->mvSetWizardButtons(hs::wizard::bFinish);
    if (auto *finish = findControlAs<QPushButton>(sheet, CWizardSheet::kIdFinish))
        finish->setText(hwText(53, "Close"));
    if (QWidget *cancel = findControl(sheet, CWizardSheet::kIdCancel))
        cancel->setEnabled(false);
    return false;
}

} // namespace hostwarden
