/*
 * Exercises the ODBC layer against real drivers: connection strings are parsed, quoted and masked,
 * then statements are prepared, bound, run and read back on SQLite, PostgreSQL and FreeTDS. SQLite
 * tests work on a database file in a temporary folder, PostgreSQL ones are skipped unless a server
 * is configured, and FreeTDS ones talk to a closed port or to a fake server that records the
 * login. A typical test prepares a statement, binds its parameters, executes it, fetches a row and
 * then reads columns by number from 1. Dates are day counts with the time as a fraction, computed
 * here by separate helpers. Failures are expected as Error with a five-character state and a
 * message free of the password.
 */
#include "platform/connectionstring.h"
#include "platform/odbc.h"
#include "platform/udl.h"

#include "support/faketds.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tivano::odbc {
namespace {

// Day numbers worked out apart from the code under test.
TDateTime Day(int y, unsigned m, unsigned d) {
    using namespace std::chrono;
    // Day zero is 1899-12-30, so 1899-12-31 is 1 and 2026-12-01 is 46357. The subtraction of two
    // sys_days yields whole days, also negative ones.
    const auto days = sys_days{year{y} / month{m} / day{d}} - sys_days{year{1899} / December / 30};
    return static_cast<TDateTime>(days.count());
}

// Adds the time as a fraction of a day: 06:00 gives 0.25. This suits days from zero on. Before
// that the fraction counts away from zero, so 06:00 on day -1 is -1.25 and not the -0.75 this sum
// would give.
TDateTime At(TDateTime day, int h, int m, double s) {
    return day + (h * 3600 + m * 60 + s) / 86400.0;
}

// For SQL whose result is of no interest. The statement is destroyed on return, which ends its
// cursor before the next one starts, and an Error from either step passes to the caller.
void Execute(Connection& db, const std::string& sql) {
    Statement statement = db.prepare(sql);
    statement.execute();
}

// The first column of every row, as text.
std::vector<std::optional<std::string>> Texts(Statement& statement) {
    std::vector<std::optional<std::string>> texts;
    // Reads to the end of the result, so the statement has to be executed again before it can give
    // more rows.
    while (statement.fetch())
        texts.push_back(statement.getText(1));
    return texts;
}

// A NULL turns into -1 and could not be told from a stored -1; the ids used with this helper are
// positive.
std::vector<std::int64_t> Integers(Statement& statement) {
    std::vector<std::int64_t> values;
    while (statement.fetch())
        values.push_back(statement.getInteger(1).value_or(-1));
    return values;
}

// --- Connection strings ------------------------------------------------------

TEST(ConnectionString, ParsesKeysAndBracedValues) {
    struct Case {
        const char* text;
        std::vector<std::pair<std::string, std::string>> attributes;
    };
    // Blanks around a key or a plain value are dropped, while those inside braces are kept. In
    // "PWD={a}}b;c=d};UID=sa" the doubled brace stands for one "}", the semicolon does not split,
    // and the single "}" ends the value, which gives "a}b;c=d". A word without "=" is passed over,
    // and an unclosed brace takes the rest of the text.
    const std::vector<Case> cases = {
        {"Driver=SQLite3;Database=/tmp/t.db", {{"Driver", "SQLite3"}, {"Database", "/tmp/t.db"}}},
        {" Driver = {PostgreSQL Unicode} ; Port= 5432 ;",
         {{"Driver", "PostgreSQL Unicode"}, {"Port", "5432"}}},
        {"PWD={a}}b;c=d};UID=sa", {{"PWD", "a}b;c=d"}, {"UID", "sa"}}},
        {"PWD={};UID=", {{"PWD", ""}, {"UID", ""}}},
        {"PWD={ x }", {{"PWD", " x "}}},
        {"word;DSN=ponto;;trailing", {{"DSN", "ponto"}}},
        {"PWD={open", {{"PWD", "open"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<std::pair<std::string, std::string>> parsed;
        // Collected as a list and not as a map, so the comparison also checks the order of the
        // attributes and would show a duplicate.
        for (const Attribute& a : ParseConnectionString(c.text))
            parsed.emplace_back(a.key, a.value);
        EXPECT_EQ(parsed, c.attributes);
    }
}

TEST(ConnectionString, QuotedValueStaysOneValue) {
    struct Case {
        const char* value;
        std::optional<std::string> quoted;
    };
    // Braces are added for a semicolon, a leading "{" or a blank at either end. A "}" or "{"
    // further inside needs none, so "a}b=c" stays as it is. Where both a reason for braces and a
    // "}" are present, as in "a};DSN=evil", the result is nothing and the caller has no text to
    // use.
    const std::vector<Case> cases = {
        {"plain", "plain"},
        {"", ""},
        {"a}b=c", "a}b=c"},
        {"p{q", "p{q"},
        {"a;b", "{a;b}"},
        {"k=v;DSN=evil", "{k=v;DSN=evil}"},
        {"{x", "{{x}"},
        {" lead", "{ lead}"},
        {"trail ", "{trail }"},
        // Braces are needed and "}" cannot be written inside them.
        {"a};DSN=evil", std::nullopt},
        {"{x}", std::nullopt},
        {" }", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const auto quoted = QuoteValue(c.value);
        EXPECT_EQ(quoted, c.quoted);
        if (!quoted)
            continue;
        // Reads the quoted text back between two keys. With "k=v;DSN=evil" the string is
        // "PWD={k=v;DSN=evil};UID=sa", which must give two attributes; a third would mean that the
        // value had broken out and set a DSN.
        const auto parsed = ParseConnectionString("PWD=" + *quoted + ";UID=sa");
        ASSERT_EQ(parsed.size(), 2u) << *quoted;
        EXPECT_EQ(parsed[0].value, c.value);
        EXPECT_EQ(parsed[1].key, "UID");
    }
}

TEST(ConnectionString, PasswordsAreHiddenFromMessages) {
    struct Case {
        const char* connection;
        const char* message;
        const char* hidden;
    };
    // The key is matched in either case, as PWD or password. A braced password is masked both as
    // it is written and as it decodes: "a}}b;c" and "a}b;c" each become "***". An empty password
    // has to be left out of the search, since an empty text is found at every position.
    const std::vector<Case> cases = {
        {"Driver=FreeTDS;UID=sa;PWD=Secr3t!x;", "login for sa with Secr3t!x failed: Secr3t!x",
         "login for sa with *** failed: ***"},
        {"Driver=X;password={a}}b;c};", "bad a}b;c and a}}b;c", "bad *** and ***"},
        // As FreeTDS reads it: up to the "}" before ";".
        {"Driver=FreeTDS;PWD={Qz}9};", "wrong Qz}9", "wrong ***"},
        {"DSN=ponto;pwd=hunter2", "echo: DSN=ponto;pwd=hunter2", "echo: DSN=ponto;pwd=***"},
        {"DSN=ponto;UID=sa", "no password here", "no password here"},
        {"DSN=ponto;PWD=", "nothing to hide", "nothing to hide"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.connection);
        EXPECT_EQ(HidePasswords(c.message, c.connection), c.hidden);
    }
}

// --- SQLite ---------------------------------------------------------------------

class Sqlite : public testing::Test {
protected:
    // The database file is made by this first connection, which NoCreat=0 permits. The path comes
    // from dir_, so dir_ must be constructed before db_.
    Sqlite() : db_(Connection::open("Driver=SQLite3;NoCreat=0;Database=" + dir_.file("t.db"))) {
        Execute(db_, "CREATE TABLE marcacoes (id integer, sentido smallint, empid bigint, "
                     "dataval datetime, datahora timestamp, empname varchar(50), "
                     "sentidochar char(10), diasemana nchar(10), notes text)");
    }

    // The values are pasted between single quotes as they are, so the texts given here must not
    // contain one.
    void Insert(int id, const std::string& dataval, const std::string& empname) {
        Execute(db_, "INSERT INTO marcacoes (id, dataval, empname) VALUES (" + std::to_string(id) +
                         ", '" + dataval + "', '" + empname + "')");
    }

    // The order of these two members matters: db_ is destroyed first and closes the file before
    // dir_ goes away.
    test::TempDir dir_;
    Connection db_;
};

TEST_F(Sqlite, DescribesColumnTypes) {
    Statement statement = db_.prepare("SELECT * FROM marcacoes");
    statement.execute();
    // What the driver reports, not what was declared: datetime and timestamp are one type, and
    // char and nchar come back as Varchar. Code that picks a conversion by type has to expect
    // these.
    const std::vector<std::pair<std::string, int>> expected = {
        {"id", sqltype::Integer},
        {"sentido", sqltype::SmallInt},
        {"empid", sqltype::BigInt},
        {"dataval", sqltype::TypeTimestamp},
        {"datahora", sqltype::TypeTimestamp},
        {"empname", sqltype::Varchar},
        {"sentidochar", sqltype::Varchar},
        {"diasemana", sqltype::Varchar},
        {"notes", sqltype::LongVarchar},
    };
    ASSERT_EQ(statement.columnCount(), static_cast<int>(expected.size()));
    for (int c = 1; c <= statement.columnCount(); ++c) {
        // ODBC counts columns from 1 and the vector counts from 0, hence the c - 1 below.
        const ColumnInfo column = statement.describeColumn(c);
        EXPECT_EQ(column.name, expected[c - 1].first);
        EXPECT_EQ(column.dataType, expected[c - 1].second) << column.name;
    }
    // The 50 comes from the declared varchar(50).
    EXPECT_EQ(statement.describeColumn(6).size, 50u);
}

// The day query writes its date into the text as a timestamp literal; the
// driver must read it as it reads a bound timestamp, milliseconds included.
TEST_F(Sqlite, TimestampLiteralSelectsAsTheParameterDoes) {
    // The year is padded to four digits; without the zero, 999 would not fit the literal's fixed
    // form.
    EXPECT_EQ(TimestampLiteral(Day(999, 1, 2)), "{ts '0999-01-02 00:00:00.000'}");
    EXPECT_EQ(TimestampLiteral(At(Day(2026, 2, 3), 4, 5, 6.007)), "{ts '2026-02-03 04:05:06.007'}");
    // The day before 0001-01-01 falls in year 0, which is refused instead of being written as a
    // date the server cannot hold.
    EXPECT_THROW(TimestampLiteral(Day(1, 1, 1) - 1), Error);

    Insert(1, "2026-11-30 23:59:59.999", "a");
    Insert(2, "2026-12-01 00:00:00.000", "b");
    Insert(3, "2026-12-01 13:45:30.250", "c");
    // Compares for equality, so a row comes back just when the literal matches its time to the
    // millisecond. The neighbours are close: row 1 lies one millisecond before row 2.
    const auto select = [this](TDateTime value) {
        Statement statement =
            db_.prepare("SELECT id FROM marcacoes WHERE dataval = " + TimestampLiteral(value));
        statement.execute();
        return Integers(statement);
    };
    EXPECT_EQ(select(Day(2026, 12, 1)), (std::vector<std::int64_t>{2}));
    EXPECT_EQ(select(At(Day(2026, 12, 1), 13, 45, 30.25)), (std::vector<std::int64_t>{3}));
    EXPECT_EQ(select(At(Day(2026, 11, 30), 23, 59, 59.999)), (std::vector<std::int64_t>{1}));
}

TEST_F(Sqlite, TimestampParameterSelectsOneDay) {
    Insert(1, "2026-11-30 23:59:59.999", "a");
    Insert(2, "2026-12-01 00:00:00.000", "b");
    Insert(3, "2026-12-01 13:45:30.250", "c");
    Insert(4, "2026-12-02 00:00:00.000", "d");
    // The range includes its start and excludes its end. Row 1 is a millisecond too early and row
    // 4 lies exactly on the end, so 2 and 3 remain.
    Statement statement =
        db_.prepare("SELECT id FROM marcacoes WHERE dataval >= ? AND dataval < ? ORDER BY id");
    statement.bindTimestamp(1, Day(2026, 12, 1));
    statement.bindTimestamp(2, Day(2026, 12, 2));
    statement.execute();
    EXPECT_EQ(Integers(statement), (std::vector<std::int64_t>{2, 3}));

    // The same statement again, for the next day; a run left half read first.
    statement.execute();
    ASSERT_TRUE(statement.fetch());
    statement.bindTimestamp(1, Day(2026, 12, 2));
    statement.bindTimestamp(2, Day(2026, 12, 3));
    statement.execute();
    EXPECT_EQ(Integers(statement), (std::vector<std::int64_t>{4}));

    // Milliseconds reach the driver.
    Statement exact = db_.prepare("SELECT id FROM marcacoes WHERE dataval = ?");
    exact.bindTimestamp(1, At(Day(2026, 12, 1), 13, 45, 30.25));
    exact.execute();
    EXPECT_EQ(Integers(exact), (std::vector<std::int64_t>{3}));
}

TEST_F(Sqlite, TimestampsTravelBothWays) {
    struct Case {
        TDateTime value;
        const char* stored;
        TDateTime readBack;
    };
    const TDateTime day = Day(2026, 12, 1);
    // In the midnight case 1e-9 of a day is about 0.09 ms, which rounds to zero milliseconds of
    // the next day; cutting it off would store 23:59:59.999. For -1.25 the whole part -1 is
    // 1899-12-29 and the fraction 0.25 is 06:00.
    const std::vector<Case> cases = {
        {day, "2026-12-01 00:00:00.000", day},
        {At(day, 13, 45, 30.25), "2026-12-01 13:45:30.250", At(day, 13, 45, 30.25)},
        {At(day, 23, 59, 59.999), "2026-12-01 23:59:59.999", At(day, 23, 59, 59.999)},
        // Within half a millisecond of midnight: the next day.
        {day + 1 - 1e-9, "2026-12-02 00:00:00.000", day + 1},
        // Before 1899-12-30 the time of day still counts forward.
        {-1.25, "1899-12-29 06:00:00.000", -1.25},
        {Day(1, 1, 1), "0001-01-01 00:00:00.000", Day(1, 1, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        // Empties the table so that the SELECT below finds just the row of this case.
        Execute(db_, "DELETE FROM marcacoes");
        Statement insert = db_.prepare("INSERT INTO marcacoes (id, dataval) VALUES (1, ?)");
        insert.bindTimestamp(1, c.value);
        insert.execute();
        // The column is asked for twice because a column of a row can be read once: the first copy
        // is read as text, the second as a timestamp.
        Statement select = db_.prepare("SELECT dataval, dataval FROM marcacoes");
        select.execute();
        ASSERT_TRUE(select.fetch());
        EXPECT_EQ(select.getText(1), c.stored);
        EXPECT_DOUBLE_EQ(select.getTimestamp(2).value_or(1e9), c.readBack);
    }
}

TEST_F(Sqlite, DateTextOfAnExpressionReadsAsTimestamp) {
    Insert(1, "2026-12-03 08:00:00.000", "a");
    Insert(2, "2026-12-01 00:00:00.000", "b");
    // MIN() is an expression without a declared type, so the driver calls it Varchar. getTimestamp
    // must therefore go by the text it finds and not refuse the column for its type.
    Statement statement = db_.prepare("SELECT MIN(dataval) AS data FROM marcacoes");
    statement.execute();
    EXPECT_EQ(statement.describeColumn(1).dataType, sqltype::Varchar);
    ASSERT_TRUE(statement.fetch());
    EXPECT_EQ(statement.getTimestamp(1), Day(2026, 12, 1));
}

// SQLite's driver holds every value as text: the usual forms of integers and
// timestamps are converted by the program, every other one by the driver,
// and either way a value reads as the driver reads it.
TEST_F(Sqlite, IntegersAndTimestampsInAnyFormReadAsTheDriverReadsThem) {
    // Declared as the punch table's columns are; SQLite keeps what does not
    // look like a number as it was given.
    Execute(db_, "CREATE TABLE dates (k integer, v datetime)");
    Execute(db_, "CREATE TABLE numbers (k integer, v integer)");
    struct TimestampCase {
        const char* stored;
        std::optional<TDateTime> read;
    };
    const TDateTime day = Day(2026, 12, 1);
    const std::vector<TimestampCase> timestamps = {
        {"'2026-12-01 12:30:15.250'", At(day, 12, 30, 15.25)},
        {"'2026-12-01 12:30:15'", At(day, 12, 30, 15)},
        {"'2026-12-01 12:30:15.25'", At(day, 12, 30, 15.25)},
        // The same text twice, then one that differs only in its last digit.
        {"'2026-12-01 12:30:16.250'", At(day, 12, 30, 16.25)},
        {"'2026-12-01 12:30:16.250'", At(day, 12, 30, 16.25)},
        {"'2026-12-01 12:30:16.251'", At(day, 12, 30, 16.251)},
        {"'2026-12-01 12:30:15.2501234'", At(day, 12, 30, 15.2501234)},
        {"'2026-12-01T12:30:15'", At(day, 12, 30, 15)},
        {"'2026-12-01'", day},
        {"'1899-12-29 06:00:00.000'", -1.25},
        {"NULL", std::nullopt},
    };
    // The key is the position in the list, so ORDER BY k returns the rows in step with the cases.
    for (std::size_t i = 0; i < timestamps.size(); ++i)
        Execute(db_, "INSERT INTO dates VALUES (" + std::to_string(i) + ", " +
                         timestamps[i].stored + ")");
    Statement dates = db_.prepare("SELECT v FROM dates ORDER BY k");
    dates.execute();
    for (const TimestampCase& c : timestamps) {
        SCOPED_TRACE(c.stored);
        ASSERT_TRUE(dates.fetch());
        const std::optional<TDateTime> read = dates.getTimestamp(1);
        // Checked with ASSERT, so that below both hold a value or neither does and *c.read can be
        // used.
        ASSERT_EQ(read.has_value(), c.read.has_value());
        // The tolerance of 1e-11 days is under a microsecond. Near day 46357 neighbouring doubles
        // lie about 7e-12 apart, so it allows roughly one step of rounding and still notices a
        // lost digit of .2501234.
        if (read)
            EXPECT_NEAR(*read, *c.read, 1e-11);
    }

    struct IntegerCase {
        const char* stored;
        std::optional<std::int64_t> read;
    };
    // SQLite turns a text that is a well-formed number into an integer on storing, so '007' is
    // kept as 7, while '12abc' and 'x' stay text. Those two show the driver's own reading: the
    // leading digits, or NULL where there are none. The large value is the greatest a signed
    // 64-bit integer can hold.
    const std::vector<IntegerCase> integers = {
        {"-5", -5},
        {"0", 0},
        {"'007'", 7},
        {"'+5'", 5},
        {"' 12'", 12},
        {"'12abc'", 12},
        {"2.5", 2},
        {"9223372036854775807", 9223372036854775807},
        {"'x'", std::nullopt}, // the driver's NULL for a text that is no number
        {"NULL", std::nullopt},
    };
    for (std::size_t i = 0; i < integers.size(); ++i)
        Execute(db_, "INSERT INTO numbers VALUES (" + std::to_string(i) + ", " +
                         integers[i].stored + ")");
    Statement numbers = db_.prepare("SELECT v FROM numbers ORDER BY k");
    numbers.execute();
    for (const IntegerCase& c : integers) {
        SCOPED_TRACE(c.stored);
        ASSERT_TRUE(numbers.fetch());
        EXPECT_EQ(numbers.getInteger(1), c.read);
    }
}

// A timestamp column that holds a text which is no date (SQLite keeps
// whatever it is given, and its driver reads such a text as NULL) is
// refused naming the column and the text, printable, by its start when
// long; a NULL is still nothing.
TEST_F(Sqlite, ATimestampTextThatIsNoDateIsRefusedNamingTheColumn) {
    Execute(db_, "CREATE TABLE dates (k integer, datahora datetime)");
    struct Case {
        // A piece of SQL, quotes included, and not the bare value; this lets a case build a
        // control character with char(27).
        std::string stored;
        std::optional<std::string> message; // nothing: NULL
    };
    // An empty text is refused although NULL is not. The escape character is shown as "?", so a
    // message cannot drive a terminal, and the 40 letters are cut to 31 followed by "...".
    // 2026-02-30 has the right shape but is no day of the calendar.
    const std::vector<Case> cases = {
        {"'abc'", "datahora: 'abc' is not a date"},
        {"''", "datahora: '' is not a date"},
        {"'2026-02-30 08:00:00'", "datahora: '2026-02-30 08:00:00' is not a date"},
        {"'2026-13-01'", "datahora: '2026-13-01' is not a date"},
        {"'2461000.5'", "datahora: '2461000.5' is not a date"}, // a Julian day
        {"1797406204", "datahora: '1797406204' is not a date"}, // seconds since 1970
        {"'x' || char(27) || '[2J'", "datahora: 'x?[2J' is not a date"},
        {"'" + std::string(40, 'z') + "'",
         "datahora: '" + std::string(31, 'z') + "...' is not a date"},
        {"NULL", std::nullopt},
    };
    for (std::size_t i = 0; i < cases.size(); ++i)
        Execute(db_,
                "INSERT INTO dates VALUES (" + std::to_string(i) + ", " + cases[i].stored + ")");
    Statement dates = db_.prepare("SELECT datahora FROM dates ORDER BY k");
    dates.execute();
    // One statement serves the whole loop, so a refused value must leave the cursor usable: the
    // next fetch has to reach the next row.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        ASSERT_TRUE(dates.fetch());
        if (!c.message) {
            EXPECT_EQ(dates.getTimestamp(1), std::nullopt);
            continue;
        }
        try {
            const std::optional<TDateTime> read = dates.getTimestamp(1);
            ADD_FAILURE() << "read as " << (read ? std::to_string(*read) : "NULL");
        } catch (const Error& e) {
            EXPECT_EQ(e.what(), *c.message);
            // 22007 is the standard state for an invalid datetime format.
            EXPECT_EQ(e.sqlState(), "22007");
        }
    }
}

TEST_F(Sqlite, TextComesBackWholeAsUtf8) {
    // Long enough for several reads.
    std::string longText(4094, 'a');
    // After 4094 letters the four bytes of this character lie at 4094 to 4097, across the 4096
    // mark, where a reader working in blocks would cut it.
    longText += "😀";
    while (longText.size() < 6000)
        longText += "çé€ ";
    // Around the first read's room of 64 bytes (a terminating zero
    // included), a character cut by it among them; then, once a long text
    // has grown that room to 512 bytes, around that one; short texts after
    // long ones.
    const std::vector<std::string> texts = {"Łukasz Ñoño €",
                                            "trailing   ",
                                            "",
                                            std::string(63, 'x'),
                                            std::string(64, 'y'),
                                            std::string(65, 'z'),
                                            std::string(62, 'w') + "ç",
                                            "short again",
                                            longText,
                                            "short after long",
                                            std::string(511, 'x'),
                                            std::string(512, 'y'),
                                            std::string(513, 'z'),
                                            std::string(510, 'w') + "€"};
    // The position becomes the id, and the order is part of the test because the room for a read
    // grows with the texts before. With 64 bytes, 63 letters just fit beside the zero, while 62
    // letters and "ç" need 65, so the two-byte character is split. In 512 bytes, 510 letters leave
    // one place for the three bytes of "€".
    for (std::size_t i = 0; i < texts.size(); ++i)
        Insert(static_cast<int>(i), "2026-12-01 00:00:00.000", texts[i]);
    Statement statement = db_.prepare("SELECT empname FROM marcacoes ORDER BY id");
    statement.execute();
    const auto read = Texts(statement);
    ASSERT_EQ(read.size(), texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        ASSERT_TRUE(read[i].has_value());
        // The sizes are compared as well, since a wrong length tells more quickly than two long
        // texts where a part was lost or doubled.
        EXPECT_EQ(read[i]->size(), texts[i].size());
        EXPECT_EQ(*read[i], texts[i]);
    }
}

TEST_F(Sqlite, NullIsNothingAndEmptyIsEmpty) {
    Execute(db_, "INSERT INTO marcacoes (id, empname) VALUES (NULL, '')");
    Statement statement = db_.prepare("SELECT id, dataval, empname, notes FROM marcacoes");
    statement.execute();
    ASSERT_TRUE(statement.fetch());
    EXPECT_EQ(statement.getInteger(1), std::nullopt);
    EXPECT_EQ(statement.getTimestamp(2), std::nullopt);
    // An empty text is a value and must not be mistaken for NULL, which column 4 holds because the
    // INSERT left it out.
    EXPECT_EQ(statement.getText(3), std::string());
    EXPECT_EQ(statement.getText(4), std::nullopt);
    EXPECT_FALSE(statement.fetch());
}

// Reading a column twice is the program's fault, not the driver's: it is
// no odbc::Error.
TEST_F(Sqlite, ColumnReadTwiceIsMisuse) {
    Insert(1, "2026-12-01 00:00:00.000", "x");
    Statement statement = db_.prepare("SELECT id, empname FROM marcacoes");
    statement.execute();
    ASSERT_TRUE(statement.fetch());
    // The first read succeeds and uses the column up; the same call below then has to throw.
    EXPECT_EQ(statement.getText(2), "x");
    try {
        statement.getText(2);
        ADD_FAILURE() << "read again";
    } catch (const Error&) {
        ADD_FAILURE() << "a misuse thrown as the driver's error";
    } catch (const EMisuse& e) {
        // The number in the message is the one the caller passed, counted from 1.
        EXPECT_EQ(std::string(e.what()), "Column 2 of the row was already read");
    }
}

TEST_F(Sqlite, MissingTableCarriesTheDriverMessage) {
    try {
        Execute(db_, "SELECT * FROM no_such_table");
        ADD_FAILURE() << "no error";
    } catch (const Error& e) {
        // Searched for as a part, since the driver manager and the driver put their own prefixes
        // before the message.
        EXPECT_NE(std::string(e.what()).find("no such table: no_such_table"), std::string::npos)
            << e.what();
        EXPECT_EQ(e.sqlState().size(), 5u) << e.sqlState();
    }
}

TEST(Odbc, UnknownDriverFailsWithState) {
    try {
        Connection::open("Driver=NoSuchDriver;PWD=Secr3t!x");
        ADD_FAILURE() << "connected";
    } catch (const Error& e) {
        // 01000 is the general state with which the unixODBC driver manager reports a driver it
        // cannot load.
        EXPECT_EQ(e.sqlState(), "01000");
        EXPECT_FALSE(std::string(e.what()).empty());
        EXPECT_EQ(std::string(e.what()).find("Secr3t!x"), std::string::npos) << e.what();
    }
}

// --- Long texts, on each engine ----------------------------------------------------

// A query whose one row holds `repeats` times "ç€😀" (9 bytes: characters
// of two, three and four bytes, the last a UTF-16 surrogate pair) in one
// text column.
struct LongTextCase {
    // Used both to choose the connection and as the last part of the test's name, so it has to
    // consist of letters, digits or underscores.
    const char* engine;
    // Has to agree with the number written into setup or query, because the expected text is built
    // from it.
    int repeats;
    // Run before the query: the table's row, where the engine needs one.
    std::vector<std::string> setup;
    std::string query;
};

// A long text is read whole, byte for byte, and in time linear in its size:
// SQLite's driver converted the whole value to UTF-16 again for every 8 KiB
// part (10 MB took 28 s, and 20 MB did not end); PostgreSQL's Unicode driver
// hands it as UTF-16 in few parts, surrogate pairs across their edges.
class LongText : public testing::TestWithParam<LongTextCase> {
protected:
    // The engine's connection; nothing when it is not here.
    std::optional<Connection> Connect() {
        // Made into a std::string so that the characters are compared and not the two pointers.
        if (std::string(GetParam().engine) == "SQLite")
            return Connection::open("Driver=SQLite3;NoCreat=0;Database=" + dir_.file("t.db"));
        if (const auto connection = test::PostgresConnectionString())
            return Connection::open(*connection);
        return std::nullopt;
    }

    test::TempDir dir_;
};

TEST_P(LongText, IsReadWholeInLinearTime) {
    const LongTextCase& c = GetParam();
    std::optional<Connection> db = Connect();
    // PostgreSQL alone can be absent here; for SQLite, Connect() returns a connection or throws.
    if (!db)
        GTEST_SKIP() << "TIVANO_TEST_PG is not set: no PostgreSQL server to test against";
    for (const std::string& sql : c.setup)
        Execute(*db, sql);
    Statement statement = db->prepare(c.query);
    statement.execute();
    ASSERT_TRUE(statement.fetch());
    // The clock starts after the fetch, so it times the reading of the text and not the server's
    // work of building it.
    const auto start = std::chrono::steady_clock::now();
    const std::optional<std::string> text = statement.getText(1);
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(text.has_value());
    std::string expected;
    // Nine bytes a repeat: 2,400,000 repeats make 21,600,000 bytes, reserved at once to spare the
    // loop its reallocations.
    expected.reserve(c.repeats * 9u);
    for (int i = 0; i < c.repeats; ++i)
        expected += "ç€😀";
    EXPECT_EQ(text->size(), expected.size());
    // EXPECT_EQ would print both texts on a failure, which here means megabytes of output.
    EXPECT_TRUE(*text == expected) << "the text differs from what was stored";
    EXPECT_LT(took, std::chrono::seconds(10));
}

// In the SQLite setup, hex() writes two digits for a byte, so a zero blob of 1,200,000 bytes
// becomes 2,400,000 zeros, and replace() turns each into the nine bytes. This builds the value
// inside the engine and keeps the SQL short.
INSTANTIATE_TEST_SUITE_P(
    Engines, LongText,
    testing::Values(
        // 21.6 MB in a varchar column of a table, as the punches' names are.
        LongTextCase{"SQLite",
                     2'400'000,
                     {"CREATE TABLE marcacoes (id integer, empname varchar(50))",
                      "INSERT INTO marcacoes (id, empname) VALUES (1, replace(hex(zeroblob(" +
                          std::to_string(2'400'000 / 2) + ")), '0', 'ç€😀'))"},
                     "SELECT empname FROM marcacoes"},
        // 10.8 MB.
        LongTextCase{"PostgreSQL", 1'200'000, {}, "SELECT repeat('ç€😀', 1200000)"}),
    [](const testing::TestParamInfo<LongTextCase>& engine) { return engine.param.engine; });

// --- PostgreSQL -------------------------------------------------------------------

class Postgres : public testing::Test {
protected:
    // The skip is in SetUp because googletest then leaves out the test body. The bodies use *db_
    // without a check and depend on that.
    void SetUp() override {
        const auto connection = test::PostgresConnectionString();
        if (!connection)
            GTEST_SKIP() << "TIVANO_TEST_PG is not set: no PostgreSQL server to test against";
        // Kept for the tests that open a connection of their own with a changed string or other
        // timeouts.
        connection_ = *connection;
        db_.emplace(Connection::open(connection_));
        // A temporary table: private to this session, gone with it.
        Execute(*db_, "CREATE TEMPORARY TABLE tivano_odbc_marcacoes (id integer, empid bigint, "
                      "dataval timestamp, empname varchar(50), sentidochar char(10), notes text)");
    }

    std::string connection_;
    std::optional<Connection> db_;
};

TEST_F(Postgres, ReadsTypesTimestampsTextAndNull) {
    // 9007199254740993 is 2^53 + 1, which a double cannot hold: a bigint read by way of one would
    // come back as ...992.
    Execute(*db_, "INSERT INTO tivano_odbc_marcacoes VALUES "
                  "(1, 9007199254740993, '2026-11-30 23:59:59.999', 'Łukasz €', 'ab', NULL), "
                  "(2, 7, '2026-12-01 13:45:30.250', 'Zoë', 'x', 'note'), "
                  "(3, 8, '2026-12-02 00:00:00', 'z', 'y', '')");
    Statement statement = db_->prepare(
        "SELECT id, empid, dataval, empname, sentidochar, notes FROM tivano_odbc_marcacoes "
        "WHERE dataval >= ? AND dataval < ? ORDER BY id");
    statement.bindTimestamp(1, Day(2026, 11, 30));
    statement.bindTimestamp(2, Day(2026, 12, 2));
    statement.execute();

    // Unlike with SQLite above, char(10) is reported as Char here.
    const std::vector<int> types = {sqltype::Integer, sqltype::BigInt, sqltype::TypeTimestamp,
                                    sqltype::Varchar, sqltype::Char,   sqltype::LongVarchar};
    ASSERT_EQ(statement.columnCount(), static_cast<int>(types.size()));
    for (int c = 1; c <= statement.columnCount(); ++c)
        EXPECT_EQ(statement.describeColumn(c).dataType, types[c - 1]) << c;

    ASSERT_TRUE(statement.fetch());
    EXPECT_EQ(statement.getInteger(1), 1);
    EXPECT_EQ(statement.getInteger(2), 9007199254740993);
    EXPECT_DOUBLE_EQ(statement.getTimestamp(3).value_or(0), At(Day(2026, 11, 30), 23, 59, 59.999));
    EXPECT_EQ(statement.getText(4), "Łukasz €");
    // char(10) is padded by the server: two letters and eight blanks, which must not be trimmed
    // away.
    EXPECT_EQ(statement.getText(5), "ab        ");
    EXPECT_EQ(statement.getText(6), std::nullopt);
    // Again, with the second row left unread: the next run starts afresh.
    statement.bindTimestamp(1, Day(2026, 12, 1));
    // The second parameter is not bound again and still holds 2026-12-02, so the range is now one
    // day and row 2 is its single match.
    statement.execute();
    ASSERT_TRUE(statement.fetch());
    EXPECT_EQ(statement.getInteger(1), 2);
    EXPECT_FALSE(statement.fetch());
}

TEST_F(Postgres, AnsiDriverTextIsReadAsUtf8) {
    std::string ansi = connection_;
    // The driver is swapped by its name within the configured string, which leaves server and
    // login as they are. A string that names another driver fails here, before replace() could be
    // given npos.
    const auto at = ansi.find("PostgreSQL Unicode");
    ASSERT_NE(at, std::string::npos) << "expected the Unicode driver in " << ansi;
    ansi.replace(at, std::string("PostgreSQL Unicode").size(), "PostgreSQL ANSI");
    Connection db = Connection::open(ansi);
    // Plain ASCII SQL: only the result holds other characters.
    Statement statement = db.prepare(
        "SELECT 'Zo' || chr(235) || ' ' || chr(321) || 'ukasz ' || chr(8364) || '  ', NULL::text");
    statement.execute();
    ASSERT_TRUE(statement.fetch());
    // The codes 235, 321 and 8364 are ë, Ł and €; the two blanks at the end must survive as well.
    EXPECT_EQ(statement.getText(1), "Zoë Łukasz €  ");
    EXPECT_EQ(statement.getText(2), std::nullopt);
}

TEST_F(Postgres, LoginErrorNeverShowsThePassword) {
    // The server names the unknown role, which here is the password too.
    try {
        // One word serves as role and as password, so masking the password also covers the role
        // name the server repeats, and the message reads role "***".
        Connection::open(connection_ + "Uid=Secr3tRole;PWD={Secr3tRole};");
        ADD_FAILURE() << "connected";
    } catch (const Error& e) {
        const std::string message = e.what();
        EXPECT_NE(message.find("role \"***\""), std::string::npos) << message;
        EXPECT_EQ(message.find("Secr3tRole"), std::string::npos) << message;
        EXPECT_EQ(e.sqlState().size(), 5u);
    }
}

// A server that does not finish a query cannot hold the program: the query
// is cancelled once its timeout has passed.
TEST_F(Postgres, QueryTimeoutCancelsAQueryThatDoesNotEnd) {
    // A connection of its own, so the short limit does not touch the one in the fixture. The
    // second figure is the query's timeout of one second; the sleep of 20 would overrun the ten
    // seconds allowed below if nothing cancelled it.
    Connection db = Connection::open(connection_, Timeouts{15, 1});
    const auto start = std::chrono::steady_clock::now();
    try {
        Execute(db, "SELECT pg_sleep(20)");
        ADD_FAILURE() << "the query ended";
    } catch (const Error& e) {
        // 57014 is PostgreSQL's state for a cancelled query.
        EXPECT_EQ(e.sqlState(), "57014") << e.what();
        EXPECT_NE(std::string(e.what()).find("statement timeout"), std::string::npos) << e.what();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST_F(Postgres, ErrorCarriesStateAndMessage) {
    try {
        // The temporary table is not involved; the missing name has to come back in the message so
        // that a user can see which table is meant.
        Execute(*db_, "SELECT * FROM tivano_odbc_no_such_table");
        ADD_FAILURE() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(e.sqlState().size(), 5u);
        EXPECT_NE(std::string(e.what()).find("tivano_odbc_no_such_table"), std::string::npos)
            << e.what();
    }
}

// --- FreeTDS ------------------------------------------------------------------------

TEST(FreeTds, UnreachableServerFailsQuicklyWithoutThePassword) {
    // Nothing listens on the port, so the connection should be refused at once; the five seconds
    // at the end catch a wait for some login timeout instead.
    const std::string connection =
        "Driver=FreeTDS;Server=127.0.0.1;Port=" + std::to_string(test::ClosedPort()) +
        ";Database=Ponto;UID=sa;PWD=Secr3t!x;";
    const auto start = std::chrono::steady_clock::now();
    try {
        Connection::open(connection);
        ADD_FAILURE() << "connected";
    } catch (const Error& e) {
        const std::string message = e.what();
        EXPECT_FALSE(message.empty());
        EXPECT_EQ(message.find("Secr3t!x"), std::string::npos) << message;
        EXPECT_EQ(e.sqlState().size(), 5u) << e.sqlState();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

// What a data link file says reaches the server as it was written, accents
// and the characters that need braces included.
TEST(FreeTds, DataLinkLoginReachesTheServerIntact) {
    struct Case {
        const char* password;
        std::u16string expected;
    };
    // The first and third passwords contain a semicolon and need braces on the way to the driver.
    // The second has a "}" and goes without them. The blanks at the start of the third would be
    // lost if it were written plainly.
    const std::vector<Case> cases = {
        {"Senha;çé€=1", u"Senha;çé€=1"},
        {"a}b=c", u"a}b=c"},
        {"  {x;y ", u"  {x;y "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.password);
        // A new server for each case, so a login found below belongs to this password and not to
        // an earlier one.
        test::FakeSqlServer server;
        // Follows the whole path of a data link: its text is turned into an ODBC connection
        // string, with the port given after a comma in the data source. The quotes around the
        // password keep its semicolon and leading blanks within the value.
        const std::string connection =
            ConnectionStringFromBytes("Provider=SQLOLEDB.1;Password=\"" + std::string(c.password) +
                                          "\";User ID=operador;Initial Catalog=Marcações;"
                                          "Data Source=127.0.0.1," +
                                          std::to_string(server.port()),
                                      "Tivano.UDL") +
            "TDS_Version=7.0;"; // a login without a pre-login exchange
        // The attempt is expected to fail even though the login arrives; what matters is what the
        // server received, and that the error does not repeat the password.
        try {
            Connection::open(connection);
            ADD_FAILURE() << "connected";
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()).find(c.password), std::string::npos) << e.what();
        }
        const auto login = server.login();
        // Has to stop the test when nothing arrived, as the lines below look into the login.
        ASSERT_TRUE(login.has_value()) << "no login arrived";
        EXPECT_TRUE(login->user == u"operador");
        EXPECT_TRUE(login->database == u"Marcações");
        EXPECT_TRUE(login->password == c.expected);
    }
}

} // namespace
} // namespace tivano::odbc
