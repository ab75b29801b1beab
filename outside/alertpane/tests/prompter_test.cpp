// The prompter's three modes: the unattended answers of each button set, the
// scripted queue with its record and its loud failure, and the interactive
// box's mapping of buttons to answer ids.
#include "outside/alertpane/alertpanebox.h"
#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace alertpane;

TEST(Prompter, UnattendedAnswersOkOnlyBoxesWithOk)
{
    Prompter p;
    p.setUnattended();
    const struct
    {
        const char *name;
        std::uint32_t style;
        int answer;
    } rows[] = {
        {"ok", MB_OK, IDOK},
        {"ok with icon and default bits", MB_OK | MB_ICONERROR | MB_DEFBUTTON2, IDOK},
        {"ok/cancel", MB_OKCANCEL, IDCANCEL},
        {"yes/no is cancel, not no", MB_YESNO | MB_ICONQUESTION, IDCANCEL},
        {"yes/no/cancel", MB_YESNOCANCEL, IDCANCEL},
        {"abort/retry/ignore", MB_ABORTRETRYIGNORE, IDCANCEL},
        {"retry/cancel", MB_RETRYCANCEL, IDCANCEL},
    };
    for (const auto &row : rows)
        EXPECT_EQ(p.messageBox(QStringLiteral("t"), row.style), row.answer) << row.name;
    EXPECT_TRUE(p.getOpenFileName(nullptr, {}, {}, {}).isEmpty());
    QDialog dialog;
    EXPECT_EQ(p.runModal(dialog), int(QDialog::Rejected));
    EXPECT_EQ(p.records().size(), qsizetype(std::size(rows)) + 2);
}

TEST(Prompter, UnattendedPolicyIsSettable)
{
    Prompter p;
    // The card editor's silent policy: Yes/No answers No.
    p.setUnattended([](std::uint32_t style) { return (style & MB_TYPEMASK) == MB_YESNO ? IDNO : IDCANCEL; });
    EXPECT_EQ(p.messageBox(QStringLiteral("q"), MB_YESNO), IDNO);
}

TEST(Prompter, ScriptedAnswersInOrderAndRecordsEveryPrompt)
{
    Prompter p;
    p.setScripted();
    p.pushAnswer(IDNO);
    p.pushFileAnswer({QStringLiteral("/tmp/a.vxp")});
    p.pushModalAnswer(QDialog::Accepted, [](QDialog &d) {
        d.findChild<QLineEdit *>(QStringLiteral("name"))->setText(QStringLiteral("filled"));
    });

    EXPECT_EQ(p.messageBox(QStringLiteral("Replace?"), MB_YESNO | MB_ICONQUESTION, QStringLiteral("Cap")), IDNO);
    EXPECT_EQ(p.getOpenFileName(nullptr, QStringLiteral("Open"), {}, QStringLiteral("X|*.vxp||")),
              QStringLiteral("/tmp/a.vxp"));
    QDialog dialog;
    dialog.setObjectName(QStringLiteral("NameDlg"));
    auto *edit = new QLineEdit(&dialog);
    edit->setObjectName(QStringLiteral("name"));
    EXPECT_EQ(p.runModal(dialog), int(QDialog::Accepted));
    EXPECT_EQ(edit->text(), QStringLiteral("filled"));
    EXPECT_EQ(p.pendingAnswers(), 0);

    const auto records = p.records();
    ASSERT_EQ(records.size(), 3);
    EXPECT_EQ(records[0].kind, PromptRecord::Kind::Message);
    EXPECT_EQ(records[0].text, QStringLiteral("Replace?"));
    EXPECT_EQ(records[0].caption, QStringLiteral("Cap"));
    EXPECT_EQ(records[0].style, MB_YESNO | MB_ICONQUESTION);
    EXPECT_EQ(records[1].kind, PromptRecord::Kind::OpenFile);
    EXPECT_EQ(records[2].dialogName, QStringLiteral("NameDlg"));
}

