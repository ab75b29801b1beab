#include "outside/alertpane/prompter.h"

#include "outside/alertpane/msgbox.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHash>
#include <QIcon>
#include <QLabel>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QMutex>
#include <QMutexLocker>
#include <QPoint>
#include <QPointer>
#include <QPushButton>
#include <QRect>
#include <QScreen>
#include <QScrollArea>
#include <QShowEvent>
#include <QStandardPaths>
#include <QStyle>
#include <QThread>
#include <QVariant>

#include <algorithm>
#include <deque>
#include <optional>
#include <variant>

#include <sys/stat.h>

namespace alertpane {

namespace {

struct IdAnswer
{
    int id;
    std::function<void()> meanwhile; // runs while the box is "shown"
};
struct FileAnswer
{
    QStringList files;
};
struct ModalAnswer
{
    int result;
    std::function<void(QDialog &)> fill;
};
using Answer = std::variant<IdAnswer, FileAnswer, ModalAnswer>;

// Runs `fn` on the user-interface thread and waits for it when called from
// another thread.
template <typename Fn> auto onUiThread(Fn fn) -> decltype(fn())
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread())
        return fn();
    decltype(fn()) result {};
    QMetaObject::invokeMethod(
        app, [&] { result = fn(); }, Qt::BlockingQueuedConnection);
    return result;
}

// A message box that stays on the screen. Sized by its text alone, a box
// with a very long text (one line per object of a large import) grows past
// the bottom of the screen and takes its buttons with it. When the box would
// be taller than the screen's available height, its text label moves into a
// scrolling area as high as the screen allows; the label keeps the whole
// text and its selection and copy behaviour, and the icon and buttons stay
// where they were. A box that fits is left exactly as the framework lays it
// out.
class FittingMessageBox : public QMessageBox
{
public:
    using QMessageBox::QMessageBox;

protected:
    void showEvent(QShowEvent *event) override
    {
        // Sizes the box to its text and places it.
        QMessageBox::showEvent(event);
        if (!event->spontaneous())
            fitToScreen();
    }

private:
    // The height a window manager's frame adds to the box: its own when
    // known, else the largest of the other framed windows' (a box is not
    // framed until it is mapped), else the style's title bar.
    int frameHeight() const
    {
        int extra = frameGeometry().height() - geometry().height();
        if (extra <= 0) {
            for (QWidget *w : QApplication::topLevelWidgets()) {
                if (w != this && w->isVisible())
                    extra = std::max(extra, w->frameGeometry().height() - w->geometry().height());
            }
        }
        if (extra <= 0)
            extra = style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this);
        return extra;
    }

    void fitToScreen()
    {
        if (m_scroll)
            return;
        QScreen *shownOn = screen();
        if (!shownOn)
            return;
        const QRect available = shownOn->availableGeometry();
        const int budget = available.height() - frameHeight();
        if (height() <= budget)
            return;
        auto *label = findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
        auto *grid = qobject_cast<QGridLayout *>(layout());
        const int index = grid && label ? grid->indexOf(label) : -1;
        if (index < 0)
            return;
        int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
        grid->getItemPosition(index, &row, &column, &rowSpan, &columnSpan);
        const int labelWidth = label->width();
        // What the box holds besides the text: margins, the buttons' row.
        const int others = height() - label->height();
        delete grid->takeAt(index);

        // The area takes the label's cell, as wide as the label was plus
        // its scroll bar, so the lines wrap as they did.
        m_scroll = new QScrollArea(this);
        m_scroll->setFrameShape(QFrame::NoFrame);
        m_scroll->setWidgetResizable(true);
        m_scroll->setWidget(label);
        m_scroll->setMinimumWidth(labelWidth + style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_scroll));
        grid->addWidget(m_scroll, row, column, rowSpan, columnSpan);
        m_scroll->show(); // made after the box was shown

        // Its height is what the screen leaves after the rest of the box,
        // and never less than a few lines.
        m_scroll->setMinimumHeight(std::max(4 * fontMetrics().lineSpacing(), budget - others));

        // The box sizes itself from its layout again, then is placed anew.
        QEvent relayout(QEvent::LayoutRequest);
        QCoreApplication::sendEvent(this, &relayout);
        adjustPosition(parentWidget());
        setAttribute(Qt::WA_Moved, false); // placed by the box, not by the user
    }

    QScrollArea *m_scroll = nullptr;
};

