// SQL Server faults met through FreeTDS, the driver of the production
// database: no server, a server that hangs up or says nothing during the
// login, a login refused, a server gone amid a day's rows. The connection file is written as
// Windows writes a data link file; the server is a fake one.

#include "dbfaults/faultwindow.h"
#include "platform/codepage.h"
#include "support/faketds.h"
#include "support/punchdb.h"
#include "ui/widgets.h"

#include <chrono>
#include <optional>

namespace tivano::test {
namespace {

constexpr const char* kPassword = "Tds!Segr3do42";

// A data link file for SQL Server on this machine's `port`: UTF-16LE with a
// byte order mark, CRLF lines.
std::string DataLinkFile(int port) {
    const std::string text = "[oledb]\r\n; Everything after this line is an OLE DB initstring\r\n"
                             "Provider=SQLOLEDB.1;Password=" +
                             std::string(kPassword) +
                             ";Persist Security Info=True;User ID=operador;Initial Catalog=Ponto;"
                             "Data Source=127.0.0.1," +
                             std::to_string(port) + "\r\n";
    std::string bytes = "\xFF\xFE";
    for (char16_t unit : Utf8ToUtf16(text)) {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    return bytes;
}

struct TdsFault {
    std::string name;
    std::optional<TdsBehaviour> server; // nothing: no server on the port
    std::string outcome;                // its start; {PORT} for the server's port
    std::string detail;                 // and what it holds further on
    // How long the run may take: the login timeout is 15 s; a query gets 30 s,
    // and as long again for the server to answer the cancel that follows.
    std::chrono::seconds limit{20};
};

// What a failed connection's outcome starts with.
const std::string kCannotConnect = "Erro: Cannot connect to the database of ./Tivano.UDL (server "
                                   "127.0.0.1, port {PORT}, database Ponto): ";

class TdsFaultTest : public FaultWindowTest, public ::testing::WithParamInterface<TdsFault> {};

TEST_P(TdsFaultTest, FailsTheRunAndALaterRunWorks) {
    const TdsFault& c = GetParam();
    std::optional<FakeSqlServer> server;
    if (c.server)
        server.emplace(*c.server);
    const int port = server ? server->port() : ClosedPort();
    WriteUdl(DataLinkFile(port));
    WriteFileBytes(dir_.file(DayFile(1)), kEarlier);

    const auto start = std::chrono::steady_clock::now();
    Tick();
    const auto took = std::chrono::steady_clock::now() - start;

    SCOPED_TRACE(Outcome().toStdString());
    EXPECT_LT(took, c.limit);
    std::string outcome = c.outcome;
    if (const auto at = outcome.find("{PORT}"); at != std::string::npos)
        outcome.replace(at, 6, std::to_string(port));
    EXPECT_TRUE(Outcome().startsWith(QString::fromStdString(outcome))) << outcome;
    EXPECT_NE(Outcome().toStdString().find(c.detail), std::string::npos) << c.detail;
    EXPECT_FALSE(w().tentativa->isHidden());
    ExpectNothingWritten({DayFile(1)});
    EXPECT_EQ(Read(DayFile(1)), kEarlier);
    ExpectSecretKept(kPassword);
    if (server) {
        EXPECT_GE(server->clients(), 1) << "the driver never reached the fake server";
    }
    // A read given up while the server said nothing lets go of its
    // connection once the server hangs up.
    server.reset();
    ExpectIdleAfterTick();

    // A later tick works: here against a database that answers.
    auto db = CreateSqliteDatabase(dir_.path().string());
    db->CreateTable();
    db->InsertFixturePunches();
    WriteUdl(db->ConnectionString());
    Tick();
    ExpectFullRun("sqlite-20261201.csv");
    ExpectIdleAfterTick();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TdsFaultTest,
    ::testing::Values(TdsFault{"ServerDown", std::nullopt, kCannotConnect, "Unable to connect"},
                      TdsFault{"HangUpDuringLogin", TdsBehaviour::HangUpInLogin, kCannotConnect,
                               "Unexpected EOF from the server"},
                      TdsFault{"LoginRefused", TdsBehaviour::RejectLogin, kCannotConnect,
                               "Login failed for user 'operador'."},
                      TdsFault{"NoAnswerToTheLogin", TdsBehaviour::Silent, kCannotConnect,
                               "Timeout expired"},
                      // The first punch of the day has arrived, the rest never does: the
                      // day is not complete and its earlier file stays.
                      TdsFault{"HangUpAmidTheRows", TdsBehaviour::HangUpInRows,
                               "Erro: q_marcacoes: ", "Unexpected EOF from the server"},
                      // FreeTDS's own query timeout would wait as long again for the
                      // server to take its cancel: the run ends at the timeout.
                      TdsFault{"NoAnswerToTheQuery", TdsBehaviour::SilentInQuery,
                               "Erro: q_marcacoes: no answer from the database for 30 s to the "
                               "query",
                               "", std::chrono::seconds(40)}),
    [](const auto& param) { return param.param.name; });

} // namespace
} // namespace tivano::test
