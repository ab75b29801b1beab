// Transfer-ticket issuers: one store for the whole process, whichever library
// logged in and whichever library transfers the files.

#include "platform/asticket.h"

#include "platform/dynlib.h"
#include "platform/hresult_codes.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

class Tickets : public ::testing::Test
{
protected:
    void TearDown() override { ASTickets::clear(); }
};

// An issuer that names itself in the ticket id and counts its calls.
ASTickets::Issuer namedIssuer(const QString &name, int *calls = nullptr)
{
    return [name, calls](const QString &vault, ASTickets::Ticket &ticket) -> HRESULT {
        if (calls)
            ++*calls;
        ticket.id = name + u':' + vault;
        ticket.key = QByteArray("key");
        return S_OK;
    };
}

QString issued(const QString &server, std::uint32_t port, const QString &vault, HRESULT *hr = nullptr)
{
    ASTickets::Ticket t;
    const HRESULT r = ASTickets::issue(server, port, vault, t);
    if (hr)
        *hr = r;
    return t.id;
}

TEST_F(Tickets, AVaultsOwnSessionIssuesFirstThenTheServers)
{
    HRESULT hr = S_OK;
    EXPECT_TRUE(issued(QStringLiteral("localhost"), 3030, QStringLiteral("Demo"), &hr).isEmpty());
    EXPECT_EQ(hr, E_VONK_PERMISSION_DENIED) << "no session of this process is logged in";
    EXPECT_FALSE(ASTickets::has(QStringLiteral("localhost"), 3030, QStringLiteral("Demo")));

    ASTickets::store(QStringLiteral("localhost"), 3030, QString(), namedIssuer(QStringLiteral("SERVER")));
    EXPECT_EQ(issued(QStringLiteral("127.0.0.1"), 3030, QStringLiteral("Demo")), QStringLiteral("SERVER:Demo"));
    int vaultCalls = 0;
    ASTickets::store(QString(), 3030, QStringLiteral("demo"), namedIssuer(QStringLiteral("VAULT"), &vaultCalls));
    EXPECT_EQ(issued(QStringLiteral("LOCALHOST"), 3030, QStringLiteral("Demo")), QStringLiteral("VAULT:Demo"));
    EXPECT_EQ(vaultCalls, 1) << "a ticket is asked for at every operation";
    EXPECT_TRUE(issued(QStringLiteral("localhost"), 3031, QStringLiteral("Demo")).isEmpty());
    ASTickets::store(QStringLiteral("localhost"), 3030, QStringLiteral("Demo"), {});
    EXPECT_EQ(issued(QStringLiteral("localhost"), 3030, QStringLiteral("Demo")), QStringLiteral("SERVER:Demo"));

    // A vault session that cannot issue (it ended, or moved to another
    // vault) leaves the ticket to the server administrator's session; with
    // none, its refusal is the caller's answer.
    ASTickets::store(QStringLiteral("localhost"), 3030, QStringLiteral("Gone"),
                     [](const QString &, ASTickets::Ticket &) { return E_VONK_PERMISSION_DENIED; });
    EXPECT_EQ(issued(QStringLiteral("localhost"), 3030, QStringLiteral("Gone")), QStringLiteral("SERVER:Gone"));
    ASTickets::store(QStringLiteral("vm"), 3030, QStringLiteral("Demo"),
                     [](const QString &, ASTickets::Ticket &) { return E_VONK_NOT_INITIALIZED; });
    EXPECT_TRUE(issued(QStringLiteral("vm"), 3030, QStringLiteral("Demo"), &hr).isEmpty());
    EXPECT_EQ(hr, E_VONK_NOT_INITIALIZED);
}

// A login that lives (the tree's) stays the vault's issuer however many
// short logins of the same vault came and ended after it: they are forgotten
// as the next one is registered, and never push it out of the store.
TEST_F(Tickets, ShortLoginsThatEndedNeverPushOutALiveOne)
{
    ASTickets::store(QStringLiteral("localhost"), 3030, QStringLiteral("Demo"), namedIssuer(QStringLiteral("TREE")),
                     [] { return true; });
    auto shortLived = std::make_shared<bool>(true);
    for (int login = 0; login < 20; ++login) {
        *shortLived = false; // the earlier short login has ended
        shortLived = std::make_shared<bool>(true);
        ASTickets::store(
            QStringLiteral("localhost"), 3030, QStringLiteral("Demo"),
            [alive = shortLived](const QString &vault, ASTickets::Ticket &ticket) -> HRESULT {
                if (!*alive)
                    return ASTickets::kSessionEnded;
                ticket.id = QStringLiteral("SHORT:") + vault;
                ticket.key = QByteArray("key");
                return S_OK;
            },
            [alive = shortLived] { return *alive; });
    }
    EXPECT_EQ(issued(QStringLiteral("localhost"), 3030, QStringLiteral("Demo")), QStringLiteral("SHORT:Demo"));
    *shortLived = false;
    for (int round = 0; round < 3; ++round)
        EXPECT_EQ(issued(QStringLiteral("localhost"), 3030, QStringLiteral("Demo")), QStringLiteral("TREE:Demo"));
}

// The program logs in (its copy of the client objects registers the issuer);
// a module, linked with a copy of the shared code of its own, transfers the
// vault's files and must reach that issuer.
TEST_F(Tickets, ALibraryWithItsOwnCopyOfTheSharedCodeReachesTheProgramsIssuer)
{
    hs::DynLib peer;
    ASSERT_TRUE(peer.load(QStringLiteral(HS_BIN_DIR "/TicketPeer.so"))) << peer.errorString().toStdString();
    auto find = peer.resolveAs<int (*)(const char *, unsigned, const char *, char *, int)>("hsTicketPeerFind");
    ASSERT_NE(find, nullptr);
    ASTickets::store(QStringLiteral("vm"), 3030, QStringLiteral("Demo"), namedIssuer(QStringLiteral("0123456789")));
    char out[64] = {};
    EXPECT_EQ(find("vm", 3030, "Demo", out, int(sizeof out)), 15);
    EXPECT_STREQ(out, "0123456789:Demo");
}

} // namespace