TEST(Prompter, ScriptedPromptWithoutAnswerIsReported)
{
    Prompter p;
    p.setScripted();
    QList<PromptRecord> unanswered;
    p.setUnansweredHandler([&](const PromptRecord &r) { unanswered.append(r); });
    EXPECT_EQ(p.messageBox(QStringLiteral("nobody expects this"), MB_YESNO), IDCANCEL);
    // An answer of the wrong kind is not used for a message box.
    p.pushFileAnswer({QStringLiteral("/x")});
    EXPECT_EQ(p.messageBox(QStringLiteral("second"), MB_OK), IDCANCEL);
    ASSERT_EQ(unanswered.size(), 2);
    EXPECT_EQ(unanswered[0].text, QStringLiteral("nobody expects this"));
}

TEST(Prompter, InteractiveBoxMapsButtonsToIds)
{
    Prompter p;
    const struct
    {
        std::uint32_t style;
        QMessageBox::StandardButton press;
        int answer;
    } rows[] = {
        {MB_YESNO, QMessageBox::No, IDNO},
        {MB_YESNOCANCEL, QMessageBox::Yes, IDYES},
        {MB_ABORTRETRYIGNORE, QMessageBox::Ignore, IDIGNORE},
        {MB_OK, QMessageBox::Ok, IDOK},
    };
    for (const auto &row : rows) {
        QTimer::singleShot(0, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            box->button(row.press)->click();
        });
        EXPECT_EQ(p.messageBox(QStringLiteral("text"), row.style), row.answer);
    }
}

TEST(Prompter, InteractiveBoxDefaultButtonAndClose)
{
    Prompter p;
    QTimer::singleShot(0, [] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::No));
        box->reject(); // closing the window
    });
    EXPECT_EQ(p.messageBox(QStringLiteral("text"), MB_YESNOCANCEL | MB_DEFBUTTON2), IDCANCEL);
}

namespace {
// Acts on the next file dialog as it shows: notes the folder it opened in
// and lets `act` choose or cancel.
void onNextFileDialog(QString *openedIn, std::function<void(QFileDialog &)> act)
{
    QTimer::singleShot(0, [openedIn, act] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        *openedIn = dialog->directory().absolutePath();
        act(*dialog);
    });
}
} // namespace

// File dialogs never open in the program's working folder: at first in the
// user's documents folder, then in the folder last chosen for their kind of
// file (their filter), and a folder dialog in the folder last chosen.
TEST(Prompter, FileDialogsOpenInTheLastFolderOfTheirKindElseInTheDocuments)
{
    Prompter p;
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    ASSERT_TRUE(QDir().mkpath(documents));
    QTemporaryDir work, chosen;
    ASSERT_TRUE(work.isValid() && chosen.isValid());
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(work.path()));
    const QString exports = QStringLiteral("Export Files (*.vxp)|*.vxp|All Files (*.*)|*.*||");
    const QString cards = QStringLiteral("Card Files (*.crd)|*.crd||");
    const QString canonicalDocuments = QFileInfo(documents).canonicalFilePath();
    const QString canonicalChosen = QFileInfo(chosen.path()).canonicalFilePath();
    const auto canonical = [](const QString &path) { return QFileInfo(path).canonicalFilePath(); };

    QString openedIn;
    const QString target = chosen.filePath(QStringLiteral("Export4.vxp"));
    onNextFileDialog(&openedIn, [&](QFileDialog &d) {
        EXPECT_EQ(d.selectedFiles().value(0).section(QLatin1Char('/'), -1), QStringLiteral("Export4.vxp"))
            << "the proposed name is kept";
        d.selectFile(target);
        static_cast<QDialog &>(d).accept(); // the file dialog's own accept
    });
    EXPECT_EQ(canonical(p.getSaveFileName(nullptr, QStringLiteral("Save As"), QStringLiteral("Export4.vxp"), exports)),
              canonical(target));
    EXPECT_EQ(canonical(openedIn), canonicalDocuments) << "not the working folder " << work.path().toStdString();
    EXPECT_EQ(canonical(QFileInfo(p.records().last().place).absolutePath()), canonicalDocuments);

    onNextFileDialog(&openedIn, [](QFileDialog &d) { d.reject(); });
    EXPECT_TRUE(p.getOpenFileName(nullptr, QStringLiteral("Open"), QString(), exports).isEmpty());
    EXPECT_EQ(canonical(openedIn), canonicalChosen) << "the folder last chosen for export files";

    onNextFileDialog(&openedIn, [](QFileDialog &d) { d.reject(); });
    EXPECT_TRUE(p.getOpenFileNames(nullptr, QStringLiteral("Open"), QString(), cards).isEmpty());
    EXPECT_EQ(canonical(openedIn), canonicalDocuments) << "another kind of file";

    // A folder the caller gives is where the dialog opens.
    onNextFileDialog(&openedIn, [](QFileDialog &d) { d.reject(); });
    p.getOpenFileName(nullptr, QStringLiteral("Open"), work.path(), cards);
    EXPECT_EQ(canonical(openedIn), canonical(work.path()));

    onNextFileDialog(&openedIn, [&](QFileDialog &d) {
        d.selectFile(chosen.path());
        static_cast<QDialog &>(d).accept(); // the file dialog's own accept
    });
    EXPECT_EQ(canonical(p.getExistingDirectory(nullptr, QStringLiteral("Folder"), QString())), canonicalChosen);
    EXPECT_EQ(canonical(openedIn), canonicalDocuments);
    onNextFileDialog(&openedIn, [](QFileDialog &d) { d.reject(); });
    p.getExistingDirectory(nullptr, QStringLiteral("Folder"), QString());
    EXPECT_EQ(canonical(openedIn), canonicalChosen);
    QDir::setCurrent(previous);
}

