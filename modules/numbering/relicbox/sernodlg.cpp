/*
 * Lets the user edit a serial-number generator through a SerNoDlgCallback, without knowing whether
 * a vault or an export file lies behind it. SerNoDlg::mbRun loads first, then shows the dialog
 * again and again until a save succeeds or the user cancels. The chosen kind decides which of the
 * pattern control, the add-in box and the value list is visible, and mbSave takes the data from
 * that one. A generator that reads from a file has to be converted to a list during loading, or
 * the dialog does not open. SerNoListEditor edits a copy of the list text beside a column of line
 * numbers.
 */
#include "modules/numbering/relicbox/sernodlg.h"

#include "modules/definitions/common/shared/defcommon.h"
#include "modules/numbering/relicbox/relicnodes.h"
#include "modules/numbering/relicbox/sernodef.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/wordhall/controlid.h"
#include "outside/wordhall/wordhall.h"
#include "shared/infra/querionlink/storedchange.h"
#include "shared/ui/charlimit.h"

#include "platform/hresult_codes.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollBar>
#include <QSizeGrip>
#include <QStyle>
#include <QTextEdit>
#include <QVBoxLayout>

namespace relicbox {

namespace {

const QString kSerModule = QStringLiteral("Relicbox");
const QString kSerFormwright = QStringLiteral("Formwright");
const QString kSerialManager = QStringLiteral("Serial Number Manager");
// Taken off for display by withoutExtension and put back by mbSave, so an add-in stored with
// another spelling of the extension is saved with this one.
const QString kAddInExtension = QStringLiteral(".VAF");
// Item images of the kind and add-in lists.
enum Image { imgList = 0, imgString = 1, imgFile = 2, imgAddIn = 3 };

// Makes the module's string file the default while a dialog sets itself up.
class SerDefaultStrings
{
public:
    // Push and pop are tied to the object's life, so an early return out of mbLoad restores the
    // previous default as well.
    SerDefaultStrings() { gvPushDefaultFile(kSerModule); }
    ~SerDefaultStrings() { gvPopDefaultFile(); }
    SerDefaultStrings(const SerDefaultStrings &) = delete;
    SerDefaultStrings &operator=(const SerDefaultStrings &) = delete;
};

// The captions are written for menus and buttons, where an ampersand marks the mnemonic. List
// entries have none: "a&dd-in" becomes "add-in".
QString withoutAmpersands(QString text) { return text.remove(QLatin1Char('&')); }

// The comparison ignores case: "Check.vaf" and "Check.VAF" both give "Check". A name without the
// extension comes back unchanged.
QString withoutExtension(const QString &name)
{
    return name.endsWith(kAddInExtension, Qt::CaseInsensitive) ? name.left(name.size() - kAddInExtension.size()) : name;
}

QIcon imageOf(Image image)
{
    switch (image) {
    case imgFile:
        return defs::namedIcon(QStringLiteral("PNG_FILE"));
    case imgAddIn:
        return defs::namedIcon(QStringLiteral("PNG_ADDIN"));
    default:
        return defs::namedIcon(QStringLiteral("PNG_SERIAL_NUMBER"));
    }
}

// The line numbers of a value edit: "1" to its line count, one a line.
void numberLines(QPlainTextEdit *values, QPlainTextEdit *lines)
{
    // An empty document still has one block, so the count is at least 1. Equal counts usually mean
    // that nothing has to change; the exception is the first call, when the number column is still
    // empty and needs its "1".
    const int count = values->document()->blockCount();
    if (count == lines->document()->blockCount() && !(count == 1 && lines->toPlainText().isEmpty()))
        return;
    QStringList numbers;
    for (int i = 1; i <= count; ++i)
        numbers.append(QString::number(i));
    lines->setPlainText(numbers.join(QLatin1Char('\n')));
    // Setting new text puts the number column back to its top, so it is moved to the position of
    // the values again.
    lines->verticalScrollBar()->setValue(values->verticalScrollBar()->value());
}

} // namespace

// --- the generator dialog ------------------------------------------------------

SerNoDlg::SerNoDlg(SerNoDlgCallback *source, const QString &localFolder, QWidget *parent)
    : QDialog(parent)
    , m_source(source)
    , m_localFolder(localFolder)
    , m_pattern(Blob::BuiltInPatterns)
{
    // Has to come before the texts below are fetched and lasts to the end of the constructor.
    SerDefaultStrings strings;
    setObjectName(QStringLiteral("SerNoDlg"));
    setWindowTitle(QStringLiteral("Serial Number Properties"));
    setWindowIcon(defs::namedIcon(QStringLiteral("PNG_SERIAL_NUMBER")));

    auto *nameLabel = withId(
        new QLabel(TSS_internal(1162, QStringLiteral("Customizable Columns"), kSerFormwright, QStringLiteral("Na&me:")),
                   this),
        idcNameLabel);
    m_name = withId(new QLineEdit(this), idcName);
    hs::ui::limitCharacters(m_name, kMaxSerNoName);
    nameLabel->setBuddy(m_name);
    auto *typeLabel = withId(
        new QLabel(TSS_internal(9002, QStringLiteral("Customizable Columns"), kSerFormwright, QStringLiteral("&Type:")),
                   this),
        idcTypeLabel);
    m_type = withId(new QComboBox(this), idcType);
    typeLabel->setBuddy(m_type);

    auto *group = new QGroupBox(this);
    m_dataLabel = withId(new QLabel(QStringLiteral("&Data:"), group), idcDataLabel);
    // The placeholder the pattern control takes over.
    auto *patternPlace = withId(new QLineEdit(group), idcPattern);
    m_menu = withId(new QPushButton(QStringLiteral(">"), group), idcMenu);
    m_menu->setMaximumWidth(28);
    m_example = withId(new QLabel(group), idcExample);
    // An example of a long format is as long as the format: the label takes
    // the width the dialog has and shows the whole example as a tip, so that
    // the dialog does not grow past the screen.
    m_example->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_addIn = withId(new QComboBox(group), idcAddIn);
    m_list = withId(new QPlainTextEdit(group), idcList);
    m_list->setLineWrapMode(QPlainTextEdit::NoWrap);
    auto *dataGrid = new QGridLayout(group);
    dataGrid->addWidget(m_dataLabel, 0, 0, 1, 2);
    dataGrid->addWidget(patternPlace, 1, 0);
    dataGrid->addWidget(m_addIn, 2, 0);
    dataGrid->addWidget(m_list, 3, 0);
    dataGrid->addWidget(m_menu, 1, 1, Qt::AlignTop);
    dataGrid->addWidget(m_example, 4, 0, 1, 2);
    dataGrid->setRowStretch(3, 1);

    auto *counterLabel = withId(
        new QLabel(TSS_internal(1102, kSerialManager, kSerFormwright, QStringLiteral("&Next counter value:")), this),
        idcCounterLabel);
    m_counter = withId(new QLineEdit(this), idcCounter);
    m_counter->setAlignment(Qt::AlignRight);
    // Eighteen digits stay below the limit of a 64-bit integer, so toLongLong cannot overflow on
    // what is typed here. An empty box is allowed and reads as 0.
    m_counter->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,18}")), this));
    counterLabel->setBuddy(m_counter);

