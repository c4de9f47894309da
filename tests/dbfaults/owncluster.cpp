/*
 * Runs a private PostgreSQL server by leaving its life cycle to a shell script, and queries it
 * over ODBC. Start makes a temporary folder, has the script start the cluster under it and reads
 * the port from the script's output; the object then owns the folder. Execute, Number and WaitFor
 * log in as the superuser, so they need a server that is running and answering.
 */
#include "dbfaults/owncluster.h"

#include "platform/odbc.h"
#include "support/testsupport.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>

namespace tivano::test {

namespace {

const std::string kScript = std::string(TIVANO_SCRIPTS_DIR) + "/pg-cluster.sh";

// Makes a path one word for the shell, spaces included. The text itself must hold no single quote,
// which would end the word early.
std::string Quoted(const std::string& text) {
    return "'" + text + "'";
}

} // namespace

std::unique_ptr<OwnCluster> OwnCluster::Start(std::string& why) {
    std::string folder =
        (std::filesystem::temp_directory_path() / "tivano-dbfaults-XXXXXX").string();
    // mkdtemp replaces the six X's inside the string, so `folder` holds the real name from here
    // on.
    if (!mkdtemp(folder.data())) {
        why = "cannot create a folder for the cluster";
        return nullptr;
    }
    // mkdtemp gives the owner alone access (0700); 0755 lets other accounts enter and read too.
    std::filesystem::permissions(folder, std::filesystem::perms(0755));
    // Error output goes to a log, so the pipe carries only standard output, where the port is
    // read.
    const std::string command =
        kScript + " start " + Quoted(folder + "/pg") + " 2>" + Quoted(folder + "/start.log");
    std::FILE* pipe = popen(command.c_str(), "r");
    int port = 0;
    if (pipe) {
        if (std::fscanf(pipe, "%d", &port) != 1)
            port = 0;
        pclose(pipe);
    }
    if (port == 0) {
        // The log lies in the folder, so it is read before the folder is removed.
        why = "pg-cluster.sh could not start a cluster: " + ReadFileBytes(folder + "/start.log");
        std::filesystem::remove_all(folder);
        return nullptr;
    }
    // The constructor is private, which std::make_unique could not call.
    return std::unique_ptr<OwnCluster>(new OwnCluster(folder, port));
}

OwnCluster::~OwnCluster() {
    // Stop throws when the script fails, and an exception must not leave a destructor. The folder
    // is removed even then.
    try {
        Stop();
    } catch (...) {
    }
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
}

std::string OwnCluster::SuperuserConnection() const {
    return "Driver={PostgreSQL Unicode};Server=127.0.0.1;Port=" + std::to_string(port_) +
           ";Database=postgres;Uid=postgres;";
}

void OwnCluster::Execute(const std::string& sql) const {
    // A new connection for each call, so none has to outlive a Stop or Restart.
    auto connection = odbc::Connection::open(SuperuserConnection());
    odbc::Statement statement = connection.prepare(sql);
    statement.execute();
}

long long OwnCluster::Number(const std::string& sql) const {
    auto connection = odbc::Connection::open(SuperuserConnection());
    odbc::Statement statement = connection.prepare(sql);
    statement.execute();
    if (!statement.fetch())
        throw std::runtime_error("no row: " + sql);
    // A NULL counts as 0, which WaitFor takes as "not yet".
    return statement.getInteger(1).value_or(0);
}

bool OwnCluster::WaitFor(const std::string& sql, int seconds) const {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < until) {
        // An error from the query ends the wait at once instead of being tried again.
        if (Number(sql) != 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

void OwnCluster::Script(const std::string& command) const {
    // The script's output is dropped: a test may stop the server while Tick captures stdout and
    // stderr, and it would land among the program's own.
    const std::string line =
        kScript + " " + command + " " + Quoted(folder_ + "/pg") + " >/dev/null 2>&1";
    if (std::system(line.c_str()) != 0)
        throw std::runtime_error("pg-cluster.sh " + command + " failed");
}

void OwnCluster::Stop() const {
    Script("stop");
}

void OwnCluster::Restart() const {
    Script("restart");
}

void OwnCluster::Freeze() const {
    Script("freeze");
}

void OwnCluster::Thaw() const {
    Script("thaw");
}

void OwnCluster::AskPasswordOf(const std::string& role) const {
    const std::string hba = folder_ + "/pg/data/pg_hba.conf";
    // The first line that fits a connection decides.
    WriteFileBytes(hba, "host all " + role + " 127.0.0.1/32 scram-sha-256\n" + ReadFileBytes(hba));
    Execute("SELECT pg_reload_conf()");
    // The server reads the rules again a moment later: wait until a login
    // without the password is refused.
    const std::string asRole =
        "Driver={PostgreSQL Unicode};Server=127.0.0.1;Port=" + std::to_string(port_) +
        ";Database=postgres;Uid=" + role + ";";
    // Up to 100 logins with 20 ms between them, so at least 2 s before giving up.
    for (int attempt = 0; attempt < 100; ++attempt) {
        try {
            odbc::Connection::open(asRole);
        } catch (const odbc::Error&) {
            // Any connection error counts as the refusal, so the role must exist already: a login
            // as an unknown role fails too and would end the wait too early.
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    throw std::runtime_error("the server still lets " + role + " in without a password");
}

std::string OwnCluster::Log() const {
    return ReadFileBytes(folder_ + "/pg/server.log");
}

} // namespace tivano::test
