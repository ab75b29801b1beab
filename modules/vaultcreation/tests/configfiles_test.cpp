// The configurations file, its string references and lists, the setup-file
// lookup and the flavour file.

#include "modules/vaultcreation/vaultconfig.h"

#include "outside/wordhall/wordhall.h"
#include "testsupport/testenv.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

// Returns void because ASSERT_TRUE leaves the function with a bare return. The file is closed when
// f goes out of scope, so its content can be read once the call has returned.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Each call writes into a fresh folder, so no test sees another's configurations. The returned
// references keep the configurations alive after the reader object is gone.
QList<RefPtr<VaultConfigFile::Configuration>> read(const QByteArray &ini)
{
    const QString path = hs::test::freshDir() + QStringLiteral("/VaultConfigurations.ini");
    writeFile(path, ini);
    QList<RefPtr<VaultConfigFile::Configuration>> list;
    VaultConfigFile(path).mvReadConfigurations(list);
    return list;
}

// String 12 of the string file "Configs" reads "Translated twelve".
class FakeStrings : public wordhall::StringSource
{
public:
    std::optional<QString> lookup(const QString &file, const QString &, const QString &, const QString &,
                                  std::uint32_t id) override
    {
        // Only this one pair is known; other lookups return nothing, which lets the tests see the
        // fallback text.
        if (file == QLatin1String("Configs") && id == 12)
            return QStringLiteral("Translated twelve");
        return std::nullopt;
    }
};

} // namespace

TEST(VaultConfigFile, NamelessFirstConfigurationEndsTheList)
{
    // Config1 has a description but no name. The list must come back empty although Config2 is
    // complete, so reading stops at the gap instead of skipping it.
    EXPECT_TRUE(read("[Config1]\nDescription=x\n[Config2]\nName=Second\n").isEmpty());
}

TEST(VaultConfigFile, StringReferences)
{
    // The string source is global, so it is set before the first read and taken away again after
    // the last row.
    wordhall::setStringSource(std::make_unique<FakeStrings>());
    const struct
    {
        // The rows cover a number found in the string file, the same number without a string file
        // (the text after the comma is used), a number without a comma (the text after the digits
        // is used), and "$" without digits, which is no reference and stays as written.
        const char *lanFile;
        const char *value;
        const char *expected;
    } rows[] = {
        {"Configs", "$12,Default vault", "Translated twelve"},
        {"", "$12,Default vault", "Default vault"},
        {"", "$12Default", "Default"},
        {"Configs", "$Default", "$Default"},
    };
    for (const auto &r : rows) {
        const auto list = read(QByteArray("[Setup]\nLanFile=") + r.lanFile + "\n[Config1]\nName=" + r.value + "\n");
        ASSERT_EQ(list.size(), 1) << r.value;
        EXPECT_EQ(list[0]->moName, QString::fromUtf8(r.expected)) << r.lanFile << " " << r.value;
    }
    wordhall::setStringSource(nullptr);
}

TEST(VaultConfigFile, SectionsOptionsFilesAndOrder)
{
    // The input mixes the awkward cases: File3 is missing, the section list has empty items, an
    // option is named that has no section, and two configurations differ only in the case of their
    // names.
    const auto list = read("[Config1]\nName=beta\nFile1=a.vxp\nFile2=b.vxp\nFile4=d.vxp\nSections=,SecA,,SecB,\n"
                           "[Config2]\nName=Alpha\nDefault=yes\n"
                           "[Config3]\nName=alpha\nDescription=second of that name\n"
                           "[SecA]\nName=Zulu section\nIcon=12abc\nOptions=OptB,OptA,Missing\n"
                           "[SecB]\nName=Able section\nIcon=x\n"
                           "[OptA]\nName=opt a\nDefault=YES\nFile1=o.vxp\n"
                           "[OptB]\nName=Opt B\n");
    ASSERT_EQ(list.size(), 3);
    // Sorted without regard to case, equal names in file order.
    EXPECT_EQ(list[0]->moName, QStringLiteral("Alpha"));
    EXPECT_TRUE(list[0]->mbDefault);
    EXPECT_EQ(list[1]->moDescription, QStringLiteral("second of that name"));
    const auto &beta = list[2];
    // File4 is left out because the numbering breaks at File3.
    EXPECT_EQ(beta->moFiles, QStringList({QStringLiteral("a.vxp"), QStringLiteral("b.vxp")}));
    // The empty items between and around the commas in ",SecA,,SecB," make no sections.
    ASSERT_EQ(beta->moSections.size(), 2);
    // Sections are ordered by their names and not by the list: "Able section" precedes "Zulu
    // section" although SecA is listed first.
    EXPECT_EQ(beta->moSections[0]->moKey, QStringLiteral("SecB"));
    // An icon value is read by its leading digits, so "x" gives 0 and "12abc" below gives 12.
    EXPECT_EQ(beta->moSections[0]->miIcon, 0);
    EXPECT_EQ(beta->moSections[1]->miIcon, 12);
    // "Missing" has no section of its own and is dropped, which leaves two of the three options.
    ASSERT_EQ(beta->moSections[1]->moOptions.size(), 2);
    EXPECT_EQ(beta->moSections[1]->moOptions[0]->moName, QStringLiteral("opt a"));
    // "YES" selects the option just as "yes" marks the configuration above, so case doesn't
    // matter; an option without the key is not selected.
    EXPECT_TRUE(beta->moSections[1]->moOptions[0]->mbSelected);
    EXPECT_FALSE(beta->moSections[1]->moOptions[1]->mbSelected);
}

