#include "admin/regext.h"

#include "shared/infra/settings.h"

#include "platform/paths.h"
#include "platform/registry.h"
#include "platform/text.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>
#include <QXmlStreamWriter>

namespace {

constexpr REGSAM kAccess = KEY_READ | KEY_SET_VALUE | KEY_CREATE_SUB_KEY;

QString &programPathOverride()
{
    static QString path;
    return path;
}

std::function<void()> &changeNotifier()
{
    static std::function<void()> notifier;
    return notifier;
}

QString classesKey(const QString &name) { return QStringLiteral("Software\\Classes\\") + name; }

// Names become file names and registry key names: letters, digits, '.', '-'
// and '_' only, and not made of points alone.
bool isSafeName(const QString &name)
{
    if (name.isEmpty() || name.size() > 200)
        return false;
    bool onlyPoints = true;
    for (const QChar c : name) {
        const bool ok = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'.'
            || c == u'-' || c == u'_';
        if (!ok)
            return false;
        if (c != u'.')
            onlyPoints = false;
    }
    return !onlyPoints;
}

// Sets a text value unless the key already holds exactly that text. The
// program registers its file types at every start; an unchanged registration
// then writes nothing, and the start waits for no disk.
bool setStringIfChanged(Registry &reg, const QString &name, const QString &value)
{
    QByteArray raw;
    DWORD type = 0;
    QString current;
    if (reg.mbGetBinary(name, raw, &type) && type == REG_SZ && reg.mbGetString(name, current) && current == value)
        return true;
    return reg.mbSetString(name, value);
}

bool setDefault(HKEY root, const QString &key, const QString &value)
{
    Registry reg;
    return reg.mbOpen(root, key, kAccess, true) && setStringIfChanged(reg, QString(), value);
}

// A value of a desktop entry: line breaks would start a new key.
QString desktopValue(QString text)
{
    text.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    text.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    text.replace(QLatin1Char('\r'), QStringLiteral("\\r"));
    text.replace(QLatin1Char('\t'), QStringLiteral("\\t"));
    return text;
}

// An argument of an Exec line, quoted as the desktop entry format asks.
QString execArgument(const QString &arg)
{
    QString quoted;
    for (const QChar c : arg) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    // The entry's value escapes apply on top of the Exec quoting.
    return desktopValue(QLatin1Char('"') + quoted + QLatin1Char('"'));
}

// Writes the file unless it already holds these bytes; `changed` tells
// whether the desktop must re-read its files.
bool writeFile(const QString &path, const QByteArray &bytes, bool *changed = nullptr)
{
    QFile existing(path);
    if (existing.open(QIODevice::ReadOnly) && existing.size() == bytes.size() && existing.readAll() == bytes)
        return true;
    existing.close();
    if (changed)
        *changed = true;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(bytes);
    return file.commit();
}

bool writeMimePackage(const RegExtRequest &r, bool *changed)
{
    QByteArray xml;
    QXmlStreamWriter w(&xml);
    w.setAutoFormatting(true);
    w.writeStartDocument();
    w.writeStartElement(QStringLiteral("mime-info"));
    w.writeDefaultNamespace(QStringLiteral("http://www.freedesktop.org/standards/shared-mime-info"));
    w.writeStartElement(QStringLiteral("mime-type"));
    w.writeAttribute(QStringLiteral("type"), RegExtRequest::moMimeType(r.progId));
    w.writeTextElement(QStringLiteral("comment"), r.description);
    w.writeEmptyElement(QStringLiteral("glob"));
    w.writeAttribute(QStringLiteral("pattern"), QLatin1Char('*') + r.extension);
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndDocument();
    return writeFile(RegExtRequest::moMimePackagePath(r.progId), xml, changed);
}

// The Icon value of a desktop entry: a theme name or an image file; never a
// library, which no desktop can show.
QString desktopIcon(const QString &iconName, const QString &iconFile)
{
    if (!iconName.isEmpty())
        return iconName;
    const QString suffix = QFileInfo(iconFile).suffix().toLower();
    if (QFileInfo(iconFile).isAbsolute()
        && (suffix == QLatin1String("png") || suffix == QLatin1String("svg") || suffix == QLatin1String("xpm")))
        return iconFile;
    return QStringLiteral("x-office-document");
}

bool writeDesktopEntry(const RegExtRequest &r, const QString &program, bool *changed)
{
    // The open arguments of the request ("%1" in quotes) become the file
    // field code, which the format wants unquoted.
    QString args = r.openArguments;
    args.replace(QStringLiteral("\"%1\""), QStringLiteral("%f"));
    args.replace(QStringLiteral("%1"), QStringLiteral("%f"));
    QString text;
    text += QStringLiteral("[Desktop Entry]\n");
    text += QStringLiteral("Type=Application\n");
    text += QStringLiteral("Name=") + desktopValue(r.description) + QLatin1Char('\n');
    text += QStringLiteral("Exec=") + execArgument(program) + QLatin1Char(' ') + desktopValue(args) + QLatin1Char('\n');
    text += QStringLiteral("Icon=") + desktopValue(desktopIcon(r.iconName, r.iconFile)) + QLatin1Char('\n');
    text += QStringLiteral("MimeType=") + RegExtRequest::moMimeType(r.progId) + QStringLiteral(";\n");
    text += QStringLiteral("NoDisplay=true\n");
    return writeFile(RegExtRequest::moDesktopEntryPath(r.progId), text.toUtf8(), changed);
}

} // namespace

