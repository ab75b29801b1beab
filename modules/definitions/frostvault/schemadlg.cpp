/*
 * Builds and runs the modal form for one cold-storage schema and writes the record back only after
 * its checks pass. The constructor lays out the controls and lets the two pattern controls take
 * over their placeholder edits; miRun then fills everything once through load and alternates
 * between the modal loop and save until save succeeds or the user cancels. Folders have two forms:
 * the list holds them with the root prefix, the record without it, and shownFolder and
 * storedFolder convert between the two. The folder picker and the pattern controls call back into
 * the dialog, to vet a folder and to refresh an example.
 */
#include "modules/definitions/frostvault/schemadlg.h"

#include "modules/definitions/common/shared/defcommon.h"
#include "modules/definitions/frostvault/fvnodes.h"
#include "modules/replication/mirrovane/shared/intervals.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/querion/spfrostvault.h"
#include "outside/wordhall/controlid.h"
#include "outside/wordhall/strwnd.h"
#include "shared/ui/charlimit.h"

#include "platform/hresult_codes.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSizeGrip>
#include <QTextEdit>
#include <QVBoxLayout>

using namespace frostvault;

namespace {

// What the target folder and the media name take as typed, pasted or
// inserted, in characters of stored form.
constexpr int kMaxPattern = 260;

// The number of versions to keep is a 32-bit signed number in the record
// and in the export block: a number beyond that range cannot be typed (a
// plain integer validator lets it stand as "intermediate").
class VersionsValidator : public QIntValidator
{
public:
    using QIntValidator::QIntValidator;
    // Narrows only the undecided case of the base class. For instance 2147483648, one past the top
    // of 2147483647, parses as a 64-bit number and becomes Invalid, so the keystroke is refused.
    State validate(QString &input, int &pos) const override
    {
        const State state = QIntValidator::validate(input, pos);
        if (state != Intermediate)
            return state;
        // An empty box or a lone "-" does not parse, so it stays Intermediate and the user can go
        // on typing.
        bool number = false;
        const qlonglong value = input.trimmed().toLongLong(&number);
        return number && (value > top() || value < bottom()) ? Invalid : state;
    }
};

// Works on its own copy and cuts backslashes at both ends, so "\Proj\A\" becomes "Proj\A" and a
// path of nothing but backslashes becomes empty. Forward slashes stay.
QString trimBackslashes(QString path)
{
    while (path.startsWith(QLatin1Char('\\')))
        path.remove(0, 1);
    while (path.endsWith(QLatin1Char('\\')))
        path.chop(1);
    return path;
}

// A folder as the list shows it, from the root and the vault's folder path
// after it: under a local view folder the whole is a local path (with "/"
// throughout, no trailing separator); under the "$" of a vault without a
// local view it keeps the vault's backslashes.
QString shownFolder(const QString &root, QString full)
{
    // The size check keeps the root itself from being cut: with the root "$", the path "$\"
    // shrinks to "$" and stops there.
    while (full.size() > root.size() && (full.endsWith(QLatin1Char('\\')) || full.endsWith(QLatin1Char('/'))))
        full.chop(1);
    // A root that starts with "/" marks a local view. With the root "$", "$\Proj\A\" leaves here
    // as "$\Proj\A".
    if (!root.startsWith(QLatin1Char('/')) || !full.startsWith(root))
        return full;
    // Only the part after the root is converted, so the root stays exactly as long as storedFolder
    // expects when it cuts it off. With the root "/srv/view", "/srv/view\Proj\A" becomes
    // "/srv/view/Proj/A".
    return root + full.mid(root.size()).replace(QLatin1Char('\\'), QLatin1Char('/'));
}

// The vault's folder path of a listed folder, with backslashes and one
// trailing backslash, as the schema stores it.
QString storedFolder(const QString &root, const QString &shown)
{
    // The root is dropped by length, not by comparison, so the shown path must begin with the same
    // m_root it was listed under. "$\Proj\A" turns into "\Proj\A\" once the separator below is
    // added.
    QString path = shown.mid(root.size()).replace(QLatin1Char('/'), QLatin1Char('\\'));
    // The vault's top folder is listed as the bare root, which leaves an empty path here; it is
    // stored as a single backslash, and load turns that back into the root.
    if (!path.endsWith(QLatin1Char('\\')))
        path += QLatin1Char('\\');
    return path;
}

} // namespace

