#pragma once
// A program folder for the shell's tests: a temporary folder that stands for
// the program's own folder, with copies of the sample modules under the
// names a test gives and a module list.

#include <QFile>
#include <QString>
#include <QStringList>

class ProgramFolder
{
public:
    ProgramFolder();

    // Copies a sample library ("SampleModule" or "SampleBroken") into the
    // folder as `fileName`.
    void addModule(const QString &fileName, const QString &sample = QStringLiteral("SampleModule"));
    // Writes the module list, bytes as given.
    void writeList(const QByteArray &content);

    QString folder() const { return m_folder; }
    // The program file the module manager is told about ("<folder>/Helmstead").
    QString programPath() const { return m_folder + QStringLiteral("/Helmstead"); }

private:
    QString m_folder;
};

// Files of the batch "/install" form, written by hand for the tests.
constexpr QFile::Permissions kOwnerOnly = QFile::ReadOwner | QFile::WriteOwner;

// Writes `bytes` to `path` and gives the file `perms`.
void writeBytes(const QString &path, const QByteArray &bytes, QFile::Permissions perms);
// A vault description for vault "Drawings", user "admin", password "s3cret".
// It holds passwords, so it is read only when its owner alone may read it:
// `perms` lets a test break that rule.
QString writeVaultDescription(const QString &path, QFile::Permissions perms = kOwnerOnly);
// The same for the vault, user and password given.
QString writeVaultDescription(const QString &path, const QString &vault, const QString &user, const QString &password,
                              QFile::Permissions perms = kOwnerOnly);
// A setup file that lists `files` for import.
QString writeSetup(const QString &path, const QStringList &files);