// The buttons of a button set, in display order, with their answer ids.
QList<std::pair<QMessageBox::StandardButton, int>> buttonsOf(std::uint32_t style)
{
    using B = QMessageBox;
    switch (style & MB_TYPEMASK) {
    case MB_OKCANCEL:
        return {{B::Ok, IDOK}, {B::Cancel, IDCANCEL}};
    case MB_ABORTRETRYIGNORE:
        return {{B::Abort, IDABORT}, {B::Retry, IDRETRY}, {B::Ignore, IDIGNORE}};
    case MB_YESNOCANCEL:
        return {{B::Yes, IDYES}, {B::No, IDNO}, {B::Cancel, IDCANCEL}};
    case MB_YESNO:
        return {{B::Yes, IDYES}, {B::No, IDNO}};
    case MB_RETRYCANCEL:
        return {{B::Retry, IDRETRY}, {B::Cancel, IDCANCEL}};
    case MB_CANCELTRYCONTINUE:
        return {{B::Cancel, IDCANCEL}, {B::Retry, IDTRYAGAIN}, {B::Ignore, IDCONTINUE}};
    default:
        return {{B::Ok, IDOK}};
    }
}

int showMessageBox(QWidget *owner, const QString &text, std::uint32_t style, const QString &caption)
{
    FittingMessageBox box(owner);
    box.setText(text);
    box.setWindowTitle(caption.isEmpty() ? defaultCaption() : caption);
    switch (style & MB_ICONMASK) {
    case MB_ICONHAND:
        box.setIcon(QMessageBox::Critical);
        break;
    case MB_ICONQUESTION:
        box.setIcon(QMessageBox::Question);
        break;
    case MB_ICONEXCLAMATION:
        box.setIcon(QMessageBox::Warning);
        break;
    case MB_ICONASTERISK:
        box.setIcon(QMessageBox::Information);
        break;
    default:
        break;
    }
    const auto buttons = buttonsOf(style);
    QList<std::pair<QAbstractButton *, int>> ids;
    QAbstractButton *cancel = nullptr;
    for (const auto &[standard, id] : buttons) {
        QAbstractButton *button = box.addButton(standard);
        ids.append({button, id});
        if (id == IDCANCEL || (buttons.size() == 1))
            cancel = button;
    }
    const int defaultIndex = int((style & MB_DEFMASK) >> 8);
    if (defaultIndex < ids.size())
        box.setDefaultButton(qobject_cast<QPushButton *>(ids[defaultIndex].first));
    if (cancel)
        box.setEscapeButton(cancel);
    box.exec();
    for (const auto &[button, id] : ids) {
        if (button == box.clickedButton())
            return id;
    }
    // Closed without a button: the Cancel answer when the box has one, else
    // its first button.
    for (const auto &[standard, id] : buttons) {
        if (id == IDCANCEL)
            return IDCANCEL;
    }
    return buttons.first().second;
}

// The answer of a custom box closed without a button.
int closedAnswer(const CustomBox &box)
{
    for (const CustomBox::Button &b : box.buttons) {
        if (b.id == IDCANCEL)
            return IDCANCEL;
    }
    return box.defaultId;
}