// A folder holding a named pipe and a file whose opening blocks (a write
// lease held by this test stands for a stalled network mount: opening the
// file waits until the lease is given up). Both of the prompter's file
// dialogs list the folder and close; a watchdog gives the lease up (and
// opens the pipe's other end) should a dialog open either, so that such a
// dialog fails the test instead of hanging it.
TEST(Prompter, FileDialogsListAFolderWithoutOpeningItsFiles)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString stalled = folder.filePath(QStringLiteral("stalled.vxp"));
    const QString pipe = folder.filePath(QStringLiteral("pipe.vxp"));
    {
        QFile f(stalled);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("contents nobody needs to read\n");
    }
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    // Breaking the lease signals its holder; the test holds it on purpose.
    struct sigaction ignore = {};
    struct sigaction previous = {};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(::sigaction(SIGIO, &ignore, &previous), 0);
    const int leased = ::open(QFile::encodeName(stalled).constData(), O_RDONLY);
    ASSERT_GE(leased, 0);
    ASSERT_EQ(::fcntl(leased, F_SETLEASE, F_WRLCK), 0) << "no write lease: " << std::strerror(errno);
    ASSERT_LT(::open(QFile::encodeName(stalled).constData(), O_RDONLY | O_NONBLOCK), 0) << "the file does not block";

    std::mutex mutex;
    std::condition_variable wake;
    bool finished = false;
    std::atomic<bool> releasedByWatchdog {false};
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> lock(mutex);
        if (wake.wait_for(lock, std::chrono::seconds(15), [&] { return finished; }))
            return;
        releasedByWatchdog = true;
        ::fcntl(leased, F_SETLEASE, F_UNLCK);
        const int writer = ::open(QFile::encodeName(pipe).constData(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0)
            ::close(writer);
    });

    Prompter p;
    const QString exports = QStringLiteral("Export Files (*.vxp)|*.vxp|All Files (*.*)|*.*||");
    for (const bool save : {false, true}) {
        SCOPED_TRACE(save ? "save" : "open");
        QString listedType;
        int polls = 0;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            auto *model = dialog->findChild<QFileSystemModel *>();
            const QModelIndex shown = model ? model->index(dialog->directory().absolutePath()) : QModelIndex();
            for (int row = 0; model && row < model->rowCount(shown); ++row)
                if (model->index(row, 0, shown).data().toString() == QLatin1String("stalled.vxp"))
                    listedType = model->index(row, 2, shown).data().toString();
            if (!listedType.isEmpty() || ++polls > 200)
                dialog->reject();
        });
        poll.start(20);
        if (save)
            p.getSaveFileName(nullptr, QStringLiteral("Save As"), folder.filePath(QStringLiteral("new.vxp")), exports);
        else
            p.getOpenFileName(nullptr, QStringLiteral("Open"), folder.path(), exports);
        poll.stop();
        EXPECT_FALSE(listedType.isEmpty()) << "the file is listed with a type";
        EXPECT_FALSE(releasedByWatchdog) << "the dialog opened a file to list it";
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        finished = true;
    }
    wake.notify_all();
    watchdog.join();
    ::close(leased);
    ::sigaction(SIGIO, &previous, nullptr);
}