    auto *form = new QGridLayout;
    form->addWidget(nameLabel, 0, 0);
    form->addWidget(m_name, 0, 1);
    form->addWidget(typeLabel, 1, 0);
    form->addWidget(m_type, 1, 1);
    auto *counterRow = new QHBoxLayout;
    counterRow->addStretch(1);
    counterRow->addWidget(counterLabel);
    counterRow->addWidget(m_counter);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    setControlId(buttons->button(QDialogButtonBox::Ok), idcOk);
    setControlId(buttons->button(QDialogButtonBox::Cancel), idcCancel);
    QPushButton *help = buttons->addButton(QDialogButtonBox::Help);
    setControlId(help, idcHelp);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // The Help role neither accepts nor rejects the dialog, so it stays open behind the help.
    connect(help, &QPushButton::clicked, this,
            [this] { StrWnd::mbShowHelpOrTell(this, QStringLiteral("SerNoDlg"), kSerModule); });
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(buttons, 1);
    bottom->addWidget(withId(new QSizeGrip(this), idcGrip), 0, Qt::AlignBottom | Qt::AlignRight);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(group, 1);
    layout->addLayout(counterRow);
    layout->addLayout(bottom);

    // Finds its place by control id, so the placeholder with idcPattern must exist by now. The
    // calls that follow work on the attached control.
    m_pattern.mvDDX_Control(this, idcPattern);
    m_pattern.mroGetCtrl().setFixedHeight(m_name->sizeHint().height() * 2);
    m_pattern.mvRegisterCallback(this);
    // The data layer keeps 300 characters of a pattern: the box takes no
    // more, so that what it shows is what is stored.
    m_pattern.mvLimitText(kMaxSerNoData);

