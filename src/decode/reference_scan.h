#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace pelmora {

// Whether a compressed frame reads its reference frame, told from its code stream alone, without
// decoding a pixel: a frame whose codes that give pixels are all 0 and 10 to 15 (as keyframes are
// written) decodes to the same picture against any reference, so the reference chain can be
// picked up at it. The answer is the one DecodeFrame returns for the frame.

// How many leading bytes of a stored frame of storedBytes bytes hold its code stream, given its
// first four bytes (the whole frame when it is shorter than four): 4 + L for packed codes,
// 4 + W*H/2 for unpacked ones, never more than the frame.
std::size_t CodeStreamBytes(std::int32_t width, std::int32_t height,
                            std::span<const std::uint8_t> firstBytes, std::size_t storedBytes);

enum class ReferenceUse {
    Reads,      // some pixel takes a reference pixel (a code 1 to 9)
    ReadsNone,  // no pixel does
    Unknown,    // the bytes given end before the frame's last code; read the whole frame
};

// Scans leading, the first bytes of a stored frame of storedBytes bytes (leading.size() <=
// storedBytes). Packed runs that stop short of W*H codes go on into the bytes after the stream's
// declared length, as DecodeFrame reads them, so a stream that is too short for its frame asks
// for the whole frame.
ReferenceUse ScanReferenceUse(std::int32_t width, std::int32_t height,
                              std::span<const std::uint8_t> leading, std::size_t storedBytes);

}  // namespace pelmora