// A named pipe typed or chosen as the file of an open or a save dialog is
// refused in the dialog with the reason, and the dialog stays open: the
// caller would otherwise open it and wait for a writer or reader for good.
TEST(Prompter, FileDialogsRefuseANamedPipeAndStayOpen)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString pipe = folder.filePath(QStringLiteral("trap.vxp"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    Prompter p;
    const QString exports = QStringLiteral("Export Files (*.vxp)|*.vxp|All Files (*.*)|*.*||");
    for (const bool save : {false, true}) {
        SCOPED_TRACE(save ? "save" : "open");
        QString refusal;
        int accepted = 0;
        int polls = 0;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            QWidget *modal = QApplication::activeModalWidget();
            if (auto *box = qobject_cast<QMessageBox *>(modal)) {
                refusal = box->text();
                box->button(QMessageBox::Ok)->click();
            } else if (auto *dialog = qobject_cast<QFileDialog *>(modal)) {
                if (accepted == 0 || ++polls > 200) {
                    if (accepted++ == 0) {
                        // Typed into the name box, as a user would (the pipe is
                        // not listed).
                        auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
                        ASSERT_TRUE(name);
                        name->setText(pipe);
                        // The file dialog's own accept, from the event loop: the
                        // refusal box it shows runs a loop of its own, in which
                        // this poll goes on.
                        QTimer::singleShot(0, dialog, [dialog] { static_cast<QDialog *>(dialog)->accept(); });
                    } else {
                        dialog->reject();
                    }
                } else if (!refusal.isEmpty()) {
                    EXPECT_TRUE(dialog->isVisible()) << "the dialog stays open after the refusal";
                    dialog->reject();
                }
            }
        });
        poll.start(20);
        const QString chosen = save ? p.getSaveFileName(nullptr, QStringLiteral("Save As"), pipe, exports)
                                    : p.getOpenFileName(nullptr, QStringLiteral("Open"), folder.path(), exports);
        poll.stop();
        EXPECT_TRUE(chosen.isEmpty()) << chosen.toStdString();
        EXPECT_TRUE(refusal.contains(QStringLiteral("is a named pipe, a device or a socket, not a regular file")))
            << refusal.toStdString();
    }
}

TEST(Prompter, WorkerThreadPromptIsShownOnTheUiThread)
{
    Prompter p;
    Qt::HANDLE shownOn = nullptr;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            shownOn = QThread::currentThreadId();
            box->button(QMessageBox::Retry)->click();
        }
    });
    poll.start(5);
    int answer = 0;
    QThread *worker = QThread::create([&] { answer = p.messageBox(QStringLiteral("w"), MB_RETRYCANCEL); });
    QEventLoop loop;
    QObject::connect(worker, &QThread::finished, &loop, &QEventLoop::quit);
    worker->start();
    loop.exec();
    worker->wait();
    delete worker;
    EXPECT_EQ(answer, IDRETRY);
    EXPECT_EQ(shownOn, QThread::currentThreadId());
}

TEST(Prompter, FrameworkFilterToQt)
{
    EXPECT_EQ(Prompter::qtFilter(QStringLiteral("Velmora Export Files (*.vxp)|*.vxp|All Files (*.*)|*.*||")),
              QStringLiteral("Velmora Export Files (*.vxp);;All Files (*.*)"));
    EXPECT_EQ(Prompter::qtFilter(QStringLiteral("Logs|*.vlg;*.txt||")), QStringLiteral("Logs (*.vlg *.txt)"));
}

TEST(Prompter, ScriptedScopeRestoresTheProcessMode)
{
    prompter().setUnattended();
    {
        ScriptedScope scope;
        scope->pushAnswer(IDYES);
        EXPECT_EQ(prompter().mode(), Prompter::Mode::Scripted);
        scope->pushAnswer(IDNO); // left over
        EXPECT_EQ(prompter().messageBox(QStringLiteral("q"), MB_YESNO), IDYES);
    }
    EXPECT_EQ(prompter().mode(), Prompter::Mode::Unattended);
    EXPECT_EQ(prompter().pendingAnswers(), 0);
    prompter().setInteractive();
}

