#pragma once
// The vault node's import commands: "Import..." over export files the user
// picks (each imported and reported, every one closed), and the import of
// one open export file (dropped on the vault or named on the command line).
// The caller has made sure the administrator is logged in; a null vault
// context means the login failed.

#include "platform/hresult.h"

#include <QList>
#include <QString>

#include <functional>

class ObjectFileImp;
class VaultInfo;

namespace vaultimport {

// One file the import dialog opened: its object file (null when it is no
// export file) and how to close it.
struct OpenedFile
{
    QString path;
    ObjectFileImp *file = nullptr; // not owned
    std::function<void()> close;
};

// "Import...": false only without a login. The import options start at 0
// and are shared by all files, so answers "to all" hold for the later files.
bool mbImportFiles(VaultInfo *vault, const std::function<QList<OpenedFile>()> &openFiles);

// Imports one open export file with the options given; reports failures
// other than a cancel. E_VONK_NOT_LOGGED_IN without a login (no message).
HRESULT mhImportObjectFile(VaultInfo *vault, ObjectFileImp *file, int options);

// The refusal text for the file's failed item (with or without the file's
// path); empty when there is no failed item or its kind has no folder.
QString moGetPermissionText(ObjectFileImp *file, const QString *path);
// The report of the objects the last import of the file kept in the vault's
// version ("name (kind)" a line, after a line naming the file); empty when
// it kept none.
QString moGetKeptText(ObjectFileImp *file, const QString &path);
// The report of the objects the last import of the file stored under a new
// name ("'name' (kind) as 'new name'" a line, after a line saying why);
// empty when it renamed none.
QString moGetRenamedText(ObjectFileImp *file);
// The report of the objects the last import of the file wrote before it
// stopped ("name (kind)" a line, after a line saying so); empty when it
// wrote none.
QString moGetWrittenText(ObjectFileImp *file);
// The report of the objects whose types refused to store them in the last
// import of the file ("'name' (kind): why" a line, after a line saying so);
// empty when none was refused.
QString moGetRefusedText(ObjectFileImp *file);
// The report of the parts of written objects that the last import of the
// file left out (each object's lines, after a line saying so); empty when
// it left out none.
QString moGetLeftOutText(ObjectFileImp *file);
// The parts of the objects written that were stored but need the user's
// attention, one a line under a heading; empty when there are none.
QString moGetNotesText(ObjectFileImp *file);
// The report's last line when the last import of the file refused an object
// or left out a part of one: it says so and counts both; empty otherwise.
QString moGetShortfallLine(ObjectFileImp *file, const QString &path);
// The report of a completed import of the file (Import completed, what was
// kept, renamed, refused or left out, and a last line that says whether
// everything was imported); `unknown` adds the line on unknown objects.
QString moGetCompletedText(ObjectFileImp *file, const QString &path, bool unknown);
// After a failed or cancelled import: the object the import stopped at,
// when the failure belongs to one, the objects kept in the vault's version
// and the objects already written, each on its own line behind a line feed;
// empty when there is none of these.
QString moGetFailureDetails(ObjectFileImp *file, const QString &path);

} // namespace vaultimport
