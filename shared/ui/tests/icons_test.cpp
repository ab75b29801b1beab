// The icon library loaders (routing by id range, binding from the folder in
// "Location", null without the library) and the icon caches.
#include "shared/ui/iconcache.h"
#include "shared/ui/imagelist.h"
#include "shared/ui/vlistctrl.h"
#include "shared/ui/wficonloader.h"

#include "platform/dynlib.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "testsupport/productvalues.h"
#include "testsupport/testenv.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace {

// Points the loaders at another folder. The value is written first, then the library bindings and
// the shared manager are dropped, so that the next load reads the new folder. Without both resets
// a library bound earlier, or an icon the manager already holds, would still answer.
void setLocation(const QString &folder)
{
    hs::test::putProductValue(HKEY_LOCAL_MACHINE, QString(), QStringLiteral("Location"), REG_SZ,
                              hs::toUtf16Le(folder, true));
    hs::ui::resetIconLibraryBindings();
    IconsManager::spvResetInstance();
}

class IconLibraryTest : public ::testing::Test
{
protected:
    void SetUp() override { setLocation(QStringLiteral(HS_BIN_DIR)); }
    // The folder value, the bindings and the manager outlive a single test, so a test that moved
    // the folder must put it back for whatever runs next.
    void TearDown() override { setLocation(QStringLiteral(HS_BIN_DIR)); }
};

} // namespace

TEST_F(IconLibraryTest, LoadersRouteByIdRange)
{
    const QString fake = QStringLiteral(HS_TEST_BIN_DIR "/fakeglyphery");
    setLocation(fake);
    hs::DynLib probe;
    // Loads the same file that the loaders bind. One path gives one module within a process, so
    // the probe reads the very record that the loaders' calls write.
    ASSERT_TRUE(probe.load(fake + QStringLiteral("/Glyphery.dll"))) << probe.errorString().toStdString();
    const auto lastCall = probe.resolveAs<const char *(*)()>("fakeGlypheryLastCall");
    ASSERT_NE(lastCall, nullptr);

    struct Row
    {
        std::int32_t id;
        unsigned type;
        const char *call;
    };
    // The rows stand on both sides of each border: 400 and 950 still take the PNG route, 399 and
    // 951 the ordinary one. Within the range, type 1 asks for an icon and type 0 for an image. The
    // PNG calls arrive with 0 0 although 16 16 was passed, and 0x8000 shows up as decimal 32768.
    const Row rows[] = {
        {399, 1, "ghLoadWfIconImpl 399 1 32768 16 16"},     {400, 1, "ghLoadWfPNGImageIconImpl 400 32768 0 0"},
        {950, 1, "ghLoadWfPNGImageIconImpl 950 32768 0 0"}, {950, 0, "ghLoadWfPNGImageImpl 950 32768 0 0"},
        {951, 1, "ghLoadWfIconImpl 951 1 32768 16 16"},
    };
    for (const Row &r : rows) {
        EXPECT_FALSE(ghLoadWfIcon(WfIconID(r.id), r.type, 0x8000, 16, 16).isNull()) << r.id;
        EXPECT_STREQ(lastCall(), r.call);
    }
    // The loader by name hands the name and the size step through unchanged.
    EXPECT_FALSE(ghLoadWfPngIconAsPerDPI(QStringLiteral("PNG_SEARCH"), 4).isNull());
    EXPECT_STREQ(lastCall(), "ghLoadWFPngImageIconAsPerDPI PNG_SEARCH 4");
    // An export the library lacks gives null, and the library stays usable.
    EXPECT_TRUE(ghLoadWfBitmapResource(342).isNull());
    EXPECT_FALSE(ghLoadWfPNGImageIcon(WfIconID(413), 0x8000, 0, 0).isNull());
}

