// The file archiver's vault load and save through a card-model connection,
// against the archive server and the seeded vault of the card tests.

#include "outside/database/database.h"
#include "outside/database/tests/vaultworld.h"
#include "shared/infra/fileutils.h"

using namespace dbtest;

namespace {

class FileArchiverVault : public VaultWorld
{
protected:
    RefPtr<Db> open()
    {
        RefPtr<Db> db(new Db(QString(), false));
        db->mvSetLogin(QStringLiteral("Admin"));
        db->mvSetPassword(kAdminPassword);
        EXPECT_EQ(db->mhOpen(132, kVault, nullptr, nullptr, false), S_OK);
        return db;
    }
};

} // namespace

TEST_F(FileArchiverVault, ABlobSavedUnderTheLastPathPieceLoadsBack)
{
    RefPtr<Db> db = open();
    ASSERT_TRUE(db->mbIsOpen());
    QByteArray bytes(70000, Qt::Uninitialized);
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 7);
    const CFileArchiver saved(bytes);
    ASSERT_TRUE(saved.mbSaveToVault(db.get(), QStringLiteral("C:\\Images\\logo.bmp"), 0));

    // Any folder in front names the same vault file; another type does not.
    CFileArchiver loaded;
    ASSERT_TRUE(loaded.mbLoadFromVault(db.get(), QStringLiteral("D:\\elsewhere\\logo.bmp"), 0));
    EXPECT_EQ(loaded.bytes(), bytes);
    CFileArchiver other;
    EXPECT_FALSE(other.mbLoadFromVault(db.get(), QStringLiteral("logo.bmp"), 1));
    EXPECT_TRUE(other.bytes().isEmpty());
}

TEST_F(FileArchiverVault, NoConnectionNoTransfer)
{
    CFileArchiver blob(QByteArray("x"));
    EXPECT_FALSE(blob.mbSaveToVault(static_cast<Db *>(nullptr), QStringLiteral("a.bmp"), 0));
    RefPtr<Db> closed(new Db(QString(), false));
    EXPECT_FALSE(blob.mbLoadFromVault(closed.get(), QStringLiteral("a.bmp"), 0));
    EXPECT_EQ(blob.bytes(), QByteArray("x"));
}
