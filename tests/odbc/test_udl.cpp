/*
 * Checks what ODBC connection string comes out of a connection file's bytes, and which contents
 * are refused and in what words. Tests of the text itself go through FromText, which hands bytes
 * over without touching the disk, or through ErrorFor, which turns the expected refusal into its
 * message. Tests of reading, file kinds and permissions write real files in a temporary directory
 * and call the functions that take a path. Results are mostly compared whole, so the order of
 * keys, the braces and the closing ";" are part of what is fixed here. Where a password is in
 * play, messages are also checked for not showing it.
 */
#include "platform/odbc.h"
#include "platform/udl.h"

#include "support/nonregularfiles.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace tivano {
namespace {

// A data link file as Windows writes it: UTF-16LE with a byte order mark,
// CRLF lines, the header and the comment line, then the init string.
std::string WindowsUdl(std::u16string_view initString) {
    // The init string sits on the third line; the two lines ahead of it must be skipped by the
    // reader.
    const std::u16string text = u"[oledb]\r\n; Everything after this line is an OLE DB "
                                u"initstring\r\n" +
                                std::u16string(initString) + u"\r\n";
    // FF before FE marks the low byte of each unit as coming first, which the loop below has to
    // match.
    std::string bytes = "\xFF\xFE";
    for (char16_t unit : text) {
        // Taking the unit apart by value gives the same bytes on any host: "ç" (U+00E7) becomes E7
        // 00, and an ASCII letter is followed by a zero byte.
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    return bytes;
}

// The second argument only names the file in messages, so no such file has to exist; the refusal
// tests look for exactly this name.
std::string FromText(const std::string& text) {
    return ConnectionStringFromBytes(text, "./Tivano.UDL");
}

// The message of the EConnectionFileError that `text` raises.
std::string ErrorFor(const std::string& text) {
    // Only EConnectionFileError counts as a refusal. An exception of another type leaves this
    // function and fails the test that called it.
    try {
        FromText(text);
    } catch (const EConnectionFileError& e) {
        return e.what();
    }
    // The failure is recorded without ending the test, and the empty result then fails the
    // callers' checks for expected words too.
    ADD_FAILURE() << "no error for: " << text;
    return {};
}

TEST(DataLinkFile, WindowsFileBecomesAFreeTdsConnection) {
    test::TempDir dir;
    const std::string file = dir.file("Tivano.UDL");
    // The name holds "ç" and "õ", so the case also covers the step from UTF-16 to the UTF-8 of the
    // expected string.
    test::WriteFileBytes(
        file, WindowsUdl(u"Provider=SQLOLEDB.1;Password=s3cr3t;Persist Security Info=True;"
                         u"User ID=sa;Initial Catalog=Marcações;Data Source=SRV01\\SQLEXPRESS"));
    // The keys come out in a fixed order, not the file's: Password is written first in the file
    // and PWD last here. Persist Security Info leaves no trace.
    EXPECT_EQ(ConnectionStringFromFile(file), "Driver=FreeTDS;Server=SRV01\\SQLEXPRESS;"
                                              "Database=Marcações;UID=sa;PWD=s3cr3t;");
}

TEST(DataLinkFile, DataSourceFormsBecomeServerAndPort) {
    struct Case {
        const char* dataSource;
        const char* server; // the Server and Port keys
    };
    const std::vector<Case> cases = {
        {"SRV01", "Server=SRV01;Port=1433;"},
        {" SRV01 ", "Server=SRV01;Port=1433;"},
        {"SRV01\\SQLEXPRESS", "Server=SRV01\\SQLEXPRESS;"},
        {"SRV01,1500", "Server=SRV01;Port=1500;"},
        {"tcp:SRV01,1500", "Server=SRV01;Port=1500;"},
        {"TCP:10.0.0.5", "Server=10.0.0.5;Port=1433;"},
        {"SRV01\\PONTO,1500", "Server=SRV01;Port=1500;"},
        {"(local)", "Server=127.0.0.1;Port=1433;"},
        {".\\SQLEXPRESS", "Server=127.0.0.1\\SQLEXPRESS;"},
        {"(LOCAL)\\SQLEXPRESS", "Server=127.0.0.1\\SQLEXPRESS;"},
        {"localhost,1455", "Server=127.0.0.1;Port=1455;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dataSource);
        // Without an Initial Catalog there is no Database key, so UID follows the server keys
        // directly.
        EXPECT_EQ(FromText(std::string("Provider=SQLNCLI11;Data Source=") + c.dataSource +
                           ";User ID=u;Password=p"),
                  std::string("Driver=FreeTDS;") + c.server + "UID=u;PWD=p;");
    }
}

TEST(DataLinkFile, EverySqlServerProviderGoesToFreeTds) {
    // The provider's name is matched whatever its letter case and with or without a version suffix
    // such as ".1".
    for (const char* provider : {"SQLOLEDB", "SQLOLEDB.1", "sqloledb.1", "SQLNCLI10", "SQLNCLI11.1",
                                 "MSOLEDBSQL", "MSOLEDBSQL19.1"}) {
        SCOPED_TRACE(provider);
        EXPECT_EQ(FromText(std::string("Provider=") + provider + ";Data Source=db1"),
                  "Driver=FreeTDS;Server=db1;Port=1433;");
    }
}

TEST(DataLinkFile, InitStringValuesAreUnquotedAndTrimmed) {
    struct Case {
        const char* password; // as written in the init string
        const char* pwd;      // as written in the connection string
    };
    // Either quote character may enclose a value, and doubled inside it stands for one: "say
    // ""hi""" is read as say "hi". Blanks around an unquoted value are dropped, while those inside
    // quotes belong to it, so the padded password is written in braces to keep them. A "}" in the
    // middle needs no braces.
    const std::vector<Case> cases = {
        {"\"it's\"", "PWD=it's;"},
        {"'it''s'", "PWD=it's;"},
        {"\"say \"\"hi\"\"\"", "PWD=say \"hi\";"},
        {"  plain  ", "PWD=plain;"},
        {"\"  padded \"", "PWD={  padded };"},
        {"\"a}b\"", "PWD=a}b;"},
        // An unquoted ";" ends the value; "et" is a word without a value.
        {"s3cr;et", "PWD=s3cr;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.password);
        EXPECT_EQ(FromText(std::string("Provider=SQLOLEDB.1;Password=") + c.password +
                           ";Persist Security Info=True;User ID=sa;Data Source=srv"),
                  std::string("Driver=FreeTDS;Server=srv;Port=1433;UID=sa;") + c.pwd);
    }
}

TEST(DataLinkFile, PasswordCannotAddKeysToTheConnection) {
    // Written bare, the first password would end at its first ";" and the rest would be read as a
    // DSN key and a second Driver key. The others try a "}" and "=" inside a value, and a "{" at
    // its start.
    for (const std::string password : {"p;w=d;DSN=evil;Driver=other", "a}b=c", "{x;y"}) {
        SCOPED_TRACE(password);
        const std::string connection =
            FromText("Provider=SQLOLEDB;Data Source=srv;User ID=sa;Password=\"" + password + "\"");
        std::vector<std::string> keys;
        std::string pwd;
        // Reading the result back with the program's own parser checks its meaning rather than its
        // spelling, so the test does not depend on which passwords get braces.
        for (const odbc::Attribute& attribute : odbc::ParseConnectionString(connection)) {
            keys.push_back(attribute.key);
            if (attribute.key == "PWD")
                pwd = attribute.value;
        }
        // The whole list is compared in order, so an extra key, a repeated one or a missing one
        // fails.
        EXPECT_EQ(keys, (std::vector<std::string>{"Driver", "Server", "Port", "UID", "PWD"}))
            << connection;
        EXPECT_EQ(pwd, password);
    }
}

TEST(DataLinkFile, PasswordThatCannotBeWrittenSafelyIsRefused) {
    // Inside braces FreeTDS would end the value at "};" and read on.
    const std::string message =
        ErrorFor("Provider=SQLOLEDB;Data Source=srv;User ID=sa;Password=\"Hidd3n};DSN=evil\"");
    // The message has to lead the operator to the file and the setting, without quoting the value.
    EXPECT_NE(message.find("./Tivano.UDL"), std::string::npos) << message;
    EXPECT_NE(message.find("Password"), std::string::npos) << message;
    EXPECT_EQ(message.find("Hidd3n"), std::string::npos) << message;
}

// A link that asks for encryption keeps asking for it: the login must not
// travel in the clear.
TEST(DataLinkFile, EncryptionAskedForIsRequired) {
    const std::string base = "Provider=SQLOLEDB.1;User ID=sa;Password=p;Data Source=db1;";
    const std::string plain = "Driver=FreeTDS;Server=db1;Port=1433;UID=sa;PWD=p;";
    // The option is recognised whatever its letter case, with blanks around "=", and with "yes" as
    // well as "True". A False adds no key, giving the same string as leaving the option out.
    for (const auto& [option, expected] : std::vector<std::pair<std::string, std::string>>{
             {"Use Encryption for Data=True", plain + "Encryption=require;"},
             {"use encryption for data = yes", plain + "Encryption=require;"},
             {"Use Encryption for Data=False", plain},
             {"", plain}}) {
        SCOPED_TRACE(option);
        EXPECT_EQ(FromText(base + option), expected);
    }
}

TEST(DataLinkFile, MissingUserLeavesTheLoginToTheServer) {
    // UID and PWD are left out altogether, not written with empty values.
    EXPECT_EQ(FromText("Provider=SQLOLEDB.1;Persist Security Info=False;Initial Catalog=Ponto;"
                       "Data Source=srv"),
              "Driver=FreeTDS;Server=srv;Port=1433;Database=Ponto;");
}

TEST(DataLinkFile, WindowsAuthenticationIsRefusedClearly) {
    // Both names of the setting are refused, even though a User ID and Password stand beside it:
    // they are not quietly used instead.
    for (const char* authentication :
         {"Integrated Security=SSPI", "integrated security = sspi", "Trusted_Connection=yes"}) {
        SCOPED_TRACE(authentication);
        const std::string message =
            ErrorFor(std::string("Provider=SQLOLEDB.1;") + authentication +
                     ";Password=Hidd3nPw;User ID=sa;Initial Catalog=Ponto;Data Source=SRV01");
        EXPECT_NE(message.find("./Tivano.UDL"), std::string::npos) << message;
        EXPECT_NE(message.find("Windows authentication"), std::string::npos) << message;
        EXPECT_NE(message.find("User ID and Password"), std::string::npos) << message;
        EXPECT_EQ(message.find("Hidd3nPw"), std::string::npos) << message;
    }
}

TEST(DataLinkFile, OdbcProviderPassesItsOdbcConnectionOn) {
    // Extended Properties already hold an ODBC string, so it passes through as it is, its braces
    // kept and no ";" added at the end.
    EXPECT_EQ(FromText("Provider=MSDASQL.1;Persist Security Info=True;"
                       "Extended Properties=\"DSN=ponto;UID=sa;PWD={a;b}\""),
              "DSN=ponto;UID=sa;PWD={a;b}");
    // Without Extended Properties the string is built from the other keys: Data Source becomes the
    // DSN, the password gets braces for its ";", and the built string ends in ";".
    EXPECT_EQ(FromText("Provider=MSDASQL;Data Source=ponto;User ID=sa;Password=\"a;b\""),
              "DSN=ponto;UID=sa;PWD={a;b};");
    EXPECT_EQ(FromText("Provider=MSDASQL.1;Data Source=ponto"), "DSN=ponto;");
}

TEST(DataLinkFile, OdbcConnectionStringIsTakenAsWritten) {
    struct Case {
        std::string bytes;
        std::string connection;
    };
    // Only the surroundings go: byte order mark, "[OLEDB]" header, comment, blank lines and outer
    // blanks. Key order, letter case and a closing ";" stay as written. The bytes E7 F5 do not
    // form valid UTF-8 and are read as "çõ". That literal is split after \xF5 because the "e" that
    // follows is a hex digit and would be taken into the escape.
    const std::vector<Case> cases = {
        {"Driver=SQLite3;Database=/srv/ponto/punches.db\n",
         "Driver=SQLite3;Database=/srv/ponto/punches.db"},
        // Windows-1252, as a file saved by Notepad on an older Windows.
        {"  Driver=SQLite3;Database=/srv/marca\xE7\xF5"
         "es.db  \r\n",
         "Driver=SQLite3;Database=/srv/marcações.db"},
        {"\xEF\xBB\xBF[OLEDB]\r\n; comment\r\n\r\ndsn=ponto;uid=sa;pwd={x;y}\r\n",
         "dsn=ponto;uid=sa;pwd={x;y}"},
        {"Driver={PostgreSQL Unicode};Server=db;Database=ponto;Uid=postgres;",
         "Driver={PostgreSQL Unicode};Server=db;Database=ponto;Uid=postgres;"},
        {"FILEDSN=/etc/ponto.dsn", "FILEDSN=/etc/ponto.dsn"},
        {"Database=Ponto;Driver=FreeTDS", "Database=Ponto;Driver=FreeTDS"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.connection);
        EXPECT_EQ(FromText(c.bytes), c.connection);
    }
}

TEST(DataLinkFile, UnsupportedProviderIsNamed) {
    // The password here stands under a provider's own key, not under Password, and still must not
    // reach the message.
    const std::string message =
        ErrorFor("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=C:\\ponto.mdb;"
                 "Jet OLEDB:Database Password=Hidd3nPw");
    EXPECT_NE(message.find("./Tivano.UDL"), std::string::npos) << message;
    EXPECT_NE(message.find("Microsoft.Jet.OLEDB.4.0"), std::string::npos) << message;
    EXPECT_EQ(message.find("Hidd3nPw"), std::string::npos) << message;
}

TEST(DataLinkFile, TextWithoutAConnectionIsRefused) {
    // Server and Database alone are not enough without a Driver or DSN, and the ODBC provider is
    // not enough without a data source. A lone byte order mark or header counts as an empty file.
    for (const std::string text :
         {"", "\xFF\xFE", "[oledb]\r\n; Everything after this line is an OLE DB initstring\r\n",
          "\r\n  \r\n", "Server=srv;Database=Ponto;PWD=Hidd3nPw", "just some words",
          "Provider=MSDASQL.1;User ID=sa"}) {
        SCOPED_TRACE(text);
        const std::string message = ErrorFor(text);
        // Comparing the whole message also proves that nothing of the text, such as the PWD value,
        // is quoted in it.
        EXPECT_EQ(message,
                  "The connection file ./Tivano.UDL does not describe a database connection");
    }
}

// Damaged files: what still holds a connection gives it, the rest is
// refused with the one message, and the password never shows in it.
TEST(DataLinkFile, DamagedFilesGiveTheirConnectionOrTheOneRefusal) {
    const std::string udl = WindowsUdl(u"Provider=SQLOLEDB.1;Password=Hidd3nPw;User ID=sa;"
                                       u"Data Source=db1");
    const std::string expected = "Driver=FreeTDS;Server=db1;Port=1433;UID=sa;PWD=Hidd3nPw;";
    // The bytes are the same on every run. 7919 is odd, so each 256 steps go through all byte
    // values once: 0, 239, 222 and so on, eight rounds in all.
    std::string junk;
    for (int i = 0; i < 2048; ++i)
        junk += static_cast<char>((i * 7919) % 256);
    // Swaps the two bytes of each unit after the mark. The braces build a string of two
    // characters; parentheses would mean a count and a character.
    std::string bigEndian = "\xFE\xFF";
    for (std::size_t i = 2; i + 1 < udl.size(); i += 2)
        bigEndian += std::string{udl[i + 1], udl[i]};
    // The cut takes 20 bytes, ten whole units: the line end, "db1", "=" and "urce". What remains
    // ends in "Data So", a word without a value, so the result has no Server or Port. The string
    // with a NUL is given its length, as std::string would otherwise stop at the NUL and hold just
    // "Driver=SQLite3".
    struct Case {
        const char* what;
        std::string bytes;
        std::string connection; // empty: refused
    } cases[] = {
        {"an odd byte at the end", udl + "\x41", expected},
        {"cut in the middle of the init string", udl.substr(0, udl.size() - 20),
         "Driver=FreeTDS;UID=sa;PWD=Hidd3nPw;"},
        {"a megabyte of blank lines ahead",
         std::string(1 << 20, '\n') + "Driver=SQLite3;Database=x", "Driver=SQLite3;Database=x"},
        {"binary junk", junk, ""},
        {"NUL bytes", std::string("Driver=SQLite3\0;Database=x;PWD=Hidd3nPw", 38), ""},
        {"UTF-16 big endian", bigEndian, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.connection.empty()) {
            EXPECT_EQ(FromText(c.bytes), c.connection);
            continue;
        }
        const std::string message = ErrorFor(c.bytes);
        EXPECT_EQ(message,
                  "The connection file ./Tivano.UDL does not describe a database connection");
    }
}

TEST(DataLinkFile, UnreadableFileIsNamedWithTheReason) {
    test::TempDir dir;
    const std::string missing = dir.file("Tivano.UDL");
    try {
        ConnectionStringFromFile(missing);
        ADD_FAILURE() << "a missing file was read";
    } catch (const EConnectionFileError& e) {
        // The reason after the last colon is the system's own text for the error.
        EXPECT_EQ(std::string(e.what()),
                  "Cannot read the connection file " + missing + ": No such file or directory");
    }
    // What another user may put at its name is named, and never waited on.
    for (const test::SpecialFile kind : test::kSpecialFiles) {
        SCOPED_TRACE(test::KindText(kind));
        test::MakeSpecialFile(missing, kind);
        // Set up before the read and asked after it, so that a read that blocks on a FIFO shows as
        // a failure.
        const test::FifoWatchdog watchdog(missing);
        try {
            ConnectionStringFromFile(missing);
            ADD_FAILURE() << "read";
        } catch (const EConnectionFileError& e) {
            EXPECT_EQ(std::string(e.what()), "Cannot read the connection file " + missing + ": " +
                                                 test::KindText(kind) + ", not a regular file");
        }
        EXPECT_FALSE(watchdog.Released()) << "waited on the FIFO";
        // Frees the name for the next kind; remove_all also copes with a directory that is not
        // empty.
        std::filesystem::remove_all(missing);
    }
}

// A connection file that holds a password and that others may read is
// warned of (it keeps working); the warning never holds the password.
TEST(DataLinkFile, PasswordReadableByOthersIsWarnedOf) {
    test::TempDir dir;
    const std::string file = dir.file("Tivano.UDL");
    const std::string withPassword =
        "Provider=SQLOLEDB.1;Password=s3cr3t;User ID=tivano;Data Source=SRV01";
    // Read permission for either the group (0640) or others (0604) is enough for a warning. The
    // password is found in each form a file can hold it: UTF-16 or plain init string, braced PWD,
    // and inside Extended Properties. An empty "PWD=" counts as no password.
    struct Case {
        std::string bytes;
        unsigned mode;
        bool warned;
    } cases[] = {
        {WindowsUdl(u"Provider=SQLOLEDB.1;Password=s3cr3t;User ID=tivano;Data Source=SRV01"), 0644,
         true},
        {withPassword, 0640, true},
        {withPassword, 0604, true},
        {withPassword, 0600, false},
        {withPassword, 0400, false},
        {"Driver={PostgreSQL Unicode};Server=db1;Uid=tivano;PWD={s3cr3t}", 0644, true},
        {"Provider=MSDASQL;Extended Properties=\"DSN=ponto;PWD=s3cr3t\"", 0644, true},
        {"Driver=SQLite3;Database=/srv/ponto/punches.db", 0644, false},
        {"Driver={PostgreSQL Unicode};Server=db1;Uid=tivano;PWD=", 0644, false},
        {"DSN=ponto", 0644, false}, // the password, if any, is in odbc.ini
        {"junk", 0644, false},      // the run says what is wrong with it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        test::WriteFileBytes(file, c.bytes);
        // Set after writing, and replacing the mode as a whole, so the umask the file was created
        // under has no effect.
        std::filesystem::permissions(file, std::filesystem::perms(c.mode));
        const std::optional<std::string> warning = ReadablePasswordWarning(file);
        ASSERT_EQ(warning.has_value(), c.warned);
        if (warning) {
            char mode[8];
            // Four octal digits with a leading zero, as chmod takes them: 0640 prints as "0640".
            std::snprintf(mode, sizeof mode, "%04o", c.mode);
            EXPECT_EQ(*warning, "Warning: " + file +
                                    " holds the database password and users other than its owner "
                                    "may read it (permissions " +
                                    mode + "); make it private: chmod 600 " + file);
            EXPECT_EQ(warning->find("s3cr3t"), std::string::npos);
        }
    }
    // A missing file gives neither a warning nor an exception here; reading it through
    // ConnectionStringFromFile is what reports it.
    EXPECT_FALSE(ReadablePasswordWarning(dir.file("missing.UDL")).has_value());
}

} // namespace
} // namespace tivano
