// A column set carried outside a vault made real in one: carried variables
// the vault lacks are created, those it has are reused by name, and the
// columns end up with the vault's ids; a failure comes back unchanged.

#include "modules/columns/columnsetex.h"

#include "outside/querion/provision.h"
#include "outside/querion/spcolumns.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/spworkflow.h"

#include "platform/hresult_codes.h"
#include "testsupport/testenv.h"

#include <gtest/gtest.h>

namespace {

const QString kLogin = QStringLiteral("vault_owner");
const QString kPassword = QStringLiteral("colset-pw");

// Gives each test its own vault in a fresh data directory, with a connected manager, so that
// variables created by one test cannot be found by the next.
class ColumnSetCreate : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The data directory has to be set before anything is provisioned. The login comes next,
        // because the vault database is created for it and the connection below signs in with it.
        qputenv("QUERION_DATA_DIR", hs::test::freshDir(QStringLiteral("colset")).toUtf8());
        ASSERT_EQ(querion::provisionLogin(m_server, kLogin, kPassword, false), S_OK);
        ASSERT_EQ(querion::provisionVaultDatabase(m_server, QStringLiteral("Demo"), m_db, kLogin), S_OK);
        m_mgr = new SpMgr;
        // The fixture takes its own reference and gives it back in TearDown.
        m_mgr->AddRef();
        SpConnectInfo ci;
        ci.moServer = m_server;
        ci.moDatabase = m_db;
        ci.moLogin = kLogin;
        ci.moPassword = kPassword;
        ci.moVault = QStringLiteral("Demo");
        ci.moUser = QStringLiteral("Admin");
        ASSERT_EQ(m_mgr->mhCreate(SpDbType_Database, ci), S_OK);
    }
    void TearDown() override
    {
        // TearDown runs even when an assertion in SetUp has failed, so the manager may not have
        // been created yet.
        if (m_mgr)
            m_mgr->Release();
    }

    // A carried variable made the way a blob read makes one.
    static std::int32_t carry(ColumnSetEx &set, const QString &name)
    {
        VarDefData def;
        def.moName = name;
        def.mlType = VariableType_Text;
        // Writes a temporary negative id into def: -1 for the first variable of a set, -2 for the
        // next.
        set.mvStoreVar(def);
        return def.mlID;
    }
    static void addColumn(ColumnSetEx &set, std::int32_t kind, std::int32_t varId)
    {
        auto *c = new ColumnInfo;
        // The count is read before the column is appended, so the first column gets position 0.
        c->mlPosition = set.moColumns.GetCount();
        c->mlKind = kind;
        c->mlVariableID = varId;
        c->moHeader = QStringLiteral("h");
        set.moColumns.AddTail(c);
    }

    QString m_server = QStringLiteral("localhost");
    QString m_db = QStringLiteral("colset1");
    SpMgr *m_mgr = nullptr;
};

} // namespace

TEST_F(ColumnSetCreate, TemporaryIdsBecomeTheVaultsIds)
{
    auto *variables = m_mgr->mpoGetSp<SpUpdateVariableDefinition>();
    // The vault already has "Number" (any case); "Title" is new to it.
    VarDefData existing;
    existing.moName = QStringLiteral("NUMBER");
    existing.mlType = VariableType_Text;
    Lst<VarDefData *> one;
    one.AddTail(&existing);
    ASSERT_EQ(variables->mhUpdateVariables(2, one, Lst<long>(), nullptr), S_OK);
    // Looking up 'Number' finds the variable stored as 'NUMBER', which gives the id the carried
    // variable must end up with.
    long numberId = 0;
    VariableType type = VariableType_None;
    ASSERT_EQ(variables->mhGetVariableID(QStringLiteral("Number"), numberId, type), S_OK);

    ColumnSetEx set;
    set.moName = QStringLiteral("Carried");
    set.meKind = 1;
    const std::int32_t number = carry(set, QStringLiteral("Number"));
    const std::int32_t title = carry(set, QStringLiteral("Title"));
    ASSERT_EQ(number, -1);
    ASSERT_EQ(title, -2);
    // Two columns share the id -1 to show that every use is replaced, not just the first. Kind 22
    // refers to a variable just as kind 0 does, while the kind 5 column has id 0, which must stay
    // 0.
    addColumn(set, 0, number);
    addColumn(set, 22, title);
    addColumn(set, 0, number);
    addColumn(set, 5, 0);

    ASSERT_EQ(set.mhCreate(m_mgr, 2), S_OK);
    long titleId = 0;
    ASSERT_EQ(variables->mhGetVariableID(QStringLiteral("Title"), titleId, type), S_OK);
    EXPECT_NE(titleId, numberId);
    EXPECT_EQ(set.moColumns[0]->mlVariableID, numberId);
    EXPECT_EQ(set.moColumns[1]->mlVariableID, titleId);
    EXPECT_EQ(set.moColumns[2]->mlVariableID, numberId);
    EXPECT_EQ(set.moColumns[3]->mlVariableID, 0);
    // The carried definitions receive the vault's ids too, so they still match the columns that
    // refer to them.
    EXPECT_EQ(set.mpoGetVar(0)->mlID, numberId);
    EXPECT_EQ(set.mpoGetVar(1)->mlID, titleId);

    long setId = 0;
    ASSERT_EQ(m_mgr->mpoGetSp<SpColumns>()->mhGetColumnSetID(QStringLiteral("Carried"), setId), S_OK);
    EXPECT_EQ(set.mlID, setId);
    // Reads the set back from the vault, since the checks so far on the columns looked only at the
    // object in memory. A temporary id of -2 in the stored column would show up here.
    AutoLst<ColumnSet> stored;
    ASSERT_EQ(m_mgr->mpoGetSp<SpColumns>()->mhGetColumnSets(stored, setId), S_OK);
    ASSERT_EQ(stored.GetCount(), 1);
    EXPECT_EQ(stored.GetHead()->moColumns[1]->mlVariableID, titleId);
}

TEST_F(ColumnSetCreate, AFailureComesBackUnchanged)
{
    ColumnSetEx set;
    set.moName = QString(); // no name: the store refuses it
    // The variable is carried first and its id, -1, is then used for the column.
    addColumn(set, 0, carry(set, QStringLiteral("Fresh")));
    // Variables are created before the set is stored, and the store's own error code is passed
    // through to the caller.
    EXPECT_EQ(set.mhCreate(m_mgr, 2), E_VONK_INVALID_NAME);
    // The variable created before the failure stays.
    long id = 0;
    VariableType type = VariableType_None;
    EXPECT_EQ(m_mgr->mpoGetSp<SpUpdateVariableDefinition>()->mhGetVariableID(QStringLiteral("Fresh"), id, type), S_OK);
    // The set keeps id 0, so a caller can tell that it was not stored.
    EXPECT_EQ(set.mlID, 0);
    // A missing manager is reported as an error code before anything is read through it.
    EXPECT_EQ(ColumnSetEx().mhCreate(nullptr, 2), E_POINTER);
}