TEST(VaultConfigFile, LongValueIsCut)
{
    const QByteArray name(1030, 'n');
    const auto list = read("[Config1]\nName=" + name + "\n");
    ASSERT_EQ(list.size(), 1);
    // Pins the exact limit: of 1030 characters 1022 remain, and a change of one in either
    // direction fails.
    EXPECT_EQ(list[0]->moName.size(), 1022);
}

TEST(VaultConfigFile, SetupFilesFolderOrderAndLanguage)
{
    const QString root = hs::test::freshDir();
    const QStringList folders = {root + QStringLiteral("/configs/"), root + QStringLiteral("/cards/"),
                                 root + QStringLiteral("/data/")};
    // The same file lies in the first and third folders, to show that the earlier folder wins and
    // the file is reported once.
    writeFile(folders[0] + QStringLiteral("both.vxp"), "c");
    writeFile(folders[2] + QStringLiteral("both.vxp"), "d");
    writeFile(folders[1] + QStringLiteral("Cards_gb.vxp"), "gb");
    writeFile(folders[1] + QStringLiteral("Cards_de.vxp"), "de");
    writeFile(folders[2] + QStringLiteral("Lists_GB.vxp"), "gb");
    QStringList found, missing;
    gvFindSetupFiles(folders,
                     {QStringLiteral("both.vxp"), QStringLiteral("Cards_gb.vxp"), QStringLiteral("Lists_GB.vxp"),
                      QStringLiteral("none.vxp")},
                     QStringLiteral("de"), found, missing);
    // Results follow the order of the request. "Cards_gb.vxp" is answered with the German file
    // because one exists, while "Lists_GB.vxp" has no German counterpart and is found under its
    // own name.
    EXPECT_EQ(found,
              QStringList({folders[0] + QStringLiteral("both.vxp"), folders[1] + QStringLiteral("Cards_de.vxp"),
                           folders[2] + QStringLiteral("Lists_GB.vxp")}));
    EXPECT_EQ(missing, QStringList(QStringLiteral("none.vxp")));
}

TEST(VaultConfigFile, Flavour)
{
    // A key that is present but empty gives an empty flavour; only a missing key gives "mech".
    // Section and key names match in any case.
    const struct
    {
        const char *content;
        const char *expected;
    } rows[] = {
        {"[flavour]\nflavour=\n", ""},
        {"[flavour]\nother=x\n", "mech"},
        {"[Flavour]\nFLAVOUR=electrical\n", "electrical"},
    };
    for (const auto &r : rows) {
        const QString dir = hs::test::freshDir() + QLatin1Char('/');
        writeFile(dir + QStringLiteral("flavour.ini"), r.content);
        EXPECT_EQ(goReadFlavour(dir), QString::fromUtf8(r.expected)) << r.content;
    }
    // A folder without the file gives the same default as a file without the key.
    EXPECT_EQ(goReadFlavour(hs::test::freshDir() + QStringLiteral("/none/")), QStringLiteral("mech"));
    const QString dir = hs::test::freshDir() + QLatin1Char('/');
    writeFile(dir + QStringLiteral("flavour.ini"), "[flavour]\nflavour=" + QByteArray(60, 'f') + "\n");
    // Of 60 characters 49 are kept, as in a 50-character buffer that reserves one for the
    // terminator.
    EXPECT_EQ(goReadFlavour(dir).size(), 49);
}
