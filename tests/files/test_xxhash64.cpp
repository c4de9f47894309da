#include "platform/xxhash64.h"

#include <gtest/gtest.h>

#include <string>

namespace tivano {
namespace {

// One text of each length class the digest treats apart: below a stripe
// (32 bytes), with 8-, 4- and 1-byte tails, several stripes.
std::string Alphabet(std::size_t length) {
    std::string text;
    for (std::size_t i = 0; i < length; ++i)
        text += static_cast<char>('a' + i % 26);
    return text;
}

// Values of the reference implementation (xxhsum -H1, and the published
// examples for "", "abc" and the spammish repetition).
TEST(XxHash64, KnownDigests) {
    struct Case {
        std::string bytes;
        std::uint64_t digest;
    } cases[] = {
        {"", 0xEF46DB3751D8E999ULL},
        {"a", 0xD24EC4F1A98C6E5BULL},
        {"abc", 0x44BC2CF5AD770999ULL},
        {"Nobody inspects the spammish repetition", 0xFBCEA83C8A378BF1ULL},
        {"The quick brown fox jumps over the lazy dog", 0x0B242D361FDA71BCULL},
        {"DATAVALOR;DATAHORA;CODMOV;SENTIDO;OPERADOR;NOME;DSEMANA\r\n", 0x302DC5376FC3A25DULL},
        {Alphabet(100), 0x79C9FA152BB53C71ULL},
    };
    for (const Case& c : cases)
        EXPECT_EQ(XxHash64Of(c.bytes), c.digest) << c.bytes.size() << " bytes: " << c.bytes;
}

// A day file reaches the digest one line at a time: any cut of the bytes
// gives the digest of the whole.
TEST(XxHash64, PartsOfAnySizeGiveTheDigestOfTheWhole) {
    const std::string whole = Alphabet(1000);
    const std::uint64_t expected = XxHash64Of(whole);
    for (std::size_t part : {1u, 3u, 7u, 31u, 32u, 33u, 64u, 999u}) {
        XxHash64 hash;
        for (std::size_t at = 0; at < whole.size(); at += part)
            hash.update(std::string_view(whole).substr(at, part));
        EXPECT_EQ(hash.digest(), expected) << "parts of " << part;
    }
    XxHash64 growing;
    growing.update(whole.substr(0, 40));
    EXPECT_EQ(growing.digest(), XxHash64Of(whole.substr(0, 40))) << "a digest midway";
    growing.update(whole.substr(40));
    EXPECT_EQ(growing.digest(), expected) << "and on after it";
}

TEST(XxHash64, EveryBitCounts) {
    const std::string base = Alphabet(70);
    for (std::size_t at = 0; at < base.size(); ++at) {
        std::string changed = base;
        changed[at] ^= 1;
        EXPECT_NE(XxHash64Of(changed), XxHash64Of(base)) << "a bit flipped at " << at;
    }
}

} // namespace
} // namespace tivano
