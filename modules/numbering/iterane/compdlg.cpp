/*
 * Edits one revision number component, which is either a format string or a list of values,
 * through a store object that does the database access. mbRun drives the dialog: in edit mode
 * mbLoad reads the record, then the controls are filled and shown, and after OK mbExchange checks
 * the controls and copies them into m_record, m_editedList and the recipient fields, from which
 * mbSave builds the stored record. The store reports database errors as ComError; mbLoad,
 * mvFillRecipients and mbSave catch them and show them.
 */
#include "modules/numbering/iterane/compdlg.h"

#include "modules/definitions/common/shared/defcommon.h"
#include "modules/numbering/iterane/formatlang.h"
#include "modules/numbering/iterane/revdlgs.h"
#include "modules/numbering/iterane/revnodes.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/querion/historykinds.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/spuser.h"
#include "outside/querion/spworkflow.h"
#include "outside/wordhall/strwnd.h"

#include "platform/hresult_codes.h"
#include "platform/textlength.h"
#include "shared/ui/charlimit.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSizeGrip>

namespace iterane {

namespace {

constexpr int kMaxCompName = 64;
constexpr int kMaxCompFormat = 256;
constexpr int kMaxValue = 256;

// S_FALSE is a success code and passes; mbGet and mbUpdate read it as "no such row".
void checkResult(HRESULT hr)
{
    if (FAILED(hr))
        throw ComError {hr};
}

// A missing manager and a missing area raise the same error, so callers can use the result without
// a null test.
template <typename T> T *area(SpMgr *mgr)
{
    T *sp = mgr ? mgr->mpoGetSp<T>() : nullptr;
    if (!sp)
        throw ComError {E_VONK_DATABASE_ACCESS};
    return sp;
}

SpRevGen::RevGenerator toSp(const RevComponentRecord &r)
{
    SpRevGen::RevGenerator g;
    g.mlID = r.id;
    g.moName = r.name;
    g.mlKind = r.kind;
    g.moFormat = r.format;
    g.mlEndOfList = r.endOfList;
    g.mlMailUser = r.mailUser;
    g.mlMailGroup = r.mailGroup;
    g.mlInitial = r.initial;
    for (const QString &v : r.values)
        g.moValues.AddTail(SpStr(v));
    return g;
}

// Cuts white space at the end only, so "  A  " becomes "  A"; a blank text becomes empty.
QString trimEnd(const QString &text)
{
    qsizetype n = text.size();
    while (n > 0 && text[n - 1].isSpace())
        --n;
    return text.left(n);
}

} // namespace

// --- store ---------------------------------------------------------------------

bool DbRevGenDataStore::mbGet(long id, RevComponentRecord &record)
{
    SpRevGen::RevGenerator g;
    m_stored.mvNote(m_mgr, querion::historykind::RevGenerator, id);
    const HRESULT hr = area<SpRevGen>(m_mgr)->mhGetRevGenerator(id, g);
    checkResult(hr);
    if (hr == S_FALSE)
        return false;
    // Kept for the question in mbMayUpdate, which names the component as stored even after the
    // user has typed a new name.
    m_loadedName = g.moName.moGetText();
    record.id = g.mlID;
    record.name = g.moName.moGetText();
    record.kind = g.mlKind;
    record.format = g.moFormat.moGetText();
    record.endOfList = g.mlEndOfList;
    record.mailUser = g.mlMailUser;
    record.mailGroup = g.mlMailGroup;
    record.initial = g.mlInitial;
    record.values.clear();
    for (const SpStr &v : g.moValues)
        record.values.append(v.moGetText());
    return true;
}

HRESULT DbRevGenDataStore::mhInsert(long userId, RevComponentRecord &record, bool imported)
{
    SpRevGen::RevGenerator g = toSp(record);
    const HRESULT hr = area<SpRevGen>(m_mgr)->mhInsertRevGenerator(userId, g, imported);
    checkResult(hr);
    record.id = g.mlID;
    return hr;
}

// False means that the row no longer exists, on which mbSave offers to create it again.
// mvTakeOwnSave is called only when the row was written.
bool DbRevGenDataStore::mbUpdate(long userId, const RevComponentRecord &record, bool listChanged)
{
    const HRESULT hr = area<SpRevGen>(m_mgr)->mhUpdateRevGenerator(userId, toSp(record), listChanged);
    checkResult(hr);
    if (hr != S_FALSE)
        m_stored.mvTakeOwnSave();
    return hr != S_FALSE;
}

bool DbRevGenDataStore::mbMayUpdate(QWidget *owner)
{
    return m_stored.mbConfirmSave(QStringLiteral("the revision number component \"%1\"").arg(m_loadedName), owner);
}

// The list holds pointers that this method must delete. The result is checked after the loop, so
// that entries delivered before a failure are freed before checkResult throws.
QList<RecipientEntry> DbRevGenDataStore::moGetGroups()
{
    Lst<SpUserGroup::GroupInfo *> groups;
    const HRESULT hr = area<SpUserGroup>(m_mgr)->mhGetGroups(groups);
    QList<RecipientEntry> out;
    for (SpUserGroup::GroupInfo *g : groups) {
        out.append({g->mlID, g->moName.moGetText()});
        delete g;
    }
    checkResult(hr);
    return out;
}

QList<RecipientEntry> DbRevGenDataStore::moGetUsers()
{
    Lst<UserDataEx *> users;
    const HRESULT hr = area<SpUser>(m_mgr)->mhGetAllEnabledEx(users);
    QList<RecipientEntry> out;
    for (UserDataEx *u : users) {
        // Without a full name the login stands alone. Both values go into one arg call, so a "%2"
        // inside a full name is not replaced.
        const QString full = u->moTexts[UF_FullName].moGetText().trimmed();
        const QString login = u->moLogin.moGetText().trimmed();
        out.append({u->mlUserID, full.isEmpty() ? login : QStringLiteral("%1 (%2)").arg(full, login)});
        delete u;
    }
    checkResult(hr);
    return out;
}

long DbRevGenDataStore::miGetGroupId(const QString &name)
{
    long id = 0;
    checkResult(area<SpUserGroup>(m_mgr)->mhGetGroupIdFromName(SpStr(name), id));
    return id;
}

QString DbRevGenDataStore::moGetGroupName(long id)
{
    SpStr name;
    checkResult(area<SpUserGroup>(m_mgr)->mhGetGroupNameFromId(id, name));
    return name.moGetText();
}

// --- editor --------------------------------------------------------------------

void FormatStringEdit::mvTokenize(const QString &text, QList<BlobRichEditToken> &tokens)
{
    for (const FormatToken &t : gvSplitComponentFormat(text)) {
        if (t.kind == FormatToken::Literal)
            tokens.append({t.text, t.text, false, false});
        else
            tokens.append({tokenDisplayText(t), t.text, true, false});
    }
}

// Splits at LF after turning CR LF into LF, and keeps empty rows: "A \r\n\r\n B" gives "A", "" and
// " B". mbExchange checks and mbSave stores the result of this same split, so the lengths checked
// are those saved.
QStringList splitValueList(const QString &text)
{
    QString plain = text;
    plain.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QStringList values;
    for (const QString &piece : plain.split(QLatin1Char('\n')))
        values.append(trimEnd(piece));
    return values;
}

// --- dialog --------------------------------------------------------------------

RevComponentDlg::RevComponentDlg(Mode mode, long userId, long id, RevGenDataStore *store, QWidget *parent)
    : QDialog(parent)
    , m_mode(mode)
    , m_userId(userId)
    , m_id(id)
    , m_store(store)
{
    setObjectName(QStringLiteral("RevComponentDlg"));
    setWindowTitle(text(50, QStringLiteral("Revision number component")));
    setWindowIcon(defs::namedIcon(QStringLiteral("PNG_REV_COMPONENT")));
    // Returns the widget so that the id can be set inside the addWidget call. The ids are needed
    // later: mvApplyRadios finds label 2014 and mbExchange reads idcInitial by id.
    auto add = [](QWidget *w, int id) {
        setControlId(w, id);
        return w;
    };
    auto *grid = new QGridLayout(this);
    grid->addWidget(add(new QLabel(text(51, QStringLiteral("Component name:")), this), 2000), 0, 0, 1, 3);
    m_name = new QLineEdit(this);
    hs::ui::limitCharacters(m_name, kMaxCompName);
    grid->addWidget(add(m_name, idcName), 1, 0, 1, 3);
    grid->addWidget(add(new QLabel(text(52, QStringLiteral("Initial counter value:")), this), 2015), 2, 0, 1, 3);
    m_initial = new QLineEdit(this);
    grid->addWidget(add(m_initial, idcInitial), 3, 0, 1, 3);

    auto *data = new QGroupBox(text(53, QStringLiteral("Data")), this);
    setControlId(data, 2003);
    auto *dg = new QGridLayout(data);
    m_formatRadio = new QRadioButton(text(54, QStringLiteral("Format string")), data);
    dg->addWidget(add(m_formatRadio, idcFormatRadio), 0, 0, 1, 2);
    m_format = new FormatStringEdit(data);
    m_format->setAcceptRichText(false);
    m_format->setFixedHeight(m_format->fontMetrics().height() * 2 + 12);
    dg->addWidget(add(m_format, idcFormat), 1, 0, 1, 2);
    m_formatMenu = new QPushButton(QStringLiteral(">"), data);
    dg->addWidget(add(m_formatMenu, idcFormatMenu), 1, 2, Qt::AlignTop);
    m_listRadio = new QRadioButton(text(55, QStringLiteral("Value from list")), data);
    dg->addWidget(add(m_listRadio, idcListRadio), 2, 0, 1, 2);
    // A second text box acts as the number column. It is read-only, takes no focus and hides its
    // scroll bar, so that it follows the list.
    m_lines = new QPlainTextEdit(data);
    m_lines->setReadOnly(true);
    m_lines->setFocusPolicy(Qt::NoFocus);
    m_lines->setFixedWidth(m_lines->fontMetrics().horizontalAdvance(QStringLiteral("00000")) + 12);
    m_lines->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    dg->addWidget(add(m_lines, idcLineNumbers), 3, 0);
    m_list = new QPlainTextEdit(data);
    // A wrapped value would take several lines and push the rows out of step with their numbers.
    m_list->setLineWrapMode(QPlainTextEdit::NoWrap);
    dg->addWidget(add(m_list, idcList), 3, 1, 1, 2);
    dg->addWidget(
        add(new QLabel(text(56, QStringLiteral("Do the following when the end of the list is reached:")), data), 2014),
        4, 0, 1, 3);
    const QString ends[3] = {text(57, QStringLiteral("Restart from the first row in the list")),
                             text(58, QStringLiteral("Continue to use the last row")),
                             text(59, QStringLiteral("Refuse the operation"))};
    // A group of their own keeps these three apart from the format and list buttons. Under the
    // same parent, Qt would otherwise let only one of all five be checked.
    auto *endGroup = new QButtonGroup(this);
    // The index is also the value of endOfList: 0 restarts, 1 stays on the last row, 2 refuses.
    // The three control ids must follow on from idcRestart in this order.
    for (int i = 0; i < 3; ++i) {
        m_ends[i] = new QRadioButton(ends[i], data);
        endGroup->addButton(m_ends[i], i);
        dg->addWidget(add(m_ends[i], idcRestart + i), 5 + i, 0, 1, 3);
    }
    m_mail = new QCheckBox(text(60, QStringLiteral("And send an e-mail to:")), data);
    dg->addWidget(add(m_mail, idcMail), 8, 0, 1, 3);
    m_recipient = new QComboBox(data);
    dg->addWidget(add(m_recipient, idcRecipient), 9, 0, 1, 3);
    grid->addWidget(data, 4, 0, 1, 3);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    setControlId(buttons->button(QDialogButtonBox::Ok), idcOk);
    setControlId(buttons->button(QDialogButtonBox::Cancel), idcCancel);
    setControlId(buttons->addButton(QDialogButtonBox::Help), idcHelp);
    connect(buttons, &QDialogButtonBox::helpRequested, this,
            [this] { StrWnd::mbShowHelpOrTell(this, QStringLiteral("RevComponentDlg"), QStringLiteral("Iterane")); });
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    grid->addWidget(buttons, 5, 0, 1, 3);
    grid->addWidget(add(new QSizeGrip(this), idcGrip), 6, 2, Qt::AlignRight | Qt::AlignBottom);

    // clicked is sent for user clicks but not for setChecked, so mbRun calls mvApplyRadios itself
    // after setting the buttons.
    connect(m_formatRadio, &QRadioButton::clicked, this, [this] { mvApplyRadios(); });
    connect(m_listRadio, &QRadioButton::clicked, this, [this] { mvApplyRadios(); });
    connect(m_mail, &QCheckBox::clicked, this, [this] { mvApplyRadios(); });
    connect(m_formatMenu, &QPushButton::clicked, this, [this] { mvShowFormatMenu(); });
    connect(m_list, &QPlainTextEdit::textChanged, this, [this] { mvUpdateLineNumbers(); });
    // The line numbers scroll with the list.
    connect(m_list->verticalScrollBar(), &QScrollBar::valueChanged, m_lines->verticalScrollBar(),
            &QScrollBar::setValue);
    m_format->mvSetUp(false);
    m_format->setCharacterLimit(kMaxCompFormat);
    mbInitStrWnd(this, QStringLiteral("RevComponentDlg"), true);
}

bool RevComponentDlg::mbLoad()
{
    try {
        if (!m_store->mbGet(m_id, m_record)) {
            defs::messageBox(text(19,
                                  QStringLiteral("The revision number component '%1' was not found. Has the "
                                                 "component been removed?"))
                                 .arg(m_nodeName),
                             MB_OK, this);
            return false;
        }
    } catch (const ComError &e) {
        defs::showError(e.hr, this);
        return false;
    }
    if (m_record.kind == 1) {
        QStringList trimmed;
        for (const QString &v : m_record.values)
            trimmed.append(v.trimmed());
        m_loadedList = trimmed.join(QStringLiteral("\r\n"));
    }
    m_editedList = m_loadedList;
    // Id 1 means no recipient in both fields, as mbSave writes it. With both set, the group wins.
    // Group 7 gives kind 1 and id 7; user 9 with group 1 gives kind 2 and id 9.
    if (m_record.mailGroup != 1) {
        m_recipientKind = 1;
        m_recipientId = m_record.mailGroup;
    } else if (m_record.mailUser != 1) {
        m_recipientKind = 2;
        m_recipientId = m_record.mailUser;
    }
    return true;
}

// Fills the combo box and m_recipients in step: row n of one belongs to entry n of the other,
// which mbRun and mbExchange rely on. Groups (kind 1) come first, then users (kind 2); with 3
// groups, row 3 is the first user. If the users cannot be read, the groups stay usable.
void RevComponentDlg::mvFillRecipients()
{
    m_recipient->clear();
    m_recipients.clear();
    try {
        for (const RecipientEntry &g : m_store->moGetGroups()) {
            m_recipient->addItem(defs::namedIcon(QStringLiteral("PNG_GROUPS")), g.name);
            m_recipients.append({1, g.id});
        }
        for (const RecipientEntry &u : m_store->moGetUsers()) {
            m_recipient->addItem(defs::namedIcon(QStringLiteral("PNG_USER")), u.name);
            m_recipients.append({2, u.id});
        }
    } catch (const ComError &e) {
        defs::showError(e.hr, this);
    }
}

// Disables what the chosen kind does not use but clears nothing, so switching back finds the
// earlier input. The mail check box needs the list kind and at least one recipient; the recipient
// box also needs the check mark.
void RevComponentDlg::mvApplyRadios()
{
    const bool format = m_formatRadio->isChecked();
    const bool list = m_listRadio->isChecked();
    m_format->setEnabled(format);
    m_formatMenu->setEnabled(format);
    for (QWidget *w :
         {static_cast<QWidget *>(m_list), static_cast<QWidget *>(m_lines), findControl(this, 2014),
          static_cast<QWidget *>(m_ends[0]), static_cast<QWidget *>(m_ends[1]), static_cast<QWidget *>(m_ends[2])})
        w->setEnabled(list);
    const bool haveRecipients = m_recipient->count() > 0;
    m_mail->setEnabled(list && haveRecipients);
    m_recipient->setEnabled(list && haveRecipients && m_mail->isChecked());
}

void RevComponentDlg::mvUpdateLineNumbers()
{
    const int count = m_list->document()->blockCount();
    // textChanged comes with each edit, so the numbers are rebuilt only when the row count
    // changes. An empty document already has one block, so a count of 1 on both sides must still
    // write the first "1".
    if (count == m_lines->document()->blockCount() && !(count == 1 && m_lines->toPlainText().isEmpty()))
        return;
    QStringList numbers;
    for (int i = 1; i <= count; ++i)
        numbers.append(QString::number(i));
    m_lines->setPlainText(numbers.join(QLatin1Char('\n')));
    // setPlainText scrolls the numbers back to the top; this brings them level with the list
    // again.
    m_lines->verticalScrollBar()->setValue(m_list->verticalScrollBar()->value());
}

void RevComponentDlg::mvShowFormatMenu()
{
    const FormatMenu model = buildFormatMenu();
    QMenu menu(this);
    for (const FormatMenuEntry &entry : model.entries) {
        QMenu *target = entry.isSubmenu ? menu.addMenu(entry.title) : &menu;
        for (const FormatMenuItem &item : entry.items)
            target->addAction(item.text)->setData(item.command);
    }
    QAction *chosen = BlobRichEdit::trackMenu(menu, m_formatMenu->mapToGlobal(QPoint(0, 0)));
    if (chosen)
        mvOnFormatCommand(chosen->data().toInt());
}

// Commands count from 1, so command 3 inserts tokens[2]; numbers out of range are ignored. The
// model is built anew here, so buildFormatMenu has to return the tokens in the same order as for
// the menu.
void RevComponentDlg::mvOnFormatCommand(int command)
{
    const FormatMenu model = buildFormatMenu();
    if (command < 1 || command > model.tokens.size())
        return;
    m_format->replaceSelection(model.tokens[command - 1]);
    m_format->setFocus();
}

bool RevComponentDlg::mbRun()
{
    if (m_mode == modeEdit && !mbLoad())
        return false;
    mvFillRecipients();
    m_name->setText(m_record.name);
    // Shown as an unsigned 32-bit number: a stored -1 appears as 4294967295.
    m_initial->setText(QString::number(qulonglong(quint32(m_record.initial))));
    int selected = 0;
    for (int i = 0; i < m_recipients.size(); ++i)
        if (m_recipients[i].first == m_recipientKind && m_recipients[i].second == m_recipientId)
            selected = i;
    if (m_recipient->count() > 0)
        m_recipient->setCurrentIndex(selected);
    m_format->setStoredText(m_record.format);
    (m_record.kind == 1 ? m_listRadio : m_formatRadio)->setChecked(true);
    // A stored value outside 0 to 2 is pulled to the nearest end, which keeps the index inside
    // m_ends.
    m_ends[qBound(0L, m_record.endOfList, 2L)]->setChecked(true);
    m_mail->setChecked(m_recipientKind != 0 && m_recipient->count() > 0);
    m_list->setPlainText(m_editedList);
    mvApplyRadios();
    mvUpdateLineNumbers();
    setMinimumSize(sizeHint());
    // The dialog object is reused, so input survives a refused check or a failed save. Only
    // closing it without OK or a completed save leaves the loop.
    for (;;) {
        if (alertpane::prompter().runModal(*this) != QDialog::Accepted)
            return false;
        if (mbExchange() && mbSave())
            return true;
    }
}

// m_record is written at the end, after the last check, so a refusal leaves it unchanged. Only the
// chosen kind is checked: with the list selected, format stays empty and the text in the format
// box is ignored.
bool RevComponentDlg::mbExchange()
{
    auto refuse = [this](const QString &message, QWidget *control) {
        defs::messageBox(message, MB_OK, this);
        control->setFocus();
        return false;
    };
    const QString name = m_name->text();
    if (name.isEmpty())
        return refuse(text(14, QStringLiteral("You must enter a component name.")), m_name);
    if (hs::characterCount(name) > kMaxCompName)
        return refuse(text(17, QStringLiteral("The component name must not be longer than 64 characters.")), m_name);
    int initial = 0;
    if (!mbGetEditInt(idcInitial, 0, 0, true, false, initial))
        return false;
    QString format;
    m_editedList = m_list->toPlainText();
    if (m_formatRadio->isChecked()) {
        format = m_format->storedText();
        if (format.isEmpty())
            return refuse(text(15, QStringLiteral("The format string can not be empty.")), m_format);
        if (hs::characterCount(format) > kMaxCompFormat)
            return refuse(text(18, QStringLiteral("The format string must not be longer than 256 characters.")),
                          m_format);
    } else {
        if (m_editedList.isEmpty())
            return refuse(text(16, QStringLiteral("The value list must contain at least one element.")), m_list);
        for (const QString &v : splitValueList(m_editedList))
            if (hs::characterCount(v) > kMaxValue)
                return refuse(text(44,
                                   QStringLiteral("No element in the value list can be longer than 256 "
                                                  "characters.")),
                              m_list);
    }
    if (m_mail->isChecked() && m_recipient->currentIndex() >= 0) {
        m_recipientKind = m_recipients[m_recipient->currentIndex()].first;
        m_recipientId = m_recipients[m_recipient->currentIndex()].second;
    } else {
        // Kind 0 stands for no e-mail; mbSave turns it into id 1 in both fields.
        m_recipientKind = 0;
        m_recipientId = 0;
    }
    m_record.name = name;
    m_record.initial = initial;
    m_record.format = format;
    m_record.kind = m_listRadio->isChecked() ? 1 : 0;
    m_record.endOfList = m_ends[2]->isChecked() ? 2 : m_ends[1]->isChecked() ? 1 : 0;
    return true;
}

// Works on a copy, so what is replaced for storing does not reach m_record, apart from the id at
// the end. False sends mbRun back to the dialog.
bool RevComponentDlg::mbSave()
{
    RevComponentRecord record = m_record;
    record.id = m_id;
    // Group 7 is stored as mailGroup 7 and mailUser 1, user 9 as mailGroup 1 and mailUser 9, and
    // no recipient as 1 and 1, the form that mbLoad reads.
    record.mailGroup = m_recipientKind == 1 ? m_recipientId : 1;
    record.mailUser = m_recipientKind == 2 ? m_recipientId : 1;
    record.values = record.kind == 1 ? splitValueList(m_editedList) : QStringList();
    if (record.kind == 1)
        record.format.clear();
    const bool listChanged = m_editedList != m_loadedList;
    try {
        // For an existing component, mbMayUpdate must agree before mbUpdate writes. If the row is
        // gone meanwhile, the user may have it inserted again, under the id that the store then
        // hands back.
        if (m_mode == modeNew) {
            m_store->mhInsert(m_userId, record, false);
        } else if (!m_store->mbMayUpdate(this)) {
            return false;
        } else if (!m_store->mbUpdate(m_userId, record, listChanged)) {
            if (defs::messageBox(text(23,
                                      QStringLiteral("The revision number component '%1' has been deleted. Do "
                                                     "you\nwant to recreate this component?"))
                                     .arg(record.name),
                                 MB_YESNO | MB_ICONQUESTION, this)
                != IDYES)
                return false;
            m_store->mhInsert(m_userId, record, false);
        }
    } catch (const ComError &e) {
        defs::showError(e.hr, this);
        return false;
    }
    // After an insert this is the new id, so a later save works on the new row; an update leaves
    // it the same.
    m_id = record.id;
    m_record.id = record.id;
    return true;
}

} // namespace iterane
