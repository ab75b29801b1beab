/*
 * Creates and removes the folder and settings entry of a vault's local view, and opens folders on
 * the desktop. mhCreateLocalView makes the folder, writes the settings entry, then the two mark
 * files, and adds file-manager bookmarks last; if a step before the bookmarks fails once the
 * folder exists, it calls mhRemoveLocalView to undo the work. ghCreateSharedView leaves the work
 * to a separate set-up program, started a second time with elevation if access is denied.
 * openFolder answers with shell-style numbers, which goGetShellErrorText turns into text. The
 * state shared between calls is the replaceable opener set by setFolderOpener.
 */
#include "admin/servertree/localview.h"

#include "admin/servertree/treetext.h"
#include "shared/infra/settings.h"
#include "shared/ui/shellinteg.h"

#include "outside/scopeprep/scopeprep.h"

#include "platform/com.h"
#include "platform/hresult_codes.h"
#include "platform/paths.h"
#include "platform/text.h"

#include <QDesktopServices>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QUrl>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

// An errno of 0 would become S_OK and report a failure as success, so EIO stands in for it.
// ENOENT, which is 2, gives 0x80070002.
HRESULT errnoResult(int error) { return HRESULT_FROM_WIN32(DWORD(error ? error : EIO)); }

// "/home/a/view//" becomes "/home/a/view". A lone "/" is kept, because the loop stops at one
// character.
QString withoutTrailingSeparators(QString path)
{
    while (path.size() > 1 && (path.endsWith(QLatin1Char('/')) || path.endsWith(QLatin1Char('\\'))))
        path.chop(1);
    return path;
}

// Falls back to the numeric user id, such as "1000", when USER is not set, so the result is not
// empty.
QString userName()
{
    const QString name = qEnvironmentVariable("USER");
    return name.isEmpty() ? QString::number(::getuid()) : name;
}

// Writes a small INI file as the desktop writes them: sections in order,
// keys in order, UTF-8, "key=value" lines.
bool writeIni(const QString &path, const QList<QPair<QString, QList<QPair<QString, QString>>>> &sections)
{
    // QSaveFile writes beside the target and replaces it in commit(), so a reader does not find a
    // half-written file. Write errors also show up in commit(), which is why the result of write()
    // is not tested.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return false;
    QByteArray text;
    for (const auto &section : sections) {
        // Nothing is escaped, so names and values must not contain line breaks: one inside a value
        // would start a new line of the file.
        text += '[' + section.first.toUtf8() + "]\n";
        for (const auto &entry : section.second)
            text += entry.first.toUtf8() + '=' + entry.second.toUtf8() + '\n';
    }
    file.write(text);
    return file.commit();
}

// Adds one line, the folder's URL, a space and the label, to the GTK bookmarks. A folder that is
// listed already counts as success and keeps its old label.
bool addGtkBookmark(const QString &name, const QString &folder)
{
    const QString dir =
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/gtk-3.0");
    if (!QDir().mkpath(dir))
        return false;
    const QString path = dir + QStringLiteral("/bookmarks");
    const QByteArray url = QUrl::fromLocalFile(folder).toEncoded();
    QByteArray content;
    QFile existing(path);
    if (existing.exists()) {
        // Giving up here protects the user's bookmarks: going on with empty content would replace
        // the whole file by the one new line.
        if (!existing.open(QIODevice::ReadOnly))
            return false;
        content = existing.readAll();
        existing.close();
        for (const QByteArray &line : content.split('\n'))
            if (line == url || line.startsWith(QByteArray(url + ' ')))
                return true;
    }
    // Without this the new entry would be glued to a last line that has no line feed.
    if (!content.isEmpty() && !content.endsWith('\n'))
        content += '\n';
    // The encoded URL writes a space as %20, so the first space on the line is the one before the
    // label.
    content += url + ' ' + name.toUtf8() + '\n';
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(content);
    return file.commit();
}

