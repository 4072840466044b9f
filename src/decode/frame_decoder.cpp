#include "decode/frame_decoder.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "base/byte_reader.h"

namespace pelmora {

namespace {

// The longest run one run byte gives.
constexpr std::size_t kLongestRun = 16;
// A run's codes go into CodeBuffer, one byte each, as one store of this many bytes.
constexpr std::size_t kCodeStoreBytes = 16;
// The fast paths load and store several pixels or codes as one little-endian word.
constexpr bool kLittleEndian = std::endian::native == std::endian::little;
// Runs that start at least this many codes before the end take the fast paths: their code
// store and their block of 16 pixels both end within the buffers.
constexpr std::size_t kFastRunRoom = 2 * kCodeStoreBytes + 1;

// A full run of code 5, the pixels of the reference frame in place: how still parts of a
// picture are stored.
constexpr std::uint8_t kStillRun = 0x5F;
// Codes 1 to 9 copy from the reference frame.
constexpr bool IsReferenceCode(unsigned code) { return code - 1 < 9; }

std::size_t PixelCount(std::int32_t width, std::int32_t height) {
    if (width <= 0 || height <= 0) return 0;
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
}

std::uint32_t ReadPackedLength(std::span<const std::uint8_t> frame) {
    return LoadBe32(frame.data());
}

// Where a frame's codes and literals are, once its first four bytes are known.
struct CodeLayout {
    const std::uint8_t* codeBytes = nullptr;
    std::size_t codedPixels = 0;  // pixels that have a code; the rest receive 00 00
    std::uint64_t literal = 0;    // offset of the first literal; may lie past the stored bytes
};

// The unpacked layout; a packed frame is decoded straight from its runs (DecodeRuns).
CodeLayout LocateUnpackedCodes(std::int32_t width, std::int32_t height,
                               std::span<const std::uint8_t> frame) {
    CodeLayout layout;
    const std::size_t codeBytes = PixelCount(width, height) / 2;
    const std::size_t stored = frame.size() - 4;
    layout.codedPixels = 2 * std::min(stored, codeBytes);
    layout.codeBytes = frame.data() + 4;
    // (H / 2) * W rather than W * H / 2: for an odd height the literals start inside the code
    // bytes, as the format lays such frames out.
    layout.literal = 4 + static_cast<std::uint64_t>(height / 2) * static_cast<std::uint64_t>(width);
    return layout;
}

// For each code 1..15 the address of the neighbour of pixel 0 (inside the guard bands for the
// offsets MakeDeltaTable gives), so pixel p's source is at[code] + 2p.
struct Neighbours {
    Neighbours(std::uint8_t* output, const std::uint8_t* reference, const DeltaTable& delta) {
        at[0] = reference;  // never read: code 0 takes a literal
        for (std::size_t code = 1; code < 16; ++code) {
            const std::uint8_t* frameStart = code <= 9 ? reference : output;
            at[code] = frameStart + static_cast<std::ptrdiff_t>(delta[code]) * 2;
        }
    }
    const std::uint8_t* at[16];
};

// The literal stream: the stored frame and the offset of the next literal, which may lie past
// the stored bytes (every code 0 moves it on by 2, present or not).
struct Literals {
    const std::uint8_t* frame;
    std::uint64_t size;
    std::uint64_t next;