TEST(Prompter, ScriptedScopeKeepsACustomUnattendedPolicy)
{
    prompter().setUnattended([](std::uint32_t style) { return (style & MB_TYPEMASK) == MB_YESNO ? IDNO : IDCANCEL; });
    {
        ScriptedScope scope;
    }
    EXPECT_EQ(prompter().messageBox(QStringLiteral("q"), MB_YESNO), IDNO);
    prompter().setInteractive();
}

// The box with the caller's buttons: bound by name from the library's file
// as callers do, text and caption kept apart, the scripted answer returned.
TEST(AlertpaneBox, BoundByNameShowsTextAndCaptionAndAnswersTheButton)
{
    QString error;
    PFN_giMessageBox box = alertpane::bindMessageBox(QStringLiteral(HS_BIN_DIR), &error);
    ASSERT_NE(box, nullptr) << error.toStdString();

    alertpane::ScriptedScope prompter;
    AlertpaneRequest request;
    request.text = QStringLiteral("The group 'Designers' already exists. Replace it?");
    request.caption = QStringLiteral("Helmstead");
    for (const auto &[label, id] :
         {std::pair {"Yes", 6}, {"Yes to All", 100}, {"No", 7}, {"No to All", 101}, {"Cancel", 2}}) {
        AlertpaneButton b;
        b.label = QString::fromLatin1(label);
        b.resultId = id;
        request.buttons.append(b);
    }
    prompter->pushAnswer(100);
    EXPECT_EQ(box(request), 100);
    ASSERT_EQ(prompter->records().size(), 1);
    const alertpane::PromptRecord r = prompter->records()[0];
    EXPECT_EQ(r.kind, alertpane::PromptRecord::Kind::Custom);
    EXPECT_EQ(r.text, request.text);
    EXPECT_EQ(r.caption, QStringLiteral("Helmstead"));
    EXPECT_EQ(r.buttons,
              (QStringList {QStringLiteral("Yes"), QStringLiteral("Yes to All"), QStringLiteral("No"),
                            QStringLiteral("No to All"), QStringLiteral("Cancel")}));

    // Unattended, the box answers as if closed: Cancel when there is one,
    // else the default button.
    alertpane::prompter().setUnattended();
    EXPECT_EQ(box(request), 2);
    request.buttons.removeLast();
    EXPECT_EQ(box(request), 6);
}

TEST(AlertpaneBox, MissingLibraryIsNamed)
{
    QString error;
    EXPECT_EQ(alertpane::bindMessageBox(QStringLiteral("/nonexistent-folder"), &error), nullptr);
    EXPECT_EQ(error, QStringLiteral("Cannot load /nonexistent-folder/Alertpane.so"));
}

// A dialog run again after an error box (the "for (;;) run; check; box" loop
// of the property dialogs) comes back where it was: its position is kept
// on every run, and a position the user gave it is kept too. The drift this
// guards against comes from a window manager's frame: run the test on a
// display with one (xcb and openbox) to see it; offscreen it checks that the
// place is kept.
TEST(Prompter, ModalDialogRunAgainKeepsItsPosition)
{
    Prompter p;
    QWidget owner;
    owner.resize(800, 600);
    owner.show();
    // Let a window manager place the owner first.
    QEventLoop settle;
    QTimer::singleShot(300, &settle, &QEventLoop::quit);
    settle.exec();
    QDialog dialog(&owner);
    dialog.resize(300, 200);
    QList<QPoint> positions;
    // Notes the dialog's place once it is shown (and placed by a window
    // manager, if any), then accepts it.
    auto runOnce = [&] {
        QTimer::singleShot(300, [&] {
            positions.append(dialog.geometry().topLeft());
            dialog.accept();
        });
        EXPECT_EQ(p.runModal(dialog), QDialog::Accepted);
    };
    auto errorBox = [&] {
        QTimer::singleShot(300, [] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            box->accept();
        });
        p.messageBox(QStringLiteral("error"), MB_OK, QString(), &dialog);
    };
    runOnce();
    errorBox();
    runOnce();
    errorBox();
    runOnce();
    ASSERT_EQ(positions.size(), 3);
    EXPECT_EQ(positions[1], positions[0]);
    EXPECT_EQ(positions[2], positions[0]);

    // Moved by the user between runs: the next run opens where it was left.
    QTimer::singleShot(300, [&] {
        dialog.move(dialog.pos() + QPoint(40, 30));
        QTimer::singleShot(300, [&] {
            positions.append(dialog.geometry().topLeft());
            dialog.accept();
        });
    });
    EXPECT_EQ(p.runModal(dialog), QDialog::Accepted);
    runOnce();
    ASSERT_EQ(positions.size(), 5);
    EXPECT_EQ(positions[4], positions[3]);
}