// Does the same as addGtkBookmark for the XBEL places file, as a "bookmark" element with the URL
// in "href" and the label in "title".
bool addXbelPlace(const QString &name, const QString &folder)
{
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (!QDir().mkpath(dir))
        return false;
    const QString path = dir + QStringLiteral("/user-places.xbel");
    const QString url = QString::fromUtf8(QUrl::fromLocalFile(folder).toEncoded());
    QDomDocument doc;
    QFile existing(path);
    if (existing.exists()) {
        if (!existing.open(QIODevice::ReadOnly) || !doc.setContent(&existing))
            return false; // a places file we cannot read is left alone
        existing.close();
    } else {
        doc.appendChild(doc.createProcessingInstruction(QStringLiteral("xml"),
                                                        QStringLiteral("version=\"1.0\" encoding=\"UTF-8\"")));
        // The new document needs its root element here, since the shared code below looks for
        // "xbel" and refuses other roots.
        doc.appendChild(doc.createElement(QStringLiteral("xbel")));
    }
    QDomElement root = doc.documentElement();
    if (root.tagName() != QLatin1String("xbel"))
        return false;
    // The comparison is on the encoded URL, so the stored "href" must be written in the same form
    // to be recognised as the same folder.
    for (QDomElement e = root.firstChildElement(QStringLiteral("bookmark")); !e.isNull();
         e = e.nextSiblingElement(QStringLiteral("bookmark")))
        if (e.attribute(QStringLiteral("href")) == url)
            return true;
    QDomElement bookmark = doc.createElement(QStringLiteral("bookmark"));
    bookmark.setAttribute(QStringLiteral("href"), url);
    QDomElement title = doc.createElement(QStringLiteral("title"));
    title.appendChild(doc.createTextNode(name));
    bookmark.appendChild(title);
    root.appendChild(bookmark);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(doc.toByteArray(1));
    return file.commit();
}

} // namespace

namespace hs::localview {

// Accepts a name only if it would do as a single folder name on Windows too: "a.b" passes, while
// "a/b", "..", "a." and "a " are refused. Control characters and names of more than 255 UTF-16
// units are refused as well.
bool isSafeFolderName(const QString &name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") || name.size() > 255)
        return false;
    static const QString kForbidden = QStringLiteral("/\\:*?\"<>|");
    for (const QChar c : name)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F || kForbidden.contains(c))
            return false;
    return !name.endsWith(QLatin1Char(' ')) && !name.endsWith(QLatin1Char('.'));
}

// A missing key or value means false, so bookmarks are added unless the setting is there and not
// zero.
bool skipFavorites()
{
    Registry key;
    DWORD value = 0;
    return key.mbOpen(HKEY_CURRENT_USER, hs::productRootKey() + QStringLiteral("\\Namespace"), hs::kUserKeyAccess, true)
        && key.mbGetDword(QStringLiteral("SkipFavorites"), value) && value != 0;
}

namespace {
// The static lives inside the function so that it is constructed at first use. An empty function
// means that openFolder uses openWithDesktop.
std::function<bool(const QString &)> &folderOpener()
{
    static std::function<bool(const QString &)> opener;
    return opener;
}

constexpr int kOpened = 42; // any result above 32 means success

// How long the desktop's opener is given to report that it could not open
// the folder. One that is still running by then has started a file manager
// in its place and is left to finish on its own.
constexpr int kOpenerAnswerMs = 3000;

// The desktop's opener (xdg-open) run and watched: it starts whether or not
// any program can show folders and only its exit status tells, so starting
// it is not taken for success. Without it the framework's own ways are
// tried.
bool openWithDesktop(const QString &folder)
{
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty())
        return QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
    // On the heap because it may have to outlive this function: destroying a QProcess kills the
    // program it is running.
    auto *process = new QProcess;
    process->setProgram(opener);
    process->setArguments({folder});
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    process->start();
    if (!process->waitForStarted()) {
        delete process;
        return false;
    }
    // Blocks the calling thread for up to three seconds. An opener that ends within that time is
    // judged by its exit status.
    if (process->waitForFinished(kOpenerAnswerMs)) {
        const bool opened = process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0;
        delete process;
        return opened;
    }
    // The finished signal is delivered through this thread's event loop, so the object is freed
    // only if that loop runs.
    QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
    return true;
}
} // namespace