// The record is held by reference and must outlive the dialog. A null source is accepted: the root
// is then "$", the server list stays empty and Add does nothing. The root is read once, so that
// each folder conversion during the dialog's life uses the same prefix.
SchemaDlg::SchemaDlg(FrostvaultSchema &schema, FrostvaultSrc *src, QWidget *parent)
    : QDialog(parent)
    , m_schema(schema)
    , m_src(src)
    , m_root(src ? src->moGetRootPath() : QStringLiteral("$"))
    , m_target(Blob::BuiltInPatterns)
    , m_media(Blob::BuiltInPatterns)
{
    setObjectName(QStringLiteral("SchemaDlg"));
    setWindowTitle(text(30, QStringLiteral("Cold Storage Schema")));
    setWindowIcon(defs::namedIcon(QStringLiteral("PNG_COLD_STORE")));

    // The ids given by withId are what findControl goes by later, in updateMethod, fail and the
    // example labels, so a control that those must reach needs its id.
    m_name = withId(new QLineEdit(this), idcName);
    hs::ui::limitCharacters(m_name, 256);
    m_server = withId(new QComboBox(this), idcServer);
    // A form row of a caption and its control: the caption hands its
    // mnemonic to the control (a form sets no buddy for a given label).
    const auto formRow = [](QFormLayout *form, QLabel *caption, QWidget *control) {
        caption->setBuddy(control);
        form->addRow(caption, control);
    };
    auto *top = new QFormLayout;
    formRow(top, withId(new QLabel(text(31, QStringLiteral("Schema &name:")), this), idcNameLabel), m_name);
    formRow(top, withId(new QLabel(text(32, QStringLiteral("&Archive server:")), this), idcServerLabel), m_server);

    auto *method = withId(new QGroupBox(text(33, QStringLiteral("Cold storage method")), this), idcMethodGroup);
    // Both radio buttons have the group box as parent, which is what makes them exclude each
    // other.
    m_delete = withId(new QRadioButton(text(34, QStringLiteral("&Delete archive files")), method), idcDelete);
    m_copy = withId(new QRadioButton(text(35, QStringLiteral("&Copy archives to folder:")), method), idcCopy);
    // Placeholders that the pattern controls take over.
    auto *targetPlace = withId(new QLineEdit(method), idcTarget);
    auto *mediaPlace = withId(new QLineEdit(method), idcMedia);
    auto *targetMenu = withId(new QPushButton(QStringLiteral(">"), method), idcTargetMenu);
    auto *mediaMenu = withId(new QPushButton(QStringLiteral(">"), method), idcMediaMenu);
    targetMenu->setMaximumWidth(28);
    mediaMenu->setMaximumWidth(28);
    auto *targetRow = new QHBoxLayout;
    targetRow->addWidget(targetPlace, 1);
    targetRow->addWidget(targetMenu);
    auto *mediaRow = new QHBoxLayout;
    mediaRow->addWidget(mediaPlace, 1);
    mediaRow->addWidget(mediaMenu);
    auto *methodLayout = new QVBoxLayout(method);
    methodLayout->addWidget(m_delete);
    methodLayout->addWidget(m_copy);
    methodLayout->addLayout(targetRow);
    methodLayout->addWidget(withId(new QLabel(method), idcTargetExample));
    auto *mediaLabel = withId(new QLabel(text(36, QStringLiteral("&Media name:")), method), idcMediaLabel);
    mediaLabel->setBuddy(mediaPlace);
    methodLayout->addWidget(mediaLabel);
    methodLayout->addLayout(mediaRow);
    methodLayout->addWidget(withId(new QLabel(method), idcMediaExample));

    auto *versions = withId(new QGroupBox(text(37, QStringLiteral("Versions")), this), idcVersionsGroup);
    m_versions = withId(new QLineEdit(versions), idcVersions);
    // Given no range, the validator spans the whole int range, including zero and negative
    // numbers; save refuses those.
    m_versions->setValidator(new VersionsValidator(m_versions));
    m_neverMove =
        withId(new QCheckBox(text(38, QStringLiteral("Never move versions with &revisions to cold storage")), versions),
               idcNeverMove);
    auto *versionsLayout = new QFormLayout(versions);
    formRow(versionsLayout,
            withId(new QLabel(text(39, QStringLiteral("Number of versions to &keep per archive:")), versions),
                   idcVersionsLabel),
            m_versions);
    versionsLayout->addRow(m_neverMove);

    auto *left = new QVBoxLayout;
    left->addLayout(top);
    left->addWidget(method);
    left->addWidget(versions);
    left->addStretch();

    m_folders = withId(new QListWidget(this), idcFolders);
    m_folders->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_add = withId(new QPushButton(text(40, QStringLiteral("Add...")), this), idcAdd);
    m_remove = withId(new QPushButton(text(41, QStringLiteral("Remove")), this), idcRemove);
    auto *folderButtons = new QHBoxLayout;
    folderButtons->addStretch();
    folderButtons->addWidget(m_add);
    folderButtons->addWidget(m_remove);
    m_interval = withId(new QComboBox(this), idcInterval);
    m_schedule = withId(new QLineEdit(this), idcSchedule);
    hs::ui::limitCharacters(m_schedule, 256);
    auto *help = withId(new QLabel(defs::text(QStringLiteral("Mirrovane"), 1063,
                                              QStringLiteral("Format: \"minute hour weekday\"\nEach field can be "
                                                             "either a single number (7), a range (1-7) or a list "
                                                             "of values (1,3,4). An asterisk means all values.\nAll "
                                                             "times must be expressed in server local time.")),
                                   this),
                        idcScheduleHelp);
    help->setWordWrap(true);
    auto *right = new QVBoxLayout;
    // Each caption hands its mnemonic to the control below it.
    auto captioned = [this, right](QLabel *caption, QWidget *control, int stretch) {
        caption->setBuddy(control);
        right->addWidget(caption);
        right->addWidget(control, stretch);
    };
    captioned(
        withId(new QLabel(text(42, QStringLiteral("&Folders that are part of this schema:")), this), idcFoldersLabel),
        m_folders, 1);
    right->addLayout(folderButtons);
    captioned(withId(new QLabel(text(43, QStringLiteral("&Predefined interval:")), this), idcIntervalLabel), m_interval,
              0);
    captioned(withId(new QLabel(text(44, QStringLiteral("Interval &string:")), this), idcScheduleLabel), m_schedule, 0);
    right->addWidget(help);

    auto *columns = new QHBoxLayout;
    columns->addLayout(left);
    columns->addLayout(right, 1);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    setControlId(buttons->addButton(QDialogButtonBox::Help), idcHelp);
    connect(buttons, &QDialogButtonBox::helpRequested, this,
            [this] { StrWnd::mbShowHelpOrTell(this, QStringLiteral("SchemaDlg"), QStringLiteral("Frostvault")); });
    // OK only ends the modal run. The checks come afterwards, when miRun calls save, and a failed
    // one opens the dialog again with the controls as they were.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(buttons, 1);
    bottom->addWidget(withId(new QSizeGrip(this), idcGrip), 0, Qt::AlignBottom | Qt::AlignRight);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(columns, 1);
    layout->addLayout(bottom);

    // The pattern controls find their placeholders by id, so this has to come after those edits
    // have been created and numbered. The callbacks are registered before load sets the first
    // text.
    m_target.mvDDX_Control(this, idcTarget);
    m_media.mvDDX_Control(this, idcMedia);
    m_target.mvRegisterCallback(this);
    m_media.mvRegisterCallback(this);
    m_target.mvLimitText(kMaxPattern);
    m_media.mvLimitText(kMaxPattern);
    // An example of a long pattern is as long as the pattern: its label
    // takes the width the dialog has and shows the whole example as a tip,
    // so that the dialog does not grow past the screen.
    for (int id : {idcTargetExample, idcMediaExample})
        findControl(this, id)->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // The pattern controls hold one line each.
    for (Blob *blob : {&m_target, &m_media})
        blob->mroGetCtrl().setFixedHeight(m_name->sizeHint().height() + 4);

    // The clicked signal comes from the user and not from setChecked, so load has to call
    // updateMethod itself.
    connect(m_delete, &QRadioButton::clicked, this, [this] { updateMethod(); });
    connect(m_copy, &QRadioButton::clicked, this, [this] { updateMethod(); });
    connect(targetMenu, &QPushButton::clicked, this, [this] { m_target.mbShowMenu(idcTargetMenu); });
    connect(mediaMenu, &QPushButton::clicked, this, [this] { m_media.mbShowMenu(idcMediaMenu); });
    connect(m_folders, &QListWidget::itemSelectionChanged, this,
            [this] { m_remove->setEnabled(!m_folders->selectedItems().isEmpty()); });
    // Deleting a list item also takes it out of its list widget, so no separate removal is needed.
    // selectedItems returns a list of its own, which the deletions do not disturb.
    connect(m_remove, &QPushButton::clicked, this, [this] { qDeleteAll(m_folders->selectedItems()); });
    // The dialog is passed twice, as the parent window and as the hook through which mbOnFolder
    // can refuse a folder. mvAddFolder does not look for duplicates itself, so it relies on that
    // earlier question.
    connect(m_add, &QPushButton::clicked, this, [this] {
        QString path;
        if (m_src && m_src->mbPickFolder(this, this, path))
            mvAddFolder(path);
    });
    connect(m_interval, &QComboBox::currentIndexChanged, this,
            [this] { goOnIntervalComboChange(this, m_interval, idcSchedule); });
    resize(760, 520);
}