int showCustomBox(QWidget *owner, const CustomBox &box)
{
    FittingMessageBox mb(owner);
    mb.setText(box.text);
    mb.setWindowTitle(box.caption.isEmpty() ? defaultCaption() : box.caption);
    switch (box.icon & MB_ICONMASK) {
    case MB_ICONHAND:
        mb.setIcon(QMessageBox::Critical);
        break;
    case MB_ICONQUESTION:
        mb.setIcon(QMessageBox::Question);
        break;
    case MB_ICONEXCLAMATION:
        mb.setIcon(QMessageBox::Warning);
        break;
    case MB_ICONASTERISK:
        mb.setIcon(QMessageBox::Information);
        break;
    default:
        break;
    }
    QList<std::pair<QAbstractButton *, int>> ids;
    for (const CustomBox::Button &b : box.buttons) {
        QPushButton *button = mb.addButton(b.label, QMessageBox::ActionRole);
        ids.append({button, b.id});
        if (b.id == box.defaultId)
            mb.setDefaultButton(button);
    }
    if (!box.helpLabel.isEmpty()) {
        // The Help button shows its text and leaves the box open.
        QPushButton *help = mb.addButton(box.helpLabel, QMessageBox::HelpRole);
        help->disconnect();
        const QString helpText = box.helpText;
        QObject::connect(help, &QPushButton::clicked, &mb, [&mb, helpText] {
            FittingMessageBox info(&mb);
            info.setText(helpText);
            info.exec();
        });
    }
    mb.exec();
    for (const auto &[button, id] : ids) {
        if (button == mb.clickedButton())
            return id;
    }
    return closedAnswer(box);
}

// Runs a dialog modally. A dialog run again (the property dialogs show
// themselves again after an error box) opens where it was when it closed:
// left to itself, a re-shown window is placed by its stored position, which
// under a window manager has taken in the frame and so moves it down by the
// height of the title bar on every run.
int execKeepingPlace(QDialog &dialog)
{
    static const char *const placeKey = "alertpane_place";
    const QVariant place = dialog.property(placeKey);
    if (place.isValid())
        dialog.setGeometry(QRect(place.toPoint(), dialog.size()));
    const int result = dialog.exec();
    dialog.setProperty(placeKey, dialog.geometry().topLeft());
    return result;
}

// The user's documents folder; the home folder when there is none.
QString documentsFolder()
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QFileInfo(documents).isDir())
        return documents;
    return QDir::homePath();
}

// The key of the folders remembered for a file dialog: its filter (the kind
// of file it asks for); folder dialogs share one.
QString placeKey(PromptRecord::Kind kind, const QString &filter)
{
    return kind == PromptRecord::Kind::Folder ? QStringLiteral("folder") : QStringLiteral("files|") + filter;
}

} // namespace

struct Prompter::Impl
{
    mutable QMutex mutex;
    Mode mode = Mode::Interactive;
    UnattendedPolicy policy;
    // The folder last chosen in a dialog, by placeKey.
    QHash<QString, QString> lastFolders;

    // Where a dialog opens: a given absolute path as it is; else the folder
    // last chosen for the kind, or the documents folder, with a given file
    // name appended.
    QString startPlace(const PromptRecord &r, const QString &given)
    {
        if (!given.isEmpty() && QDir::isAbsolutePath(given))
            return given;
        QString folder;
        {
            QMutexLocker lock(&mutex);
            folder = lastFolders.value(placeKey(r.kind, r.text));
        }
        if (folder.isEmpty() || !QFileInfo(folder).isDir())
            folder = documentsFolder();
        return given.isEmpty() ? folder : QDir(folder).filePath(given);
    }

    void rememberPlace(const PromptRecord &r, const QStringList &files)
    {
        if (files.isEmpty() || files.first().isEmpty())
            return;
        const QFileInfo chosen(files.first());
        const QString folder = r.kind == PromptRecord::Kind::Folder ? chosen.absoluteFilePath() : chosen.absolutePath();
        QMutexLocker lock(&mutex);
        lastFolders.insert(placeKey(r.kind, r.text), folder);
    }
    std::deque<Answer> answers;
    QList<PromptRecord> records;
    std::function<void(const PromptRecord &)> unanswered;
    Prompter::UnattendedReport report;

    // Texts may be literals of a library that is unloaded after its prompt
    // (a dialog's object name, a caption): the record keeps copies of its own.
    static QString own(const QString &s) { return s.isNull() ? QString() : QString(s.constData(), s.size()); }

