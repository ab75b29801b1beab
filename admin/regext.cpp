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
        const bool ok = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')
            || c == u'.' || c == u'-' || c == u'_';
        if (!ok)
            return false;
        if (c != u'.')
            onlyPoints = false;
    }
    return !onlyPoints;
}

bool setDefault(HKEY root, const QString &key, const QString &value)
{
    Registry reg;
    return reg.mbOpen(root, key, kAccess, true) && reg.mbSetString(QString(), value);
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

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(bytes);
    return file.commit();
}

bool writeMimePackage(const RegExtRequest &r)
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
    return writeFile(RegExtRequest::moMimePackagePath(r.progId), xml);
}

bool writeDesktopEntry(const RegExtRequest &r, const QString &program, const QString &iconFile)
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
    text += QStringLiteral("Exec=") + execArgument(program) + QLatin1Char(' ') + desktopValue(args)
        + QLatin1Char('\n');
    text += QStringLiteral("Icon=") + desktopValue(iconFile) + QLatin1Char('\n');
    text += QStringLiteral("MimeType=") + RegExtRequest::moMimeType(r.progId) + QStringLiteral(";\n");
    text += QStringLiteral("NoDisplay=true\n");
    return writeFile(RegExtRequest::moDesktopEntryPath(r.progId), text.toUtf8());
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

QString RegExtRequest::moMimeType(const QString &progId)
{
    return QStringLiteral("application/x-") + progId.toLower();
}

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
        || !shell.mbSetString(QString(), QLatin1Char('"') + program + QStringLiteral("\" ") + openArguments))
        return false;
    return writeMimePackage(*this) && writeDesktopEntry(*this, program, icon);
}

void RegExtRequest::mvSetChangeNotifier(std::function<void()> notifier)
{
    changeNotifier() = std::move(notifier);
}

void RegExtRequest::mvNotifyChange()
{
    if (changeNotifier()) {
        changeNotifier()();
        return;
    }
    const QString data = hs::userDataFolder();
    const QString mime = QStandardPaths::findExecutable(QStringLiteral("update-mime-database"));
    if (!mime.isEmpty())
        QProcess::startDetached(mime, { data + QStringLiteral("/mime") });
    const QString desktop = QStandardPaths::findExecutable(QStringLiteral("update-desktop-database"));
    if (!desktop.isEmpty())
        QProcess::startDetached(desktop, { data + QStringLiteral("/applications") });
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