// The header only forward-declares FrostvaultSrc; here the type is complete when the RefPtr to it
// is destroyed.
SchemaDlg::~SchemaDlg() = default;

// Disables the copy settings under the delete method but leaves their text alone, so switching
// back to copy before OK brings back what was typed.
void SchemaDlg::updateMethod()
{
    const bool copy = !m_delete->isChecked();
    for (int id : {idcTarget, idcTargetMenu, idcMedia, idcMediaMenu})
        if (QWidget *w = findControl(this, id))
            w->setEnabled(copy);
}

void SchemaDlg::mvOnBlobChanged(Blob &blob)
{
    // The control is told apart by its address: whatever is not m_target counts as the media name.
    const int id = &blob == &m_target ? idcTargetExample : idcMediaExample;
    if (auto *label = findControlAs<QLabel>(this, id)) {
        label->setText(text(17, QStringLiteral("Example:")) + QLatin1Char(' ') + blob.moGetExample());
        label->setToolTip(label->text());
    }
}

// Expects the path with its root prefix. Clearing the selection first leaves the new row as the
// only selected one, so pressing Remove right after Add takes out just that folder; selecting the
// row also enables Remove through the selection signal.
void SchemaDlg::mvAddFolder(const QString &path)
{
    m_folders->clearSelection();
    const QString item = shownFolder(m_root, path);
    auto *row = new QListWidgetItem(defs::namedIcon(QStringLiteral("PNG_FOLDER_VAULT")), item, m_folders);
    row->setSelected(true);
    m_folders->scrollToItem(row);
}

