// "Import..." of export files into a vault that already holds a different
// version of an object: the user keeps the vault's version, and the report
// names what was not imported instead of saying that everything was. The
// serial-number module's own item type exports from the fixture's vault and
// imports into a second vault on SQLite and on PostgreSQL.
#include "admin/exportfile/exportfiledata.h"
#include "admin/exportfile/objectfileimp.h"
#include "admin/exportfile/vaultimport.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/spvariables.h"
#include "platform/hresult_codes.h"
#include "shared/adminbase/plugin.h"
#include "shared/adminbase/vaultinfo.h"
#include "testsupport/pgserver.h"
#include "testsupport/pgvault.h"
#include "testsupport/treeworld.h"

#include <gtest/gtest.h>

using namespace treetest;

namespace {

constexpr int kSerialKind = 17;
constexpr std::uint32_t kSerialRight = 0x40000;

class KeptImport : public TreeWorld
{
protected:
    void SetUp() override
    {
        TreeWorld::SetUp();
        useModule(QStringLiteral("Relicbox"));
        exportfile::environment().programFolder = QStringLiteral(HS_BIN_DIR);
    }
    void TearDown() override
    {
        exportfile::environment() = exportfile::Environment();
        TreeWorld::TearDown();
    }

    ObjectFileTypeTable table;

    static HRESULT addSerial(VaultInfo *vault, const QString &name, const QString &pattern)
    {
        SerNoDef def;
        def.moName = name;
        def.mlType = 1; // a string pattern
        def.moData = pattern;
        return vault->mpoGetSpMgr(1)->mpoGetSp<SpSerialNo>()->mhUpdateSerNoDef(def, long(vault->m_userId), false,
                                                                               SpStr());
    }
    static QMap<QString, QString> patterns(VaultInfo *vault)
    {
        QMap<QString, QString> out;
        AutoLst<SerNoDef> list;
        EXPECT_EQ(vault->mpoGetSpMgr(1)->mpoGetSp<SpSerialNo>()->mhGetSerialNumberGenerators(list, 0, SpStr()), S_OK);
        for (LstPos p = list.GetHeadPosition(); p;) {
            const SerNoDef *d = list.GetNext(p);
            out.insert(d->moName.moGetText(), d->moData.moGetText());
        }
        return out;
    }

