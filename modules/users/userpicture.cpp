/*
 * Shows a user's picture in a property dialog and lets the user replace, save or delete it. The
 * area asks the given access object for the stored picture when it is built and either shows it at
 * once or runs a wait animation until the fetch message arrives. Edits touch only local state: a
 * changed flag and the path of a temporary copy together tell whether the picture is the stored
 * one, a new one or deleted, and the dialog collects a new file by taking over its path. Files are
 * read through one function that enforces the size limits before the widget scales them.
 */
#include "modules/users/userpicture.h"

#include "modules/users/adpicture.h"

#include "modules/users/pxcommon.h"
#include "modules/users/userpics.h"

#include "controls/dpihelper.h"
#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/querion/spumrecords.h"
#include "shared/adminbase/lumobarwindow.h"
#include "shared/adminbase/vaultinfo.h"
#include "shared/adminbase/wndmsg.h"
#include "shared/ui/wficonloader.h"

#include "platform/hresult_codes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QLinearGradient>
#include <QPainter>
#include <QStandardPaths>

using namespace peoplex;

namespace peoplex {

// Returns a null image on failure and sets error only then, if it is given. The checks run from
// cheap to costly: file size, size from the header, then decoding.
QImage goReadPictureFile(const QString &path, QString *error)
{
    const QString notRecognized = text(192, QStringLiteral("The file format is not recognized."));
    const QString tooLarge = text(401,
                                  QStringLiteral("The picture is too large. A picture may have at most 16 MiB and "
                                                 "8,000 pixels a side."));
    auto fail = [&](const QString &message) {
        if (error)
            *error = message;
        return QImage();
    };
    const QFileInfo info(path);
    if (!info.isFile())
        return fail(notRecognized);
    if (info.size() > kMaxPictureFileBytes)
        return fail(tooLarge);
    QImageReader reader(path);
    // The size comes from the file's header: nothing is decoded before the
    // caps are checked.
    const QSize size = reader.size();
    // Some formats do not tell their size without decoding. The reader then gives an invalid size,
    // the test is passed over, and the check on the decoded image catches a side that is too long.
    if (size.isValid() && (size.width() > kMaxPictureSide || size.height() > kMaxPictureSide))
        return fail(tooLarge);
    if (!reader.canRead())
        return fail(notRecognized);
    QImage image = reader.read();
    if (image.isNull())
        return fail(notRecognized);
    if (image.width() > kMaxPictureSide || image.height() > kMaxPictureSide)
        return fail(tooLarge);
    return image;
}

} // namespace peoplex

// --- UserPicture -------------------------------------------------------------

UserPicture::UserPicture(QWidget *parent) : QWidget(parent)
{
    // Both sides come from the horizontal scale, so the widget is a square.
    const int side = CDPIHelper::get()->scaleX(100);
    setFixedSize(side, side);
}

// On failure the image shown before stays in place, which lets a caller try a file without losing
// the current picture.
bool UserPicture::mbLoad(const QString &path, QString *error)
{
    const QImage read = goReadPictureFile(path, error);
    if (read.isNull())
        return false;
    // The longer side becomes the limit, for small pictures as for large.
    const double limit = CDPIHelper::get()->scaleX(128);
    // With a limit of 128, a 400 x 200 picture has the factor 3.125 and becomes 128 x 64; one of
    // 64 x 32 has the factor 0.5 and grows to the same size.
    const double factor = std::max(read.width() / limit, read.height() / limit);
    // At least one pixel: for 1000 x 2 the factor is 7.8125 and the height would be cut to 0,
    // which makes an empty image.
    const int w = std::max(1, int(read.width() / factor));
    const int h = std::max(1, int(read.height() / factor));
    m_image = read.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    update();
    return true;
}

void UserPicture::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRect r = rect();
    QLinearGradient gradient(r.topLeft(), r.bottomLeft());
    gradient.setColorAt(0, QColor(0xFA, 0xFA, 0xFA));
    gradient.setColorAt(1, QColor(0xEB, 0xE7, 0xE4));
    painter.fillRect(r, gradient);
    painter.setPen(Qt::white);
    painter.drawLine(r.left(), r.bottom(), r.left(), r.top());
    painter.drawLine(r.left(), r.top(), r.right(), r.top());
    if (!m_image.isNull()) {
        // The larger ratio wins, so the whole picture fits and keeps its proportions. In a square
        // of 100 a 128 x 64 image has the factor 1.28 and is drawn 100 x 50, 25 pixels from the
        // top.
        const double factor = std::max(double(m_image.width()) / r.width(), double(m_image.height()) / r.height());
        const QSize size(int(m_image.width() / factor), int(m_image.height() / factor));
        const QRect target(r.left() + (r.width() - size.width()) / 2, r.top() + (r.height() - size.height()) / 2,
                           size.width(), size.height());
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(target, m_image);
    } else {
        painter.fillRect(r.adjusted(1, 1, -1, -1), QColor(0xF0, 0xF0, 0xF0));
        const int avatar = CDPIHelper::get()->scaleX(80);
        const QIcon icon = namedIcon(QStringLiteral("PNG_USER_AVATAR"));
        if (!icon.isNull())
            icon.paint(&painter,
                       QRect(r.left() + (r.width() - avatar) / 2, r.top() + (r.height() - avatar) / 2, avatar, avatar));
    }
    // The dark edges are drawn last so that they stay visible over a picture that fills the
    // square. They start one pixel in, which leaves the light corners at the top right and bottom
    // left alone.
    painter.setPen(QColor(0, 0, 0, 0x46));
    painter.drawLine(r.right(), r.top() + 1, r.right(), r.bottom());
    painter.drawLine(r.right(), r.bottom(), r.left() + 1, r.bottom());
}

