// The record of the days written and the review of a day read again, apart
// from any database.

#include "export/dayrecord.h"
#include "export/dayreview.h"
#include "platform/ioerror.h"
#include "platform/xxhash64.h"
#include "support/nonregularfiles.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

namespace tivano {
namespace {

namespace fs = std::filesystem;
using test::ReadFileBytes;
using test::WriteFileBytes;

constexpr int kDec14 = 46370; // 2026-12-14 as a day number

// From the record's digest, the new file's and the one on disk.
TEST(DayReview, DecisionsAsATable) {
    // The decision depends on which digests are equal and which are absent, not on their size.
    constexpr std::uint64_t kOld = 1, kNew = 2, kOther = 3;
    using D = std::optional<std::uint64_t>;
    // An empty recorded means that the day has no record, an empty onDisk that no file is there.
    // The new file's digest is kNew in each row.
    struct Case {
        D recorded;
        D onDisk;
        ReviewAction expected;
    } cases[] = {
        {kNew, D{}, ReviewAction::Leave},           // unchanged, the file taken
        {kNew, kNew, ReviewAction::Leave},          // unchanged, the file there
        {kNew, kOther, ReviewAction::Leave},        // the pickup changed the file: its own business
        {kOld, D{}, ReviewAction::Rewrite},         // changed, the file taken
        {kOld, kOld, ReviewAction::Rewrite},        // changed, the file there
        {kOld, kNew, ReviewAction::LeaveAndRecord}, // the record out of date
        {D{}, kNew, ReviewAction::LeaveAndRecord},  // no record, the same file
        {D{}, kOther, ReviewAction::Rewrite},       // no record, another file
        {D{}, D{}, ReviewAction::Write},            // nothing to go by
    };
    for (const Case& c : cases) {
        // The message shows an absent digest as 0, which none of the three digests uses.
        EXPECT_EQ(DecideReview(c.recorded, kNew, c.onDisk), c.expected)
            << "recorded " << c.recorded.value_or(0) << ", on disk " << c.onDisk.value_or(0);
        // When the record already holds the new digest the answer is Leave whatever the disk
        // holds, so the file need not be read. An empty optional differs from kNew, so a day
        // without a record does need it.
        EXPECT_EQ(ReviewNeedsFileOnDisk(c.recorded, kNew), c.recorded != kNew);
    }
}

// Sorting removes the order of the lines but keeps repeated ones, so two texts with the same lines
// give equal vectors.
std::vector<std::uint64_t> LinesOf(const std::string& text) {
    LineDigests lines;
    lines.update(text);
    return lines.Sorted();
}

// The expected pair is lines added, then lines gone. The header is in both texts and cancels out.
// A corrected punch counts on both sides, as b and c differ by one letter and so are different
// lines. A twin punch counts as one added, which a plain set of lines would miss.
TEST(DayReview, ChangedLinesAreCountedAsAMultiset) {
    const std::string header = "DATAVALOR;...\r\n";
    const std::string a = "01/12/2026;01/12/2026 07:40:03;1;E;7;Ana;Terça\r\n";
    const std::string b = "01/12/2026;01/12/2026 12:00:00;2;S;7;Ana;Terça\r\n";
    const std::string c = "01/12/2026;01/12/2026 12:00:00;2;S;7;Ana;Terca\r\n";
    struct Case {
        const char* what;
        std::string before, after;
        LineChanges expected;
    } cases[] = {
        {"the same", header + a + b, header + a + b, {0, 0}},
        {"one late punch", header + a, header + a + b, {1, 0}},
        {"a corrected punch", header + a + b, header + a + c, {1, 1}},
        {"a punch gone", header + a + b, header + b, {0, 1}},
        {"a twin punch added", header + a, header + a + a, {1, 0}},
        {"the order alone changed", header + a + b, header + b + a, {0, 0}},
        {"an earlier file without the last line end", header + a + "x", header + a, {0, 1}},
    };
    for (const Case& k : cases)
        EXPECT_EQ(CountLineChanges(LinesOf(k.before), LinesOf(k.after)), k.expected) << k.what;
    // With two counts and no lines, just the net difference can be told: 8 to 11 is three added, 8
    // to 5 is three gone.
    EXPECT_EQ(CountPunchChanges(8, 11), (LineChanges{3, 0}));
    EXPECT_EQ(CountPunchChanges(8, 5), (LineChanges{0, 3}));
}

// The sink passes the bytes on and digests them as the file holds them,
// however they come.
TEST(DayReview, TheSinkDigestsWhatItPassesOn) {
    // The digesting sink takes ownership of the sink it wraps, so the bytes go to a string
    // outside, where the test can still read them. The text added by commit shows when the commit
    // arrives.
    class Kept final : public FileSink {
    public:
        explicit Kept(std::string& bytes) : bytes_(bytes) {}
        void write(std::string_view bytes) override { bytes_ += bytes; }
        void commit() override { bytes_ += "<commit>"; }

    private:
        std::string& bytes_;
    };
    // Declared before the sink, because Kept holds a reference to it and the string must outlive
    // the sink.
    std::string written;
    DigestingSink sink(std::make_unique<Kept>(written), true);
    // The pieces split one line in its middle and another between its carriage return and line
    // feed. Five writes must still give three lines and the digest of the joined bytes.
    for (const char* part : {"DATAVALOR;...\r\n", "a;b\r\n", "c;", "d\r", "\n"})
        sink.write(part);
    EXPECT_EQ(written, "DATAVALOR;...\r\na;b\r\nc;d\r\n");
    EXPECT_EQ(sink.digest(), XxHash64Of(written));
    EXPECT_EQ(sink.lines().Sorted(), LinesOf(written));
    EXPECT_EQ(sink.lines().Sorted().size(), 3u);
    // The digest and the lines are ready before the commit, so a caller can decide on the file
    // first and put it in place afterwards.
    sink.commit();
    EXPECT_EQ(written, "DATAVALOR;...\r\na;b\r\nc;d\r\n<commit>");
}

TEST(DayReview, AFileOnDiskIsReadAsItWasWritten) {
    test::TempDir dir;
    // The middle line is 200,000 characters long and must count as one line, however many reads it
    // takes to fetch it.
    const std::string bytes = "DATAVALOR;...\r\n" + std::string(200000, 'x') + "\r\nlast\r\n";
    WriteFileBytes(dir.file("MARCACOES-20261214.csv"), bytes);
    const std::optional<DayFileContent> content =
        ReadDayFileContent(dir.file("MARCACOES-20261214.csv"));
    // Stops the test here on an empty result, because the next checks dereference it.
    ASSERT_TRUE(content);
    EXPECT_EQ(content->digest, XxHash64Of(bytes));
    EXPECT_EQ(content->lines, LinesOf(bytes));
    // A file that is gone is an ordinary answer, an empty result, since the pickup takes files
    // away. A folder under the name is an error and throws.
    EXPECT_FALSE(ReadDayFileContent(dir.file("MARCACOES-20261215.csv"))) << "taken";
    fs::create_directory(dir.path() / "folder.csv");
    EXPECT_THROW(ReadDayFileContent(dir.file("folder.csv")), EInOutError);
}

// What another user may put at a day file's name or at the record's is
// named and never waited on: read again under REVER, a FIFO would hold the
// export for ever.
TEST(DayReview, AnythingButARegularFileIsNamedWithoutAWait) {
    struct Reader {
        const char* what;
        std::function<void(const std::string&)> read;
    } readers[] = {
        {"a day file read again", [](const std::string& path) { ReadDayFileContent(path); }},
        {"the record", [](const std::string& path) { DayRecords records(path); }},
    };
    for (const Reader& reader : readers) {
        for (const test::SpecialFile kind : test::kSpecialFiles) {
            SCOPED_TRACE(std::string(reader.what) + ", " + test::KindText(kind));
            test::TempDir dir;
            const std::string path = dir.file("file");
            test::MakeSpecialFile(path, kind);
            // Set up before the read begins, so that Released() can tell afterwards whether the
            // read waited on the FIFO.
            const test::FifoWatchdog watchdog(path);
            try {
                reader.read(path);
                // Reached if the read returns without an exception, which is a failure for each of
                // these kinds.
                ADD_FAILURE() << "read";
            } catch (const EInOutError& e) {
                EXPECT_EQ(e.Detail(), path + ": " + test::KindText(kind) + ", not a regular file");
            }
            EXPECT_FALSE(watchdog.Released()) << "waited on the FIFO";
        }
    }
}

// The record's own form bounds it; one far larger (a 200 MB line) is no
// record of ours, and is refused (before it is read: test_files shows the
// reading).
TEST(DayRecord, ALargerFileIsRefused) {
    test::TempDir dir;
    const std::string path = dir.file(".TivanoMarcacoes.dias");
    WriteFileBytes(path, "2026-12-14;8;0000000000000000;./M.csv\n");
    // Growing the file fills it with zero bytes after a well-formed first line, so its size is
    // what gets it refused.
    fs::resize_file(path, 200 * 1024 * 1024);
    try {
        DayRecords records(path);
        ADD_FAILURE() << "read";
    } catch (const EInOutError& e) {
        EXPECT_EQ(e.Detail(),
                  path + ": larger than " + std::to_string(DayRecords::kLargestFile) + " bytes");
    }
}

// A line holds the day, the number of punches, the digest as 16 hexadecimal digits and the file
// name. The name comes last because it may hold a semicolon itself, as "out;x" does here, and the
// digest keeps its leading zero to stay at 16 digits.
TEST(DayRecord, LinesBothWays) {
    const DayFileRecord record{kDec14, 812, 0x0f1e2d3c4b5a6978ULL,
                               "./out;x/MARCACOES-20261214.csv"};
    EXPECT_EQ(DayRecordLine(record),
              "2026-12-14;812;0f1e2d3c4b5a6978;./out;x/MARCACOES-20261214.csv");
    EXPECT_EQ(ParseDayRecordLine(DayRecordLine(record)), record);
    // A line is taken whole or not at all: 32 December, a negative or half-numeric count, a digest
    // of 15 or 17 digits and an empty name each give no record. The plus sign has the right length
    // but is no hexadecimal digit, though a general number parser might accept it.
    for (const char* damaged :
         {"", "2026-12-14", "2026-12-14;812;0f1e2d3c4b5a6978;", "2026-12-14;812;0f1e2d3c4b5a6978",
          "2026-12-32;812;0f1e2d3c4b5a6978;./M.csv", "2026-12-14;-1;0f1e2d3c4b5a6978;./M.csv",
          "2026-12-14;8x;0f1e2d3c4b5a6978;./M.csv", "2026-12-14;812;0f1e2d3c4b5a697;./M.csv",
          "2026-12-14;812;0f1e2d3c4b5a69789;./M.csv", "2026-12-14;812;0f1e2d3c4b5a697g;./M.csv",
          "# TivanoMarcacoes: os dias escritos", "2026-12-14;812;+f1e2d3c4b5a6978;./M.csv"})
        EXPECT_FALSE(ParseDayRecordLine(damaged)) << damaged;
}

// Read tolerantly, written whole through the file layer, kept small.
TEST(DayRecord, DamagedLinesAreLeftOutAndOldDaysPruned) {
    test::TempDir dir;
    const std::string path = dir.file(".TivanoMarcacoes.dias");
    const DayFileRecord dec13{kDec14 - 1, 5, 0xaULL, "./MARCACOES-20261213.csv"};
    const DayFileRecord dec14{kDec14, 8, 0xbULL, "./MARCACOES-20261214.csv"};
    // Saved as of 15 December, this record is kDaysKept + 2 days old, so the save must drop it.
    const DayFileRecord longAgo{kDec14 - DayRecords::kDaysKept - 1, 1, 0xcULL, "./old.csv"};
    // Good lines stand between damaged ones and end in CR LF, LF or nothing, so one bad line must
    // not cost its neighbours.
    WriteFileBytes(path, DayRecordLine(longAgo) + "\n" + "garbage\n\x01\xff\n" +
                             DayRecordLine(dec13) + "\r\n" + "2026-12-14;8;0000" +
                             "\n"                     // cut short by a crash
                             + DayRecordLine(dec14)); // no line end

    DayRecords records(path);
    ASSERT_NE(records.Find(kDec14 - 1, dec13.fileName), nullptr);
    EXPECT_EQ(*records.Find(kDec14 - 1, dec13.fileName), dec13);
    EXPECT_EQ(*records.Find(kDec14, dec14.fileName), dec14);
    // A record is found by day and file name together, so the same day under another base has
    // none.
    EXPECT_EQ(records.Find(kDec14, "./other/MARCACOES-20261214.csv"), nullptr)
        << "another FICHEIRO";
    EXPECT_EQ(records.Find(kDec14 + 1, "./MARCACOES-20261215.csv"), nullptr);

    const DayFileRecord dec14Again{kDec14, 9, 0xdULL, dec14.fileName};
    // Replaces the record of the same day and name in memory. The file on disk changes when Save
    // is called.
    records.Keep(dec14Again);
    EXPECT_EQ(ReadFileBytes(path).find("2026-12-14;9;"), std::string::npos) << "until saved";
    int files = 0;
    // Save gets the maker of its file from the caller, which lets the test count the files made,
    // and the day from which the age of the records is reckoned.
    records.Save(
        [&files](const std::string& p) {
            ++files;
            return CreateAtomicFile(p);
        },
        kDec14 + 1);
    EXPECT_EQ(files, 1);
    // The saved file is written anew: the heading, then the records left in order of day, each
    // ended by LF. The damaged lines and the old day are gone.
    EXPECT_EQ(ReadFileBytes(path), "# TivanoMarcacoes: os dias escritos (dia;marcações;xxh64 do "
                                   "ficheiro;ficheiro)\n" +
                                       DayRecordLine(dec13) + "\n" + DayRecordLine(dec14Again) +
                                       "\n");
    EXPECT_EQ(*DayRecords(path).Find(kDec14, dec14.fileName), dec14Again);

    // A record file that does not exist reads as an empty record, not as an error.
    EXPECT_EQ(DayRecords(dir.file("none")).Find(kDec14, dec14.fileName), nullptr);
    WriteFileBytes(path, std::string(10000, '\0'));
    EXPECT_EQ(DayRecords(path).Find(kDec14, dec14.fileName), nullptr);
}

TEST(DayRecord, AFailedWriteIsNamedAndLeavesTheFileAsItWas) {
    test::TempDir dir;
    const std::string path = dir.file(".TivanoMarcacoes.dias");
    WriteFileBytes(path, "earlier\n");
    DayRecords records(path);
    records.Keep({kDec14, 1, 2, "./M.csv"});
    try {
        // The maker fails before a byte is written. The return type is spelled out because a
        // lambda that just throws would otherwise be deduced to return void.
        records.Save(
            [](const std::string&) -> std::unique_ptr<FileSink> { throw EInOutError(112); },
            kDec14);
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        // The error comes back with the path added, so the message tells which file could not be
        // written as well as the error number.
        EXPECT_EQ(e.what(), "Unable to write to " + path + " (I/O error 112)");
    }
    EXPECT_EQ(ReadFileBytes(path), "earlier\n");
}

} // namespace
} // namespace tivano
