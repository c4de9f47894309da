// Standard error's form: whether it is the journal's stream, and the lines
// as each form has them.

#include "control/standarderror.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/stat.h>

namespace tivano {
namespace {

// Gives the device:inode form that systemd uses in JOURNAL_STREAM. An ASSERT cannot stand in a
// function that returns a value, so the structure starts zeroed and a failed fstat still gives a
// defined text.
std::string DeviceAndInode(int fd) {
    struct stat info {};
    EXPECT_EQ(::fstat(fd, &info), 0);
    return std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
}

TEST(StandardError, IsTheJournalOnlyWhenJournalStreamNamesIt) {
    std::FILE* stream = std::tmpfile();
    // Both files stay open until the end: the inode of a closed temporary file could be given to
    // the next one, and the two would then have the same name.
    std::FILE* other = std::tmpfile();
    ASSERT_NE(stream, nullptr);
    ASSERT_NE(other, nullptr);
    const int fd = fileno(stream);
    const std::string named = DeviceAndInode(fd);
    const std::string device = named.substr(0, named.find(':'));
    const std::string inode = named.substr(named.find(':') + 1);
    struct Case {
        std::string value;
        bool journal;
    };
    // Both numbers must match in full, with nothing around them. Blanks and signs are in the table
    // because the C number functions accept them, and the long device number because it does not
    // fit in 64 bits.
    const Case cases[] = {
        {named, true},
        {DeviceAndInode(fileno(other)), false}, // another file
        {device + ":" + std::to_string(std::stoull(inode) + 1), false},
        {std::to_string(std::stoull(device) + 1) + ":" + inode, false},
        {"", false},
        {device, false},
        {device + ":", false},
        {":" + inode, false},
        {named + " ", false},
        {" " + named, false},
        {"+" + named, false},
        {device + ":" + inode + ":1", false},
        {device + ":-" + inode, false},
        {device + "x:" + inode, false},
        {"99999999999999999999999:" + inode, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("JOURNAL_STREAM=" + c.value);
        EXPECT_EQ(IsJournalStream(c.value.c_str(), fd), c.journal);
    }
    // A null pointer is what getenv gives for a variable that is not set.
    EXPECT_FALSE(IsJournalStream(nullptr, fd)) << "unset";
    EXPECT_FALSE(IsJournalStream(named.c_str(), -1)) << "a closed descriptor";
    std::fclose(other);
    std::fclose(stream);
}

// The digits are syslog levels: 3 error, 4 warning, 6 information. The journal reads the prefix
// line by line, so an empty line gets one too, or it would fall back to the default level. Nothing
// follows a last line end, and an empty text stays empty.
TEST(StandardError, EachLineBeginsWithItsPriorityInTheJournalsForm) {
    struct Case {
        Priority priority;
        std::string lines;
        std::string journal;
    };
    const Case cases[] = {
        {Priority::Error, "TivanoMarcacoes: unknown option '--verbose'\n",
         "<3>TivanoMarcacoes: unknown option '--verbose'\n"},
        {Priority::Warning,
         "Já há um TivanoMarcacoes a trabalhar nesta pasta:\n/srv/p\n\nEste "
         "termina sem exportar.\n",
         "<4>Já há um TivanoMarcacoes a trabalhar nesta pasta:\n<4>/srv/p\n<4>\n<4>Este termina "
         "sem exportar.\n"},
        {Priority::Info, "\nUsage: TivanoMarcacoes\n", "<6>\n<6>Usage: TivanoMarcacoes\n"},
        {Priority::Info, "", ""},
        {Priority::Error, "no end of line", "<3>no end of line"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        EXPECT_EQ(InForm(LineForm::Journal, c.priority, c.lines), c.journal);
        EXPECT_EQ(InForm(LineForm::Plain, c.priority, c.lines), c.lines);
    }
}

} // namespace
} // namespace tivano
