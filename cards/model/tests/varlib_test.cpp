// The variable and serial-number libraries against the seeded vault.

#include "cards/model/tests/modelworld.h"

#include "outside/alertpane/msgbox.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/spvariables.h"

using namespace modeltest;

namespace {

class VarLibTest : public ModelWorld
{
};

// Looks a variable up by name, which is what the second argument 0 selects; 1 selects by id. The
// definition is reset first so that nothing from an earlier call can pass for a result.
bool lookup(const QString &name, VarDefData &def)
{
    def = VarDefData();
    def.moName = name;
    return VarLib::instance().mbGetVarDef(def, 0);
}

} // namespace

TEST_F(VarLibTest, CacheOrderAndLookups)
{
    VarLib &lib = VarLib::instance();
    const std::vector<VarDefData> *all = lib.mpGetVariables();
    ASSERT_NE(all, nullptr);
    ASSERT_EQ(all->size(), 5u);
    // The search variable first, named by its (missing) translated type name.
    EXPECT_EQ(all->front().mlType, 0x10001);
    EXPECT_EQ(all->front().moName.moGetText(), QStringLiteral("?"));
    QStringList names;
    lib.mvGetVariableNames(names);
    EXPECT_EQ(names,
              (QStringList {QStringLiteral("PartNo"), QStringLiteral("Description"), QStringLiteral("Weight"),
                            QStringLiteral("Approved")}));

    VarDefData def;
    // The name is found without regard to case, and the definition comes back with the stored
    // spelling.
    ASSERT_TRUE(lookup(QStringLiteral("weight"), def));
    EXPECT_EQ(def.moName.moGetText(), QStringLiteral("Weight"));
    EXPECT_EQ(def.mlType, 3);
    VarDefData byId;
    byId.mlID = def.mlID;
    ASSERT_TRUE(lib.mbGetVarDef(byId, 1));
    EXPECT_EQ(byId.moName.moGetText(), QStringLiteral("Weight"));
    std::int32_t searchId = 0;
    EXPECT_TRUE(lib.mbGetSearchVarID(0x10001, searchId));
    EXPECT_EQ(searchId, all->front().mlID);

    // A miss by id does not ask the vault; a miss by name does.
    const int queries = lib.miQueryCount();
    VarDefData missing;
    missing.mlID = 4242;
    // Counts are compared with a value taken just before, so queries made by the earlier steps do
    // not matter.
    EXPECT_FALSE(lib.mbGetVarDef(missing, 1));
    EXPECT_EQ(lib.miQueryCount(), queries);
    EXPECT_FALSE(lookup(QStringLiteral("NoSuchVariable"), def));
    EXPECT_EQ(lib.miQueryCount(), queries + 1);

    // Only search cards list search variables.
    int fileCount = 0, searchCount = 0;
    lib.mvEnumVariables([&](const QString &, int, std::int32_t) { ++fileCount; }, 0);
    lib.mvEnumVariables([&](const QString &, int, std::int32_t) { ++searchCount; }, 3);
    EXPECT_EQ(fileCount, 4);
    EXPECT_EQ(searchCount, 5);
    int texts = 0;
    // The list {1} narrows the four variables to two. The index must count 0, 1 over the variables
    // delivered, without gaps for those left out.
    lib.mvEnumVariables([&](const QString &, int index, std::int32_t) { EXPECT_EQ(index, texts++); }, 0, {1});
    EXPECT_EQ(texts, 2);
}

// The tick goes 1000, 2000, 5000, 5010, 6010 and then back to 10. At 2000 the cache is still
// fresh; at 5000 one query finds no change; at 5010 another finds the new variable and reloads; at
// 6010 the reloaded cache is fresh again; at 10 the count has gone backwards and the vault is
// asked.
TEST_F(VarLibTest, RefreshesAtMostEveryThreeSeconds)
{
    VarLib &lib = VarLib::instance();
    VarDefData def;
    ASSERT_TRUE(lookup(QStringLiteral("PartNo"), def));
    const int queries = lib.miQueryCount();
    const int reloads = lib.miReloadCount();
    m_tick += 1000;
    ASSERT_TRUE(lookup(QStringLiteral("PartNo"), def));
    EXPECT_EQ(lib.miQueryCount(), queries);
    // Four seconds later the last-change time is asked; it did not move.
    m_tick += 3000;
    ASSERT_TRUE(lookup(QStringLiteral("PartNo"), def));
    EXPECT_EQ(lib.miQueryCount(), queries + 1);
    EXPECT_EQ(lib.miReloadCount(), reloads);

    // Another program adds a variable. The unchanged answer did not move the
    // reload tick, so the next lookup asks again and reloads.
    auto *area = m_db->mpoGetSp()->mpoGetSp<SpUpdateVariableDefinition>();
    VarDefData added;
    added.moName = QStringLiteral("Added");
    added.mlType = 1;
    Lst<VarDefData *> one;
    one.AddTail(&added);
    // Written straight to the vault and not through the library, so the cache can learn of it only
    // by asking.
    ASSERT_EQ(area->mhUpdateVariables(2, one, Lst<long>(), nullptr), S_OK);
    m_tick += 10;
    ASSERT_TRUE(lookup(QStringLiteral("Added"), def));
    EXPECT_EQ(lib.miReloadCount(), reloads + 1);
    EXPECT_EQ(lib.miQueryCount(), queries + 2);
    m_tick += 1000;
    ASSERT_TRUE(lookup(QStringLiteral("Added"), def));
    EXPECT_EQ(lib.miQueryCount(), queries + 2);
    // The tick counter wraps: the next lookup asks at once.
    m_tick = 10;
    ASSERT_TRUE(lookup(QStringLiteral("Added"), def));
    EXPECT_EQ(lib.miQueryCount(), queries + 3);

    // Inside a restriction at most one refresh runs.
    m_tick += 10000;
    const int before = lib.miQueryCount();
    {
        // The restriction lasts as long as this object, hence the inner block. Each of the three
        // steps moves the tick by five seconds, more than the refresh interval, yet only one query
        // may come of them.
        VarLibRestrictor restrict;
        for (int i = 0; i < 3; ++i) {
            m_tick += 5000;
            lookup(QStringLiteral("Weight"), def);
        }
    }
    EXPECT_EQ(lib.miQueryCount(), before + 1);
}

