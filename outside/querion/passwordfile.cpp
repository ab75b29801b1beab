/*
 * Turns away a password file that is missing, open to group or others, or too big, then hands back
 * its first line.
 */
#include "outside/querion/passwordfile.h"

#include <QFile>
#include <QFileInfo>

namespace querion {

bool readPasswordFile(const QString &path, QString &password, QString &error)
{
    QFileInfo fi(path);
    if (!fi.exists()) {
        error = QStringLiteral("The password file does not exist.");
        return false;
    }
    if (fi.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther)) {
        error = QStringLiteral("The password file must be readable only by its owner.");
        return false;
    }
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || f.size() > 4096) {
        error = QStringLiteral("The password file cannot be read.");
        return false;
    }
    // Text after the first line feed is dropped: "abc\nxyz" gives "abc". An empty file gives an
    // empty password.
    password = QString::fromUtf8(f.readAll()).section(QLatin1Char('\n'), 0, 0);
    return true;
}

} // namespace querion
