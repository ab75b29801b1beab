// Session tickets: one store for the whole process, whichever library
// logged in and whichever library transfers the files.

#include "platform/asticket.h"

#include "platform/dynlib.h"

#include <gtest/gtest.h>

namespace {

class Tickets : public ::testing::Test
{
protected:
    void TearDown() override { ASTickets::clear(); }
};

TEST_F(Tickets, AVaultsOwnTicketComesFirstThenTheServers)
{
    ASTickets::store(QStringLiteral("localhost"), 3030, QString(), QStringLiteral("SERVER"));
    EXPECT_EQ(ASTickets::find(QStringLiteral("127.0.0.1"), 3030, QStringLiteral("Demo")), QStringLiteral("SERVER"));
    ASTickets::store(QString(), 3030, QStringLiteral("demo"), QStringLiteral("VAULT"));
    EXPECT_EQ(ASTickets::find(QStringLiteral("LOCALHOST"), 3030, QStringLiteral("Demo")), QStringLiteral("VAULT"));
    EXPECT_TRUE(ASTickets::find(QStringLiteral("localhost"), 3031, QStringLiteral("Demo")).isEmpty());
    ASTickets::store(QStringLiteral("localhost"), 3030, QStringLiteral("Demo"), QString());
    EXPECT_EQ(ASTickets::find(QStringLiteral("localhost"), 3030, QStringLiteral("Demo")), QStringLiteral("SERVER"));
}

// The program logs in (its copy of the client objects stores the ticket);
// a module, linked with a copy of the shared code of its own, transfers the
// vault's files and must find that ticket.
TEST_F(Tickets, ALibraryWithItsOwnCopyOfTheSharedCodeFindsTheProgramsTicket)
{
    hs::DynLib peer;
    ASSERT_TRUE(peer.load(QStringLiteral(HS_BIN_DIR "/TicketPeer.so"))) << peer.errorString().toStdString();
    auto find = peer.resolveAs<int (*)(const char *, unsigned, const char *, char *, int)>("hsTicketPeerFind");
    ASSERT_NE(find, nullptr);
    ASTickets::store(QStringLiteral("vm"), 3030, QStringLiteral("Demo"), QStringLiteral("0123456789ABCDEF"));
    char out[64] = {};
    EXPECT_EQ(find("vm", 3030, "Demo", out, int(sizeof out)), 16);
    EXPECT_STREQ(out, "0123456789ABCDEF");
}

} // namespace
