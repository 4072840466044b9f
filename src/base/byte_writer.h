#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace pelmora {

// Big-endian stores into raw bytes, the counterparts of LoadBe16 and LoadBe32. The caller
// guarantees that the bytes exist.
constexpr void StoreBe16(std::uint8_t* at, std::uint16_t value) {
    at[0] = static_cast<std::uint8_t>(value >> 8);
    at[1] = static_cast<std::uint8_t>(value);
}
constexpr void StoreBe32(std::uint8_t* at, std::uint32_t value) {
    at[0] = static_cast<std::uint8_t>(value >> 24);
    at[1] = static_cast<std::uint8_t>(value >> 16);
    at[2] = static_cast<std::uint8_t>(value >> 8);
    at[3] = static_cast<std::uint8_t>(value);
}

// The one place where numbers become file bytes, as ByteReader is where they come back. Writers
// size the span for what they store; a store past the end is a bug in the caller, so it stores
// nothing instead of touching memory outside the span, and overflowed() says it happened.
class ByteWriter {
public:
    explicit ByteWriter(std::span<std::uint8_t> bytes) : bytes_(bytes) {}

    std::size_t remaining() const { return bytes_.size() - position_; }
    std::size_t position() const { return position_; }
    bool overflowed() const { return overflowed_; }

    void u8(std::uint8_t value) {
        if (!Room(1)) return;
        bytes_[position_++] = value;
    }
    void be16(std::uint16_t value) {
        if (!Room(2)) return;
        StoreBe16(bytes_.data() + position_, value);
        position_ += 2;
    }
    void be32(std::uint32_t value) {
        if (!Room(4)) return;
        StoreBe32(bytes_.data() + position_, value);
        position_ += 4;
    }
    // A signed field stored as the movie headers declare their numbers: two's complement.
    void be32Signed(std::int32_t value) { be32(static_cast<std::uint32_t>(value)); }
    // Text as its bytes, without a terminator (magic numbers, magic lines).
    void text(std::string_view value) {
        if (!Room(value.size())) return;
        for (const char c : value) bytes_[position_++] = static_cast<std::uint8_t>(c);
    }
    // Moves on without storing: the bytes keep what they held.
    void skip(std::size_t count) {
        if (!Room(count)) return;
        position_ += count;
    }

private:
    bool Room(std::size_t count) {
        if (remaining() >= count) return true;
        overflowed_ = true;
        return false;
    }

    std::span<std::uint8_t> bytes_;
    std::size_t position_ = 0;
    bool overflowed_ = false;
};

}  // namespace pelmora