bool SchemaDlg::mbOnFolder(int event, QWidget *window, void *, const QString &path)
{
    // Only event 2 is vetted; other events are let through.
    if (event != 2)
        return true;
    // The candidate is brought into the same form as the list rows, otherwise a trailing separator
    // would hide a duplicate. With the root "$", "$\Proj\A\" becomes "$\Proj\A" and matches a
    // listed "$\proj\a", as case is ignored.
    const QString wanted = shownFolder(m_root, trimBackslashes(path));
    for (int i = 0; i < m_folders->count(); ++i) {
        if (m_folders->item(i)->text().compare(wanted, Qt::CaseInsensitive) == 0) {
            // The message belongs to the window that asked, not to this dialog, and returning
            // false afterwards refuses the folder.
            alertpane::prompter().messageBox(
                text(14, QStringLiteral("The folder '%1' is already\nadded to this schema.")).arg(wanted),
                MB_OK | MB_ICONINFORMATION, productName(), window);
            return false;
        }
    }
    return true;
}

void SchemaDlg::load()
{
    m_name->setText(m_schema.moName.moGetText());
    (m_schema.mlMethod == 1 ? m_delete : m_copy)->setChecked(true);
    // A stored pattern longer than its box takes (brought in by an import,
    // or stored by an earlier version) is shown and kept whole: the limit is
    // for what is typed, pasted or inserted, which cannot make it longer.
    for (auto [blob, stored] : {std::pair {&m_target, m_schema.moTargetFolder.moGetText()},
                                std::pair {&m_media, m_schema.moMediaName.moGetText()}}) {
        // The limit is set before the text, so that a long stored pattern already fits when it
        // arrives.
        blob->mvLimitText(int(hs::ui::allowedCharacters(kMaxPattern, stored)));
        blob->mvSetText(stored);
    }
    updateMethod();
    m_versions->setText(QString::number(m_schema.mlVersionsToKeep));
    m_neverMove->setChecked(m_schema.mbNeverMoveRevisions);
    m_folders->clear();
    for (const SpStr &f : m_schema.moFolders) {
        // The record's folders carry no root, so it is put in front before the conversion: "$" and
        // "\Proj\A\" give "$\Proj\A".
        const QString item = shownFolder(m_root, m_root + f.moGetText());
        new QListWidgetItem(defs::namedIcon(QStringLiteral("PNG_FOLDER_VAULT")), item, m_folders);
    }
    // Nothing is selected yet; the selection signal enables the button later.
    m_remove->setEnabled(false);
    {
        // Clearing and filling the combo would otherwise fire currentIndexChanged, whose handler
        // works on the schedule box. The stored schedule is shown only after the block has ended.
        const QSignalBlocker block(m_interval);
        m_interval->clear();
        gvFillIntervalCombo(m_interval);
    }
    gvShowInterval(this, m_schema.moSchedule.moGetText(), idcSchedule, m_interval);
    QStringList servers;
    // A failed server query is reported but does not stop the dialog: any partial list is dropped,
    // and the stored server can still be offered below.
    const HRESULT hr = m_src ? m_src->mhGetServerList(servers) : S_OK;
    if (FAILED(hr)) {
        defs::messageBox(defs::errorText(hr), MB_OK, this);
        servers.clear();
    }
    m_server->clear();
    servers.sort(Qt::CaseInsensitive);
    m_server->addItems(servers);
    int at = -1;
    for (int i = 0; i < m_server->count() && at < 0; ++i)
        if (m_server->itemText(i).compare(m_schema.moArchiveServer.moGetText(), Qt::CaseInsensitive) == 0)
            at = i;
    // A stored server that the list lacks is appended and selected, so saving an otherwise
    // unchanged schema keeps it instead of switching to another one. For a record without a server
    // this adds an empty entry, which save refuses until a real one is chosen.
    if (at < 0) {
        m_server->addItem(m_schema.moArchiveServer.moGetText());
        at = m_server->count() - 1;
    }
    m_server->setCurrentIndex(at);
}

