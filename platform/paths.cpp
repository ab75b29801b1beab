/*
 * Finds the program, data, configuration and temporary folders, normalises trailing separators,
 * and creates temporary files that are deleted with their object. For the user and temporary
 * folders an environment variable comes first and a default second; an empty variable counts as
 * unset. TempFile tracks its descriptor and its path separately: close gives up only the
 * descriptor, while release gives up both, which stops the destructor from deleting the file.
 */
#include "platform/paths.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace hs {

namespace {

QString envFolder(const char *name)
{
    const QByteArray v = qgetenv(name);
    if (v.isEmpty())
        return QString();
    return withoutTrailingSeparator(QFile::decodeName(v));
}

QString homeFolder()
{
    const QString home = envFolder("HOME");
    return home.isEmpty() ? QDir::homePath() : home;
}

bool isSeparator(QChar c) { return c == QLatin1Char('/') || c == QLatin1Char('\\'); }

} // namespace

QString programFolder()
{
    // /proc/self/exe names the executable even when started through a link.
    const QString exe = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    // canonicalFilePath returns an empty string when the link cannot be resolved, for instance
    // where /proc is not mounted.
    if (exe.isEmpty())
        return QDir::currentPath();
    return QFileInfo(exe).absolutePath();
}

QString userDataFolder()
{
    const QString x = envFolder("XDG_DATA_HOME");
    return x.isEmpty() ? homeFolder() + QLatin1String("/.local/share") : x;
}

QString userConfigFolder()
{
    const QString x = envFolder("XDG_CONFIG_HOME");
    return x.isEmpty() ? homeFolder() + QLatin1String("/.config") : x;
}

QString tempFolder()
{
    const QString t = envFolder("TMPDIR");
    return t.isEmpty() ? QStringLiteral("/tmp") : t;
}

QString withTrailingSeparator(const QString &path, QChar sep)
{
    if (path.isEmpty())
        return path;
    qsizetype end = path.size();
    while (end > 0 && isSeparator(path[end - 1]))
        --end;
    return path.left(end) + sep;
}

QString withoutTrailingSeparator(const QString &path)
{
    qsizetype end = path.size();
    while (end > 0 && isSeparator(path[end - 1]))
        --end;
    // Only separators were found, so the first is kept: "//" gives "/", not an empty path.
    if (end == 0 && !path.isEmpty())
        return path.left(1);
    return path.left(end);
}

TempFile::TempFile(const QString &prefix, const QString &suffix, const QString &folder)
{
    const QString dir = folder.isEmpty() ? tempFolder() : withoutTrailingSeparator(folder);
    QByteArray templ = QFile::encodeName(withTrailingSeparator(dir, u'/') + prefix + QLatin1String("XXXXXX") + suffix);
    // mkstemps replaces the six X characters in place. It finds them by the suffix length, which
    // must be counted in encoded bytes, not in QString characters.
    const int fd = mkstemps(templ.data(), int(QFile::encodeName(suffix).size()));
    if (fd < 0) {
        m_error = QStringLiteral("Could not create a temporary file in '%1': %2")
                      .arg(dir, QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    m_fd = fd;
    m_path = QFile::decodeName(templ);
}

TempFile::~TempFile()
{
    close();
    if (!m_path.isEmpty())
        ::unlink(QFile::encodeName(m_path).constData());
}

void TempFile::close()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        // The reset makes a repeated call harmless, such as the destructor's after release.
        m_fd = -1;
    }
}

QString TempFile::release()
{
    close();
    return std::exchange(m_path, QString());
}

} // namespace hs