TEST_F(IconLibraryTest, WithoutTheLibraryEveryLoaderReturnsNull)
{
    // Besides naming a folder without the library, this drops the binding made by SetUp's folder;
    // otherwise the loaders could go on using it.
    setLocation(hs::test::freshDir());
    EXPECT_TRUE(ghLoadWfIcon(WfIconID(128), 1, 0x8000, 16, 16).isNull());
    // 128 lies outside 400 to 950 and 413 inside, so both routes are tried without a library.
    EXPECT_TRUE(ghLoadWfIcon(WfIconID(413), 1, 0x8000, 0, 0).isNull());
    EXPECT_TRUE(ghLoadWfPNGImageIcon(WfIconID(413), 0x8000, 0, 0).isNull());
    EXPECT_TRUE(ghLoadWfPngIconAsPerDPI(QStringLiteral("PNG_SEARCH"), 3).isNull());
    EXPECT_TRUE(IconsManager::spoGetInstance()->mhGetIcon(WfIcon_Search, QStringLiteral("PNG_SEARCH"), 3).isNull());
    IconCache cache;
    // An icon that cannot be loaded gets -1 and not a number that could be taken for an image.
    EXPECT_EQ(cache.miGetImageIndex(WfIcon_Search, 0, QStringLiteral("PNG_SEARCH")), -1);
}

TEST_F(IconLibraryTest, RealLibraryAnswersNamesAndIds)
{
    // Names are found whatever their case. Step 3 gives the 16 pixel picture and step 4 the 32
    // pixel one.
    const hs::IconHandle small = ghLoadWfPngIconAsPerDPI(QStringLiteral("png_search"), 3);
    const hs::IconHandle large = ghLoadWfPngIconAsPerDPI(QStringLiteral("PNG_SEARCH"), 4);
    EXPECT_EQ(small.size(), QSize(16, 16));
    EXPECT_EQ(large.size(), QSize(32, 32));
    EXPECT_TRUE(ghLoadWfPngIconAsPerDPI(QStringLiteral("PNG_NOT_THERE"), 3).isNull());
    EXPECT_EQ(ghLoadWfIcon(WfIconID(128), 1, 0x8000, 16, 16).size(), QSize(16, 16));
    EXPECT_FALSE(ghLoadWfIcon(WfIconID(413), 1, 0x8000, 0, 0).isNull());
    // 1000 is above the PNG range, so it takes the ordinary route, where the library has no such
    // icon and the answer is null.
    EXPECT_TRUE(ghLoadWfIcon(WfIconID(1000), 1, 0x8000, 16, 16).isNull());
    EXPECT_FALSE(ghLoadWfBitmapResource(342).isNull());
    // RIFF is the tag that opens a WAV file, so the raw bytes of the resource are returned from
    // their very start.
    EXPECT_TRUE(ghLoadWfSoundResource(251).startsWith("RIFF"));
}

TEST_F(IconLibraryTest, ManagerCachesByIdAlone)
{
    IconsManager *manager = IconsManager::spoGetInstance();
    EXPECT_EQ(manager, IconsManager::spoGetInstance());
    const hs::IconHandle first = manager->mhGetIcon(WfIcon_Search, QStringLiteral("PNG_SEARCH"), 3);
    ASSERT_FALSE(first.isNull());
    // The first request decides the size; the name is not asked again.
    const hs::IconHandle again = manager->mhGetIcon(WfIcon_Search, QStringLiteral("PNG_USERS"), 4);
    EXPECT_TRUE(again.sameAs(first));
    // A failed load is not stored: the count below stays at 1, for the search icon alone.
    EXPECT_TRUE(manager->mhGetIcon(WfIconID(7), QString(), 3).isNull());
    EXPECT_EQ(manager->cachedCount(), 1u);
    // After the reset the instance is fetched anew; the pointer taken above belongs to the dropped
    // one and must not be used again.
    IconsManager::spvResetInstance();
    EXPECT_EQ(IconsManager::spoGetInstance()->cachedCount(), 0u);
}

TEST_F(IconLibraryTest, FirstCallLoadsTheStandardIconsAndNumbersAreStable)
{
    IconCache cache;
    const int search = cache.miGetImageIndex(WfIcon_Search, 0, QStringLiteral("PNG_SEARCH"));
    // Numbers start at 1: the 13 standard icons come first.
    EXPECT_EQ(search, IconCache::kStandardIconCount + 1);
    // With 13 standard icons the search icon took 14, so 15 is next. Asking for it again below
    // returns 14 and leaves 15 as the next number.
    EXPECT_EQ(cache.nextImageNumber(), IconCache::kStandardIconCount + 2);
    EXPECT_EQ(cache.miGetImageIndex(WfIcon_Search, 0, QStringLiteral("PNG_SEARCH")), search);
    EXPECT_EQ(cache.nextImageNumber(), IconCache::kStandardIconCount + 2);
    // The same number in both sizes.
    EXPECT_GE(cache.imageListIndex(search, 16), 0);
    EXPECT_GE(cache.imageListIndex(search, 32), 0);
    // A second cache loads its own.
    IconCache other;
    // 128 is itself one of the standard icons, the ninth, so this request takes no number beyond
    // the 13 and the next one is 14.
    EXPECT_EQ(other.miGetImageIndex(WfIconID(128)), 9);
    EXPECT_EQ(other.nextImageNumber(), IconCache::kStandardIconCount + 1);
}