// --- UserPictureArea ---------------------------------------------------------

void UserPictureArea::takeDirectoryPicture(SpUmUser *user, UserPicAccess *access)
{
    // A new Windows user shows (and has stored at once) the directory's
    // picture; any failure leaves the picture empty without a message.
    const QString principal = user->moGetUserPrincipalName(true);
    QByteArray bytes;
    if (principal.isEmpty() || FAILED(ghGetDirectoryPicture(m_vault.get(), principal, bytes)))
        return;
    QString png, pictureName;
    if (giSavePictureAsPng(bytes, principal, png, pictureName) != 0 || png.isEmpty())
        return;
    // Loaded before it is stored, so a file that cannot be shown is never sent to the archive
    // server.
    if (!m_picture->mbLoad(png)) {
        QFile::remove(png);
        return;
    }
    m_tempPath = png;
    int fileId = 0;
    // The id -1 makes mhPutPicture use pictureName as it stands instead of building a name from a
    // user id. The user record gets the picture only when storing succeeded.
    if (access->mhPutPicture(png, -1, m_vault.get(), pictureName, &fileId) == S_OK)
        user->mvSetPictureInfo(pictureName, fileId, nowOleDateUtc(), true);
    m_picture->update();
}

namespace {

// A picture button's click: its command; switched off while the command is
// not available.
class PicRouteCb : public Lumo::Callback
{
public:
    PicRouteCb(UserPictureArea *area, UserPictureArea::Command command) : m_area(area), m_command(command) {}
    void mvOnClick(Lumo::UIObject *, int, int, QWidget *, int, int) override
    {
        ++m_clicks;
        m_area->mvOnCommand(m_command);
    }
    // Asked anew each time, so a button follows the area's state without being told of a change.
    bool mbIsDisabled() const override { return !m_area->mbIsCommandAvailable(m_command); }

private:
    UserPictureArea *m_area;
    UserPictureArea::Command m_command;
};

} // namespace