    void record(const PromptRecord &r, bool unattended = false)
    {
        PromptRecord copy = r;
        copy.caption = own(r.caption);
        copy.text = own(r.text);
        copy.dialogName = own(r.dialogName);
        for (QString &b : copy.buttons)
            b = own(b);
        Prompter::UnattendedReport tell;
        {
            QMutexLocker lock(&mutex);
            records.append(copy);
            if (unattended)
                tell = report;
        }
        if (tell)
            tell(copy);
    }

    // The next scripted answer of the wanted kind; none (after the handler
    // was told) when the queue is empty or holds another kind first.
    template <typename T> std::optional<T> next(PromptRecord &r)
    {
        std::function<void(const PromptRecord &)> handler;
        {
            QMutexLocker lock(&mutex);
            if (!answers.empty() && std::holds_alternative<T>(answers.front())) {
                T answer = std::get<T>(std::move(answers.front()));
                answers.pop_front();
                return answer;
            }
            handler = unanswered;
        }
        if (handler)
            handler(r);
        else
            qFatal("Prompt without a scripted answer: %s / %s", qPrintable(r.caption), qPrintable(r.text));
        return std::nullopt;
    }
};

Prompter::Prompter() : d(std::make_unique<Impl>()) {}

Prompter::~Prompter() = default;

Prompter::Mode Prompter::mode() const
{
    QMutexLocker lock(&d->mutex);
    return d->mode;
}

void Prompter::setInteractive()
{
    QMutexLocker lock(&d->mutex);
    d->mode = Mode::Interactive;
}

void Prompter::setUnattended(UnattendedPolicy policy)
{
    QMutexLocker lock(&d->mutex);
    d->mode = Mode::Unattended;
    d->policy = policy ? std::move(policy) : okOnlyPolicy();
}

void Prompter::setScripted()
{
    QMutexLocker lock(&d->mutex);
    d->mode = Mode::Scripted;
}

Prompter::UnattendedPolicy Prompter::unattendedPolicy() const
{
    QMutexLocker lock(&d->mutex);
    return d->policy ? d->policy : okOnlyPolicy();
}

void Prompter::setUnattendedReport(UnattendedReport report)
{
    QMutexLocker lock(&d->mutex);
    d->report = std::move(report);
}

Prompter::UnattendedPolicy Prompter::okOnlyPolicy()
{
    return [](std::uint32_t style) { return (style & 0x7) == 0 ? IDOK : IDCANCEL; };
}

int Prompter::messageBox(const QString &text, std::uint32_t style, const QString &caption, QWidget *owner)
{
    PromptRecord r;
    r.kind = PromptRecord::Kind::Message;
    r.caption = caption;
    r.text = text;
    r.style = style;
    const Mode now = mode();
    switch (now) {
    case Mode::Unattended: {
        UnattendedPolicy policy;
        {
            QMutexLocker lock(&d->mutex);
            policy = d->policy;
        }
        r.answer = policy(style);
        break;
    }
    case Mode::Scripted: {
        auto answer = d->next<IdAnswer>(r);
        if (answer && answer->meanwhile)
            answer->meanwhile();
        r.answer = answer ? answer->id : IDCANCEL;
        break;
    }
    case Mode::Interactive:
        r.answer = onUiThread([&] {
            // The window that was active takes its activation back once the
            // box is gone, as a desktop's window manager gives it back, so
            // that its keys work at once (also where no manager does it).
            const QPointer<QWidget> active = QApplication::activeWindow();
            const int answer = showMessageBox(owner, text, style, caption);
            if (active && active->isVisible() && !QApplication::activeWindow())
                active->activateWindow();
            return answer;
        });
        break;
    }
    d->record(r, now == Mode::Unattended);
    return r.answer;
}