void RegExtRequest::mvSetProgramPath(const QString &path) { programPathOverride() = path; }

QString RegExtRequest::moProgramPath()
{
    if (!programPathOverride().isEmpty())
        return programPathOverride();
    const QString app = QCoreApplication::instance() ? QCoreApplication::applicationFilePath() : QString();
    return app.isEmpty() ? QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath() : app;
}

QString RegExtRequest::moMimePackagePath(const QString &progId)
{
    return hs::userDataFolder() + QStringLiteral("/mime/packages/helmstead-") + progId.toLower()
        + QStringLiteral(".xml");
}

QString RegExtRequest::moDesktopEntryPath(const QString &progId)
{
    return hs::userDataFolder() + QStringLiteral("/applications/helmstead-") + progId.toLower()
        + QStringLiteral(".desktop");
}

QString RegExtRequest::moMimeType(const QString &progId) { return QStringLiteral("application/x-") + progId.toLower(); }

bool RegExtRequest::mbWrite() const
{
    if (!extension.startsWith(QLatin1Char('.')) || !isSafeName(extension) || !isSafeName(progId))
        return false;
    const QString program = openProgram.isEmpty() ? moProgramPath() : openProgram;
    const QString icon = iconFile.isEmpty() ? moProgramPath() : iconFile;

    if (!setDefault(HKEY_CURRENT_USER, classesKey(extension), progId))
        return false;
    if (!setDefault(HKEY_CURRENT_USER, classesKey(progId), description))
        return false;
    if (!setDefault(HKEY_CURRENT_USER, classesKey(progId) + QStringLiteral("\\DefaultIcon"),
                    hs::format(QStringLiteral("%s,-%d"), icon, iconIndex)))
        return false;
    Registry shell;
    if (!shell.mbOpen(HKEY_CURRENT_USER, classesKey(progId) + QStringLiteral("\\shell"), kAccess, true)
        || !shell.mbOpenSubKey(QStringLiteral("open"), kAccess, true)
        || !shell.mbOpenSubKey(QStringLiteral("command"), kAccess, true)
        || !setStringIfChanged(shell, QString(), QLatin1Char('"') + program + QStringLiteral("\" ") + openArguments))
        return false;
    bool changed = false;
    bool ok = true;
    if (toDesktop && !desktopEntry.isEmpty()) {
        // Another entry (the launcher) opens the type: an own entry of an
        // earlier registration would offer the program twice.
        ok = writeMimePackage(*this, &changed);
        if (QFile::exists(moDesktopEntryPath(progId)) && QFile::remove(moDesktopEntryPath(progId)))
            changed = true;
    } else if (toDesktop) {
        ok = writeMimePackage(*this, &changed) && writeDesktopEntry(*this, program, &changed);
    } else {
        // Nothing here opens the type: the desktop must not offer it.
        for (const QString &path : {moMimePackagePath(progId), moDesktopEntryPath(progId)})
            if (QFile::exists(path) && QFile::remove(path))
                changed = true;
    }
    if (changed) {
        QList<QPair<QString, QString>> defaults;
        if (ok && toDesktop)
            defaults.append({desktopEntry.isEmpty() ? QFileInfo(moDesktopEntryPath(progId)).fileName() : desktopEntry,
                             moMimeType(progId)});
        mvNotifyChange(defaults);
    }
    return ok;
}

QString RegExtRequest::moLauncherName() { return QStringLiteral("helmstead.desktop"); }

