// Definitions carried between vaults as the program carries them: the six
// definition modules loaded from the program folder, their export-file item
// types asked through gvGetObjectFileTypes, one object of each kind exported
// from the seeded demo vault and imported into a second vault. For each
// kind: the object arrives under its name with an id of the second vault,
// a damaged block is refused with the kind's error and leaves nothing
// behind, and a second import of the same name is handled as the kind
// handles namesakes.

#include "shared/adminbase/objectfile.h"
#include "shared/adminbase/plugin.h"
#include "shared/adminbase/vaultinfo.h"
#include "shared/infra/archive.h"
#include "testsupport/keepingdoc.h"
#include "testsupport/pgvault.h"
#include "testsupport/testenv.h"
#include "testsupport/treeworld.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/querion/spfilefmt.h"
#include "outside/querion/spfrostvault.h"
#include "outside/querion/spitems.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/sppicklore.h"
#include "outside/querion/sprecords.h"
#include "outside/querion/spvariables.h"

#include "platform/dynlib.h"
#include "platform/hresult_codes.h"

#include <QFile>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>

namespace {

using KeepingDoc = hs::test::KeepingDoc;

const char kTargetSeed[] = R"({
  "vault": "Target", "database": "Target", "login": "target_owner",
  "users": [ { "login": "Admin" } ],
  "variables": [ { "name": "Colour", "type": 1 }, { "name": "Finish Code", "type": 1 },
                 { "name": "Grade", "type": 1 } ],
  "serialNumbers": [ { "name": "Part Numbers", "type": 1, "data": "T-%05d", "counter": 1 } ],
  "cardLists": [ { "name": "Colours", "type": 1, "rows": ["Red"] }, { "name": "Sizes", "type": 1, "rows": ["S"] } ],
  "coldStorage": [ { "name": "Nightly", "archiveServer": "localhost", "method": 0, "media": "M", "target": "/t",
                     "schedule": "0 1 *", "keep": 2, "neverMoveRevisions": false, "folders": ["\\"] },
                   { "name": "Weekly", "archiveServer": "localhost", "method": 0, "media": "W", "target": "/w",
                     "schedule": "0 2 1", "keep": 2, "neverMoveRevisions": false, "folders": ["\\"] } ],
  "documentTypes": ["Drawing", "Part", "Assembly", "Welded", "Bought"],
  "fileTypes": [ { "extension": "drw", "flags": 0 } ]
})";

const QString kPassword = QStringLiteral("exchange-owner-for-tests");

// The id a vault gives the object of a kind and name; 0 when it has none.
long idIn(VaultInfo *vault, int kind, const QString &name)
{
    SpMgr *mgr = vault->mpoGetSpMgr(1);
    switch (kind) {
    case 8: {
        SpPicklore::CardList list;
        list.moName = name;
        list.mlID = 0;
        mgr->mpoGetSp<SpPicklore>()->mhGetList(list);
        return list.mlID;
    }
    case 11: {
        FrostvaultSchema schema;
        return SUCCEEDED(mgr->mpoGetSp<SpFrostvault>()->mhGetSchema(SpStr(name), schema)) ? schema.mlID : 0;
    }
    case 12: {
        Lst<SpFileFmt::FileType *> types;
        mgr->mpoGetSp<SpFileFmt>()->mhGetExtensionsWithDrawings(types);
        long id = 0;
        for (SpFileFmt::FileType *t : types) {
            if (t->moExtension.moGetText() == name)
                id = t->mlID;
            delete t;
        }
        return id;
    }
    case 2: {
        long id = 0;
        VariableType type = VariableType_None;
        return SUCCEEDED(mgr->mpoGetSp<SpUpdateVariableDefinition>()->mhGetVariableID(SpStr(name), id, type)) ? id : 0;
    }
    case 5: {
        long id = 0;
        vault->mpoGetSpMgr(0)->mpoGetSp<SpDocType>()->mhGetID(SpStr(name), id);
        return id;
    }
    case 18: {
        ItemAdminInfo info;
        mgr->mpoGetSp<SpItems>()->mhLoadItemAdminInfo(info, 2, true);
        return info.mlItemIdVarID;
    }
    default:
        return 0;
    }
}