int Prompter::customBox(const CustomBox &box, QWidget *owner)
{
    PromptRecord r;
    r.kind = PromptRecord::Kind::Custom;
    r.caption = box.caption;
    r.text = box.text;
    r.style = box.icon;
    for (const CustomBox::Button &b : box.buttons)
        r.buttons << b.label;
    const Mode now = mode();
    switch (now) {
    case Mode::Unattended:
        r.answer = closedAnswer(box);
        break;
    case Mode::Scripted: {
        auto answer = d->next<IdAnswer>(r);
        r.answer = answer ? answer->id : closedAnswer(box);
        break;
    }
    case Mode::Interactive:
        r.answer = onUiThread([&] { return showCustomBox(owner, box); });
        break;
    }
    d->record(r, now == Mode::Unattended);
    return r.answer;
}

QStringList Prompter::askFiles(PromptRecord &r, const QString &given,
                               const std::function<QStringList(const QString &)> &show)
{
    r.place = d->startPlace(r, given);
    QStringList files;
    const Mode now = mode();
    switch (now) {
    case Mode::Unattended:
        break;
    case Mode::Scripted:
        if (auto a = d->next<FileAnswer>(r))
            files = a->files;
        break;
    case Mode::Interactive:
        files = onUiThread([&] { return show(r.place); });
        break;
    }
    d->rememberPlace(r, files);
    r.answer = files.isEmpty() ? IDCANCEL : IDOK;
    d->record(r, now == Mode::Unattended);
    return files;
}

namespace {
PromptRecord fileRecord(PromptRecord::Kind kind, const QString &caption, const QString &filter)
{
    PromptRecord r;
    r.kind = kind;
    r.caption = caption;
    r.text = filter;
    return r;
}
} // namespace

namespace {

// The icons and type names of the file dialogs, from the file's name alone.
// Qt's own provider asks the MIME database, which opens and reads a file
// whose name it does not know; opening a file can block for good (a stalled
// network mount, /proc/kmsg), and the dialog lists a folder on the
// user-interface thread, so one such file would freeze the program.
class NameOnlyIconProvider : public QFileIconProvider
{
public:
    NameOnlyIconProvider() { setOptions(DontUseCustomDirectoryIcons); }

    using QFileIconProvider::icon;
    QIcon icon(const QFileInfo &info) const override
    {
        if (info.isRoot())
            return icon(Drive);
        if (info.isDir())
            return icon(Folder);
        if (!info.isFile())
            return icon(File);
        const QMimeType mime = m_mime.mimeTypeForFile(info, QMimeDatabase::MatchExtension);
        return QIcon::fromTheme(mime.iconName(), QIcon::fromTheme(mime.genericIconName(), icon(File)));
    }

    QString type(const QFileInfo &info) const override
    {
        // Folders, drives and special files are told apart by their kind
        // alone; only a file's type needs the MIME database.
        if (!info.isFile() || info.isRoot())
            return QFileIconProvider::type(info);
        const QMimeType mime = m_mime.mimeTypeForFile(info, QMimeDatabase::MatchExtension);
        return mime.comment().isEmpty() ? mime.name() : mime.comment();
    }

private:
    QMimeDatabase m_mime;
};

// One provider for every dialog of the process: a dialog's model may still
// ask it after the dialog's run has returned.
QFileIconProvider *nameOnlyIcons()
{
    static auto *provider = new NameOnlyIconProvider;
    return provider;
}

// A file dialog that takes only regular files (and folders where folders are
// asked for): the prompter refuses anything else and the dialog stays open.
class RegularFilesDialog : public QFileDialog
{
public:
    RegularFilesDialog(Prompter &prompter, QWidget *owner, const QString &caption, const QString &place,
                       const QString &filter)
        : QFileDialog(owner, caption, place, filter)
        , m_prompter(prompter)
    {}

protected:
    void accept() override
    {
        if (m_prompter.regularFilesOnly(selectedFiles(), this))
            QFileDialog::accept();
    }

private:
    Prompter &m_prompter;
};

// Qt's widget-based file dialog (a desktop's own dialog could read files to
// type them), listing by names only. The proposed file is selected only
// after the provider is in place: selecting it asks for its type.
QStringList runFileDialog(Prompter &prompter, QWidget *owner, const QString &caption, const QString &place,
                          const QString &filter, QFileDialog::FileMode mode, QFileDialog::AcceptMode accept)
{
    const QFileInfo given(place);
    const bool isFolder = place.isEmpty() || given.isDir();
    RegularFilesDialog dialog(prompter, owner, caption, isFolder ? place : given.absolutePath(), filter);
    useNameOnlyTypes(dialog);
    dialog.setFileMode(mode);
    dialog.setAcceptMode(accept);
    if (mode == QFileDialog::Directory)
        dialog.setOption(QFileDialog::ShowDirsOnly);
    if (!isFolder)
        dialog.selectFile(given.fileName());
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.selectedFiles();
}

} // namespace

