#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace pelmora {

// Reverses the bytes of a 32-bit value: a field loaded from four file bytes in host
// (little-endian) order becomes its big-endian value b0 << 24 | b1 << 16 | b2 << 8 | b3.
constexpr std::uint32_t SwapLong(std::uint32_t value) {
    return (value >> 24) | ((value >> 8) & 0x0000FF00u) | ((value << 8) & 0x00FF0000u) |
           (value << 24);
}

// Big-endian values from raw bytes. The caller guarantees that the bytes exist.
constexpr std::uint16_t LoadBe16(const std::uint8_t* at) {
    return static_cast<std::uint16_t>(at[0] << 8 | at[1]);
}
constexpr std::uint32_t LoadBe32(const std::uint8_t* at) {
    return std::uint32_t{at[0]} << 24 | std::uint32_t{at[1]} << 16 | std::uint32_t{at[2]} << 8 |
           at[3];
}

// With the loads above, the one place where file bytes become numbers. Every movie format stores
// its numbers big-endian. Callers check remaining() before they read; a read past the end is a bug
// in the caller, so it returns zero instead of touching memory outside the span.
class ByteReader {
public:
    explicit ByteReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    std::size_t remaining() const { return bytes_.size() - position_; }
    std::size_t position() const { return position_; }

    std::uint8_t u8() {
        if (remaining() < 1) return 0;
        return bytes_[position_++];
    }
    std::uint16_t be16() {
        if (remaining() < 2) return 0;
        const std::uint16_t value = LoadBe16(bytes_.data() + position_);
        position_ += 2;
        return value;
    }
    std::uint32_t be32() {
        if (remaining() < 4) return 0;
        const std::uint32_t value = LoadBe32(bytes_.data() + position_);
        position_ += 4;
        return value;
    }
    // A big-endian 32-bit field read as signed, as the movie headers declare their numbers.
    std::int32_t be32Signed() { return static_cast<std::int32_t>(be32()); }
    void skip(std::size_t count) { position_ += count < remaining() ? count : remaining(); }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t position_ = 0;
};

}  // namespace pelmora