// The user may be null: the area then shows the empty picture and is not editable, whatever the
// caller asked for. The access object is used only while this constructor runs and is not kept.
UserPictureArea::UserPictureArea(SpUmUser *user, UserPicAccess *access, VaultInfo *vault, bool editable,
                                 QWidget *parent)
    : QWidget(parent)
    , m_vault(vault)
    , m_editable(editable && user)
{
    setObjectName(QStringLiteral("userPictureArea"));
    m_picture = new UserPicture(this);
    m_picture->setObjectName(QStringLiteral("userPicture"));
    m_picture->move(0, 0);
    if (user) {
        m_login = user->moGetName();
        SpStr name;
        long fileId = 0;
        double date = 0;
        user->moGetPictureInfo(name, fileId, date);
        if (!QString(name).isEmpty() && access) {
            RefPtr<UserPicAccess::UpaInfo> request(new UserPicAccess::UpaInfo);
            request->fileName = name;
            request->fileId = int(fileId);
            request->fileDate = date;
            request->vault = m_vault;
            // The request holds the window through a QPointer, so the area may be closed while the
            // fetch still runs.
            request->window = this;
            // Fetched in the background: the dialog opens at once with the
            // wait animation over the picture until command 4033 arrives.
            const int result = access->mhGetPicture(request, true);
            if (result == 0 && m_picture->mbLoad(request->localPath)) {
                m_storedLocal = request->localPath;
            } else if (result == 2) {
                // The message that ends the fetch is queued for this thread's event loop, so it is
                // not handled before this is set, even when the fetch ends at once. While it is
                // set, all three commands are off.
                m_pending = request;
                const QRect square = m_picture->geometry();
                m_wait = new Lumo::WaitAnim(square.center().x(), square.center().y(), 0xFFD2D2D2, QString(), 0xFF8C8C8C,
                                            30, 0, 55, QStringLiteral("MS Shell Dlg"));
                m_wait->mvStart(this);
            }
        } else if (user->mlGetID() == 0 && user->mlGetUserType() == 2 && access && m_vault) {
            // Access is set here, so this branch means that the user has no picture name yet; a
            // stored picture is not replaced by the directory's.
            takeDirectoryPicture(user, access);
        }
    }
    // Each command on a flat toolbar of its own, one below the other right
    // of the picture.
    CDPIHelper *dpi = CDPIHelper::get();
    const int step = dpi->getToolbarButtonSizeExp();
    const int left = m_picture->width() + dpi->scaleX(10);
    struct Spec
    {
        Command command;
        std::uint32_t id;
        const char *english;
        const char *icon;
        const char *name;
    };
    const Spec specs[] = {
        {cmdBrowse, 187, "Browse for picture", "PNG_FOLDER_OPEN_OLDER", "browsePicture"},
        {cmdSave, 188, "Save picture", "PNG_SAVE", "savePicture"},
        {cmdDelete, 193, "Delete picture", "PNG_DELETE", "deletePicture"},
    };
    int n = 0;
    if (m_editable) {
        const int side = dpi->getDesiredBitmapImageSz(eImageSmallIcon);
        for (const Spec &s : specs) {
            RefPtr<Lumo::FlatToolbar> toolbar(new Lumo::FlatToolbar(0, 0, step + 4, step + 4));
            RefPtr<Lumo::Icon> icon(new Lumo::Icon(ghLoadWfPngIconAsPerDPI(QString::fromLatin1(s.icon), 3), side, side,
                                                   true, 0, 0, false, 0, QString(), 3, 0));
            RefPtr<Lumo::Button> button(new Lumo::Button(icon, new PicRouteCb(this, s.command),
                                                         text(s.id, QString::fromLatin1(s.english)), 0, 0, 0, 0, false,
                                                         0));
            toolbar->mvAddItem(button, dpi->scaleX(1), true);
            auto *bar = new Lumo::BarWindow(toolbar, this);
            bar->setObjectName(QString::fromLatin1(s.name));
            // Each bar starts one step below the last and is 4 pixels higher than a step. With a
            // step of 24 the bars start at 0, 24 and 48 and are 28 high.
            bar->setGeometry(left, n++ * step, step + 4, step + 4);
            // The slots must match the ones toolbar() returns; they stay empty when the area is
            // not editable.
            m_bars[s.command == cmdBrowse ? 0 : s.command == cmdSave ? 1 : 2] = bar;
        }
    }
    // The width keeps room for the buttons even when none are made. With a step of 24, three
    // buttons need 3 * 24 + 4 = 76 pixels, so a picture 100 high sets the height.
    setFixedSize(left + step + 4, std::max(m_picture->height(), n * step + 4));
    updateButtons();
}

// Removes a new picture's temporary copy that nobody took over; after moTakeNewPicturePath the
// path is empty and the file is left to the caller. A fetch still running keeps its own reference
// to the request and finds the window gone when it reports.
UserPictureArea::~UserPictureArea()
{
    if (m_wait)
        m_wait->mvStop();
    if (m_changed && !m_tempPath.isEmpty())
        QFile::remove(m_tempPath);
}

Lumo::BarWindow *UserPictureArea::toolbar(Command command) const
{
    switch (command) {
    case cmdBrowse:
        return m_bars[0];
    case cmdSave:
        return m_bars[1];
    case cmdDelete:
        return m_bars[2];
    }
    return nullptr;
}

bool UserPictureArea::event(QEvent *e)
{
    // The type is checked before the cast below, which is valid for a WndMsgEvent only.
    if (e->type() != WndMsgEvent::eventType())
        return QWidget::event(e);
    const auto *message = static_cast<WndMsgEvent *>(e);
    if (message->message() != 0x0111 || message->wParam() != std::uintptr_t(kCmdPictureFetched))
        return QWidget::event(e);
    if (m_wait) {
        m_wait->mvStop();
        m_wait = nullptr;
    }
    if (m_pending) {
        // A failed fetch leaves no file: the empty picture stays.
        if (QFileInfo::exists(m_pending->localPath) && m_picture->mbLoad(m_pending->localPath))
            m_storedLocal = m_pending->localPath;
        // Cleared before the buttons are redrawn, since mbIsCommandAvailable refuses every command
        // while a request is pending.
        m_pending = nullptr;
        m_picture->update();
        updateButtons();
    }
    return true;
}

bool UserPictureArea::mbIsCommandAvailable(Command command) const
{
    if (m_pending)
        return false;
    switch (command) {
    case cmdBrowse:
        return m_editable;
    case cmdSave:
        // After a change only a new picture can be saved, and a deleted one leaves no path. Before
        // a change the stored picture can be saved, but only in an editable area.
        return m_changed ? !m_tempPath.isEmpty() : m_editable && m_picture->mbHasBitmap();
    case cmdDelete:
        return m_editable && m_picture->mbHasBitmap();
    }
    return false;
}

