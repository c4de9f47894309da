#pragma once
// A fake SQL Server for the FreeTDS tests: it listens on a free local port
// and plays one part of the TDS login, so that the client's side of a failed
// login can be seen without a real server.

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace tivano::test {

// The fields of a TDS 7 login that the fake server received.
struct Login {
    std::u16string user, password, database;
};

enum class TdsBehaviour {
    TakeLogin,          // answers the pre-login, reads the login, hangs up
    HangUpInLogin,      // reads the client's first packet and hangs up
    RejectLogin,        // answers the login with error 18456, as for a wrong password
    Silent,             // accepts and never answers
    HangUpInRows,       // lets the client in, answers its first request with the
                        // punch columns and one row, and hangs up
    SilentInQuery,      // lets the client in, reads its first request and never
                        // answers it (nor its cancel)
    StallBeforeRows,    // lets the client in, answers its first request with the
                        // punch columns and no row, and waits for the client's
                        // cancel, which it acknowledges
    FrozenAfterColumns, // lets the client in, answers its first request with
                        // the punch columns and no row, then nothing more,
                        // not even its cancel: a server that froze
    FrozenMidRow,       // the same after one whole punch and the start of a
                        // second
    AnswerEveryRequest, // lets the client in and answers each request with
                        // the punch columns and no row, as for a day
                        // without punches, for as long as it asks
};

// Serves every client that connects until it is destroyed.
class FakeSqlServer {
public:
    explicit FakeSqlServer(TdsBehaviour behaviour = TdsBehaviour::TakeLogin);
    ~FakeSqlServer();
    FakeSqlServer(const FakeSqlServer&) = delete;
    FakeSqlServer& operator=(const FakeSqlServer&) = delete;

    int port() const { return port_; }
    // A connection file's line for this server through FreeTDS, with the
    // login the tests use.
    std::string ConnectionString() const {
        return "Driver=FreeTDS;Server=127.0.0.1;Port=" + std::to_string(port_) +
               ";Database=Ponto;UID=operador;PWD=Segr3do;\r\n";
    }
    // The first login received, waiting up to ten seconds for it.
    std::optional<Login> login();
    // How many clients connected so far.
    int clients() const { return clients_; }
    // AnswerEveryRequest: the logins let in, and the requests answered
    // (each a round trip of the client's), so far.
    int logins() const { return logins_; }
    int requests() const { return requests_; }
    // AnswerEveryRequest: the clients that hung up, so far.
    int hungUp() const { return hungUp_; }
    // StallBeforeRows: the columns are sent, and no cancel has come yet;
    // Frozen...: the server has said all it will say.
    bool stalling() const { return stalling_; }
    // StallBeforeRows: the client cancelled the request.
    bool cancelled() const { return cancelled_; }

private:
    void Serve();
    void Talk(int client);
    void Answer(int client, const std::string& payload) const;

    TdsBehaviour behaviour_;
    int socket_;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> clients_{0};
    std::atomic<int> logins_{0};
    std::atomic<int> requests_{0};
    std::atomic<int> hungUp_{0};
    std::atomic<bool> stalling_{false};
    std::atomic<bool> cancelled_{false};
    std::mutex mutex_;
    std::optional<std::string> loginPacket_;
    std::thread thread_;
};

// A local TCP port with nothing listening on it.
int ClosedPort();

} // namespace tivano::test
