/*
 * Gives each test an open database connection with VarLib bound to it, and a tick count that moves
 * only when a test changes m_tick. Teardown runs the other way: both libraries let go of the
 * connection before it is dropped, and the base vault goes last.
 */
#pragma once
// The card model's tests against the seeded test vault: a logged-in
// connection, and the variable and serial-number libraries bound to it.

#include "cards/model/serialnumberlib.h"
#include "cards/model/varlib.h"

#include "outside/alertpane/prompter.h"
#include "outside/database/database.h"
#include "outside/database/tests/vaultworld.h"
#include "platform/hresult_codes.h"
#include "platform/tick.h"

namespace modeltest {

class ModelWorld : public dbtest::VaultWorld
{
protected:
    void SetUp() override
    {
        VaultWorld::SetUp();
        // A fatal failure in the base SetUp returns only from that function, so it has to be
        // checked here before the vault is opened.
        if (HasFatalFailure())
            return;
        m_db = RefPtr<Db>(new Db);
        m_db->mvSetLogin(QStringLiteral("Admin"));
        m_db->mvSetPassword(dbtest::kAdminPassword);
        ASSERT_EQ(m_db->mhOpen(132, dbtest::kVault, nullptr, nullptr, false), S_OK);
        hs::setTickSource([this] { return m_tick; });
        VarLib::instance().mbInit(m_db.get(), dbtest::kVault);
    }
    void TearDown() override
    {
        VarLib::instance().mbInit(nullptr, QString());
        SerialNumberLib::instance().mbLoad(nullptr);
        hs::setTickSource({});
        m_db = RefPtr<Db>();
        VaultWorld::TearDown();
    }

    RefPtr<Db> m_db;
    std::uint32_t m_tick = 1000;
    alertpane::ScriptedScope m_prompts;
};

} // namespace modeltest