// A box whose text is taller than the screen (the report of an import where
// every object was answered No) keeps its frame and its buttons on the
// screen: the text scrolls, the whole of it is still in the box, and the OK
// button closes the box with the mouse. Both kinds of box do.
TEST(Prompter, TallTextScrollsAndTheBoxStaysOnScreen)
{
    QString text = QStringLiteral("Import completed.\nThese objects from the file '/x/big.vxp' were not imported; "
                                  "the file vault keeps its own version:");
    for (int i = 0; i < 20000; ++i)
        text += QStringLiteral("\nDrawing %1").arg(i);

    Prompter p;
    const struct
    {
        const char *name;
        std::function<int()> ask;
        std::function<QAbstractButton *(QMessageBox *)> okButton;
    } rows[] = {
        {"message box", [&] { return p.messageBox(text, MB_OK | MB_ICONINFORMATION); },
         [](QMessageBox *box) { return box->button(QMessageBox::Ok); }},
        {"box with the caller's buttons",
         [&] {
             CustomBox custom;
             custom.text = text;
             custom.icon = MB_ICONINFORMATION;
             custom.buttons = {{QStringLiteral("OK"), IDOK}};
             custom.defaultId = IDOK;
             return p.customBox(custom);
         },
         [](QMessageBox *box) { return box->buttons().value(0); }},
    };
    for (const auto &row : rows) {
        bool checked = false;
        QTimer::singleShot(0, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            const QRect available = box->screen()->availableGeometry();
            EXPECT_TRUE(available.contains(box->frameGeometry()))
                << row.name << ": frame " << box->frameGeometry().height() << " high in " << available.height();
            EXPECT_NE(box->findChild<QScrollArea *>(), nullptr) << row.name;
            auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
            ASSERT_NE(label, nullptr) << row.name;
            EXPECT_EQ(label->text(), text) << row.name;
            EXPECT_TRUE(label->isVisible()) << row.name;
            QAbstractButton *ok = row.okButton(box);
            ASSERT_NE(ok, nullptr) << row.name;
            EXPECT_TRUE(available.contains(QRect(ok->mapToGlobal(QPoint(0, 0)), ok->size()))) << row.name;
            EXPECT_TRUE(ok->isVisible()) << row.name;
            checked = true;
            QTest::mouseClick(ok, Qt::LeftButton);
        });
        EXPECT_EQ(row.ask(), IDOK) << row.name;
        EXPECT_TRUE(checked) << row.name;
    }
}

// A box that fits is laid out exactly as the framework's own box with the
// same text, icon and buttons: same size, no scrolling area.
TEST(Prompter, ShortTextKeepsTheFrameworksLayout)
{
    const QString text = QStringLiteral("Import completed.\nAll objects from the file '/x/first.vxp' were imported.");
    QSize plain;
    {
        QMessageBox box;
        box.setText(text);
        box.setWindowTitle(defaultCaption());
        box.setIcon(QMessageBox::Information);
        box.addButton(QMessageBox::Ok);
        box.show();
        plain = box.size();
    }
    Prompter p;
    QSize shown;
    bool scrolls = true;
    QTimer::singleShot(0, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        shown = box->size();
        scrolls = box->findChild<QScrollArea *>() != nullptr;
        QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    });
    EXPECT_EQ(p.messageBox(text, MB_OK | MB_ICONINFORMATION), IDOK);
    EXPECT_EQ(shown, plain);
    EXPECT_FALSE(scrolls);
}