// Returns a number in the style of the Windows shell: above 32 is success, and the failures 3, 5
// and 31 have their texts in goGetShellErrorText.
int openFolder(const QString &folder)
{
    const QFileInfo info(folder);
    if (!info.isDir())
        return 3; // the path was not found
    // Showing a folder takes both rights: read to list the names, execute to reach the entries
    // behind them.
    if (!info.isReadable() || !info.isExecutable())
        return 5; // access denied
    const bool opened = folderOpener() ? folderOpener()(folder) : openWithDesktop(folder);
    return opened ? kOpened : 31; // no program of the desktop opened it
}

void setFolderOpener(std::function<bool(const QString &)> opener) { folderOpener() = std::move(opener); }

QString goGetShellErrorText(int code)
{
    static const std::pair<int, const char *> kTexts[] = {
        {0, "The operating system is out of memory or resources. "},
        {2, "The specified file was not found. "},
        {3, "The specified path was not found. "},
        {5, "The operating system denied access to the specified file. "},
        {8, "There was not enough memory to complete the operation. "},
        {11, "The .EXE file is invalid (non-Win32 .EXE or error in .EXE image). "},
        {26, "A sharing violation occurred. "},
        {27, "The filename association is incomplete or invalid. "},
        {28, "The DDE transaction could not be completed because the request timed out. "},
        {29, "The DDE transaction failed. "},
        {30, "The DDE transaction could not be completed because other DDE transactions were being processed. "},
        {31, "There is no application associated with the given filename extension. "},
        {32, "The specified dynamic-link library was not found. "},
    };
    // The shell number is also the id of its text. A number that is not in the table, such as 7,
    // gives "Unknown shell error (7)." in the English wording.
    for (const auto &[id, english] : kTexts) {
        if (id == code)
            return hs::tree::text(std::uint32_t(id), QStringLiteral("ShellError"), QStringLiteral("Corehost"),
                                  QString::fromLatin1(english));
    }
    return hs::format(hs::tree::text(0, QStringLiteral("ShellErrorUnknown"), QStringLiteral("Corehost"),
                                     QStringLiteral("Unknown shell error (%d).")),
                      code);
}

bool addFileManagerPlace(const QString &name, const QString &folder)
{
    // Both calls are made before the results are combined; written directly into the || the second
    // would be skipped whenever the first succeeds. One success is enough.
    const bool gtk = addGtkBookmark(name, folder);
    const bool xbel = addXbelPlace(name, folder);
    return gtk || xbel;
}

} // namespace hs::localview

bool gbWriteLocalViewEntry(const QString &vaultName, const QString &viewFolder, const QString &dbName,
                           const QString &dbServer, const QString &serverName, int port)
{
    SettingsLight settings;
    Registry key;
    // The chain stops at the first failure and leaves the values written before it in place.
    // mhCreateLocalView then has mhRemoveLocalView delete the whole entry.
    return settings.mbOpenVaultKey(vaultName, key, nullptr, true,
                                   SettingsLight::UserListOnly | SettingsLight::ReadAccess | SettingsLight::WriteAccess)
        && key.mbSetString(QStringLiteral("ShellRoot"), viewFolder) && key.mbSetString(QStringLiteral("DbName"), dbName)
        && key.mbSetString(QStringLiteral("DbServer"), dbServer)
        && key.mbSetString(QStringLiteral("ServerLoc"), serverName)
        && key.mbSetDword(QStringLiteral("ServerPort"), DWORD(port));
}

