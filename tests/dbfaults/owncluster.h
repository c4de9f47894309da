#pragma once
// A PostgreSQL cluster of the test's own, started with scripts/pg-cluster.sh:
// the tests stop it, start it again and change its login rules, which they
// may not do to the server that the other tests share.

#include <memory>
#include <string>

namespace tivano::test {

class OwnCluster {
public:
    // Nothing when it cannot be started; `why` then says why.
    static std::unique_ptr<OwnCluster> Start(std::string& why);
    ~OwnCluster();
    OwnCluster(const OwnCluster&) = delete;
    OwnCluster& operator=(const OwnCluster&) = delete;

    int port() const { return port_; }
    // As the superuser, which needs no password; ends with ";".
    std::string SuperuserConnection() const;
    void Execute(const std::string& sql) const;
    // The first column of the first row, as an integer.
    long long Number(const std::string& sql) const;
    // Waits up to `seconds` for `sql` to give a number other than 0.
    bool WaitFor(const std::string& sql, int seconds = 20) const;

    // Stops the server at once, as a crash would; Restart brings it back on
    // the same port.
    void Stop() const;
    void Restart() const;
    // Freezes the server and its sessions where they are (SIGSTOP): their
    // connections stay open, and nothing answers. Thaw lets them go on.
    void Freeze() const;
    void Thaw() const;
    // The role must give its password over TCP; everyone else is trusted.
    void AskPasswordOf(const std::string& role) const;
    // What the server wrote to its log so far.
    std::string Log() const;

private:
    OwnCluster(std::string folder, int port) : folder_(std::move(folder)), port_(port) {}
    void Script(const std::string& command) const;

    std::string folder_;
    int port_;
};

} // namespace tivano::test