// Returns false in each case, so that save can report and leave in one statement. The control's id
// is kept for miFailedControl.
bool SchemaDlg::fail(const QString &message, int controlId)
{
    defs::messageBox(message, MB_OK, this);
    m_failedControl = controlId;
    if (QWidget *w = findControl(this, controlId))
        w->setFocus();
    return false;
}

// Collects everything in locals first and touches the record only after the last point that can
// return false, so a failed check followed by Cancel leaves the record as it was.
bool SchemaDlg::save()
{
    // Reset on each attempt. Declining the deletion warning also returns false but names no
    // control, so this stays 0 then.
    m_failedControl = 0;
    const QString name = m_name->text().trimmed();
    if (name.isEmpty())
        return fail(text(7, QStringLiteral("Please enter a schema name.")), idcName);
    const QString server = m_server->currentText().trimmed();
    if (server.isEmpty())
        return fail(text(12, QStringLiteral("Please select the archive server that should handle the cold storage.")),
                    idcServer);
    // 1 deletes and 0 copies. load shows any value other than 1 as copy, so a record that arrived
    // with 2 would be written back as 0.
    const long method = m_delete->isChecked() ? 1 : 0;
    // Under the delete method both stay empty, and the record's former target folder and media
    // name are overwritten with nothing.
    QString target, media;
    if (method == 0) {
        target = m_target.moGetText().trimmed();
        if (target.isEmpty())
            return fail(text(11, QStringLiteral("Please enter a folder to copy the archives to.")), idcTarget);
        media = m_media.moGetText().trimmed();
        if (media.isEmpty())
            return fail(text(16, QStringLiteral("Please enter a media name. (It can be any text string.)")), idcMedia);
    }
    // Rebuilt from the rows in list order, so removed folders drop out. A list without rows passes
    // and empties the record's folders.
    Lst<SpStr> folders;
    for (int i = 0; i < m_folders->count(); ++i) {
        folders.AddTail(SpStr(storedFolder(m_root, m_folders->item(i)->text())));
    }
    // The box takes no number beyond the 32-bit range of the record; a text
    // that is no such number reads as 0 and is refused below.
    const long versions = m_versions->text().trimmed().toInt();
    // Also catches negative input such as "-3", which the validator accepts.
    if (versions < 1)
        return fail(text(13, QStringLiteral("You must keep at least one version of each archive.")), idcVersions);
    const bool neverMove = m_neverMove->isChecked();
    const QString schedule = m_schedule->text().trimmed();
    // Asked last, once the other checks have passed, so the number in the question is the one
    // about to be written. No is the default button, and any answer but Yes brings the user back
    // to the dialog.
    if (method == 1) {
        const QString question = deletionWarning(neverMove);
        if (defs::messageBox(question.arg(versions), MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2, this) != IDYES)
            return false;
    }
    m_schema.moName = name;
    m_schema.mlMethod = method;
    m_schema.moTargetFolder = target;
    m_schema.mlVersionsToKeep = versions;
    m_schema.mbNeverMoveRevisions = neverMove;
    m_schema.moArchiveServer = server;
    m_schema.moSchedule = schedule;
    m_schema.moFolders = folders;
    m_schema.moMediaName = media;
    return true;
}