QString RegExtRequest::moLauncherPath()
{
    return hs::userDataFolder() + QStringLiteral("/applications/") + moLauncherName();
}

bool RegExtRequest::mbWriteLauncher(const QString &program, const QStringList &mimeTypes)
{
    if (program.isEmpty())
        return false;
    const QString name = goGetProductName() + QStringLiteral(" Administration");
    QString text;
    text += QStringLiteral("[Desktop Entry]\n");
    text += QStringLiteral("Type=Application\n");
    text += QStringLiteral("Name=") + desktopValue(name) + QLatin1Char('\n');
    // The product's name is the launcher's name; the program's own name is
    // what users read in the terminal and the README, so desktop searches
    // for "Helmstead" find it too.
    text += QStringLiteral("GenericName=Helmstead Vault Administration\n");
    text += QStringLiteral("Keywords=Helmstead;vault;archive;administration;\n");
    text += QStringLiteral("Comment=Create vaults, attach them to archive servers and configure their users\n");
    text += QStringLiteral("Exec=") + execArgument(program) + (mimeTypes.isEmpty() ? QString() : QStringLiteral(" %f"))
        + QLatin1Char('\n');
    text += QStringLiteral("TryExec=") + desktopValue(program) + QLatin1Char('\n');
    text += QStringLiteral("Icon=network-server\n");
    text += QStringLiteral("Terminal=false\n");
    text += QStringLiteral("Categories=Office;\n");
    text += QStringLiteral("StartupWMClass=Helmstead\n");
    if (!mimeTypes.isEmpty())
        text += QStringLiteral("MimeType=") + mimeTypes.join(QLatin1Char(';')) + QStringLiteral(";\n");
    bool changed = false;
    const bool ok = writeFile(moLauncherPath(), text.toUtf8(), &changed);
    if (changed)
        mvNotifyChange();
    return ok;
}

void RegExtRequest::mvRemoveLauncher()
{
    if (QFile::remove(moLauncherPath()))
        mvNotifyChange();
}

void RegExtRequest::mvSetChangeNotifier(std::function<void()> notifier) { changeNotifier() = std::move(notifier); }

void RegExtRequest::mvNotifyChange(const QList<QPair<QString, QString>> &defaults)
{
    if (changeNotifier()) {
        changeNotifier()();
        return;
    }
    // The updaters run only after a change, and they are quick: waiting for
    // them means a query right after the registration sees the new type.
    constexpr int kUpdaterTimeoutMs = 30000;
    const QString data = hs::userDataFolder();
    const auto run = [](const QString &tool, const QString &folder) {
        const QString path = QStandardPaths::findExecutable(tool);
        if (path.isEmpty() || !QFileInfo(folder).isDir())
            return;
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(path, {folder});
        if (process.waitForStarted() && !process.waitForFinished(kUpdaterTimeoutMs))
            process.kill();
    };
    run(QStringLiteral("update-mime-database"), data + QStringLiteral("/mime"));
    run(QStringLiteral("update-desktop-database"), data + QStringLiteral("/applications"));
    // The desktop's own tool writes the default where this desktop reads it.
    const QString xdgMime = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    for (const auto &entry : defaults) {
        if (xdgMime.isEmpty())
            break;
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(xdgMime, {QStringLiteral("default"), entry.first, entry.second});
        if (process.waitForStarted() && !process.waitForFinished(kUpdaterTimeoutMs))
            process.kill();
    }
}

bool gbUnregisterFileType(const QString &extension, const QString &progId, bool perUser, bool mergedRoot)
{
    const bool safe = isSafeName(extension) && isSafeName(progId);
    if (perUser) {
        Registry classes;
        if (!classes.mbOpen(HKEY_CURRENT_USER, QStringLiteral("Software\\Classes"), kAccess, false))
            return false;
        if (safe) {
            classes.mbDeleteKeyTree(extension);
            classes.mbDeleteKeyTree(progId);
            QFile::remove(RegExtRequest::moMimePackagePath(progId));
            QFile::remove(RegExtRequest::moDesktopEntryPath(progId));
        }
    }
    if (mergedRoot) {
        Registry root;
        if (!root.mbOpen(HKEY_CLASSES_ROOT, QString(), kAccess, false))
            return false;
        if (safe) {
            root.mbDeleteKeyTree(extension);
            root.mbDeleteKeyTree(progId);
        }
    }
    RegExtRequest::mvNotifyChange();
    return true;
}