TEST_F(IconLibraryTest, OverlaysAndLateImageLists)
{
    IconCache cache;
    const int plain = cache.miGetImageIndex(WfIcon_Search, 0, QStringLiteral("PNG_SEARCH"));
    // The second argument chooses the overlay. The same icon with another overlay is an entry of
    // its own, with its own later number.
    const int shared = cache.miGetImageIndex(WfIcon_Search, 1, QStringLiteral("PNG_SEARCH"));
    ASSERT_GT(shared, plain);
    // No name is passed this time: the id and the overlay are enough to find the stored entry.
    EXPECT_EQ(cache.miGetImageIndex(WfIcon_Search, 1), shared);
    IconImageList *small = cache.mpoGetImageList(16);
    EXPECT_NE(small->image(small->indexOf(shared)), small->image(small->indexOf(plain)));
    // An overlay that cannot be supplied gives -1, not the plain icon's number.
    EXPECT_EQ(cache.miGetImageIndex(WfIcon_Search, 7), -1);

    // A list made after numbers were taken fills the gaps below a stored number.
    IconImageList *late = cache.mpoGetImageList(24);
    // The plain icon has number 14, and the new list holds nothing below it. Storing 14 therefore
    // maps 0 to 14, which makes 15 entries, and the gaps show the same picture as 14 itself.
    ASSERT_TRUE(cache.mbSetImage(plain, ghLoadWfPngIconAsPerDPI(QStringLiteral("PNG_SEARCH"), 3), 24, 1));
    EXPECT_EQ(late->mappedCount(), plain + 1);
    ASSERT_GE(late->indexOf(1), 0);
    EXPECT_EQ(late->image(late->indexOf(1)), late->image(late->indexOf(plain)));
}

TEST_F(IconLibraryTest, FileIcons)
{
    IconCache cache;
    // Stands in for the system's file icons: 1 refuses a path, 0 means that the outputs are
    // filled. All text files get one blue picture, while a shortcut's red value is the length of
    // its path, 8 and 13 for the two below, so their pictures differ.
    cache.setFileIconProvider([](const QString &path, int s, int l, hs::IconHandle *small, hs::IconHandle *large,
                                 int *flags, QString *description) {
        if (!path.endsWith(QLatin1String(".txt")) && !path.endsWith(QLatin1String(".lnk")))
            return 1;
        QImage image(s, s, QImage::Format_ARGB32);
        image.fill(path.endsWith(QLatin1String(".lnk")) ? qRgb(path.size(), 0, 0) : qRgb(0, 0, 255));
        *small = hs::IconHandle(image);
        *large = hs::IconHandle(image.scaled(l, l));
        *flags = 0;
        *description = QStringLiteral("Text");
        return 0;
    });
    // The unknown icon is numbered first, so that each fallback below can be compared with it.
    const int unknown = cache.miGetImageIndex(WfIcon_Unknown, 0, QStringLiteral("PNG_UNKNOWN"));
    EXPECT_EQ(cache.miGetFileIconIndex(QStringLiteral("/data/readme"), 0, IconCache::DefaultView), unknown);
    EXPECT_EQ(cache.miGetFileIconIndex(QStringLiteral("/data/v1.2/readme"), 0, IconCache::DefaultView), unknown);
    // Here there is an extension, but the provider refuses it, which leads to the same fallback.
    EXPECT_EQ(cache.miGetFileIconIndex(QStringLiteral("/data/x.unknownext"), 0, IconCache::DefaultView), unknown);

    QString description;
    const int a = cache.miGetFileIconIndex(QStringLiteral("/a/one.txt"), 0, IconCache::DefaultView, &description);
    EXPECT_EQ(description, QStringLiteral("Text"));
    EXPECT_NE(a, unknown);
    // The provider would refuse this path as it is spelled. The equal number shows that the
    // extension is matched without regard to case and that the folder plays no part.
    EXPECT_EQ(cache.miGetFileIconIndex(QStringLiteral("/b/TWO.TXT"), 0, IconCache::DefaultView), a);
    // Shortcuts are kept per file.
    const int l1 = cache.miGetFileIconIndex(QStringLiteral("/a/x.lnk"), 0, IconCache::DefaultView);
    const int l2 = cache.miGetFileIconIndex(QStringLiteral("/a/longer.lnk"), 0, IconCache::DefaultView);
    EXPECT_NE(l1, l2);
}

