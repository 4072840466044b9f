/*
 * Tells from a frame's leading bytes whether a code 1 to 9 occurs among those that give pixels.
 * The first four bytes let CodeStreamBytes say how much to load; ScanReferenceUse then walks
 * either runs or 4-bit codes. storedBytes separates a frame that really ends from bytes not yet
 * loaded, so with the whole frame given the answer is never Unknown.
 */
#include "decode/reference_scan.h"

#include <algorithm>

#include "base/byte_reader.h"

namespace pelmora {

namespace {

// Code 0 wraps to the largest unsigned value, so one comparison rejects both 0 and 10 to 15.
constexpr bool IsReferenceCode(unsigned code) { return code - 1 < 9; }

std::size_t CodeByteCount(std::int32_t width, std::int32_t height) {
    if (width <= 0 || height <= 0) return 0;
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(height) / 2;
}

// Packed: every run byte read while codes are still wanted gives at least one pixel.
ReferenceUse ScanRuns(std::span<const std::uint8_t> leading, std::size_t storedBytes,
                      std::size_t wanted) {
    std::size_t produced = 0;
    std::size_t position = 4;
    for (; position < leading.size() && produced < wanted; ++position) {
        const std::uint8_t run = leading[position];
        if (IsReferenceCode(run >> 4)) return ReferenceUse::Reads;
        produced += (run & 15u) + 1;
    }
    // The last run may overshoot wanted, hence >=. Running out of bytes settles the answer only
    // when the stored frame ends there too.
    if (produced >= wanted || position >= storedBytes) return ReferenceUse::ReadsNone;
    return ReferenceUse::Unknown;
}

// Unpacked: the code bytes as far as the stored bytes reach, two codes each.
ReferenceUse ScanCodeBytes(std::span<const std::uint8_t> leading, std::size_t storedBytes,
                           std::size_t codeBytes) {
    const std::size_t coded = std::min(storedBytes - 4, codeBytes);
    // Too few bytes give Unknown even if a code 1 to 9 is already among them, unlike in the run
    // scan.
    if (leading.size() - 4 < coded) return ReferenceUse::Unknown;
    for (std::size_t k = 0; k < coded; ++k) {
        const std::uint8_t both = leading[4 + k];
        if (IsReferenceCode(both >> 4) || IsReferenceCode(both & 15u)) return ReferenceUse::Reads;
    }
    return ReferenceUse::ReadsNone;
}

}  // namespace

std::size_t CodeStreamBytes(std::int32_t width, std::int32_t height,
                            std::span<const std::uint8_t> firstBytes, std::size_t storedBytes) {
    if (storedBytes < 4 || firstBytes.size() < 4) return storedBytes;
    const std::uint32_t packedLength = LoadBe32(firstBytes.data());
    const std::uint64_t stream =
        packedLength != 0 ? packedLength : std::uint64_t{CodeByteCount(width, height)};
    return static_cast<std::size_t>(std::min<std::uint64_t>(storedBytes, 4 + stream));
}

ReferenceUse ScanReferenceUse(std::int32_t width, std::int32_t height,
                              std::span<const std::uint8_t> leading, std::size_t storedBytes) {
    // A frame without its four bytes of L gives every pixel 00 00.
    if (storedBytes < 4) return ReferenceUse::ReadsNone;
    if (leading.size() < 4) return ReferenceUse::Unknown;
    const std::size_t codeBytes = CodeByteCount(width, height);
    // Doubling the halved count leaves out the last pixel of an odd-sized picture, which has no
    // code: 3 x 3 wants 8.
    if (LoadBe32(leading.data()) != 0) return ScanRuns(leading, storedBytes, 2 * codeBytes);
    return ScanCodeBytes(leading, storedBytes, codeBytes);
}

}  // namespace pelmora