// A refused flag does not fail the update: the call still returns true, names the flag in the
// dropped list and shows one message, and the rest of the definition is stored.
TEST_F(VarLibTest, RefusedUniqueFlagIsDroppedAndReported)
{
    VarLib &lib = VarLib::instance();
    VarDefData def;
    def.moName = QStringLiteral("PartNo");
    def.mlType = 1;
    def.mbUnique = true;
    auto *attr = new AttribDefData;
    attr->moName = QStringLiteral("Custom");
    attr->moSecondName = QStringLiteral("Number");
    def.moAttributes.AddTail(attr);
    // The answer has to be queued before the update, since the message comes up inside that call.
    m_prompts->pushAnswer(IDOK);
    QStringList dropped;
    ASSERT_TRUE(lib.mbUpdateVariable(def, &dropped));
    EXPECT_EQ(dropped, QStringList {QStringLiteral("Unique")});
    ASSERT_EQ(m_prompts->records().size(), 1);
    EXPECT_TRUE(m_prompts->records().first().text.contains(QStringLiteral("Unique")));

    VarDefData stored;
    ASSERT_TRUE(lookup(QStringLiteral("PartNo"), stored));
    EXPECT_FALSE(stored.mbUnique);
    // The attribute was sent together with the refused flag and must still have been saved.
    ASSERT_EQ(stored.moAttributes.GetCount(), 1);
    EXPECT_EQ(stored.moAttributes.GetHead()->moSecondName.moGetText(), QStringLiteral("Number"));

    // Unique on a variable without repeated values is stored as asked.
    VarDefData other;
    other.moName = QStringLiteral("Description");
    other.mlType = 1;
    other.mbUnique = true;
    // Emptied so that the entry from the first update cannot be taken for one of the second.
    dropped.clear();
    ASSERT_TRUE(lib.mbUpdateVariable(other, &dropped));
    EXPECT_TRUE(dropped.isEmpty());
    ASSERT_TRUE(lookup(QStringLiteral("Description"), stored));
    EXPECT_TRUE(stored.mbUnique);
}

TEST_F(VarLibTest, SerialNumbers)
{
    SerialNumberLib &lib = SerialNumberLib::instance();
    // The fixture binds only VarLib, so the test loads this library itself.
    ASSERT_TRUE(lib.mbLoad(m_db.get()));
    SerialNumber found;
    // Serial number names are case-sensitive, unlike the variable names above.
    EXPECT_FALSE(lib.mbFindSerialNumber(QStringLiteral("serial"), found));
    ASSERT_TRUE(lib.mbFindSerialNumber(QStringLiteral("Serial"), found));
    EXPECT_EQ(found.moData, QStringLiteral("SN-%d"));
    EXPECT_EQ(found.mlCounter, 7);

    const int loads = lib.miLoadCount();
    m_tick += 1000;
    // One second after the load, asking with true still uses the loaded list; a tick that has gone
    // backwards, as below, forces a new load.
    lib.moGetList(true);
    lib.moGetList(true);
    EXPECT_EQ(lib.miLoadCount(), loads);
    m_tick = 5; // wrapped
    lib.moGetList(true);
    EXPECT_EQ(lib.miLoadCount(), loads + 1);

    // The name is already there, so the other arguments are ignored and the list stays at two
    // entries.
    lib.mvAddIfMissing(QStringLiteral("Serial"), 2, QStringLiteral("other"), 1);
    EXPECT_EQ(lib.moGetList(false).size(), 2);
    lib.mvAddIfMissing(QStringLiteral("Imported"), 3, QStringLiteral("{clsid}"), 4);
    ASSERT_EQ(lib.mhCommit(), S_OK);
    ASSERT_TRUE(lib.mbFindSerialNumber(QStringLiteral("Imported"), found));
    // After the commit the added entry has a real id and keeps the counter it was given, 4.
    EXPECT_GT(found.mlID, 0);
    EXPECT_EQ(found.mlCounter, 4);
    EXPECT_EQ(lib.moGetList(false).size(), 3);
}