HRESULT VaultItem::mhWriteDesktopIni()
{
    const QString folder = withoutTrailingSeparators(viewFolder);
    // Takes the first server only: host "arc1" with port 5000 gives "arc1:5000". Without servers
    // the text is empty.
    const QString attachedFrom =
        servers.isEmpty() ? QString() : QStringLiteral("%1:%2").arg(servers.first().first).arg(servers.first().second);
    // A new id is made on each call, so writing the file again gives the view another ViewID.
    const Guid viewId = Guid::create();
    const QList<QPair<QString, QString>> velmora = {{QStringLiteral("ViewID"), viewId.toString().toUpper()},
                                                    {QStringLiteral("VaultID"), vaultId.toString().toUpper()},
                                                    {QStringLiteral("AttachedBy"), userName()},
                                                    {QStringLiteral("AttachedFrom"), attachedFrom}};
    if (!writeIni(folder + QLatin1Char('/') + QString::fromUtf16(hs::shell::kDesktopIniName),
                  {{QStringLiteral(".ShellClassInfo"),
                    {{QStringLiteral("CLSID"), QString::fromUtf16(hs::localview::kShellExtensionClsid)}}},
                   {QString::fromUtf16(hs::shell::kDesktopIniSection), velmora}}))
        return errnoResult(errno);
    // The file managers' folder mark: the vault's icon and its name.
    if (!writeIni(
            folder + QStringLiteral("/.directory"),
            {{QStringLiteral("Desktop Entry"),
              {{QStringLiteral("Icon"), QStringLiteral("folder-remote")}, {QStringLiteral("Comment"), vaultName}}}}))
        return errnoResult(errno);
    return S_OK;
}

HRESULT VaultItem::mhCreateLocalView(int attachType)
{
    Q_UNUSED(attachType)
    const QString folder = withoutTrailingSeparators(viewFolder);
    // mkdir fails if the folder exists already, and nothing is undone in that case: the clean-up
    // would remove the settings entry and mark files of a view that was there before. The parent
    // folder must exist, as only the last part of the path is created.
    if (::mkdir(QFile::encodeName(folder).constData(), 0777) != 0)
        return errnoResult(errno);
    if (servers.isEmpty()) {
        mhRemoveLocalView();
        return E_INVALIDARG;
    }
    // The settings entry holds the folder with a trailing slash, while the file operations here
    // use it without one.
    if (!gbWriteLocalViewEntry(vaultName, folder + QLatin1Char('/'), databaseName, databaseServer,
                               servers.first().first, servers.first().second)) {
        mhRemoveLocalView();
        return E_FVC_CANT_WRITE_TO_REGISTRY;
    }
    const HRESULT hr = mhWriteDesktopIni();
    if (FAILED(hr)) {
        // The result of the clean-up is ignored so that the caller learns why the creation failed.
        mhRemoveLocalView();
        return hr;
    }
    // Comes last and its result is not tested: the view is complete without a bookmark.
    if (!hs::localview::skipFavorites())
        hs::localview::addFileManagerPlace(vaultName, folder);
    return S_OK;
}

HRESULT VaultItem::mhRemoveLocalView()
{
    // With an empty viewFolder the paths below would start at the file-system root, and an empty
    // vaultName would name no entry to delete.
    if (vaultName.isEmpty() || viewFolder.isEmpty())
        return E_INVALIDARG;
    SettingsLight settings;
    Registry list;
    // If the settings root or the list cannot be opened, the entry is skipped and the files are
    // still removed.
    if (Registry *root = settings.mpoGetUserRootKey())
        if (list.mbOpen(root->mhKey(), QStringLiteral("Vaults"), hs::kUserKeyAccess, false))
            list.mbDeleteKeyTree(vaultName);
    const QString folder = withoutTrailingSeparators(viewFolder);
    QFile::remove(folder + QLatin1Char('/') + QString::fromUtf16(hs::shell::kDesktopIniName));
    QFile::remove(folder + QStringLiteral("/.directory"));
    // rmdir removes only an empty folder, so other files in it are not deleted and the call fails
    // with an error. The settings entry and the mark files are gone by then.
    if (::rmdir(QFile::encodeName(folder).constData()) != 0)
        return errnoResult(errno);
    return S_OK;
}