// The settings block as an export file of an older installation holds it
// (the demo vault names no descriptive variable, so it exports none).
QByteArray itemSettingsBlock()
{
    QByteArray out;
    hs::ArchiveWriter w(&out);
    w.writeInt32(2);
    w.writeString(QStringLiteral("Part Numbers"));
    w.writeString(QStringLiteral("Material"));
    w.writeString(QString());
    w.writeInt32(1);
    return out;
}

struct Kind
{
    const char *module;
    int kind;
    QString name;
    HRESULT damagedError;
    qsizetype damagedSize; // bytes of the block kept for the damaged copy
    HRESULT namesakeResult;
    bool namesakeKeepsId; // a replaced object keeps the second vault's id
};

class DefinitionsExchange : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QString error;
        source = treetest::demoVault(QStringLiteral(HS_DEMO_JSON), QStringLiteral("exchange"),
                                     {0x4000u, 0x20000u, 0x2000u, 0x800000u, 0x10000000u, 0x200000u}, &error);
        ASSERT_TRUE(source) << error.toStdString();
        const QString json = hs::test::freshDir(QStringLiteral("exchange-seed")) + QStringLiteral("/target.json");
        QFile f(json);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(kTargetSeed);
        f.close();
        ASSERT_TRUE(treetest::seedVaults(json, kPassword, &error)) << error.toStdString();
        target = RefPtr<VaultInfo>(new VaultInfo);
        target->m_vaultName = QStringLiteral("Target");
        target->m_databaseName = QStringLiteral("Target");
        target->m_userId = 2;
        for (std::uint32_t right : {0x4000u, 0x20000u, 0x2000u, 0x800000u, 0x10000000u, 0x200000u})
            target->m_rights.AddTail(right);
        ASSERT_EQ(querion::test::connectVaultManagers(*target, QStringLiteral("localhost"), QStringLiteral("Target"),
                                                      QStringLiteral("target_owner"), kPassword),
                  S_OK);
    }
    void TearDown() override
    {
        for (auto &[kind, type] : types)
            type->Release();
        types.clear();
        source = RefPtr<VaultInfo>();
        target = RefPtr<VaultInfo>();
    }

    ObjectFileItemType *typeOf(const char *module, int kind)
    {
        if (types.count(kind))
            return types[kind];
        auto library = std::make_unique<hs::DynLib>();
        EXPECT_TRUE(library->load(QStringLiteral(HS_BIN_DIR "/") + QLatin1String(module) + QStringLiteral(".so")))
            << library->errorString().toStdString();
        auto getTypes = library->resolveAs<PFN_gvGetObjectFileTypes>("gvGetObjectFileTypes");
        EXPECT_TRUE(getTypes) << module;
        if (!getTypes)
            return nullptr;
        QList<ObjectFileItemType *> list;
        getTypes(list);
        libraries.push_back(std::move(library));
        EXPECT_EQ(list.size(), 1);
        QList<ObjectFileItemTypeID> kinds;
        list.first()->mvGetTypeIDs(kinds);
        EXPECT_EQ(kinds, QList<ObjectFileItemTypeID> {kind}) << module;
        types[kind] = list.first();
        return list.first();
    }

    // The modules stay loaded until the vaults, whose data-access areas they
    // made, are gone.
    std::vector<std::unique_ptr<hs::DynLib>> libraries;
    RefPtr<VaultInfo> source;
    RefPtr<VaultInfo> target;
    std::map<int, ObjectFileItemType *> types;
};

} // namespace