    // Exports two generators of the fixture's vault with the module's item
    // type and imports the file into `to`, which holds another version of
    // the first: No keeps it, the second is imported, and the report names
    // the kept one.
    void importKeepingOne(alertpane::Prompter &prompter, VaultInfo *to)
    {
        // The fixture's vault lives as long as the suite: the generators
        // of an earlier test are removed first.
        VaultInfo *fromVault = loggedInVault(prompter);
        ASSERT_TRUE(fromVault);
        AutoLst<SerNoDef> old;
        SpSerialNo *serials = fromVault->mpoGetSpMgr(1)->mpoGetSp<SpSerialNo>();
        ASSERT_EQ(serials->mhGetSerialNumberGenerators(old, 0, SpStr()), S_OK);
        for (LstPos p = old.GetHeadPosition(); p;)
            serials->mhRemoveSerNoDef(old.GetNext(p)->mlID, long(fromVault->m_userId), false);
        VaultInfo *from = fromVault;
        from->m_rights.AddTail(kSerialRight);
        to->m_rights.AddTail(kSerialRight);
        ASSERT_EQ(addSerial(from, QStringLiteral("GUI2 Serial"), QStringLiteral("GUI-%04d")), S_OK);
        ASSERT_EQ(addSerial(from, QStringLiteral("Drawings"), QStringLiteral("DRW-%05d")), S_OK);
        ASSERT_EQ(addSerial(to, QStringLiteral("GUI2 Serial"), QStringLiteral("OLD-%d")), S_OK);

        auto getTypes =
            reinterpret_cast<PFN_gvGetObjectFileTypes>(host->module.resolve(hs::exports::gvGetObjectFileTypes));
        ASSERT_TRUE(getTypes);
        QList<ObjectFileItemType *> types;
        getTypes(types);
        ASSERT_EQ(types.size(), 1);
        ObjectFileItemType *type = types[0];
        // The program's table of item types, as it holds the modules' types.
        table.insert(kSerialKind, type);
        exportfile::environment().types = &table;
        RefPtr<ObjectFileImp> file(new ObjectFileImp);
        ObjectFileImp::TypeFolder *folder = file->mpoGetOrMakeFolder(kSerialKind, type, type->moGetName(kSerialKind),
                                                                     type->moGetPluralName(kSerialKind));
        QList<RefPtr<ExportFileDataSimp>> exported;
        for (const QString &name : {QStringLiteral("GUI2 Serial"), QStringLiteral("Drawings")}) {
            RefPtr<ExportFileDataSimp> data(new ExportFileDataSimp);
            exported.append(data);
            ASSERT_EQ(type->mhExportByName(name, kSerialKind, from, data.get()), S_OK);
            ASSERT_TRUE(data->mpoGetItem());
            data->mpoGetItem()->m_fromFile = true;
            folder->mvAppend(data->mpoGetItem());
        }

        prompter.clearRecords();
        prompter.pushAnswer(IDNO); // keep the vault's "GUI2 Serial"
        prompter.pushAnswer(IDOK); // the report
        bool closed = false;
        EXPECT_TRUE(vaultimport::mbImportFiles(to, [&] {
            return QList<vaultimport::OpenedFile> {
                {QStringLiteral("/x/serials.vxp"), file.get(), [&closed] { closed = true; }}};
        }));
        EXPECT_TRUE(closed);
        QStringList texts; // the replace question and the report
        for (const alertpane::PromptRecord &r : prompter.records())
            texts << r.text;
        ASSERT_EQ(texts.size(), 2) << texts.join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(texts[0].startsWith(
            QStringLiteral("The file vault already contains a different version of the object 'GUI2 Serial'")))
            << texts.join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(texts[1],
                  QStringLiteral("Import completed.\nThese objects from the file '/x/serials.vxp' were not "
                                 "imported; the file vault keeps its own version:\nGUI2 Serial (")
                      + type->moGetName(kSerialKind) + QLatin1Char(')'));
        EXPECT_FALSE(type->moGetName(kSerialKind).isEmpty());
        const QMap<QString, QString> stored = patterns(to);
        EXPECT_EQ(stored.value(QStringLiteral("GUI2 Serial")), QStringLiteral("OLD-%d"));
        EXPECT_EQ(stored.value(QStringLiteral("Drawings")), QStringLiteral("DRW-%05d"));

        file = nullptr;
        exportfile::environment().types = nullptr;
        table.clear();
        for (ObjectFileItemType *t : types)
            t->Release();
    }
};

} // namespace

TEST_F(KeptImport, AnObjectKeptInTheVaultIsNamedInTheReport)
{
    alertpane::ScriptedScope prompter;
    QString error;
    RefPtr<VaultInfo> to = secondVault(QStringLiteral("Kept"), QStringLiteral("KeptDb"), {}, &error);
    ASSERT_TRUE(to) << error.toStdString();
    importKeepingOne(*prompter, to.get());
}

TEST_F(KeptImport, AnObjectKeptInTheVaultIsNamedInTheReportOnPostgres)
{
    QString error;
    const QString server = querion::test::sharedServerText(&error);
    if (server.isEmpty()) {
        if (querion::test::PgServer::binFolder().isEmpty())
            GTEST_SKIP() << "PostgreSQL is not installed";
        FAIL() << error.toStdString();
    }
    RefPtr<VaultInfo> to = querion::test::pgVault(server, QStringLiteral("KeptPg"), &error);
    ASSERT_TRUE(to) << error.toStdString();
    alertpane::ScriptedScope prompter;
    importKeepingOne(*prompter, to.get());
}
