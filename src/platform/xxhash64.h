#pragma once
// XXH64, the 64-bit variant of Yann Collet's xxHash (its test vectors are
// in the tests): a fast digest, not a cryptographic one. A day file's bytes are digested as they are
// written, so that a day read again can be told unchanged without a second
// pass over a file of up to 78 MB.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tivano {

// The digest (seed 0) of bytes given in parts of any size: the same as of
// the whole.
class XxHash64 final {
public:
    XxHash64();

    void update(std::string_view bytes);
    // The digest of everything given so far; more may be given after.
    std::uint64_t digest() const;

private:
    static constexpr std::size_t kStripe = 32;

    void consumeStripe(const unsigned char* stripe);

    std::uint64_t acc_[4];
    std::uint64_t length_ = 0;
    unsigned char pending_[kStripe] = {};
    std::size_t pendingSize_ = 0;
};

// With the seed 0, the only one the program uses.
std::uint64_t XxHash64Of(std::string_view bytes);

} // namespace tivano
