/*
 * Digests a byte stream in stripes of 32 bytes, each stripe feeding four 64-bit accumulators that
 * run side by side. update consumes whole stripes at once and keeps the remainder in pending_, so
 * the way the input is cut up leaves no trace in the result. digest folds the accumulators, the
 * length and the pending bytes into a local value and changes no member.
 */
#include "platform/xxhash64.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace tivano {

namespace {

constexpr std::uint64_t kPrime1 = 0x9E3779B185EBCA87ULL;
constexpr std::uint64_t kPrime2 = 0xC2B2AE3D27D4EB4FULL;
constexpr std::uint64_t kPrime3 = 0x165667B19E3779F9ULL;
constexpr std::uint64_t kPrime4 = 0x85EBCA77C2B2AE63ULL;
constexpr std::uint64_t kPrime5 = 0x27D4EB2F165667C5ULL;

// Lanes are little-endian whatever the machine.
std::uint64_t Read64(const unsigned char* p) {
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i)
        value = value << 8 | p[i];
    return value;
}

// Widened to 64 bits so that the multiplication by a prime in digest is a 64-bit one.
std::uint64_t Read32(const unsigned char* p) {
    std::uint64_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = value << 8 | p[i];
    return value;
}

// Unsigned arithmetic wraps modulo 2^64, which the algorithm counts on.
std::uint64_t Round(std::uint64_t acc, std::uint64_t lane) {
    acc += lane * kPrime2;
    acc = std::rotl(acc, 31);
    return acc * kPrime1;
}

std::uint64_t MergeAccumulator(std::uint64_t acc, std::uint64_t lane) {
    acc ^= Round(0, lane);
    return acc * kPrime1 + kPrime4;
}

std::uint64_t Avalanche(std::uint64_t acc) {
    acc ^= acc >> 33;
    acc *= kPrime2;
    acc ^= acc >> 29;
    acc *= kPrime3;
    acc ^= acc >> 32;
    return acc;
}

} // namespace

// The accumulators of the seed 0.
XxHash64::XxHash64() : acc_{kPrime1 + kPrime2, kPrime2, 0, 0 - kPrime1} {}

void XxHash64::consumeStripe(const unsigned char* stripe) {
    for (int lane = 0; lane < 4; ++lane)
        acc_[lane] = Round(acc_[lane], Read64(stripe + 8 * lane));
}

void XxHash64::update(std::string_view bytes) {
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t size = bytes.size();
    length_ += size;
    // With 20 bytes pending and 50 arriving, 12 complete the stripe, the next 32 are consumed
    // straight from the input and 6 stay pending.
    if (pendingSize_ > 0) {
        const std::size_t taken = std::min(kStripe - pendingSize_, size);
        std::memcpy(pending_ + pendingSize_, in, taken);
        pendingSize_ += taken;
        in += taken;
        size -= taken;
        // Going on would reach the last line with size 0 and forget the bytes just stored.
        if (pendingSize_ < kStripe)
            return;
        consumeStripe(pending_);
        pendingSize_ = 0;
    }
    for (; size >= kStripe; in += kStripe, size -= kStripe)
        consumeStripe(in);
    if (size > 0)
        std::memcpy(pending_, in, size);
    pendingSize_ = size;
}

std::uint64_t XxHash64::digest() const {
    std::uint64_t acc = kPrime5;
    // Under 32 bytes no stripe was consumed and the accumulators still hold their starting values,
    // so they are left out.
    if (length_ >= kStripe) {
        acc = std::rotl(acc_[0], 1) + std::rotl(acc_[1], 7) + std::rotl(acc_[2], 12) +
              std::rotl(acc_[3], 18);
        for (const std::uint64_t lane : acc_)
            acc = MergeAccumulator(acc, lane);
    }
    acc += length_;

    const unsigned char* rest = pending_;
    std::size_t size = pendingSize_;
    // Fewer than 32 bytes remain: 15, for instance, go in as one lane of 8, one of 4 and three
    // single bytes.
    for (; size >= 8; rest += 8, size -= 8) {
        acc ^= Round(0, Read64(rest));
        acc = std::rotl(acc, 27) * kPrime1 + kPrime4;
    }
    if (size >= 4) {
        acc ^= Read32(rest) * kPrime1;
        acc = std::rotl(acc, 23) * kPrime2 + kPrime3;
        rest += 4;
        size -= 4;
    }
    for (; size > 0; ++rest, --size) {
        acc ^= *rest * kPrime5;
        acc = std::rotl(acc, 11) * kPrime1;
    }
    return Avalanche(acc);
}

std::uint64_t XxHash64Of(std::string_view bytes) {
    XxHash64 hash;
    hash.update(bytes);
    return hash.digest();
}

} // namespace tivano
