#pragma once
// The two small files of the batch modes: the vault description (filled into
// a new vault context) and the set-up data. Both are framework archives
// written by the installers; both are deleted once read, on success and on
// failure alike. The vault description holds passwords, so it is read only
// when it is a regular file of the user's own that nobody else may read.
//
// Passwords on the command line: besides the text itself, "-" reads the
// password from the first line of standard input and "@<path>" from the
// first line of a file that only its owner (the user) can read; "@@..."
// stands for a password that begins with "@". A password given as text is
// visible to every user of the computer in the process list, so it
// brings a warning on standard error that names the two safe ways.

#include "platform/hresult.h"

#include <QString>

class QIODevice;
class VaultInfo;
struct SetupData;

// Reads a vault description file into the context. The file's right mask is
// read and not kept: the context's right list stays empty. E_ACCESSDENIED
// when the file is not the user's own or others may read it; E_FAIL when a
// field cannot be read (nothing is kept from a bad file).
HRESULT ghReadVaultInfo(const QString &path, VaultInfo &vault);
// Reads a set-up file; E_FAIL when it cannot be read.
HRESULT ghReadSetupData(const QString &path, SetupData &setup);

// Turns a password argument into the password (see above). `standardInput`
// null: the process's standard input. E_ACCESSDENIED for a password file
// others may read, E_VONK_FILE_NOT_FOUND for one that cannot be read, E_FAIL
// when standard input gives nothing.
HRESULT ghResolvePassword(const QString &argument, QString &password, QIODevice *standardInput = nullptr);