    // True when count literals from offset lie within the stored bytes.
    bool Present(std::uint64_t offset, std::size_t count) const {
        return offset <= size && size - offset >= 2 * count;
    }
};

// Every pixel is two bytes copied as stored. The decode loops keep the literal offset in a
// local variable: a member would be reloaded after every store to the output, which may alias
// it as far as the compiler knows. Decisions per pixel stay branches: on this decoder's loops
// they cost less than choosing the source by masks, which chains every pixel's load to the
// literal offset of the pixel before.

// One pixel with every check: a literal beyond the stored bytes gives 00 00.
inline void DecodeChecked(unsigned code, std::size_t pixel, std::uint8_t* output,
                          const Neighbours& neighbours, const Literals& literals,
                          std::uint64_t& literal) {
    std::uint16_t value = 0;
    if (code != 0) {
        std::memcpy(&value, neighbours.at[code] + 2 * pixel, 2);
    } else {
        if (literals.Present(literal, 1)) std::memcpy(&value, literals.frame + literal, 2);
        literal += 2;
    }
    std::memcpy(output + 2 * pixel, &value, 2);
}

// A run of count pixels with the same code, from pixel first on, decoded one pixel after the
// other with every check.
void DecodeCheckedRun(unsigned code, std::size_t first, std::size_t count, std::uint8_t* output,
                      const Neighbours& neighbours, const Literals& literals,
                      std::uint64_t& literal) {
    for (std::size_t pixel = first; pixel < first + count; ++pixel) {
        DecodeChecked(code, pixel, output, neighbours, literals, literal);
    }
}

// A run of count (1..16) pixels with the same code, from pixel first on, as one block of 16
// pixels. Little-endian hosts only. sources[code] + 2 * first is where the run's pixels come
// from for codes 0 to 13 (for code 0, the next literal). The caller guarantees that 16 pixels
// from first lie in the frame, that the frame is more than 16 pixels wide and, for code 0, that
// 16 literals are present. The pixels stored past the run are stale until the runs after it
// overwrite them (or until the final clearing of the pixels without a code).
//   codes 0-9 read the literals or the reference, codes 10-13 pixels of this frame at least 16
//   pixels back (the width is above 16): all final before the block, so a straight copy is
//   exact;
//   code 15 repeats the pixel before the run and code 14 the two pixels before it: fills.
[[gnu::always_inline]] inline void DecodeBlockRun(unsigned code, std::size_t first,
                                                  std::uint8_t* output,
                                                  const std::uintptr_t* sources) {
    std::uint8_t* out = output + 2 * first;
    if (code < 14) {
        const auto* source = reinterpret_cast<const std::uint8_t*>(sources[code] + 2 * first);
        std::memcpy(out, source, 2 * kLongestRun);
    } else {
        // Two pixels, as stored. Each is loaded on its own: a four-byte load across the ends of
        // two recent block stores would wait for both to reach the cache.
        std::uint16_t beforeLast;
        std::uint16_t last;
        std::memcpy(&beforeLast, out - 4, 2);
        std::memcpy(&last, out - 2, 2);
        const std::uint32_t pattern = code == 15 ? last * std::uint32_t{0x00010001}
                                                 : (beforeLast | std::uint32_t{last} << 16);
        const std::uint64_t fill = pattern * std::uint64_t{0x0000000100000001};
        for (std::size_t at = 0; at < 2 * kLongestRun; at += 8) std::memcpy(out + at, &fill, 8);
    }
}

// Sixteen copies of each code, at 16 times the code: a run byte's high nibble as it stands
// (run & 0xF0) is the offset of its code's copies.
constexpr std::array<std::uint8_t, 256> MakeByteRuns() {
    std::array<std::uint8_t, 256> copies{};
    for (std::size_t at = 0; at < copies.size(); ++at) {
        copies[at] = static_cast<std::uint8_t>(at / 16);
    }
    return copies;
}
alignas(16) constexpr std::array<std::uint8_t, 256> kByteRuns = MakeByteRuns();

// A run as one 16-byte store of its code: the bytes past the run are overwritten by the next
// runs, or cleared after the last one. The caller guarantees 16 bytes of room from first.
// Always inlined: as a call it makes the run loops keep their state on the stack.
[[gnu::always_inline]] inline void StoreCodeRun(std::uint8_t* codes, std::size_t first,
                                                std::uint8_t run) {
    static_assert(kCodeStoreBytes == kLongestRun);
    std::memcpy(codes + first, kByteRuns.data() + (run & 0xF0u), kCodeStoreBytes);
}

// count pixels, 16 at a time while 16 remain, within the run loop: a call to a library copy
// there would make the loop keep its state on the stack.
[[gnu::always_inline]] inline void CopyPixels(std::uint8_t* out, const std::uint8_t* source,
                                              std::size_t count) {
    std::size_t at = 0;
    for (; at + 2 * kLongestRun <= 2 * count; at += 2 * kLongestRun) {
        std::memcpy(out + at, source + at, 2 * kLongestRun);
    }
    for (; at < 2 * count; at += 2) std::memcpy(out + at, source + at, 2);
}

// A still stretch: count pixels (a multiple of 16) from first on that take reference's pixels
// in place. Copied where output may hold other pixels: everywhere, or (stale not null) in the
// rows it names and in the stretch's first 16 pixels, where the block store of the run before
// it may have reached.
[[gnu::always_inline]] inline void CopyStillStretch(std::uint8_t* output,
                                                    const std::uint8_t* reference,
                                                    std::size_t first, std::size_t count,
                                                    std::size_t width, const StaleRows* stale) {
    if (stale == nullptr) {
        CopyPixels(output + 2 * first, reference + 2 * first, count);
        return;
    }
    CopyPixels(output + 2 * first, reference + 2 * first, kLongestRun);
    for (const RowSpan& rows : stale->rows) {
        if (rows.last < rows.first || rows.last < 0) continue;
        const auto top = static_cast<std::size_t>(std::max(rows.first, 0));
        const auto bottom = static_cast<std::size_t>(rows.last);
        const std::size_t from = std::max(first + kLongestRun, top * width);
        const std::size_t to = std::min(first + count, (bottom + 1) * width);
        if (from < to) CopyPixels(output + 2 * from, reference + 2 * from, to - from);
    }
}

// The pixels of the literal run bytes (high nibble 0) from position on: returns the position
// after the last one taken and adds their pixels to count. Takes no run that would make count
// exceed limit. Eight run bytes at a time while they are all literal runs.
std::size_t TakeLiteralRuns(const std::uint8_t* frame, std::size_t position, std::size_t size,
                            std::size_t limit, std::size_t& count) {
    constexpr std::uint64_t kHighNibbles = 0xF0F0F0F0F0F0F0F0;
    constexpr std::uint64_t kLowNibbles = 0x0F0F0F0F0F0F0F0F;
    while (size - position >= 8) {
        std::uint64_t eight;
        std::memcpy(&eight, frame + position, 8);
        // The eight low nibbles summed in the top byte (at most 120, no carries between bytes).
        const std::size_t pixels = 8 + (((eight & kLowNibbles) * 0x0101010101010101) >> 56);
        if ((eight & kHighNibbles) != 0 || limit - count < pixels) break;
        count += pixels;
        position += 8;
    }
    while (position < size && frame[position] < 0x10 && limit - count > frame[position]) {
        count += frame[position] + 1u;
        ++position;
    }
    return position;
}

// True when the run byte at position and the eight after it are all full runs of code 5, the
// start of a still stretch. Nine such runs in a row are rare in the moving parts of a picture,
// and the test has no branch of its own, so the run loop's branch on it is nearly always
// guessed right: a shorter stretch gains less from one copy than a wrongly guessed branch costs.
// The caller guarantees nine run bytes from position.
[[gnu::always_inline]] inline bool StillStretchAt(const std::uint8_t* frame, std::size_t position) {
    constexpr std::uint64_t kEightStillRuns = kStillRun * std::uint64_t{0x0101010101010101};
    std::uint64_t ahead;
    std::memcpy(&ahead, frame + position + 1, 8);
    return (frame[position] == kStillRun) & (ahead == kEightStillRuns);
}

// The run bytes equal to run from position on: returns the position after the last one taken
// and adds their pixels (16 each) to count. Takes no run that would make count exceed limit.
// Eight run bytes at a time while they all are equal.
std::size_t TakeEqualFullRuns(const std::uint8_t* frame, std::size_t position, std::size_t size,
                              std::uint8_t run, std::size_t limit, std::size_t& count) {
    const std::uint64_t eightRuns = run * std::uint64_t{0x0101010101010101};
    while (size - position >= 8 && limit - count >= 8 * kLongestRun) {
        std::uint64_t eight;
        std::memcpy(&eight, frame + position, 8);
        if (eight != eightRuns) break;
        count += 8 * kLongestRun;
        position += 8;
    }
    while (position < size && frame[position] == run && limit - count >= kLongestRun) {
        count += kLongestRun;
        ++position;
    }
    return position;
}

// What a decoder found: how many pixels received a code, and whether one of them had a code 1
// to 9, noted as the codes are decoded rather than by reading them again afterwards.
struct Decoded {
    std::size_t coded = 0;
    bool readsReference = false;
};

// The state of a packed frame's run loop: kept in locals of the loops that inline these steps,
// so that it stays in registers.
struct RunState {
    std::size_t position;   // of the next run byte
    std::size_t produced;   // codes so far
    std::uint64_t literal;  // offset of the next literal
    bool readsReference;
};

// The run loop while every run takes a fast path: at least kFastRunRoom codes remain (the code
// store and the block of 16 pixels end within the buffers) and, with literalsAhead, at least 16
// literals lie within the stored bytes from the next one, so a run of code 0 is a block copy
// chosen without a branch. Without literalsAhead, a run of code 0 is decoded with every check.
// Ends where one of these stops holding, or nine run bytes before the end of the stored bytes
// (so that the test for a still stretch needs no test of its own).
// A run takes one run byte, at most 16 codes and at most 16 literals, so the loop works out how
// many runs certainly keep within those bounds and takes that many with a count as its only
// test; it works the bounds out again after a stretch, which takes more than one run byte.
template <bool literalsAhead>
[[gnu::always_inline]] inline void DecodeFastRuns(RunState& state, const Literals& literals,
                                                  std::size_t wanted, std::uint8_t* output,
                                                  const Neighbours& neighbours, std::uint8_t* codes,
                                                  std::size_t width, const StaleRows* stale) {
    const std::uint8_t* frame = literals.frame;
    const std::size_t size = literals.size;
    constexpr std::size_t kStillTest = 9;  // run bytes the test for a still stretch reads
    if (wanted < kFastRunRoom || size < 2 * kLongestRun + kStillTest) return;
    const std::size_t fastEnd = wanted - kFastRunRoom;  // the last start of a fast run
    const std::uint64_t literalEnd = size - 2 * kLongestRun;
    const std::size_t positionEnd = size - kStillTest;  // the last run byte taken here
    std::size_t position = state.position;
    std::size_t produced = state.produced;
    std::uint64_t literal = state.literal;
    // Bit c set when a run of code c was decoded: one OR a run, tested once at the end.
    unsigned codesSeen = state.readsReference ? 2u : 0u;
    // Where each code's pixels come from, as addresses: pixel p's source is sources[code] + 2p.
    // For code 0 that is the literal stream less twice the codes so far, which a run of
    // literals leaves alone and any other run lowers by twice its length: kept so, code 0
    // takes its block from the table like any other code, with no choice between two sources.
    // As integers: the literal entry may point outside the frame as an address.
    std::uintptr_t sources[16];
    for (std::size_t c = 1; c < 16; ++c)
        sources[c] = reinterpret_cast<std::uintptr_t>(neighbours.at[c]);
    const auto frameAt = reinterpret_cast<std::uintptr_t>(frame);
    while (position <= positionEnd && produced <= fastEnd &&
           (!literalsAhead || literal <= literalEnd)) {
        std::size_t runs = std::min(positionEnd - position, (fastEnd - produced) / kLongestRun);
        if (literalsAhead) {
            runs = std::min<std::uint64_t>(runs, (literalEnd - literal) / (2 * kLongestRun));
        }
        std::uintptr_t literalBase = frameAt + literal - 2 * produced;
        for (++runs; runs != 0; --runs) {
            const std::uint8_t run = frame[position];
            const auto code = static_cast<std::uint8_t>(run >> 4);
            const std::size_t repeats = (run & 15u) + 1;
            if (StillStretchAt(frame, position)) {
                // Code 5 reads the reference frame, another buffer than output: no run of the
                // stretch reads what another one writes, and where output already holds the
                // reference's pixels there is nothing to copy.
                std::size_t count = kLongestRun;
                position =
                    TakeEqualFullRuns(frame, position + 1, size, run, wanted - produced, count);
                CopyStillStretch(output, neighbours.at[code], produced, count, width, stale);
                std::memset(codes + produced, code, count);
                codesSeen |= 1u << code;
                literalBase -= 2 * count;
                produced += count;
                break;
            }
            if (literalsAhead && run == 0x0F) {
                // Back-to-back full runs of literals, as a frame of new pixels is stored: one
                // copy.
                literal = literalBase + 2 * produced - frameAt;
                std::size_t count = kLongestRun;
                const std::size_t after =
                    TakeLiteralRuns(frame, position + 1, size, wanted - produced, count);
                if (literal + 2 * count <= size) {
                    position = after;
                } else {
                    count = kLongestRun;  // not all of their literals are stored: this run alone
                    ++position;
                }
                std::memcpy(output + 2 * produced, frame + literal, 2 * count);
                std::memset(codes + produced, 0, count);
                produced += count;
                break;
            }
            const std::uintptr_t notLiteral = 0 - std::uintptr_t{code != 0};
            if (literalsAhead || code != 0) {
                sources[0] = literalBase;
                DecodeBlockRun(code, produced, output, sources);
            } else {
                std::uint64_t next = literalBase + 2 * produced - frameAt;
                DecodeCheckedRun(0, produced, repeats, output, neighbours, literals, next);
            }
            StoreCodeRun(codes, produced, run);
            codesSeen |= 1u << code;
            literalBase -= notLiteral & (2 * repeats);
            produced += repeats;
            ++position;
        }
        literal = literalBase + 2 * produced - frameAt;
    }
    constexpr unsigned kReferenceCodes = 0x3FE;  // codes 1 to 9
    state = {position, produced, literal, (codesSeen & kReferenceCodes) != 0};
}

// Decodes a packed frame run by run while it fills CodeBuffer with its codes: a run of
// equal codes is one block copy or fill instead of a decision per pixel, and back-to-back runs
// of literals of full length (as a frame of new pixels is stored) are one copy; a stretch of
// full runs of code 5 (as the still parts of a picture are stored) is copied without a decision
// per run, and only where output may not hold the reference's pixels yet. The runs near the
// end of the codes, and all runs of a frame at most 16 pixels wide, are decoded pixel by pixel.
// Every run the loops take gives at least one pixel, so a run of a code 1 to 9 makes the frame
// read its reference.
Decoded DecodeRuns(std::int32_t width, std::int32_t height, const Literals& literals,
                   std::uint8_t* output, const Neighbours& neighbours, std::uint8_t* codes,
                   const StaleRows* stale) {
    const std::size_t wanted = 2 * (PixelCount(width, height) / 2);
    const std::uint8_t* frame = literals.frame;
    const std::size_t size = literals.size;

    RunState state{4, 0, literals.next, false};
    // Below 17 pixels of width, codes 10-13 may read the run they are in: pixel by pixel.
    if (kLittleEndian && width > static_cast<std::int32_t>(kLongestRun)) {
        const auto columns = static_cast<std::size_t>(width);
        DecodeFastRuns<true>(state, literals, wanted, output, neighbours, codes, columns, stale);
        DecodeFastRuns<false>(state, literals, wanted, output, neighbours, codes, columns, stale);
    }
    for (; state.position < size && state.produced < wanted; ++state.position) {
        const std::uint8_t run = frame[state.position];
        const auto code = static_cast<std::uint8_t>(run >> 4);
        const std::size_t count = std::min<std::size_t>((run & 15u) + 1, wanted - state.produced);
        DecodeCheckedRun(code, state.produced, count, output, neighbours, literals, state.literal);
        std::memset(codes + state.produced, code, count);
        state.readsReference |= IsReferenceCode(code);
        state.produced += count;
    }
    return {state.produced, state.readsReference};
}

// Codes a short-run frame expands at a time, one per byte: a stretch that stays in the
// nearest cache while it is decoded.
constexpr std::size_t kChunkCodes = 256;
// Run bytes ChunkCodes takes between two tests of how many codes it has.
constexpr std::size_t kRunsPerTest = 4;

// The codes of the run bytes from position on, one per byte, into chunk: runs are taken while
// fewer than room codes are there, kRunsPerTest at a time while as many run bytes remain, so
// the last group may reach (kRunsPerTest * 16 - 1) codes past room; or until the run bytes
// end. Each run is one 16-byte store of its code, overwritten from its end on by the next.
// Returns how many codes chunk holds.
[[gnu::always_inline]] inline std::size_t ChunkCodes(const std::uint8_t* frame,
                                                     std::size_t& position, std::size_t size,
                                                     std::size_t room, std::uint8_t* chunk) {
    std::size_t filled = 0;
    const auto take = [&](std::uint8_t run) {
        StoreCodeRun(chunk, filled, run);
        filled += (run & 15u) + 1;
    };
    static_assert(kRunsPerTest == 4);
    while (filled < room && size - position >= kRunsPerTest) {
        take(frame[position]);
        take(frame[position + 1]);
        take(frame[position + 2]);
        take(frame[position + 3]);
        position += kRunsPerTest;
    }
    while (filled < room && position < size) take(frame[position++]);
    return filled;
}

// Whether one of count codes, one per byte, is 1 to 9: eight at a time as HoldsReferenceCode
// tests nibbles (a byte of 0..15 is a nibble with a zero high nibble).
bool ChunkReadsReference(const std::uint8_t* chunk, std::size_t count) {
    constexpr std::uint64_t kAtLeast1 = 0x7F7F7F7F7F7F7F7F;
    constexpr std::uint64_t kAtLeast10 = 0x7676767676767676;
    constexpr std::uint64_t kTopBits = 0x8080808080808080;
    std::uint64_t found = 0;
    std::size_t i = 0;
    for (; count - i >= 8; i += 8) {
        std::uint64_t eight;
        std::memcpy(&eight, chunk + i, 8);
        found |= (eight + kAtLeast1) & ~(eight + kAtLeast10);
    }
    for (; i < count; ++i) found |= IsReferenceCode(chunk[i]) ? kTopBits : 0;
    return (found & kTopBits) != 0;
}

// Decodes a packed frame whose runs are short (ShortRuns) a chunk of codes at a time: the
// runs of a chunk are expanded one code per byte on the stack, where the stores of the last
// runs may reach past the chunk's codes, then copied into codes and decoded pixel by pixel,
// without a test of each literal's presence where all the chunk's literals are stored. Cheaper
// than a block copy per run, whose choice of copy or fill is a coin toss when runs are this
// short.
Decoded DecodeShortRuns(std::int32_t width, std::int32_t height, const Literals& literals,
                        std::uint8_t* output, const Neighbours& neighbours, std::uint8_t* codes) {
    const std::size_t wanted = 2 * (PixelCount(width, height) / 2);
    std::uint8_t chunk[kChunkCodes + kRunsPerTest * kLongestRun];
    std::size_t position = 4;
    std::size_t produced = 0;
    std::uint64_t literal = literals.next;
    bool readsReference = false;
    while (produced < wanted && position < literals.size) {
        const std::size_t room = std::min(kChunkCodes, wanted - produced);
        const std::size_t filled = ChunkCodes(literals.frame, position, literals.size, room, chunk);
        // Codes past the frame's last pixel are never used.
        const std::size_t count = std::min(filled, wanted - produced);
        if (!readsReference) readsReference = ChunkReadsReference(chunk, count);
        std::memcpy(codes + produced, chunk, count);
        std::uint8_t* out = output + 2 * produced;
        // count literals at most.
        if (literals.Present(literal, count)) {
            const std::uint8_t* next = literals.frame + literal;
            for (std::size_t i = 0; i < count; ++i) {
                const std::uint8_t code = chunk[i];
                const std::uint8_t* from;
                if (code != 0) {
                    from = neighbours.at[code] + 2 * (produced + i);
                } else {
                    from = next;
                    next += 2;
                }
                std::memcpy(out + 2 * i, from, 2);
            }
            literal = static_cast<std::uint64_t>(next - literals.frame);
        } else {
            for (std::size_t i = 0; i < count; ++i) {
                DecodeChecked(chunk[i], produced + i, output, neighbours, literals, literal);
            }
        }
        produced += count;
    }
    return {produced, readsReference};
}

// True when one of eight code bytes has a high or a low nibble 1 to 9: adding 0x7F to a
// nibble of 0..15 sets the byte's top bit exactly when the nibble is at least 1, adding 0x76
// exactly when it is at least 10, and no carry reaches the next byte.
bool HoldsReferenceCode(std::uint64_t eight) {
    constexpr std::uint64_t kLowNibbles = 0x0F0F0F0F0F0F0F0F;
    constexpr std::uint64_t kAtLeast1 = 0x7F7F7F7F7F7F7F7F;
    constexpr std::uint64_t kAtLeast10 = 0x7676767676767676;
    const auto inRange = [](std::uint64_t nibbles) {
        return (nibbles + kAtLeast1) & ~(nibbles + kAtLeast10);
    };
    constexpr std::uint64_t kTopBits = 0x8080808080808080;
    return ((inRange(eight & kLowNibbles) | inRange((eight >> 4) & kLowNibbles)) & kTopBits) != 0;
}

// Decodes codedPixels codes, two pixels per code byte, strictly in order (an odd count ends
// with the high nibble of a byte). Returns whether one of them was a code 1 to 9: until one has
// turned up, each block of eight code bytes that is not all literals is tested as a whole while
// it is at hand (in a frame that reads its reference one nearly always lies in the first few
// blocks, after which the test is a branch that always goes the same way); the bytes after the
// last block are tested one by one. Never inlined: in DecodeFrame's body its loop keeps less of
// its state in registers and takes 12 to 15% longer.
[[gnu::noinline]] bool DecodeCodeBytes(const std::uint8_t* codeBytes, std::size_t codedPixels,
                                       const Literals& literals, std::uint8_t* output,
                                       const Neighbours& neighbours) {
    std::uint64_t literal = literals.next;
    const std::size_t byteCount = codedPixels / 2;
    // Read each code byte once: a store to the output might alias the code bytes for all the
    // compiler knows, and would make it read them again.
    const auto decodeByte = [&](std::size_t k) {
        const std::uint8_t both = codeBytes[k];
        DecodeChecked(both >> 4, 2 * k, output, neighbours, literals, literal);
        DecodeChecked(both & 15u, 2 * k + 1, output, neighbours, literals, literal);
    };
    bool readsReference = false;
    std::size_t k = 0;
    while (byteCount - k >= 8) {
        std::uint64_t eight;
        std::memcpy(&eight, codeBytes + k, 8);
        if (eight == 0 && literals.Present(literal, 16)) {
            // Sixteen literals, and as many groups of them as follow: one copy.
            const std::size_t first = 2 * k;
            do {
                k += 8;
            } while (byteCount - k >= 8 && (std::memcpy(&eight, codeBytes + k, 8), eight == 0) &&
                     literals.Present(literal + 2 * (2 * k - first), 16));
            const std::size_t bytes = 2 * (2 * k - first);
            std::memcpy(output + 2 * first, literals.frame + literal, bytes);
            literal += bytes;
            continue;
        }
        if (!readsReference) readsReference = HoldsReferenceCode(eight);
        for (const std::size_t end = k + 8; k < end; ++k) decodeByte(k);
    }
    for (; k < byteCount; ++k) {
        readsReference |= IsReferenceCode(codeBytes[k] >> 4) || IsReferenceCode(codeBytes[k] & 15u);
        decodeByte(k);
    }
    if (codedPixels % 2 != 0) {
        const unsigned code = codeBytes[codedPixels / 2] >> 4;
        readsReference |= IsReferenceCode(code);
        DecodeChecked(code, codedPixels - 1, output, neighbours, literals, literal);
    }
    return readsReference;
}

// True when the runs are too short to gain from decoding a run at a time (fewer than 3
// pixels a run byte on average, as in noise): a block store per run then costs more than
// expanding the codes and decoding them pixel by pixel. Either way gives the same pixels, so a
// stream length that is wrong only costs speed.
bool ShortRuns(std::uint32_t packedLength, std::size_t pixels) {
    return 3 * std::uint64_t{packedLength} > pixels;
}

}  // namespace

bool CodesPacked(std::span<const std::uint8_t> frame) {
    return frame.size() >= 4 && ReadPackedLength(frame) != 0;
}

DeltaTable MakeDeltaTable(std::int32_t frameWidth) {
    // 64-bit arithmetic and a modular narrowing keep absurd widths free of signed overflow.
    const std::int64_t w = frameWidth;
    const std::int64_t wide[16] = {0, -w - 1, -w,     -w + 1, -1, 0,      1,  w - 1,
                                   w, w + 1,  -2 * w, -w - 1, -w, -w + 1, -2, -1};
    DeltaTable table{};
    for (std::size_t i = 0; i < table.size(); ++i) table[i] = static_cast<std::int32_t>(wide[i]);
    return table;
}

bool DecodeFrame(std::int32_t width, std::int32_t height, std::span<const std::uint8_t> frame,
                 std::uint8_t* output, const std::uint8_t* reference, std::uint8_t* codes,
                 const DeltaTable& delta, const StaleRows& stale) {
    const std::size_t pixels = PixelCount(width, height);
    Decoded decoded;
    if (frame.size() >= 4) {
        const Neighbours neighbours(output, reference, delta);
        const std::uint32_t packedLength = ReadPackedLength(frame);
        if (packedLength != 0) {
            // 64-bit: L may be close to 4G. An odd L gives 3 + L.
            const std::uint64_t literal = (std::uint64_t{4} + packedLength) & ~std::uint64_t{1};
            const Literals literals{frame.data(), frame.size(), literal};
            std::memset(codes, 0, 4);
            std::uint8_t* codeBytes = codes + 4;
            if (ShortRuns(packedLength, pixels)) {
                decoded = DecodeShortRuns(width, height, literals, output, neighbours, codeBytes);
            } else {
                decoded = DecodeRuns(width, height, literals, output, neighbours, codeBytes,
                                     stale.allRows ? nullptr : &stale);
            }
            // The pixels without a code; this also clears what the last run's store put past
            // its codes.
            std::memset(codeBytes + decoded.coded, 0, pixels - decoded.coded);
        } else {
            const CodeLayout layout = LocateUnpackedCodes(width, height, frame);
            decoded.coded = layout.codedPixels;
            decoded.readsReference =
                DecodeCodeBytes(layout.codeBytes, layout.codedPixels,
                                {frame.data(), frame.size(), layout.literal}, output, neighbours);
        }
    }
    // Pixels without a code; this also clears what the last blocks stored past the last run.
    std::memset(output + 2 * decoded.coded, 0, 2 * (pixels - decoded.coded));
    return decoded.readsReference;
}

}  // namespace pelmora