    // While m_loading is set, mbLoad clears and refills the box. Without the test each index
    // change in between would run mvOnKindChanged on half-loaded data.
    connect(m_type, &QComboBox::currentIndexChanged, this, [this] {
        if (!m_loading)
            mvOnKindChanged();
    });
    connect(m_name, &QLineEdit::textChanged, this, [this] { mvUpdateCaption(); });
    // textEdited reports typing but not setText, so filling the box in mbLoad does not count as a
    // change by the user.
    connect(m_counter, &QLineEdit::textEdited, this, [this] {
        // An edit that comes back to the vault's value changes nothing.
        m_counterChanged = m_counter->text() != m_loadedCounter;
        mvMarkCounter();
    });
    connect(m_menu, &QPushButton::clicked, this, [this] { mvOnMenuButton(); });
    mbInitStrWnd(this, QStringLiteral("SerNoDlg"), true);
    resize(560, 340);
}

SerNoDlg::~SerNoDlg() = default;

// mbLoad selects by position and relies on this order: list 0, string 1, add-in 2. mvOnKindChanged
// reads the kind from the item data instead. A file generator has no entry, because mbLoad
// converts it before the dialog shows.
void SerNoDlg::mvFillKinds(bool offerAddIns)
{
    m_type->clear();
    m_type->addItem(imageOf(imgList),
                    withoutAmpersands(defs::text(QStringLiteral("Shellgrove"), 77, QStringLiteral("List"))),
                    qlonglong(sntList));
    m_type->addItem(imageOf(imgString),
                    withoutAmpersands(TSS_internal(1077, kSerialManager, kSerFormwright,
                                                   QStringLiteral("Serial number from &string"))),
                    qlonglong(sntString));
    if (offerAddIns)
        m_type->addItem(imageOf(imgAddIn),
                        withoutAmpersands(TSS_internal(1080, kSerialManager, kSerFormwright,
                                                       QStringLiteral("Serial number from a&dd-in"))),
                        qlonglong(sntAddIn));
}

