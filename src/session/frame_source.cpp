#include "session/frame_source.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <span>
#include <stdexcept>
#include <string>

#include "decode/reference_scan.h"

namespace pelmora {

namespace {

int Parity(std::int32_t n) { return n & 1; }  // -1 (black) is odd

using PictureArea = FrameSource::PictureArea;
using PictureAreas = FrameSource::PictureAreas;

// Eight bytes as one word; the byte first in memory is the word's lowest on a little-endian
// host, its highest on a big-endian one.
std::uint64_t Word(const std::uint8_t* bytes) {
    std::uint64_t word;
    std::memcpy(&word, bytes, 8);
    return word;
}

// Of a word of two XORed words, the index in memory of the first and of the last differing
// byte.
std::size_t FirstByteIn(std::uint64_t difference) {
    const int bit = std::endian::native == std::endian::little ? std::countr_zero(difference)
                                                               : std::countl_zero(difference);
    return static_cast<std::size_t>(bit) / 8;
}
std::size_t LastByteIn(std::uint64_t difference) {
    const int bit = std::endian::native == std::endian::little ? std::countl_zero(difference)
                                                               : std::countr_zero(difference);
    return 7 - static_cast<std::size_t>(bit) / 8;
}

// The first byte from `from` up to end at which a differs from b, end when none does; b is
// either a second array (pattern 0) or, with b null, the byte whose eight copies are pattern.
// Thirty-two bytes at a time while they last: most of a scan is over equal bytes.
std::size_t FirstDifferingByte(const std::uint8_t* a, const std::uint8_t* b, std::uint64_t pattern,
                               std::size_t from, std::size_t end) {
    const auto other = [&](std::size_t at) { return b != nullptr ? Word(b + at) : pattern; };
    std::size_t at = from;
    for (; end - at >= 32; at += 32) {
        if (((Word(a + at) ^ other(at)) | (Word(a + at + 8) ^ other(at + 8)) |
             (Word(a + at + 16) ^ other(at + 16)) | (Word(a + at + 24) ^ other(at + 24))) != 0) {
            break;
        }
    }
    for (; end - at >= 8; at += 8) {
        const std::uint64_t difference = Word(a + at) ^ other(at);
        if (difference != 0) return at + FirstByteIn(difference);
    }
    const auto byteOf = [&](std::size_t i) {
        return b != nullptr ? b[i] : static_cast<std::uint8_t>(pattern);
    };
    for (; at < end; ++at) {
        if (a[at] != byteOf(at)) return at;
    }
    return end;
}

// The last byte before end and at or after from at which a differs from b (as above); end
// when none does.
std::size_t LastDifferingByte(const std::uint8_t* a, const std::uint8_t* b, std::uint64_t pattern,
                              std::size_t from, std::size_t end) {
    const auto other = [&](std::size_t at) { return b != nullptr ? Word(b + at) : pattern; };
    std::size_t stop = end;  // bytes stop .. end - 1 are equal
    for (; stop - from >= 32; stop -= 32) {
        const std::size_t at = stop - 32;
        if (((Word(a + at) ^ other(at)) | (Word(a + at + 8) ^ other(at + 8)) |
             (Word(a + at + 16) ^ other(at + 16)) | (Word(a + at + 24) ^ other(at + 24))) != 0) {
            break;
        }
    }
    for (; stop - from >= 8; stop -= 8) {
        const std::uint64_t difference = Word(a + stop - 8) ^ other(stop - 8);
        if (difference != 0) return stop - 8 + LastByteIn(difference);
    }
    const auto byteOf = [&](std::size_t i) {
        return b != nullptr ? b[i] : static_cast<std::uint8_t>(pattern);
    };
    while (stop > from) {
        --stop;
        if (a[stop] != byteOf(stop)) return stop;
    }
    return end;
}

// Eight codes 5, the reference's pixel in place, one byte each.
constexpr std::uint64_t kEightStillCodes = 0x0505050505050505;

// Whether count bytes (a multiple of 8) at a equal those at b, or with b null each a byte of
// pattern; a block at a time, without stopping early.
bool BlockEqual(const std::uint8_t* a, const std::uint8_t* b, std::uint64_t pattern,
                std::size_t count) {
    std::uint64_t difference = 0;
    for (std::size_t at = 0; at < count; at += 8) {
        difference |= Word(a + at) ^ (b != nullptr ? Word(b + at) : pattern);
    }
    return difference == 0;
}

// The area that changed row y joins: the last one when y lies less than kJoinGap rows below
// it (or no more areas may be opened), else a new one with no columns yet. Rows come in order.
PictureArea& AreaOfChangedRow(PictureAreas& areas, std::int32_t y, std::int32_t width) {
    PictureArea* last = areas.count > 0 ? &areas.areas[areas.count - 1] : nullptr;
    if (last == nullptr ||
        (y - last->last >= FrameSource::kJoinGap && areas.count < PictureAreas::kMost)) {
        last = &areas.areas[areas.count++];
        *last = {y, y, width, -1};
    }
    last->last = y;
    return *last;
}

// Takes row y, whose changed pixels run from columns.left to columns.right, into areas.
void AddChangedRow(PictureAreas& areas, std::int32_t y, FrameSource::ColumnRange columns,
                   std::int32_t width) {
    PictureArea& area = AreaOfChangedRow(areas, y, width);
    area.left = std::min(area.left, columns.left);
    area.right = std::max(area.right, columns.right);
}

}  // namespace

PictureAreas DifferingBlocks(const std::uint8_t* a, const std::uint8_t* b, std::int32_t width,
                             std::int32_t height, const std::uint8_t* codes,
                             std::span<FrameSource::ColumnBlocks> rows) {
    const auto columns = static_cast<std::size_t>(std::max(width, 0));
    const auto blockWidth = static_cast<std::size_t>(FrameSource::ColumnBlockWidth(width));
    const std::size_t rowBytes = columns * 2;
    PictureAreas areas;
    for (std::int32_t y = 0; y < height; ++y) {
        const auto row = static_cast<std::size_t>(y);
        const std::uint8_t* rowA = a + row * rowBytes;
        const std::uint8_t* rowB = b + row * rowBytes;
        const std::uint8_t* rowCodes = codes != nullptr ? codes + row * columns : nullptr;
        FrameSource::ColumnBlocks changed = 0;
        std::size_t block = 0;
        for (std::size_t x = 0; x < columns; x += blockWidth, ++block) {
            const std::size_t end = std::min(x + blockWidth, columns);
            const bool whole = end - x == blockWidth;  // else the row's last, cut short
            // Pixels whose code is 5 hold their reference's pixel: a block of them is still.
            if (rowCodes != nullptr &&
                (whole ? BlockEqual(rowCodes + x, nullptr, kEightStillCodes, blockWidth)
                       : FirstDifferingByte(rowCodes, nullptr, kEightStillCodes, x, end) == end)) {
                continue;
            }
            // Of the blocks with other codes nearly all differ (98% on testsrc2): they are
            // taken as they are, sparing the read of both frames' pixels for them.
            if (rowCodes == nullptr &&
                (whole ? BlockEqual(rowA + 2 * x, rowB + 2 * x, 0, 2 * blockWidth)
                       : FirstDifferingByte(rowA, rowB, 0, 2 * x, 2 * end) == 2 * end)) {
                continue;
            }
            changed |= FrameSource::ColumnBlocks{1} << block;
        }
        rows[row] = changed;
        // The areas take the exact first and last differing pixel, from the outer blocks in.
        const auto blockEnd = [&](std::size_t x) { return std::min(x + blockWidth, columns); };
        std::size_t left = rowBytes;
        for (FrameSource::ColumnBlocks rest = changed; rest != 0 && left == rowBytes;
             rest &= rest - 1) {
            const std::size_t x = static_cast<std::size_t>(std::countr_zero(rest)) * blockWidth;
            const std::size_t found = FirstDifferingByte(rowA, rowB, 0, 2 * x, 2 * blockEnd(x));
            if (found != 2 * blockEnd(x)) left = found;
        }
        if (left == rowBytes) continue;  // other codes, the same pixels
        std::size_t right = left;
        for (FrameSource::ColumnBlocks rest = changed; rest != 0;) {
            const int highest = 63 - std::countl_zero(rest);
            const std::size_t x = static_cast<std::size_t>(highest) * blockWidth;
            const std::size_t found = LastDifferingByte(rowA, rowB, 0, 2 * x, 2 * blockEnd(x));
            if (found != 2 * blockEnd(x)) {
                right = found;
                break;
            }
            rest &= ~(FrameSource::ColumnBlocks{1} << highest);
        }
        AddChangedRow(areas, y,
                      {static_cast<std::int32_t>(left / 2), static_cast<std::int32_t>(right / 2)},
                      width);
    }
    return areas;
}

PictureAreas DifferingAreas(const std::uint8_t* a, const std::uint8_t* b, std::int32_t width,
                            std::int32_t height, const std::uint8_t* codes) {
    const auto columns = static_cast<std::size_t>(width);
    const std::size_t rowBytes = columns * 2;
    PictureAreas areas;
    for (std::int32_t y = 0; y < height; ++y) {
        const std::size_t rowStart = static_cast<std::size_t>(y) * columns;
        // Every pixel with code 5: the row is its reference's row.
        if (codes != nullptr && FirstDifferingByte(codes, nullptr, kEightStillCodes, rowStart,
                                                   rowStart + columns) == rowStart + columns) {
            continue;
        }
        const std::uint8_t* rowA = a + static_cast<std::size_t>(y) * rowBytes;
        const std::uint8_t* rowB = b + static_cast<std::size_t>(y) * rowBytes;
        if (std::memcmp(rowA, rowB, rowBytes) == 0) continue;
        PictureArea& area = AreaOfChangedRow(areas, y, width);
        // Only pixels outside the columns the area already has can widen it.
        const auto left = static_cast<std::size_t>(area.left);
        area.left = static_cast<std::int32_t>(FirstDifferingByte(rowA, rowB, 0, 0, 2 * left) / 2);
        const auto from = static_cast<std::size_t>(area.right + 1);
        const std::size_t right = LastDifferingByte(rowA, rowB, 0, 2 * from, rowBytes);
        if (right != rowBytes) area.right = static_cast<std::int32_t>(right / 2);
    }
    return areas;
}

FrameSource::FrameSource(File& MovieFile, const MovieHeader& header, const WorkingBuffers& buffers,
                         const PixelTable& pixels, std::size_t checkpointBudget)
    : MovieFile_(MovieFile),
      header_(header),
      buffers_(buffers),
      pixels_(pixels),
      delta_(MakeDeltaTable(header.info.FrameWidth)),
      fetchedRows_(static_cast<std::size_t>(std::max(header.info.FrameHeight, 0))),
      checkpoints_(static_cast<std::size_t>(header.geometry.Frame16Bytes), checkpointBudget,
                   header.info.LastFrame + 1) {}

std::int32_t FrameSource::ColumnBlockWidth(std::int32_t width) {
    constexpr std::int32_t kStep = 16;
    const std::int32_t perBlock = std::max(width, 0) / 64 + (width % 64 > 0 ? 1 : 0);
    return std::max(kStep, (perBlock + kStep - 1) / kStep * kStep);
}

void FrameSource::ReadPoster() {
    MovieFile_.seek(header_.info.PosterOffset);
    MovieFile_.read(buffers_.ReadBuffer(), static_cast<std::size_t>(header_.geometry.Frame16Bytes));
    converted_ = kNothing;
    changedFrame_ = kNothing;
    Convert(buffers_.ReadBuffer(), WholePicture());
}

void FrameSource::ReadPosterUnconverted() {
    MovieFile_.seek(header_.info.PosterOffset);
    auto left = static_cast<std::size_t>(header_.geometry.Frame16Bytes);
    while (left > 0) {
        const std::size_t piece = std::min(left, kPosterPiece);
        MovieFile_.read(buffers_.ReadBuffer(), piece);
        left -= piece;
    }
    converted_ = kNothing;
    changedFrame_ = kNothing;
}

void FrameSource::ReadPosterForFetch() {
    if (header_.info.CompressMode != 0) {
        ReadPosterUnconverted();
        return;
    }
    MovieFile_.seek(header_.info.PosterOffset);
    MovieFile_.read(buffers_.ReadBuffer(), static_cast<std::size_t>(header_.geometry.Frame16Bytes));
    converted_ = kNothing;
    changedFrame_ = kNothing;
}

void FrameSource::ReadFrame(std::int32_t n) {
    if (header_.info.CompressMode != 0) {
        MakeReady(n);
        // ImageBuffer holds frame n-1 and the other buffer still holds it exactly: only the
        // areas in which frame n differs from it need converting.
        const bool follows = converted_ == n - 1 && held_[Parity(n - 1)] == n - 1;
        const std::uint8_t* codes = codesFrame_ == n ? buffers_.CodeBuffer() + 4 : nullptr;
        const PictureAreas areas =
            follows ? DifferingAreas(DecodedFrame_, Buffer(n - 1), header_.info.FrameWidth,
                                     header_.info.FrameHeight, codes)
                    : WholePicture();
        converted_ = n;
        changedFrame_ = n;
        Convert(DecodedFrame_, areas);
    } else {
        // A raw frame shorter than a whole picture leaves the rest of ReadBuffer as the
        // previous read left it.
        ReadStoredFrame(n);
        DecodedFrame_ = buffers_.ReadBuffer();
        converted_ = kNothing;
        changedFrame_ = kNothing;
        Convert(DecodedFrame_, WholePicture());
    }
}

void FrameSource::FetchFrame(std::int32_t n) {
    if (header_.info.CompressMode == 0) {
        ReadStoredFrame(n);
        DecodedFrame_ = buffers_.ReadBuffer();
        fetched_ = kNothing;
        fetchedAll_ = true;
        return;
    }
    MakeReady(n);
    const bool follows = fetched_ == n - 1 && held_[Parity(n - 1)] == n - 1;
    const std::uint8_t* codes = codesFrame_ == n ? buffers_.CodeBuffer() + 4 : nullptr;
    changed_ = follows ? DifferingBlocks(DecodedFrame_, Buffer(n - 1), header_.info.FrameWidth,
                                         header_.info.FrameHeight, codes, fetchedRows_)
                       : WholePicture();
    changedFrame_ = n;
    fetched_ = n;
    fetchedAll_ = !follows;
}

void FrameSource::ConvertInto(std::uint8_t* picture, std::size_t stride, std::int32_t first,
                              std::int32_t last, ColumnRange columns) const {
    const MovieInfo& info = header_.info;
    const auto sourceRowBytes = static_cast<std::size_t>(info.FrameWidth) * 2;
    first = std::max(first, 0);
    last = std::min(last, info.FrameHeight - 1);
    // One row at a time: ConvertFrame writes bottom-up pictures, and a picture of one row is
    // the same either way up.
    for (std::int32_t y = first; y <= last; ++y) {
        const auto row = static_cast<std::size_t>(y);
        ConvertFrame(info.FrameWidth, 1, DecodedFrame_ + row * sourceRowBytes,
                     picture + row * stride, pixels_, {columns.left, columns.right});
    }
}

void FrameSource::DecodeRange(std::int32_t start, std::int32_t end) {
    for (std::int32_t n = start; n <= end; ++n) MakeReady(n);
}

void FrameSource::CheckFrameNumber(std::int32_t n) const {
    if (n < 0 || n > header_.info.LastFrame) {
        // Callers ask only for frames of the movie: this is a fault of the program, not of the
        // file.
        throw std::out_of_range("there is no frame " + std::to_string(n) + " in \"" +
                                MovieFile_.name() + "\"");
    }
}

std::int32_t FrameSource::StoredSize(std::int32_t n) const {
    CheckFrameNumber(n);
    const std::int32_t storedBytes = header_.index.ImageSizeTable[n];
    // ReadBuffer holds one raw frame; a frame that declares more (or a negative size) cannot
    // be read into it, and fails like a frame that runs past the end of the file.
    if (storedBytes < 0 || storedBytes > header_.geometry.Frame16Bytes) {
        throw IoError("Read error in \"" + MovieFile_.name() + "\" at offset " +
                      std::to_string(header_.index.FrameOffsetTable[n]) + ": frame " +
                      std::to_string(n) + " declares " + std::to_string(storedBytes) +
                      " bytes, more than the " + std::to_string(header_.geometry.Frame16Bytes) +
                      " of a frame");
    }
    return storedBytes;
}

std::int32_t FrameSource::ReadStoredFrame(std::int32_t n) {
    const std::int32_t storedBytes = StoredSize(n);
    MovieFile_.seek(header_.index.FrameOffsetTable[n]);
    MovieFile_.read(buffers_.ReadBuffer(), static_cast<std::size_t>(storedBytes));
    return storedBytes;
}

bool FrameSource::ReadsNoReference(std::int32_t n) {
    const auto storedBytes = static_cast<std::size_t>(StoredSize(n));
    const MovieInfo& info = header_.info;
    std::uint8_t* bytes = buffers_.ReadBuffer();
    // One read takes the whole code stream of a mostly still frame; a longer stream takes a
    // second read for the rest of it, and only a stream too short for its frame the whole frame.
    constexpr std::size_t kFirstRead = 4096;
    std::size_t read = std::min(storedBytes, kFirstRead);
    MovieFile_.seek(header_.index.FrameOffsetTable[n]);
    MovieFile_.read(bytes, read);
    const std::size_t stream =
        CodeStreamBytes(info.FrameWidth, info.FrameHeight, {bytes, read}, storedBytes);
    for (const std::size_t wanted : {stream, storedBytes}) {
        if (wanted > read) {
            MovieFile_.read(bytes + read, wanted - read);
            read = wanted;
        }
        const ReferenceUse use =
            ScanReferenceUse(info.FrameWidth, info.FrameHeight, {bytes, read}, storedBytes);
        if (use != ReferenceUse::Unknown) return use == ReferenceUse::ReadsNone;
    }
    return false;  // not reached: the whole frame always tells
}

std::int32_t FrameSource::LookBackForStandalone(std::int32_t first, std::int32_t n) {
    for (std::int32_t m = n; m > first; --m) {
        switch (checkpoints_.KindOf(m)) {
            case CheckpointStore::Kind::Standalone:
                return m;
            case CheckpointStore::Kind::Dependent:
                continue;
            case CheckpointStore::Kind::Unknown:
                if (ReadsNoReference(m)) {
                    checkpoints_.MarkStandalone(m);
                    return m;
                }
                checkpoints_.MarkDependent(m);
        }
    }
    return kNothing;
}

void FrameSource::MakeReady(std::int32_t n) {
    CheckFrameNumber(n);
    // With its predecessor at hand a frame is read and decoded, also when it is shown again;
    // a frame still held from earlier (after a step back) is taken as it is.
    if (held_[Parity(n) ^ 1] == n - 1) {
        DecodeNext(n);
    } else if (held_[Parity(n)] == n) {
        DecodedFrame_ = Buffer(n);
    } else {
        Rebuild(n);
    }
}

void FrameSource::Rebuild(std::int32_t n) {
    // Where to pick the chain up: the start with the fewest frames to decode, and of equal
    // starts the one that copies nothing. first is the first frame decoded.
    enum class From { Black, Stored, Standalone, Held };
    From from = From::Black;
    std::int32_t first = 0;
    const std::int32_t stored = checkpoints_.StoredAtOrBefore(n);
    if (stored >= 0 && stored + 1 > first) {
        from = From::Stored;
        first = stored + 1;
    }
    const std::int32_t standalone = checkpoints_.StandaloneAtOrBefore(n);
    if (standalone >= first) {
        from = From::Standalone;
        first = standalone;
    }
    for (const std::int32_t held : held_) {
        if (held >= kBlack && held < n && held + 1 >= first) {
            from = From::Held;
            first = held + 1;
        }
    }
    // On a long move, a frame between there and n that reads no reference is a nearer start;
    // the codes of the frames on the way tell, without decoding them.
    const std::int32_t nearer =
        n - first >= kShortestLookBack ? LookBackForStandalone(first, n) : kNothing;
    if (nearer != kNothing) {
        from = From::Standalone;
        first = nearer;
    }

    if (from == From::Black) {
        std::memset(Buffer(kBlack), 0, static_cast<std::size_t>(header_.geometry.Frame16Bytes));
        held_[Parity(kBlack)] = kBlack;
    } else if (from == From::Stored) {
        checkpoints_.Restore(stored, Buffer(stored));
        held_[Parity(stored)] = stored;
        DecodedFrame_ = Buffer(stored);
    }
    // A read error on the way ends the move here; the frames decoded so far stay held.
    for (std::int32_t m = first; m <= n; ++m) DecodeNext(m);
}

void FrameSource::DecodeNext(std::int32_t n) {
    const std::int32_t storedBytes = ReadStoredFrame(n);
    std::uint8_t* output = Buffer(n);
    const std::uint8_t* reference = Buffer(n - 1);
    DecodedFrame_ = output;
    ReferenceFrame_ = reference;
    const MovieInfo& info = header_.info;
    // The output buffer still holding frame n-2 differs from frame n-1 only in the rows where
    // n-1 changed: the decoder need not copy n-1's still pixels anywhere else.
    std::array<RowSpan, PictureAreas::kMost> changedRows;
    StaleRows stale;
    if (changedFrame_ == n - 1 && held_[Parity(n)] == n - 2 && held_[Parity(n - 1)] == n - 1) {
        for (int i = 0; i < changed_.count; ++i) {
            changedRows[static_cast<std::size_t>(i)] = {changed_.areas[i].first,
                                                        changed_.areas[i].last};
        }
        stale = {false, std::span<const RowSpan>(changedRows.data(),
                                                 static_cast<std::size_t>(changed_.count))};
    }
    const std::span<const std::uint8_t> stored(buffers_.ReadBuffer(),
                                               static_cast<std::size_t>(storedBytes));
    const bool readsReference = DecodeFrame(info.FrameWidth, info.FrameHeight, stored, output,
                                            reference, buffers_.CodeBuffer(), delta_, stale);
    codesFrame_ = CodesPacked(stored) ? n : kNothing;
    held_[Parity(n)] = n;
    if (readsReference) {
        checkpoints_.MarkDependent(n);
    } else {
        checkpoints_.MarkStandalone(n);
    }
    checkpoints_.Offer(n, output);
}

std::uint8_t* FrameSource::Buffer(std::int32_t n) const {
    return Parity(n) == 0 ? buffers_.FrameBufferEven() : buffers_.FrameBufferOdd();
}

PictureAreas FrameSource::WholePicture() const {
    PictureAreas areas;
    const MovieInfo& info = header_.info;
    if (info.FrameHeight > 0 && info.FrameWidth > 0) {
        areas.areas[areas.count++] = {0, info.FrameHeight - 1, 0, info.FrameWidth - 1};
    }
    return areas;
}

bool FrameSource::ChangedAll() const {
    const PictureAreas whole = WholePicture();
    return whole.count == 0 || (changed_.count == 1 && changed_.areas[0] == whole.areas[0]);
}

void FrameSource::Convert(const std::uint8_t* frame, const PictureAreas& areas) {
    changed_ = areas;
    // ImageBuffer is bottom-up: picture row y is its row FrameHeight - 1 - y.
    const MovieInfo& info = header_.info;
    const auto sourceRowBytes = static_cast<std::size_t>(info.FrameWidth) * 2;
    const auto imageRowBytes = static_cast<std::size_t>(header_.geometry.RowBytes);
    for (const PictureArea& area : areas) {
        ConvertFrame(info.FrameWidth, area.last - area.first + 1,
                     frame + static_cast<std::size_t>(area.first) * sourceRowBytes,
                     buffers_.ImageBuffer() +
                         static_cast<std::size_t>(info.FrameHeight - 1 - area.last) * imageRowBytes,
                     pixels_, {area.left, area.right});
    }
}

}  // namespace pelmora
