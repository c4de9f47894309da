#include "support/faketds.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <vector>

namespace tivano::test {

namespace {

// TDS packet types.
constexpr unsigned char kTabularResult = 0x04, kAttention = 0x06, kLogin7 = 0x10, kPreLogin = 0x12;
constexpr std::size_t kHeader = 8;

bool WaitReadable(int socket, int milliseconds) {
    pollfd wait{socket, POLLIN, 0};
    return poll(&wait, 1, milliseconds) == 1;
}

// One whole message of the client, its packets' headers included (the
// first one's type leads); empty when the client hung up or said nothing.
std::string ReadMessage(int client, const std::atomic<bool>& stop) {
    std::string message;
    for (bool last = false; !last;) {
        std::string packet;
        // The packet's length, its header included, is in bytes 2 and 3.
        const auto length = [&]() -> std::size_t {
            return packet.size() < kHeader
                       ? kHeader
                       : static_cast<std::size_t>(static_cast<unsigned char>(packet[2]) << 8 |
                                                  static_cast<unsigned char>(packet[3]));
        };
        while (packet.size() < length()) {
            if (stop)
                return {};
            if (!WaitReadable(client, 100))
                continue;
            char buffer[4096];
            const std::size_t want = length() - packet.size();
            const ssize_t n = read(client, buffer, std::min(want, sizeof buffer));
            if (n <= 0)
                return {};
            packet.append(buffer, static_cast<std::size_t>(n));
        }
        last = (packet[1] & 0x01) != 0;
        message += packet;
    }
    return message;
}

void PutShortLE(std::string& out, unsigned value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>(value >> 8 & 0xFF);
}
void PutLongLE(std::string& out, unsigned long value) {
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>(value >> (8 * i) & 0xFF);
}
void PutUcs2(std::string& out, const std::u16string& text) {
    for (char16_t c : text)
        PutShortLE(out, c);
}

// The server's answer to a pre-login: a version, and no encryption.
std::string PreLoginAnswer() {
    std::string payload;
    payload += '\x00'; // VERSION at offset 11, 6 bytes
    payload += std::string("\x00\x0B\x00\x06", 4);
    payload += '\x01'; // ENCRYPTION at offset 17, 1 byte
    payload += std::string("\x00\x11\x00\x01", 4);
    payload += '\xFF';
    payload += std::string("\x0F\x00\x07\xD0\x00\x00", 6);
    payload += '\x02'; // not supported
    return payload;
}

// Field `index` of a LOGIN7 message's offset table (host, user, password,
// ...); the password travels with each byte's halves swapped and XOR 0xA5.
std::u16string LoginField(const std::string& packet, int index, bool scrambled) {
    const auto byte = [&](std::size_t at) {
        return at < packet.size() ? static_cast<unsigned char>(packet[at]) : 0u;
    };
    const std::size_t entry = kHeader + 36 + 4 * static_cast<std::size_t>(index);
    const std::size_t offset = kHeader + (byte(entry) | byte(entry + 1) << 8);
    const std::size_t count = byte(entry + 2) | byte(entry + 3) << 8;
    std::u16string text;
    for (std::size_t i = 0; i < count; ++i) {
        unsigned lo = byte(offset + 2 * i), hi = byte(offset + 2 * i + 1);
        if (scrambled) {
            lo = ((lo ^ 0xA5) & 0x0F) << 4 | (lo ^ 0xA5) >> 4;
            hi = ((hi ^ 0xA5) & 0x0F) << 4 | (hi ^ 0xA5) >> 4;
        }
        text += static_cast<char16_t>(lo | hi << 8);
    }
    return text;
}

// What SQL Server answers a login with a wrong password: an ERROR token
// (18456, class 14) and a DONE token with the error bit. From TDS 7.2 on, the
// line number and the row count are wider.
std::string LoginFailedAnswer(const std::u16string& user, bool tds72) {
    std::string error;
    PutLongLE(error, 18456);
    error += '\x01'; // state
    error += '\x0E'; // class
    const std::u16string text = u"Login failed for user '" + user + u"'.";
    PutShortLE(error, static_cast<unsigned>(text.size()));
    PutUcs2(error, text);
    const std::u16string server = u"FAKESQL";
    error += static_cast<char>(server.size());
    PutUcs2(error, server);
    error += '\x00'; // no procedure
    if (tds72)
        PutLongLE(error, 1);
    else
        PutShortLE(error, 1);

    std::string payload;
    payload += '\xAA';
    PutShortLE(payload, static_cast<unsigned>(error.size()));
    payload += error;
    payload += '\xFD';
    PutShortLE(payload, 0x0002); // DONE_ERROR
    PutShortLE(payload, 0);
    payload += std::string(tds72 ? 8 : 4, '\0');
    return payload;
}

void PutBVarchar(std::string& out, const std::u16string& text) {
    out += static_cast<char>(text.size());
    PutUcs2(out, text);
}

// A login let in: LOGINACK for TDS 7.4, then DONE.
std::string LoginAcceptedAnswer() {
    std::string ack;
    ack += '\x01';                             // SQL
    ack += std::string("\x74\x00\x00\x04", 4); // TDS 7.4
    PutBVarchar(ack, u"Microsoft SQL Server");
    ack += std::string("\x0F\x00\x07\xD0", 4);
    std::string payload;
    payload += '\xAD';
    PutShortLE(payload, static_cast<unsigned>(ack.size()));
    payload += ack;
    payload += '\xFD';
    PutShortLE(payload, 0);
    PutShortLE(payload, 0);
    payload += std::string(8, '\0');
    return payload;
}

// The columns of the punch table, as a result's first token.
std::string PunchColumns() {
    enum Kind { Int, DateTime, Text };
    const std::pair<std::u16string, Kind> columns[] = {
        {u"id", Int},    {u"dataval", DateTime}, {u"datahora", DateTime}, {u"sentido", Int},
        {u"empid", Int}, {u"empname", Text},     {u"sentidochar", Text},  {u"diasemana", Text},
    };
    std::string payload;
    payload += '\x81';
    PutShortLE(payload, 8);
    for (const auto& [name, kind] : columns) {
        PutLongLE(payload, 0);       // user type
        PutShortLE(payload, 0x0001); // nullable
        if (kind == Int) {
            payload += std::string("\x26\x04", 2); // INTN, 4 bytes
        } else if (kind == DateTime) {
            payload += std::string("\x6F\x08", 2); // DATETIMN, 8 bytes
        } else {
            payload += '\xE7'; // NVARCHAR(50), Latin1_General_CI_AS
            PutShortLE(payload, 100);
            payload += std::string("\x09\x04\xD0\x00\x34", 5);
        }
        PutBVarchar(payload, name);
    }
    return payload;
}

// A punch of 1 December 2026 as a row token.
std::string PunchRow(unsigned long id) {
    std::string row;
    // 1 December 2026 is day 46355 from 1900-01-01.
    const auto integer = [&](unsigned long value) {
        row += '\x04';
        PutLongLE(row, value);
    };
    const auto date = [&](unsigned long ticks) {
        row += '\x08';
        PutLongLE(row, 46355);
        PutLongLE(row, ticks); // 1/300 second
    };
    const auto text = [&](const std::u16string& value) {
        PutShortLE(row, static_cast<unsigned>(value.size() * 2));
        PutUcs2(row, value);
    };
    row += '\xD1';
    integer(id);
    date(0);
    date(0);
    integer(1);
    integer(101);
    text(u"Ana Sofia Gonçalves");
    text(u"Entrada");
    text(u"Terça");
    return row;
}

// The columns of the punch table and the first punch of 1 December 2026,
// with no end of the result after it.
std::string FirstRowOfTheDay() {
    return PunchColumns() + PunchRow(1);
}

// The end of a result: a DONE token with no more results after it.
std::string FinalDone() {
    std::string done;
    done += '\xFD';
    PutShortLE(done, 0x0010); // DONE_COUNT
    PutShortLE(done, 0xC1);   // after a SELECT
    done += std::string(8, '\0');
    return done;
}

// Keeps the client waiting: long past any timeout of the client, but not for
// ever, so that a client that waits gets an answer at last, and its test a
// failure.
void KeepSilent(const std::atomic<bool>& stop, std::chrono::seconds atMost) {
    const auto until = std::chrono::steady_clock::now() + atMost;
    while (!stop && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

} // namespace

int ClosedPort() {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    close(s);
    return ntohs(address.sin_port);
}

FakeSqlServer::FakeSqlServer(TdsBehaviour behaviour)
    : behaviour_(behaviour), socket_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(socket_, 8) != 0 ||
        getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        close(socket_);
        throw std::runtime_error("cannot listen");
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
}

FakeSqlServer::~FakeSqlServer() {
    stop_ = true;
    thread_.join();
    close(socket_);
}

std::optional<Login> FakeSqlServer::login() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until) {
        {
            std::lock_guard lock(mutex_);
            if (loginPacket_)
                return Login{LoginField(*loginPacket_, 1, false),
                             LoginField(*loginPacket_, 2, true),
                             LoginField(*loginPacket_, 8, false)};
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
}

void FakeSqlServer::Serve() {
    while (!stop_) {
        if (!WaitReadable(socket_, 100))
            continue;
        const int client = accept(socket_, nullptr, nullptr);
        if (client < 0)
            continue;
        ++clients_;
        Talk(client);
        close(client);
    }
}

void FakeSqlServer::Answer(int client, const std::string& payload) const {
    std::string packet;
    packet += static_cast<char>(kTabularResult);
    packet += '\x01'; // the last packet of the message
    const std::size_t length = kHeader + payload.size();
    packet += static_cast<char>(length >> 8 & 0xFF);
    packet += static_cast<char>(length & 0xFF);
    packet += std::string("\x00\x00\x01\x00", 4);
    packet += payload;
    [[maybe_unused]] const ssize_t written = write(client, packet.data(), packet.size());
}

void FakeSqlServer::Talk(int client) {
    if (behaviour_ == TdsBehaviour::Silent) {
        KeepSilent(stop_, std::chrono::seconds(40));
        return;
    }
    std::string message = ReadMessage(client, stop_);
    if (message.empty() || behaviour_ == TdsBehaviour::HangUpInLogin)
        return;
    if (static_cast<unsigned char>(message[0]) == kPreLogin) {
        Answer(client, PreLoginAnswer());
        message = ReadMessage(client, stop_);
    }
    if (message.size() < kHeader + 36 + 9 * 4 || static_cast<unsigned char>(message[0]) != kLogin7)
        return;
    {
        std::lock_guard lock(mutex_);
        if (!loginPacket_)
            loginPacket_ = message;
    }
    if (behaviour_ == TdsBehaviour::HangUpInRows) {
        Answer(client, LoginAcceptedAnswer());
        const std::string request = ReadMessage(client, stop_);
        if (!request.empty())
            Answer(client, FirstRowOfTheDay());
        // A moment for the row to reach the client before the hang-up.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return;
    }
    if (behaviour_ == TdsBehaviour::StallBeforeRows) {
        Answer(client, LoginAcceptedAnswer());
        if (ReadMessage(client, stop_).empty())
            return;
        Answer(client, PunchColumns());
        stalling_ = true;
        const std::string attention = ReadMessage(client, stop_);
        stalling_ = false;
        if (attention.empty() || static_cast<unsigned char>(attention[0]) != kAttention)
            return;
        cancelled_ = true;
        std::string done;
        done += '\xFD';
        PutShortLE(done, 0x0020); // DONE_ATTN: the cancel is done
        PutShortLE(done, 0);
        done += std::string(8, '\0');
        Answer(client, done);
        WaitReadable(client, 2000); // the client hangs up when it is done
        return;
    }
    if (behaviour_ == TdsBehaviour::FrozenAfterColumns ||
        behaviour_ == TdsBehaviour::FrozenMidRow) {
        Answer(client, LoginAcceptedAnswer());
        if (ReadMessage(client, stop_).empty())
            return;
        if (behaviour_ == TdsBehaviour::FrozenAfterColumns) {
            Answer(client, PunchColumns());
        } else {
            // The second row breaks off after its id and dataval.
            Answer(client, FirstRowOfTheDay() + PunchRow(2).substr(0, 1 + 5 + 9));
        }
        stalling_ = true;
        KeepSilent(stop_, std::chrono::seconds(120));
        return;
    }
    if (behaviour_ == TdsBehaviour::AnswerEveryRequest) {
        Answer(client, LoginAcceptedAnswer());
        ++logins_;
        for (;;) {
            const std::string request = ReadMessage(client, stop_);
            if (request.empty())
                break;
            ++requests_;
            Answer(client, PunchColumns() + FinalDone());
        }
        if (!stop_)
            ++hungUp_;
        return;
    }
    if (behaviour_ == TdsBehaviour::SilentInQuery) {
        Answer(client, LoginAcceptedAnswer());
        if (!ReadMessage(client, stop_).empty())
            KeepSilent(stop_, std::chrono::seconds(120));
        return;
    }
    if (behaviour_ != TdsBehaviour::RejectLogin)
        return;
    // The high byte of the login's TDS version (0x74 for 7.4) is its fourth.
    const bool tds72 = static_cast<unsigned char>(message[kHeader + 7]) >= 0x72;
    Answer(client, LoginFailedAnswer(LoginField(message, 1, false), tds72));
    // The client hangs up once it has read the answer.
    WaitReadable(client, 2000);
}

} // namespace tivano::test
