#pragma once
// Reads the first line of a password file that only its owner may read (the
// tools take database passwords this way, never on the command line).

#include <QString>

namespace querion {

// False with the reason when the file is missing, readable or writable by
// others, larger than 4 KiB or unreadable.
bool readPasswordFile(const QString &path, QString &password, QString &error);

} // namespace querion