TEST_F(IconLibraryTest, PostedFileIconMessageAppendsToTheListImages)
{
    VListCtrl list;
    auto images = std::make_shared<ImageListXP>(16);
    QImage first(16, 16, QImage::Format_ARGB32);
    first.fill(Qt::green);
    images->add(first);
    list.setSmallImageList(images);

    // A path without an extension, or whose last dot lies in a folder name,
    // gives the unknown-file icon.
    const QImage unknown = ghLoadWfPngIconAsPerDPI(QStringLiteral("PNG_UNKNOWN"), 3).image();
    ASSERT_FALSE(unknown.isNull());
    // One image is there already, so the icon lands at index 1 and the answer is 2, one more than
    // that index.
    EXPECT_EQ(list.lrOnAddFileIcon(QStringLiteral("/data/readme")), 2);
    // The event must come from the heap, because Qt's queue takes ownership and deletes it after
    // delivery.
    QCoreApplication::postEvent(
        &list, new VListMessageEvent(VListMessageEvent::kAddFileIcon, QStringLiteral("C:\\v1.2\\readme")));
    EXPECT_EQ(images->count(), 2); // posted: nothing until the events run
    // Delivers the events waiting for this list at once, without an event loop.
    QCoreApplication::sendPostedEvents(&list);
    ASSERT_EQ(images->count(), 3);
    // Images of different formats do not compare equal, so the expected picture is first brought
    // to the format the list holds.
    EXPECT_EQ(images->image(1), unknown.convertToFormat(images->image(1).format()));
    EXPECT_EQ(images->image(2), images->image(1));
    EXPECT_EQ(images->image(0).pixelColor(0, 0), QColor(Qt::green));
}

// State pictures by their old icon names: both sizes under one new number,
// filed under the key text and the id; a name without a mapping (or none)
// adds nothing, not even a number.
TEST_F(IconLibraryTest, StatePicturesAreAddedUnderTheirMappedNames)
{
    const StatusIconNames names = buildStatusIconNames();
    EXPECT_EQ(gpoLoadMappedPngIcon(names, QStringLiteral("IDI_DEFAULT_STATUS_ICON"), 3).size(), QSize(16, 16));
    EXPECT_TRUE(gpoLoadMappedPngIcon(names, QStringLiteral("no_such_icon"), 3).isNull());

    IconCache cache;
    const int first = cache.nextImageNumber();
    const QString key = QStringLiteral("|idi_default_status_icon");
    const int added = cache.miAddPngIcon(QStringLiteral("IDI_DEFAULT_STATUS_ICON"), WfIconID(900), key, nullptr, 0, 3);
    // The number read beforehand is the one handed out, so nothing else is numbered during the
    // add.
    EXPECT_EQ(added, first);
    EXPECT_GE(cache.imageListIndex(added, 16), 0);
    EXPECT_GE(cache.imageListIndex(added, 32), 0);
    ASSERT_TRUE(cache.mpoFindKey(key));
    EXPECT_EQ(cache.mpoFindKey(key)->images[0], added);
    ASSERT_TRUE(cache.mpoFindId(WfIconID(900)));
    EXPECT_EQ(cache.mpoFindId(WfIconID(900))->images[0], added);
    // A failed add must leave no trace: the next number stays one past the single picture added
    // above, and neither the key nor the id is filed.
    for (const QString &name : {QStringLiteral("no_such_icon"), QString()}) {
        EXPECT_EQ(cache.miAddPngIcon(name, WfIconID(901), QStringLiteral("|x"), nullptr, 0, 3), -1);
        EXPECT_EQ(cache.nextImageNumber(), first + 1);
        EXPECT_FALSE(cache.mpoFindKey(QStringLiteral("|x")));
        EXPECT_FALSE(cache.mpoFindId(WfIconID(901)));
    }
}