namespace {

// Runs the view set-up program (directly, or through the elevation prompt)
// and waits for it. Its standard error carries "0x%08X NAME: text" on a
// refusal: the result and the reason. Output that does not parse is E_FAIL.
HRESULT runSetUpProgram(const QString &program, const QStringList &arguments, QString &reason)
{
    reason.clear();
    QProcess process;
    process.start(program, arguments);
    // The -1 here and below waits without a time limit, as the user may need any amount of time at
    // the elevation prompt. A program that does not start is reported as 0x80070002, with Qt's
    // error text as the reason.
    if (!process.waitForStarted(-1)) {
        reason = process.errorString();
        return HRESULT_FROM_WIN32(DWORD(ENOENT));
    }
    process.waitForFinished(-1);
    if (process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
        return S_OK;
    const QString text = QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
    bool ok = false;
    // "0x80070005 NAME: Not allowed: root only" gives the result 0x80070005 from the part before
    // the first space. The reason is everything after the first ": ", so "Not allowed: root only"
    // stays whole.
    const HRESULT hr = HRESULT(text.section(QLatin1Char(' '), 0, 0).toUInt(&ok, 16));
    reason = text.section(QStringLiteral(": "), 1);
    // The program has failed at this point, so a number that parses but is a success code, such as
    // 0x00000000, also becomes E_FAIL.
    return ok && FAILED(hr) ? hr : E_FAIL;
}

} // namespace

HRESULT ghCreateSharedView(const VaultItem &item, const QString &installFolder, QString &reason)
{
    reason.clear();
    if (installFolder.isEmpty())
        return E_FVC_CANT_READ_REGISTRY;
    const QString program = QDir(installFolder).filePath(QStringLiteral("Scopeprep"));
    // A unique file of the user's own in the temp folder ("qbx" first), left
    // for the program, which removes it once read; removed here too in case
    // the program never got to it.
    QTemporaryFile file(QDir(hs::tempFolder()).filePath(QStringLiteral("qbxXXXXXX.tmp")));
    if (!file.open())
        return errnoResult(errno);
    const QString path = file.fileName();
    // Closing keeps the file and its unique name, so that the description can be written to that
    // path. The QTemporaryFile still deletes it when it goes out of scope, which covers the early
    // return below.
    file.close();
    scopeprep::VaultDescription vault;
    vault.vaultName = item.vaultName;
    vault.databaseName = item.databaseName;
    vault.databaseServer = item.databaseServer;
    vault.localFolder = withoutTrailingSeparators(item.viewFolder);
    vault.vaultId = item.vaultId;
    // Without a server the description keeps its initial server and port, and the set-up program
    // is started all the same.
    if (!item.servers.isEmpty()) {
        vault.archiveServer = item.servers.first().first;
        vault.archivePort = item.servers.first().second;
    }
    if (const HRESULT hr = scopeprep::writeVaultDescription(path, vault); FAILED(hr))
        return hr;
    const QStringList arguments {QString::fromUtf16(scopeprep::kAttachSharedSwitch), path};
    HRESULT hr = runSetUpProgram(program, arguments, reason);
    // Refused for want of the administrator's rights: start it again through
    // the desktop's elevation prompt, which asks for the administrator's
    // password. A prompt that was dismissed or failed keeps the first reason.
    const QString elevate = QStandardPaths::findExecutable(QStringLiteral("pkexec"));
    if (hr == E_ACCESSDENIED && !elevate.isEmpty()) {
        QString elevatedReason;
        // pkexec takes the program as its first argument and passes the rest on, so the second run
        // gets the same switch and file as the first.
        const HRESULT elevated = runSetUpProgram(elevate, QStringList {program} + arguments, elevatedReason);
        // runSetUpProgram gives E_FAIL when the output holds no usable code, as when the prompt
        // itself ends the attempt. The first run's E_ACCESSDENIED then tells the caller more.
        if (elevated != E_FAIL) {
            hr = elevated;
            reason = elevatedReason;
        }
    }
    QFile::remove(path);
    return hr;
}
