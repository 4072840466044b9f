#pragma once

// The XVD container, for its reader and its writers. A 192-byte header at offset 0; the fields
// from offset 136 on are big-endian 32-bit numbers, read as signed.
//
//   offset  field              rule
//   0       magic              the format's four first bytes ("XVDF")
//   4       (132 bytes)        not interpreted; writers store zeros
//   136     xfFormatRevision   first two bytes 00 02; the last two are not examined
//   140     xfFrameOffset      file offset of frame 0
//   144     xfTableOffset      image size table (4 * N bytes), the sound size table after it
//   148     xfFrameCount       N
//   152     xfXLength          frame width, even
//   156     xfYLength          frame height
//   160     xfAspectRatio      0: 1.0, 1: 1.25, anything else reported and taken as 1.0
//   164     xfCompressMode     0: raw frames, otherwise compressed against the previous frame
//   168     xfTimeScale        time units per second
//   172     xfFrameDuration    time units per frame
//   176     (12 bytes)         not interpreted; writers store zeros
//   188     xfFrameGap         bytes after each frame's image data
//
// The poster follows at 192 as a raw picture whatever xfCompressMode says. Both tables hold one
// big-endian 32-bit entry per frame. Offsets are 32-bit fields, so a writer's tables and frames
// start within the first 2 GiB.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "base/byte_reader.h"
#include "base/byte_writer.h"
#include "movie/movie_limits.h"

namespace pelmora {

inline constexpr std::size_t kXvdHeaderBytes = 192;
inline constexpr std::size_t kXvdMagicBytes = 4;
inline constexpr std::int64_t kXvdPosterOffset = kXvdHeaderBytes;
inline constexpr std::size_t kXvdTableEntryBytes = 4;
// Offsets are 32-bit fields: every part of a movie must lie below this.
inline constexpr std::int64_t kXvdOffsetLimit = 0x7FFFFFFF;

// The revision writers store; readers look at its upper half only.
inline constexpr std::uint32_t kXvdFormatRevision = 0x00020000;
constexpr bool XvdRevisionKnown(std::int32_t xfFormatRevision) {
    return static_cast<std::uint32_t>(xfFormatRevision) >> 16 == kXvdFormatRevision >> 16;
}

inline constexpr std::int32_t kXvdSquarePixels = 0;      // xfAspectRatio: pixel aspect 1.0
inline constexpr std::int32_t kXvdWidePixels = 1;        // xfAspectRatio: pixel aspect 1.25
inline constexpr std::int32_t kXvdRawFrames = 0;         // xfCompressMode
inline constexpr std::int32_t kXvdCompressedFrames = 1;  // what writers store; any value but 0

// The numeric fields, in host order. The parts not interpreted are not kept.
struct XvdFileHeader {
    std::int32_t xfFormatRevision = static_cast<std::int32_t>(kXvdFormatRevision);
    std::int32_t xfFrameOffset = 0;
    std::int32_t xfTableOffset = 0;
    std::int32_t xfFrameCount = 0;
    std::int32_t xfXLength = 0;
    std::int32_t xfYLength = 0;
    std::int32_t xfAspectRatio = kXvdSquarePixels;
    std::int32_t xfCompressMode = kXvdRawFrames;
    std::int32_t xfTimeScale = 0;
    std::int32_t xfFrameDuration = 0;
    std::int32_t xfFrameGap = 0;
};

// Where each field lies: the one place the offsets above are written as numbers.
struct XvdField {
    std::size_t offset;
    std::int32_t XvdFileHeader::*field;
};
inline constexpr std::array<XvdField, 11> kXvdFields = {{
    {136, &XvdFileHeader::xfFormatRevision},
    {140, &XvdFileHeader::xfFrameOffset},
    {144, &XvdFileHeader::xfTableOffset},
    {148, &XvdFileHeader::xfFrameCount},
    {152, &XvdFileHeader::xfXLength},
    {156, &XvdFileHeader::xfYLength},
    {160, &XvdFileHeader::xfAspectRatio},
    {164, &XvdFileHeader::xfCompressMode},
    {168, &XvdFileHeader::xfTimeScale},
    {172, &XvdFileHeader::xfFrameDuration},
    {188, &XvdFileHeader::xfFrameGap},
}};

using XvdHeaderBytes = std::array<std::uint8_t, kXvdHeaderBytes>;

inline XvdFileHeader LoadXvdFileHeader(const XvdHeaderBytes& bytes) {
    XvdFileHeader header;
    for (const XvdField& field : kXvdFields) {
        header.*field.field = ByteReader{std::span(bytes).subspan(field.offset)}.be32Signed();
    }
    return header;
}

// The whole header: magic, zeros where nothing is interpreted, the fields.
inline XvdHeaderBytes StoreXvdFileHeader(const XvdFileHeader& header, std::string_view magic) {
    XvdHeaderBytes bytes{};
    ByteWriter{std::span(bytes).first(kXvdMagicBytes)}.text(magic);
    for (const XvdField& field : kXvdFields) {
        ByteWriter{std::span(bytes).subspan(field.offset)}.be32Signed(header.*field.field);
    }
    return bytes;
}

}  // namespace pelmora
