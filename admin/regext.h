#pragma once
// Registration of file types for the current user, so that opening such a
// file on the desktop starts the administration program with it.
//
// One registration is written twice: in the registry store under the user's
// "Software\Classes" (extension -> ProgID -> description, icon and open
// command), where the program's own readers look, and the freedesktop way
// (a shared-mime-info package under $XDG_DATA_HOME/mime/packages and a
// .desktop entry under $XDG_DATA_HOME/applications), where the desktop looks.

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>

class RegExtRequest
{
public:
    QString extension; // with its leading point, e.g. ".vxp"
    QString progId;
    QString description;
    int iconIndex = 0;
    QString iconFile; // empty: the program itself
    QString openProgram; // empty: the program itself
    QString openArguments; // the callers pass "\"%1\""
    // The desktop's icon for the type: a theme icon name. Empty: the icon
    // file when it is an image, else a generic document icon.
    QString iconName;
    // Whether the desktop learns the type. Only a type that something in
    // this build opens is offered there; otherwise earlier desktop entries
    // of the ProgID are removed and only the registry store keeps the type.
    bool toDesktop = true;
    // The desktop entry that opens the type (a file name in the user's
    // applications folder, e.g. the program's launcher, which then lists the
    // type in its MimeType=). Empty: an entry of the ProgID's own is written.
    // A named entry becomes the type's default application when the
    // registration is new or changed.
    QString desktopEntry;

    // Writes every entry; false at the first failing step (entries written
    // before it stay). An extension without its leading point, or a ProgID
    // or extension that cannot name a file, is refused and nothing written.
    bool mbWrite() const;

    // The program used when `openProgram` or `iconFile` is empty (the running
    // executable unless set; tests set it).
    static void mvSetProgramPath(const QString &path);
    static QString moProgramPath();

    // The files of the freedesktop registration of a ProgID.
    static QString moMimePackagePath(const QString &progId);
    static QString moDesktopEntryPath(const QString &progId);
    // The MIME type a ProgID is registered as.
    static QString moMimeType(const QString &progId);

    // Called after the desktop files changed so the desktop re-reads its
    // associations. By default it runs the desktop's database updaters
    // (update-mime-database, update-desktop-database) when they exist and
    // waits for them, then makes each listed desktop entry the default
    // application of its MIME type (xdg-mime default); tests may replace it.
    static void mvSetChangeNotifier(std::function<void()> notifier);
    static void mvNotifyChange(const QList<QPair<QString, QString>> &defaults = {});

    // The program's own launcher, so that the desktop's menus start it:
    // $XDG_DATA_HOME/applications/helmstead.desktop with the product name.
    // With MIME types it takes a file argument and lists the types, so the
    // desktop opens files of those types with the program.
    static QString moLauncherName();
    static QString moLauncherPath();
    static bool mbWriteLauncher(const QString &program, const QStringList &mimeTypes = {});
    static void mvRemoveLauncher();
};

// Removes the registration of an extension and a ProgID: per user (the
// user's "Software\Classes" keys and the freedesktop files) and from the
// merged classes root; then notifies the desktop. False when a root cannot
// be opened.
bool gbUnregisterFileType(const QString &extension, const QString &progId, bool perUser, bool mergedRoot);