TEST_F(DefinitionsExchange, EveryKindTravelsToASecondVault)
{
    alertpane::ScriptedScope prompter;
    const Kind kinds[] = {
        {"Fieldsmith", 2, QStringLiteral("Material"), E_VONK_INVALID_FILE, 9, S_OK, true},
        {"Picklore", 8, QStringLiteral("Finishes"), E_VONK_INVALID_FILE, 4000, E_VONK_NAME_ALREADY_EXISTS, true},
        {"Frostvault", 11, QStringLiteral("Tape Archive"), E_VONK_INVALID_FILE, 20, E_VONK_COLD_STORE_SCHEMA_EXISTS,
         true},
        {"Kindmark", 12, QStringLiteral("prt"), E_VONK_INVALID_FILE, 2, S_OK, true},
        {"Moldery", 5, QStringLiteral("Casting"), E_VONK_INVALID_FILE, 30, S_OK, true},
        {"Partloom", 18, QStringLiteral("Item Manager"), E_VONK_IO_ERROR, 10, S_OK, true},
    };
    for (const Kind &k : kinds) {
        SCOPED_TRACE(k.module);
        ObjectFileItemType *type = typeOf(k.module, k.kind);
        ASSERT_TRUE(type);

        RefPtr<ObjectFileItem> exported;
        RefPtr<KeepingDoc> doc(new KeepingDoc);
        ASSERT_EQ(type->mhExportByName(k.name, k.kind, source.get(), doc.get()), S_OK);
        if (k.kind == 18) {
            // Settings without a descriptive variable are not exported.
            EXPECT_TRUE(doc->items.isEmpty());
            exported = RefPtr<ObjectFileItem>(new ObjectFileItem);
            exported->m_kind = 18;
            exported->m_name = k.name;
            exported->m_data = itemSettingsBlock();
        } else {
            exported = RefPtr<ObjectFileItem>(doc->find(k.name));
            ASSERT_TRUE(exported);
            EXPECT_EQ(exported->m_kind, k.kind);
        }
        const long sourceId = idIn(source.get(), k.kind, k.name);
        ASSERT_NE(sourceId, 0);
        ASSERT_EQ(type->mhCanImport(exported.get(), target.get()), S_OK);
        if (k.kind != 18) {
            ASSERT_EQ(idIn(target.get(), k.kind, k.name), 0);
        }

        // A damaged block: refused, and nothing of it in the second vault.
        RefPtr<ObjectFileItem> damaged(new ObjectFileItem);
        damaged->m_kind = exported->m_kind;
        damaged->m_name = exported->m_name;
        damaged->m_data = exported->m_data.left(k.damagedSize);
        EXPECT_EQ(type->mhImport(damaged.get(), target.get()), k.damagedError);
        EXPECT_EQ(idIn(target.get(), k.kind, k.name), 0);

        if (k.kind == 18) {
            // The item's dependencies come first: its variable.
            RefPtr<KeepingDoc> vars(new KeepingDoc);
            ASSERT_EQ(typeOf("Fieldsmith", 2)->mhExportByName(QStringLiteral("Material"), 2, source.get(), vars.get()),
                      S_OK);
            if (idIn(target.get(), 2, QStringLiteral("Material")) == 0) {
                ASSERT_EQ(typeOf("Fieldsmith", 2)->mhImport(vars->items.first().get(), target.get()), S_OK);
            }
        }

        // The object arrives under its name, with the second vault's id.
        ASSERT_EQ(type->mhImport(exported.get(), target.get()), S_OK);
        const long targetId = idIn(target.get(), k.kind, k.name);
        EXPECT_NE(targetId, 0);
        if (k.kind != 18) {
            EXPECT_NE(targetId, sourceId) << "ids are the second vault's own";
            RefPtr<KeepingDoc> back(new KeepingDoc);
            ASSERT_EQ(type->mhExportByName(k.name, k.kind, target.get(), back.get()), S_OK);
            ObjectFileItem *again = back->find(k.name);
            ASSERT_TRUE(again);
            EXPECT_EQ(again->m_data, exported->m_data) << "the same definition in both vaults";
        } else {
            EXPECT_EQ(targetId, idIn(target.get(), 2, QStringLiteral("Material")));
        }

        // The same name again.
        prompter->clearRecords();
        prompter->pushAnswer(IDOK);
        EXPECT_EQ(type->mhImport(exported.get(), target.get()), k.namesakeResult);
        if (k.namesakeKeepsId) {
            EXPECT_EQ(idIn(target.get(), k.kind, k.name), targetId);
        }
        if (k.kind == 8) {
            // The clash is shown naming the list, and the export view's
            // folder of card lists says what they are.
            const QStringList shown = treetest::messages(*prompter);
            EXPECT_EQ(shown.size(), 1) << "the clash is shown";
            EXPECT_TRUE(shown.value(0).contains(QStringLiteral("'Finishes'"))) << shown.value(0).toStdString();
            EXPECT_EQ(type->moGetPluralName(k.kind), QStringLiteral("Card Lists"));
        }
    }
}
