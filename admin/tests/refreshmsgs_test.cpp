// Start-up removal of stale refresh records, with an undeletable record.
#include "admin/refreshmsgs.h"

#include "shared/infra/settings.h"

#include "platform/registry.h"
#include "testsupport/skips.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

const QString kRefresh = QString::fromUtf16(kHelmsteadKey) + QStringLiteral("\\RefreshMsgs");

// Creates the key with the keys missing above it and gives it one value. A failed ASSERT leaves
// this helper but not the test that called it.
void createKey(const QString &path)
{
    Registry reg;
    ASSERT_TRUE(reg.mbOpen(HKEY_CURRENT_USER, path, KEY_READ | KEY_SET_VALUE | KEY_CREATE_SUB_KEY, true))
        << qPrintable(path);
    ASSERT_TRUE(reg.mbSetDword(QStringLiteral("ObjectID"), 7));
}

// Opens without creating, so asking leaves the store as it was.
bool keyExists(const QString &path)
{
    Registry reg;
    return reg.mbOpen(HKEY_CURRENT_USER, path, KEY_READ, false);
}

// Makes a folder impossible to move away: immutable where the file system
// and the user allow it, else not writable (which stops a move for anyone
// but the superuser). Returns how to undo it, or nothing.
std::function<void()> pinFolder(const QString &folder)
{
    const QByteArray path = QFile::encodeName(folder);
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        // The flags as they were before; the undo function writes them back unchanged instead of
        // clearing one bit.
        int flags = 0;
        if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            const int pinned = flags | FS_IMMUTABLE_FL;
            if (::ioctl(fd, FS_IOC_SETFLAGS, &pinned) == 0) {
                // The undo function owns the open descriptor and closes it, so it must be called
                // exactly once. Without that call the folder stays immutable and cannot be deleted
                // later.
                return [fd, flags] {
                    ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
                    ::close(fd);
                };
            }
        }
        ::close(fd);
    }
    // Moving a folder to another parent changes its ".." entry, for which Linux asks for write
    // permission on the folder itself. Permission bits do not hold back the superuser, hence the
    // test of the user id.
    if (::geteuid() != 0 && QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner))
        return [folder] { QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner); };
    // An empty function converts to false, which the caller takes as the sign to skip.
    return {};
}

} // namespace

TEST(RefreshMsgs, StaleRecordsAreRemovedWithTheirSubtrees)
{
    createKey(kRefresh + QStringLiteral("\\1\\nested\\deeper"));
    createKey(kRefresh + QStringLiteral("\\2"));
    createKey(kRefresh + QStringLiteral("\\3"));
    gvRemoveStaleRefreshMsgs();
    EXPECT_FALSE(keyExists(kRefresh));
    EXPECT_TRUE(keyExists(QString::fromUtf16(kHelmsteadKey)));
    gvRemoveStaleRefreshMsgs(); // nothing left: nothing happens
}

// The pinned record 2 lies between 1 and 3, so a removal that gave up at the first failure would
// probably leave a neighbour behind.
TEST(RefreshMsgs, AnUndeletableRecordIsSkippedAndTheKeyStays)
{
    createKey(kRefresh + QStringLiteral("\\1"));
    createKey(kRefresh + QStringLiteral("\\2"));
    createKey(kRefresh + QStringLiteral("\\3\\nested"));
    // The store keeps keys as folders with names in small letters; the ASSERT below catches a path
    // that no longer fits.
    const QString folder = hs::registryHiveFolder(HKEY_CURRENT_USER)
        + QStringLiteral("/software/tarnwick/applications/quillbrook tidewell/helmstead/refreshmsgs/2");
    ASSERT_TRUE(QDir(folder).exists()) << qPrintable(folder);
    const auto unpin = pinFolder(folder);
    if (!unpin)
        HS_SKIP_EVEN_IN_CI() << "this file system cannot make a folder immovable for the superuser";

    gvRemoveStaleRefreshMsgs();
    // The state is read while the folder is still pinned and judged after unpin, so the folder is
    // released whatever the checks say.
    const bool kept = keyExists(kRefresh + QStringLiteral("\\2"));
    const bool others = keyExists(kRefresh + QStringLiteral("\\1")) || keyExists(kRefresh + QStringLiteral("\\3"));
    const bool parent = keyExists(kRefresh);
    unpin();
    EXPECT_TRUE(kept);
    EXPECT_FALSE(others) << "records after the undeletable one are still removed";
    EXPECT_TRUE(parent);
    // With the pin gone, the next removal clears the record left over and then the key itself.
    gvRemoveStaleRefreshMsgs();
    EXPECT_FALSE(keyExists(kRefresh));
}