bool Prompter::regularFilesOnly(const QStringList &paths, QWidget *owner)
{
    for (const QString &path : paths) {
        struct stat st = {};
        if (::stat(QFile::encodeName(path).constData(), &st) != 0 || S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))
            continue;
        messageBox(QStringLiteral("The file '%1' cannot be used: it is a named pipe, a device or a socket, not a "
                                  "regular file.")
                       .arg(QDir::toNativeSeparators(path)),
                   MB_OK | MB_ICONWARNING, owner ? owner->windowTitle() : QString(), owner);
        return false;
    }
    return true;
}

void useNameOnlyTypes(QFileDialog &dialog)
{
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setIconProvider(nameOnlyIcons());
}

void useNameOnlyIcons(QObject &owner)
{
    for (QFileSystemModel *model : owner.findChildren<QFileSystemModel *>())
        model->setIconProvider(nameOnlyIcons());
}

QAbstractFileIconProvider *nameOnlyIconProvider() { return nameOnlyIcons(); }

QString Prompter::getOpenFileName(QWidget *owner, const QString &caption, const QString &dir, const QString &filter)
{
    PromptRecord r = fileRecord(PromptRecord::Kind::OpenFile, caption, filter);
    return askFiles(r, dir,
                    [&](const QString &place) {
                        return runFileDialog(*this, owner, caption, place, qtFilter(filter), QFileDialog::ExistingFile,
                                             QFileDialog::AcceptOpen)
                            .mid(0, 1);
                    })
        .value(0);
}

QStringList Prompter::getOpenFileNames(QWidget *owner, const QString &caption, const QString &dir,
                                       const QString &filter)
{
    PromptRecord r = fileRecord(PromptRecord::Kind::OpenFiles, caption, filter);
    return askFiles(r, dir, [&](const QString &place) {
        return runFileDialog(*this, owner, caption, place, qtFilter(filter), QFileDialog::ExistingFiles,
                             QFileDialog::AcceptOpen);
    });
}

QString Prompter::getSaveFileName(QWidget *owner, const QString &caption, const QString &path, const QString &filter)
{
    PromptRecord r = fileRecord(PromptRecord::Kind::SaveFile, caption, filter);
    return askFiles(r, path,
                    [&](const QString &place) {
                        return runFileDialog(*this, owner, caption, place, qtFilter(filter), QFileDialog::AnyFile,
                                             QFileDialog::AcceptSave)
                            .mid(0, 1);
                    })
        .value(0);
}

QString Prompter::getExistingDirectory(QWidget *owner, const QString &caption, const QString &dir)
{
    PromptRecord r = fileRecord(PromptRecord::Kind::Folder, caption, QString());
    return askFiles(r, dir,
                    [&](const QString &place) {
                        return runFileDialog(*this, owner, caption, place, QString(), QFileDialog::Directory,
                                             QFileDialog::AcceptOpen)
                            .mid(0, 1);
                    })
        .value(0);
}

