/*
 * Builds on disk what the admin tests feed to the program: a folder with copied sample modules and
 * a module list, and binary files laid out field by field with hs::ArchiveWriter. ProgramFolder
 * keeps one path and puts its files below it. The two archive builders fill a byte array in memory
 * and pass it to writeBytes, which stores it and sets the permissions. Nothing here deletes the
 * files again.
 */
#include "fixture.h"

#include "testsupport/testenv.h"

#include "shared/infra/archive.h"

#include <QFile>

#include <gtest/gtest.h>

ProgramFolder::ProgramFolder() : m_folder(hs::test::freshDir()) {}

void ProgramFolder::addModule(const QString &fileName, const QString &sample)
{
    const QString source = QStringLiteral(HS_BIN_DIR "/") + sample + QStringLiteral(".so");
    // QFile::copy does not overwrite, so adding a second module under the same name fails. A
    // failed ASSERT leaves this method and not the calling test.
    ASSERT_TRUE(QFile::copy(source, m_folder + QLatin1Char('/') + fileName)) << qPrintable(source);
}

void ProgramFolder::writeList(const QByteArray &content)
{
    QFile list(m_folder + QStringLiteral("/Helmstead.Modules"));
    ASSERT_TRUE(list.open(QIODevice::WriteOnly));
    list.write(content);
}

void writeBytes(const QString &path, const QByteArray &bytes, QFile::Permissions perms)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    // Closed before the permissions change, so that the bytes are flushed and `perms` may even
    // deny writing.
    f.close();
    ASSERT_TRUE(f.setPermissions(perms));
}

QString writeVaultDescription(const QString &path, QFile::Permissions perms)
{
    return writeVaultDescription(path, QStringLiteral("Drawings"), QStringLiteral("admin"), QStringLiteral("s3cret"),
                                 perms);
}

QString writeVaultDescription(const QString &path, const QString &vault, const QString &user, const QString &password,
                              QFile::Permissions perms)
{
    QByteArray bytes;
    hs::ArchiveWriter out(&bytes);
    for (const QString &s : QStringList {vault, QStringLiteral("server"), QStringLiteral("db"),
                                         QStringLiteral("dbserver"), QStringLiteral("/views/") + vault})
        out.writeString(s);
    out.writeInt32(1);
    for (const QString &s : QStringList {QStringLiteral("sqluser"), QStringLiteral("sqlsecret"), user, password})
        out.writeString(s);
    out.writeInt32(4);
    out.writeUInt8(0);
    out.writeInt32(-1);
    out.writeInt32(0);
    out.writeString(QStringLiteral("{0D2F82F8-7228-463B-A57B-6071EE069AD2}"));
    out.writeString(QStringLiteral("30.2"));
    out.writeString(QStringLiteral("desc"));
    out.writeInt32(0);
    writeBytes(path, bytes, perms);
    return path;
}

QString writeSetup(const QString &path, const QStringList &files)
{
    QByteArray bytes;
    hs::ArchiveWriter out(&bytes);
    out.writeString(QStringLiteral("first"));
    out.writeString(QStringLiteral("second"));
    // The count comes before the names: two files give 2, then two strings.
    out.writeInt32(std::int32_t(files.size()));
    for (const QString &file : files)
        out.writeString(file);
    writeBytes(path, bytes, kOwnerOnly);
    return path;
}