void UserPictureArea::updateButtons()
{
    // A button asks its command's availability when it is drawn and hit.
    for (Lumo::BarWindow *bar : m_bars)
        if (bar)
            bar->update();
}

void UserPictureArea::mvOnCommand(Command command)
{
    // Checked here as well as in the button, so a direct call cannot act during a fetch or on a
    // missing picture.
    if (!mbIsCommandAvailable(command))
        return;
    if (command == cmdBrowse) {
        const QString filter =
            text(191, QStringLiteral("All Image Files")) + QStringLiteral(" (*.bmp *.jpg *.gif *.png *.tif *.tiff)");
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
        const QString chosen =
            alertpane::prompter().getOpenFileName(this, text(187, QStringLiteral("Browse for picture")),
                                                  QFileInfo(folder).isDir() ? folder : QString(), filter);
        if (!chosen.isEmpty())
            mbTakePictureFile(chosen);
    } else if (command == cmdSave) {
        // The temporary copy stands for the picture once it was changed; until then it is the file
        // the access object delivered.
        const QString source = m_changed ? m_tempPath : m_storedLocal;
        const QString suffix = QFileInfo(source).suffix();
        // The suffix is needed for both the proposed name and the dialog's filter.
        if (source.isEmpty() || suffix.isEmpty())
            return;
        QString name = m_login + QLatin1Char('.') + suffix;
        // These characters are not allowed in Windows file names, and a login may hold a domain:
        // "CORP\anna" with a png picture is proposed as "CORP_anna.png".
        for (QChar c : QStringLiteral("<>:/\\|?*\""))
            name.replace(c, QLatin1Char('_'));
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
        const QString chosen = alertpane::prompter().getSaveFileName(
            this, text(188, QStringLiteral("Save picture")),
            QFileInfo(folder).isDir() ? folder + QLatin1Char('/') + name : name,
            text(191, QStringLiteral("All Image Files")) + QStringLiteral("(*.") + suffix + QLatin1Char(')'));
        if (!chosen.isEmpty())
            mbSavePictureTo(chosen);
    } else if (command == cmdDelete) {
        // Only the area's own copy is removed; the file behind the stored picture stays where it
        // is.
        if (m_changed && !m_tempPath.isEmpty())
            QFile::remove(m_tempPath);
        // Changed with an empty path is how the area records a deletion; moTakeNewPicturePath then
        // returns an empty string.
        m_changed = true;
        m_tempPath.clear();
        m_picture->mvClear();
        updateButtons();
    }
}

// Works on a private copy, so the chosen file may be changed or removed later. The state changes
// only after the copy has loaded; on any failure the former picture stays and a message is shown.
bool UserPictureArea::mbTakePictureFile(const QString &path)
{
    const QString copy = goMakeTempFileName(path);
    // QFile::copy does not overwrite, so the target name has to be free.
    QFile::remove(copy);
    // The size is tested first, so that a file over the limit is not copied at all.
    if (QFileInfo(path).size() > kMaxPictureFileBytes || !QFile::copy(path, copy)) {
        QString error;
        // Called only for its message: the file is over the same limit, so it is turned down
        // before anything is decoded. When the copy failed for another reason, error stays empty
        // and the disk message is used.
        if (QFileInfo(path).size() > kMaxPictureFileBytes)
            goReadPictureFile(path, &error);
        messageBox(error.isEmpty() ? QStringLiteral("Error making picture copy. Disk full?") : error, MB_ICONWARNING,
                   this);
        return false;
    }
    QString error;
    if (!m_picture->mbLoad(copy, &error)) {
        QFile::remove(copy);
        messageBox(error, MB_ICONWARNING, this);
        return false;
    }
    // The former copy goes only now that the new one is loaded, as it was still the current
    // picture until here.
    if (m_changed && !m_tempPath.isEmpty())
        QFile::remove(m_tempPath);
    m_changed = true;
    m_tempPath = copy;
    updateButtons();
    return true;
}

// The result is false when there is no source or the copy fails; the user has then already seen
// the error.
bool UserPictureArea::mbSavePictureTo(const QString &path)
{
    const QString source = m_changed ? m_tempPath : m_storedLocal;
    QFile::remove(path);
    if (source.isEmpty() || !QFile::copy(source, path)) {
        showError(E_FAIL, QString(), this);
        return false;
    }
    return true;
}

// Hands the temporary file over to the caller, who has to remove it when done. The path is cleared
// so that the destructor leaves the file alone, and a second call returns an empty string.
QString UserPictureArea::moTakeNewPicturePath()
{
    QString path = m_tempPath;
    m_tempPath.clear();
    return path;
}