int Prompter::runModal(QDialog &dialog)
{
    PromptRecord r;
    r.kind = PromptRecord::Kind::Modal;
    r.caption = dialog.windowTitle();
    r.dialogName = dialog.objectName();
    const Mode now = mode();
    switch (now) {
    case Mode::Unattended:
        r.answer = QDialog::Rejected;
        break;
    case Mode::Scripted: {
        auto answer = d->next<ModalAnswer>(r);
        if (answer && answer->fill)
            answer->fill(dialog);
        r.answer = answer ? answer->result : int(QDialog::Rejected);
        dialog.done(r.answer);
        break;
    }
    case Mode::Interactive:
        r.answer = onUiThread([&] {
            if (auto *files = qobject_cast<QFileDialog *>(&dialog))
                useNameOnlyTypes(*files);
            return execKeepingPlace(dialog);
        });
        break;
    }
    d->record(r, now == Mode::Unattended);
    return r.answer;
}

void Prompter::pushAnswer(int id)
{
    QMutexLocker lock(&d->mutex);
    d->answers.push_back(IdAnswer {id, {}});
}

void Prompter::pushAnswer(int id, std::function<void()> meanwhile)
{
    QMutexLocker lock(&d->mutex);
    d->answers.push_back(IdAnswer {id, std::move(meanwhile)});
}

void Prompter::pushFileAnswer(const QStringList &files)
{
    QMutexLocker lock(&d->mutex);
    d->answers.push_back(FileAnswer {files});
}

void Prompter::pushModalAnswer(int result, std::function<void(QDialog &)> fill)
{
    QMutexLocker lock(&d->mutex);
    d->answers.push_back(ModalAnswer {result, std::move(fill)});
}

int Prompter::pendingAnswers() const
{
    QMutexLocker lock(&d->mutex);
    return int(d->answers.size());
}

void Prompter::clearAnswers()
{
    QMutexLocker lock(&d->mutex);
    d->answers.clear();
}

QList<PromptRecord> Prompter::records() const
{
    QMutexLocker lock(&d->mutex);
    return d->records;
}

void Prompter::clearRecords()
{
    QMutexLocker lock(&d->mutex);
    d->records.clear();
}

void Prompter::setUnansweredHandler(std::function<void(const PromptRecord &)> handler)
{
    QMutexLocker lock(&d->mutex);
    d->unanswered = std::move(handler);
}

QString Prompter::qtFilter(const QString &frameworkFilter)
{
    const QStringList parts = frameworkFilter.split(QLatin1Char('|'));
    QStringList entries;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString name = parts[i];
        if (name.isEmpty())
            break;
        QString patterns = parts[i + 1];
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        // A name that already shows its patterns keeps its text; the patterns
        // Qt reads are those in the last parentheses, so give them there.
        QString base = name;
        const qsizetype open = base.lastIndexOf(QLatin1Char('('));
        if (open > 0 && base.endsWith(QLatin1Char(')')))
            base = base.left(open).trimmed();
        entries.append(base + QStringLiteral(" (") + patterns + QLatin1Char(')'));
    }
    return entries.join(QStringLiteral(";;"));
}

namespace {
QString &captionSetting()
{
    static QString caption;
    return caption;
}
} // namespace

QString defaultCaption()
{
    return captionSetting().isEmpty() ? QGuiApplication::applicationDisplayName() : captionSetting();
}

void setDefaultCaption(const QString &caption) { captionSetting() = caption; }

Prompter &prompter()
{
    static Prompter instance;
    return instance;
}

ScriptedScope::ScriptedScope() : m_previous(prompter().mode()), m_previousPolicy(prompter().unattendedPolicy())
{
    prompter().setScripted();
    prompter().clearAnswers();
    prompter().clearRecords();
}

ScriptedScope::~ScriptedScope()
{
    Prompter &p = prompter();
    // Leftover answers would leak into the next scope.
    p.clearAnswers();
    switch (m_previous) {
    case Prompter::Mode::Interactive:
        p.setInteractive();
        break;
    case Prompter::Mode::Unattended:
        p.setUnattended(m_previousPolicy);
        break;
    case Prompter::Mode::Scripted:
        p.setScripted();
        break;
    }
}

} // namespace alertpane