bool SerNoDlg::mbLoad()
{
    QString name, data;
    long type = 0;
    std::int64_t counter = 0;
    QStringList addIns;
    const HRESULT hr = m_source->mhGet(name, type, data, counter, addIns);
    if (FAILED(hr)) {
        defs::showError(hr, this);
        return false;
    }
    // Lasts to the end of the load and so covers the question in mbConvertFile, whose text is
    // fetched without naming a string file.
    SerDefaultStrings strings;
    m_loading = true;
    // An add-in generator gets the add-in entry even when no add-in was reported; otherwise index
    // 2, chosen below, would not exist.
    mvFillKinds(type == sntAddIn || !addIns.isEmpty());
    // The add-ins show without their extension, the last named first.
    m_addIn->clear();
    // Each name goes in at the top: "A.VAF", "B.VAF" show as "B", "A".
    for (const QString &addIn : std::as_const(addIns))
        m_addIn->insertItem(0, imageOf(imgAddIn), withoutExtension(addIn));
    int addInIndex = 0;
    if (type == sntAddIn) {
        // MatchFixedString compares the whole text without regard to case. If the stored add-in is
        // not among the entries, the first one is selected.
        const int found = m_addIn->findText(withoutExtension(data), Qt::MatchFixedString);
        addInIndex = found >= 0 ? found : 0;
    }
    if (m_addIn->count() > 0)
        m_addIn->setCurrentIndex(addInIndex);

    int kindIndex = 0;
    if (type == sntString) {
        kindIndex = 1;
    } else if (type == sntAddIn) {
        kindIndex = 2;
    } else if (type == sntFile) {
        // Cleared before the call, because a declined or failed conversion returns from here and
        // must not leave the flag set.
        m_loading = false;
        if (!mbConvertFile(name, data, counter))
            return false;
        m_loading = true;
        // The conversion has stored a list and the counter plus 1, so the local copies follow: a
        // counter of 12 shows as 13, and m_loadedCounter agrees with the vault. kindIndex stays 0,
        // the list entry.
        type = sntList;
        counter += 1;
    }
    m_type->setCurrentIndex(kindIndex);
    m_loading = false;
    // The signal was held back by m_loading, so the controls are switched by hand. This must come
    // before the pattern is set below, since for a string generator it writes the remembered
    // pattern into the control and would overwrite the loaded one.
    mvOnKindChanged();
    m_name->setText(name);
    if (type == sntString)
        m_pattern.mvSetText(data);
    if (type == sntList)
        m_list->setPlainText(QString(data).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    m_counter->setText(QString::number(counter));
    // The text is kept as the base for later comparisons, by the edit handler for equality and by
    // mvMarkCounter for a lower number.
    m_loadedCounter = m_counter->text();
    m_counterChanged = false;
    mvMarkCounter();
    mvUpdateCaption();
    mvRegPos(QStringLiteral("Window"), false);
    return true;
}

bool SerNoDlg::mbConvertFile(const QString &name, QString &data, std::int64_t counter)
{
    // The expanded path serves the question text alone; data keeps the stored form, which is what
    // the callback receives. With the folder "C:\Work", the path "$\nums.txt" becomes
    // "C:\Work\nums.txt": the dollar sign goes and the backslash stays.
    QString path = data;
    if (path.startsWith(QStringLiteral("$\\")))
        path = m_localFolder + path.mid(1);
    const QString question =
        text(9,
             QStringLiteral("The serial number generator reads its values from a file. Serial numbers from files "
                            "are no longer supported. Would you like to convert the serial number to read the "
                            "values from a list stored in the database instead?"));
    // The English text names neither the generator nor the file; a
    // translation may, as %1 and %2.
    QString shown = question;
    if (shown.contains(QStringLiteral("%2")))
        shown = shown.arg(name, path);
    else if (shown.contains(QStringLiteral("%1")))
        shown = shown.arg(name);
    // Anything but Yes ends the load, and mbRun then returns false without showing the dialog.
    if (defs::messageBox(shown, MB_YESNO | MB_ICONQUESTION, this) != IDYES)
        return false;
    return m_source->mbConvertFileToList(this, name, data, counter);
}

void SerNoDlg::mvOnKindChanged()
{
    // Runs while m_kind is still the kind being left. A pattern is remembered on leaving the
    // string kind and comes back at the end of this method, so going from string to list and back
    // loses nothing. List text and add-in choice need no such copy, as their controls are just
    // hidden.
    m_patterns[m_kind] = m_kind == sntString ? m_pattern.moGetText() : QString();
    m_kind = long(m_type->currentData().toLongLong());
    m_list->setVisible(m_kind == sntList);
    m_pattern.mroGetCtrl().setVisible(m_kind == sntString);
    m_example->setVisible(m_kind == sntString);
    // An add-in has nothing to open here; for the other kinds the button leads to the pattern menu
    // or the list editor.
    m_menu->setVisible(m_kind != sntAddIn);
    m_addIn->setVisible(m_kind == sntAddIn);
    if (m_kind == sntString) {
        m_dataLabel->setText(TSS_internal(2004, QStringLiteral("RevComponentDlg"), QStringLiteral("Iterane"),
                                          QStringLiteral("&Format string"))
                             + QLatin1Char(':'));
        mvUpdateExample();
    } else if (m_kind == sntAddIn) {
        m_dataLabel->setText(defs::text(kSerFormwright, 215, QStringLiteral("Name of add-in:")));
    } else if (m_kind != sntFile) {
        m_dataLabel->setText(defs::text(QStringLiteral("Picklore"), 9, QStringLiteral("&Data:")));
    }
    // The caption's mnemonic goes to the control that shows the data.
    m_dataLabel->setBuddy(m_kind == sntString      ? static_cast<QWidget *>(&m_pattern.mroGetCtrl())
                              : m_kind == sntAddIn ? static_cast<QWidget *>(m_addIn)
                                                   : static_cast<QWidget *>(m_list));
    m_menu->setText(QStringLiteral(">"));
    // m_patterns has no text for a string kind that was not left before; value() then gives an
    // empty pattern.
    if (m_kind == sntString)
        m_pattern.mvSetText(m_patterns.value(sntString));
}

// Reached through the callback registered in the constructor, so the example follows the pattern
// as it is edited.
void SerNoDlg::mvOnBlobChanged(Blob &) { mvUpdateExample(); }

void SerNoDlg::mvUpdateExample()
{
    m_example->setText(defs::text(QStringLiteral("Frostvault"), 17, QStringLiteral("Example:")) + QLatin1Char(' ')
                       + m_pattern.moGetExample());
    m_example->setToolTip(m_example->text());
}

void SerNoDlg::mvUpdateCaption()
{
    // Both texts go into a single arg call, so a name that itself contains "%1" appears as typed.
    setWindowTitle(QStringLiteral("%1 - %2").arg(defs::text(kSerFormwright, 187, QStringLiteral("Serial Number")),
                                                 m_name->text()));
}

void SerNoDlg::mvMarkCounter()
{
    // A counter set below the vault's is drawn on light red: numbers that
    // were given out may be given again. One set higher only skips numbers
    // and is drawn as usual.
    QPalette palette = m_counter->style()->standardPalette();
    // With a loaded counter of 120, typing 80 is marked and 130 is not. An emptied box counts as 0
    // and is marked as well.
    const bool lower =
        m_counterChanged && !m_loadedCounter.isEmpty() && m_counter->text().toLongLong() < m_loadedCounter.toLongLong();
    if (lower)
        palette.setColor(QPalette::Base, QColor(255, 100, 100));
    // The palette was built from the style's standard one, not from the current one, so the red
    // disappears once the number is high enough again.
    m_counter->setPalette(palette);
    m_counter->setToolTip(lower ? QStringLiteral("Lower than the vault's counter: numbers given out before may be "
                                                 "given again.")
                                : QString());
}

void SerNoDlg::mvOnMenuButton()
{
    if (m_kind == sntString) {
        // The pattern control brings its own menu; the id tells it which button the menu belongs
        // to.
        m_pattern.mbShowMenu(idcMenu);
        return;
    }
    if (m_kind != sntList)
        return;
    // The editor gets a copy of the text. After Cancel m_list is left alone, and after OK the new
    // text is still just in this dialog until mbSave stores it.
    SerNoListEditor editor(this);
    editor.mvSetText(m_list->toPlainText());
    if (editor.mbRun())
        m_list->setPlainText(editor.moGetText());
}

bool SerNoDlg::mbSave()
{
    // A name of blanks counts as empty, and blanks around a name are not stored.
    const QString name = m_name->text().trimmed();
    if (name.isEmpty()) {
        defs::messageBox(defs::text(QStringLiteral("Serveprep"), 53, QStringLiteral("Please enter a name.")), MB_OK,
                         this);
        m_name->setFocus();
        return false;
    }
    QString data;
    if (m_kind == sntString) {
        data = m_pattern.moGetText().trimmed();
    } else if (m_kind == sntAddIn) {
        // Happens when the add-in kind is chosen but the box has no entries; the focus moves there
        // and nothing is saved.
        if (m_addIn->currentIndex() < 0) {
            m_addIn->setFocus();
            return false;
        }
        data = m_addIn->currentText() + kAddInExtension;
    } else {
        // The text goes on with plain line feeds, one value a line, which is the form
        // gvFillSerNoDef splits.
        data = m_list->toPlainText();
        data.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    }
    // Passed on only if the user changed it. Otherwise the callback gets no counter and keeps its
    // own, so saving a new name does not write back the number shown since loading.
    const std::int64_t counter = m_counter->text().toLongLong();
    const HRESULT hr =
        m_source->mhSave(name, m_kind, data, m_counterChanged ? std::optional<std::int64_t>(counter) : std::nullopt);
    // Asked and declined: the dialog stays with its edits, nothing to tell.
    if (hr == hs::kStoredChangeDeclined)
        return false;
    if (FAILED(hr)) {
        defs::showError(hr, this);
        // The name is the field to correct, so the cursor is put there for the next round of
        // mbRun.
        if (hr == E_VONK_SERIAL_NUMBER_NAME_ALREADY_EXISTS)
            m_name->setFocus();
        return false;
    }
    mvRegPos(QStringLiteral("Window"), true);
    return true;
}

bool SerNoDlg::mbRun()
{
    // Loading may ask about a conversion or report an error, and both happen before the dialog is
    // on screen.
    if (!mbLoad())
        return false;
    // The dialog grows but never becomes smaller than it opened.
    setMinimumSize(size().expandedTo(minimumSizeHint()));
    // The controls are not reloaded between rounds, so after a failed or declined save the user
    // finds the edits as they were. True is returned only after a save that succeeded.
    for (;;) {
        if (alertpane::prompter().runModal(*this) != QDialog::Accepted) {
            mvRegPos(QStringLiteral("Window"), true);
            return false;
        }
        if (mbSave())
            return true;
    }
}

// --- the list editor -----------------------------------------------------------

SerNoListEditor::SerNoListEditor(QWidget *owner) : QDialog(owner)
{
    // The title below is fetched by number alone and needs the module's string file as the
    // default.
    SerDefaultStrings strings;
    setObjectName(QStringLiteral("SerNoListEditor"));
    setWindowTitle(text(6, QStringLiteral("Serial Numbers")));
    m_lines = withId(new QPlainTextEdit(this), idcLineNumbers);
    m_lines->setReadOnly(true);
    // Keeps Tab and clicks from moving the cursor out of the values into the number column.
    m_lines->setFocusPolicy(Qt::NoFocus);
    // Room for five digits plus a small margin; the width does not follow the line count.
    m_lines->setFixedWidth(m_lines->fontMetrics().horizontalAdvance(QStringLiteral("00000")) + 12);
    m_lines->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_lines->viewport()->setLayoutDirection(Qt::RightToLeft);
    m_values = withId(new QPlainTextEdit(this), idcValues);
    // Without wrapping each value takes exactly one row. A wrapped value would take several and
    // push the numbers beside it out of step.
    m_values->setLineWrapMode(QPlainTextEdit::NoWrap);
    auto *edits = new QHBoxLayout;
    edits->setSpacing(0);
    edits->addWidget(m_lines);
    edits->addWidget(m_values, 1);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    setControlId(buttons->button(QDialogButtonBox::Ok), idcOk);
    setControlId(buttons->button(QDialogButtonBox::Cancel), idcCancel);
    QPushButton *help = buttons->addButton(QDialogButtonBox::Help);
    setControlId(help, idcHelp);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(help, &QPushButton::clicked, this,
            [this] { StrWnd::mbShowHelpOrTell(this, QStringLiteral("SerNoListEditor"), kSerModule); });
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(buttons, 1);
    bottom->addWidget(new QSizeGrip(this), 0, Qt::AlignBottom | Qt::AlignRight);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(edits, 1);
    layout->addLayout(bottom);
    connect(m_values, &QPlainTextEdit::textChanged, this, [this] { mvUpdateLineNumbers(); });
    // The line numbers scroll with the values, both ways.
    connect(m_values->verticalScrollBar(), &QScrollBar::valueChanged, m_lines->verticalScrollBar(),
            &QScrollBar::setValue);
    // The two connections do not chase each other: a scroll bar reports a change only when its
    // value really differs, so the echo ends after one step.
    connect(m_lines->verticalScrollBar(), &QScrollBar::valueChanged, m_values->verticalScrollBar(),
            &QScrollBar::setValue);
    mbInitStrWnd(this, QStringLiteral("SerNoListEditor"), true);
    setMinimumWidth(100);
    resize(380, 420);
    mvRegPos(QStringLiteral("Window"), false);
    // No text has been set yet and so no change was reported; this call puts the first "1" beside
    // the empty edit.
    mvUpdateLineNumbers();
}

// Setting the text raises textChanged, which renumbers the lines, so the caller has nothing more
// to do.
void SerNoListEditor::mvSetText(const QString &text) { m_values->setPlainText(text); }

QString SerNoListEditor::moGetText() const { return m_values->toPlainText(); }

bool SerNoListEditor::mbRun()
{
    // Cancel returns before the window position is stored, unlike SerNoDlg::mbRun, which stores it
    // on Cancel too.
    if (alertpane::prompter().runModal(*this) != QDialog::Accepted)
        return false;
    mvRegPos(QStringLiteral("Window"), true);
    return true;
}

void SerNoListEditor::mvUpdateLineNumbers() { numberLines(m_values, m_lines); }

} // namespace relicbox
