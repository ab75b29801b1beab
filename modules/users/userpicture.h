#pragma once
// The picture of a user in the user property dialog: the square that shows
// it (UserPicture) and the area with its three commands, browse for a new
// picture, save the picture to a file and delete it (UserPictureArea).
//
// Picture files are read only through Qt's image reader, and only files of
// at most 16 MiB whose images are at most 8,000 pixels a side: anything
// larger is refused with a message before it is decoded.

#include "modules/users/userpics.h"
#include "modules/users/waitanim.h"
#include "platform/refobj.h"

#include <QImage>
#include <QString>
#include <QWidget>

namespace Lumo {
class BarWindow;
}
class SpUmUser;
class UserPicAccess;
class VaultInfo;

namespace peoplex {

inline constexpr qint64 kMaxPictureFileBytes = 16 * 1024 * 1024;
inline constexpr int kMaxPictureSide = 8000;

// Reads a picture file within the caps. A null image with `error` set (the
// text the user reads) when the file is too large, too many pixels a side,
// or not a picture.
QImage goReadPictureFile(const QString &path, QString *error);

} // namespace peoplex

class UserPicture : public QWidget
{
public:
    explicit UserPicture(QWidget *parent = nullptr);

    // Loads the file scaled so that its longer side is 128 (DPI-scaled)
    // pixels; false (picture kept) when it cannot be read.
    bool mbLoad(const QString &path, QString *error = nullptr);
    void mvClear()
    {
        m_image = QImage();
        update();
    }
    bool mbHasBitmap() const { return !m_image.isNull(); }
    const QImage &image() const { return m_image; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage m_image;
};

class UserPictureArea : public QWidget
{
public:
    // The picture of `user` fetched through `access` (either may be null:
    // an empty, read-only picture then). `editable` offers the commands.
    UserPictureArea(SpUmUser *user, UserPicAccess *access, VaultInfo *vault, bool editable, QWidget *parent);
    ~UserPictureArea() override;

    enum Command { cmdBrowse = 0, cmdSave = 1, cmdDelete = 4 };
    bool mbIsCommandAvailable(Command command) const;
    void mvOnCommand(Command command);
    // The part of Browse after the file dialog: takes a copy of the chosen
    // file as the new picture; false (with the message shown) when it is
    // refused.
    bool mbTakePictureFile(const QString &path);
    // The part of Save after the file dialog; false when the copy failed.
    bool mbSavePictureTo(const QString &path);

    bool mbPictureChanged() const { return m_changed; }
    // The working copy of a new picture; empty when the picture was deleted.
    const QString &moNewPicturePath() const { return m_tempPath; }
    // Gives the working copy to the caller (it is then not deleted here).
    QString moTakeNewPicturePath();
    UserPicture *picture() const { return m_picture; }
    // The toolbar of a command's button.
    Lumo::BarWindow *toolbar(Command command) const;
    // Whether the stored picture is still being fetched in the background
    // (the wait animation runs and no command is available).
    bool mbIsFetching() const { return m_pending.get() != nullptr; }
    Lumo::WaitAnim *waitAnimation() const { return m_wait.get(); }

protected:
    // The end of a background fetch (command 4033).
    bool event(QEvent *e) override;

private:
    void updateButtons();
    void takeDirectoryPicture(SpUmUser *user, UserPicAccess *access);

    UserPicture *m_picture = nullptr;
    Lumo::BarWindow *m_bars[3] = {nullptr, nullptr, nullptr}; // browse, save, delete
    RefPtr<VaultInfo> m_vault;
    QString m_login;
    QString m_storedLocal; // the fetched file of the stored picture
    QString m_tempPath;
    bool m_editable = false;
    bool m_changed = false;
    RefPtr<UserPicAccess::UpaInfo> m_pending; // the fetch under way
    RefPtr<Lumo::WaitAnim> m_wait; // shown while it runs
};