int SchemaDlg::miRun()
{
    // Filling happens on the first run only. A caller that runs the dialog again, for instance
    // after a failed store, gets the typed values back instead of the record's.
    if (!m_loaded) {
        load();
        m_loaded = true;
        // Measured after load, so that the size hint takes the filled controls into account.
        setMinimumSize(sizeHint());
    }
    // There are two ways out: cancelling, or a save that passes. A refused save starts another
    // modal run.
    for (;;) {
        if (alertpane::prompter().runModal(*this) != QDialog::Accepted)
            return IDCANCEL;
        if (save())
            return IDOK;
    }
}

namespace frostvault {

// Returns the text with %1 still in it; save fills it, so keeping 5 versions reads "except the 5
// latest versions of each file". The variant for neverMove adds that versions with a revision are
// spared too.
QString deletionWarning(bool neverMove)
{
    return neverMove
        ? text(19,
               QStringLiteral("The settings you have chosen means that ALL archives except the %1 latest "
                              "versions of each file and versions on which you have set a revision will be "
                              "DELETED when the cold storage schema is executed. Velmora will have no way "
                              "of recovering the deleted archives unless you create a backup of them "
                              "yourself.\n\nAre you sure you want to save this schema?"))
        : text(18,
               QStringLiteral("The settings you have chosen means that ALL archives except the %1 latest "
                              "versions of each file will be DELETED when the cold storage schema is "
                              "executed. Velmora will have no way of recovering the deleted archives "
                              "unless you create a backup of them yourself.\n\nAre you sure you want to "
                              "save this schema?"));
}

} // namespace frostvault
