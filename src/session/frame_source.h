#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "decode/frame_decoder.h"
#include "decode/pixel_table.h"
#include "movie/movie_reader.h"
#include "session/checkpoint_store.h"
#include "session/working_buffers.h"

namespace pelmora {

// Reads pictures of an open movie into the working buffers: the poster and raw frames straight
// into ReadBuffer, compressed frames rebuilt into the frame buffer of their parity (even frames
// into FrameBufferEven, odd into FrameBufferOdd) against the other one, then converted into the
// 24-bit rows of ImageBuffer.
//
// The reference chain: frame n comes out right when the other parity's buffer holds frame n-1
// (frame 0's reference is a black picture). Every frame made ready here is exact, whatever the
// route to it: frames in ascending order decode one by one; any other move picks the chain up
// at the nearest frame at or before n that is known exactly (a frame still in one of the two
// buffers, a checkpoint, a frame that needs no reference, or black before frame 0) and decodes
// forward from there. Before it decodes, such a move reads the code streams of the frames
// back from n, as far as that start, for a frame that needs no reference (keyframes); what
// they tell is remembered. The only allocations are the checkpoints' slots.
class FrameSource {
public:
    // A rectangle of the picture, top row 0: rows first .. last, columns left .. right.
    struct PictureArea {
        std::int32_t first = 0;
        std::int32_t last = -1;
        std::int32_t left = 0;
        std::int32_t right = -1;
        bool operator==(const PictureArea&) const = default;
    };
    // A few areas, top to bottom, each on rows of its own; none when count is 0.
    struct PictureAreas {
        static constexpr int kMost = 4;
        std::array<PictureArea, kMost> areas{};
        int count = 0;
        const PictureArea* begin() const { return areas.data(); }
        const PictureArea* end() const { return areas.data() + count; }
    };

    // Columns left .. right of one row, empty when left > right.
    struct ColumnRange {
        std::int32_t left = 0;
        std::int32_t right = -1;
        bool empty() const { return left > right; }
        bool operator==(const ColumnRange&) const = default;
    };

    // The columns of a row cut into at most 64 blocks of ColumnBlockWidth pixels each (the last
    // cut at the picture's edge): bit i stands for block i. A block is a multiple of 16 pixels,
    // the widest step of a conversion, and small enough that the still stretches between the
    // changes of a row are not converted: a span from a row's first to its last change takes
    // about twice the pixels on camera-like pictures.
    using ColumnBlocks = std::uint64_t;
    static std::int32_t ColumnBlockWidth(std::int32_t width);

    FrameSource(File& MovieFile, const MovieHeader& header, const WorkingBuffers& buffers,
                const PixelTable& pixels,
                std::size_t checkpointBudget = CheckpointStore::kDefaultBudget);

    // Reads the raw poster and converts it into ImageBuffer. Leaves the chain untouched.
    void ReadPoster();
    // Reads the raw poster's bytes, for a program that shows no picture but must know that the
    // poster reads: in pieces of at most kPosterPiece bytes, each over the start of ReadBuffer
    // (so a poster no larger than a piece is left whole there). At 4K, converting the poster or
    // touching a whole fresh frame buffer costs more than the rest of the open.
    void ReadPosterUnconverted();
    static constexpr std::size_t kPosterPiece = std::size_t{1} << 20;
    // Reads the raw poster's bytes for a program that converts frames into pictures of its own
    // (FetchFrame), leaving ReadBuffer as ReadPoster leaves it wherever a later frame can show
    // it: whole for a raw movie, whose short frames show the rest of the poster's bytes; in
    // pieces, as ReadPosterUnconverted reads it, for a compressed movie, whose frames never
    // read what an earlier read left.
    void ReadPosterForFetch();
    // Makes frame n (0..LastFrame) ready, exactly as decoding every frame from 0 in order gives
    // it, and converts it into ImageBuffer. A raw frame is read as stored.
    void ReadFrame(std::int32_t n);
    // Makes frame n ready as ReadFrame does, but leaves ImageBuffer alone: for a program that
    // converts into pictures of its own (ConvertInto) and keeps several of them, each a few
    // frames old, so that it needs to know row by row what each frame changed (FetchedRows).
    void FetchFrame(std::int32_t n);
    // Where the frame of the last FetchFrame differs from the frame the FetchFrame before it
    // made ready: per row of the picture, top row first, the blocks of columns in which the row
    // differs (ColumnBlocks; for a packed frame, the blocks its codes do not take whole from
    // the frame before, which may now and then take in a block whose pixels came out the same).
    // Meaningful only when FetchedAll is false.
    std::span<const ColumnBlocks> FetchedRows() const { return fetchedRows_; }
    // True when the last FetchFrame cannot tell its frame from the one before (it is not the
    // next compressed frame after it): the whole picture counts as changed.
    bool FetchedAll() const { return fetchedAll_; }
    // Converts the given columns of picture rows first .. last of the frame the last ReadFrame
    // or FetchFrame made ready into a picture of the caller's: 24-bit rows top row first,
    // stride bytes apart from picture (row 0), laid out as ImageBuffer's rows are (blue, green,
    // red, then zero bytes up to RowBytes, which are written with every row). Rows and columns
    // outside the picture are left out.
    void ConvertInto(std::uint8_t* picture, std::size_t stride, std::int32_t first,
                     std::int32_t last, ColumnRange columns) const;

    // Makes frames start..end ready in ascending order without converting them; an empty range
    // (end < start) reads nothing. For compressed movies.
    void DecodeRange(std::int32_t start, std::int32_t end);

    const CheckpointStore& Checkpoints() const { return checkpoints_; }

    // Where the picture in ImageBuffer changed at the last ReadPoster or ReadFrame: the last
    // fetch rewrote the rows of these areas, whole, and the pixels outside the areas already
    // held the new picture. Only a compressed frame shown right after the frame before it can
    // leave pixels alone: they are neither converted again nor, in the window, drawn again.
    // Changed rows less than kJoinGap rows apart share an area, the last area takes in any
    // beyond PictureAreas::kMost, and an area's columns run from the leftmost to the rightmost
    // changed pixel of its rows.
    static constexpr std::int32_t kJoinGap = 8;
    // After a FetchFrame they tell where its frame differs from the one before, as far as known.
    const PictureAreas& ChangedAreas() const { return changed_; }
    // True when the last fetch changed the whole picture, as far as ChangedAreas tells.
    bool ChangedAll() const;

    // The 16-bit frame last made ready for conversion, and the reference of the last decode.
    const std::uint8_t* DecodedFrame() const { return DecodedFrame_; }
    const std::uint8_t* ReferenceFrame() const { return ReferenceFrame_; }

private:
    // Held: nothing known to be in a buffer.
    static constexpr std::int32_t kNothing = std::numeric_limits<std::int32_t>::min();
    // Held: the black picture frame 0 is decoded against, in the odd buffer.
    static constexpr std::int32_t kBlack = -1;

    // Throws std::out_of_range unless n is a frame of the movie: callers ask for no other.
    void CheckFrameNumber(std::int32_t n) const;
    // ImageSizeTable[n]; throws IoError for a size ReadBuffer cannot take.
    std::int32_t StoredSize(std::int32_t n) const;
    // Reads ImageSizeTable[n] bytes of frame n into ReadBuffer; returns the stored size.
    std::int32_t ReadStoredFrame(std::int32_t n);
    // Whether frame n decodes the same against any reference, read from its code stream into
    // ReadBuffer without decoding.
    bool ReadsNoReference(std::int32_t n);
    // The standalone frame nearest below or at n and after first, learning the kinds of the
    // frames on the way; kNothing when there is none.
    std::int32_t LookBackForStandalone(std::int32_t first, std::int32_t n);
    // A move that decodes fewer frames than this goes forward at once: reading the codes on the
    // way back would cost about as many reads as a frame that needs no reference could save.
    static constexpr std::int32_t kShortestLookBack = 16;
    // Brings exact frame n into the buffer of its parity.
    void MakeReady(std::int32_t n);
    // MakeReady for a frame that is neither held nor next after a held frame.
    void Rebuild(std::int32_t n);
    // Reads and decodes frame n; the other buffer holds frame n-1, or n needs no reference.
    void DecodeNext(std::int32_t n);
    std::uint8_t* Buffer(std::int32_t n) const;
    // Converts the areas of frame into the same places of ImageBuffer and notes the areas as
    // changed.
    void Convert(const std::uint8_t* frame, const PictureAreas& areas);
    PictureAreas WholePicture() const;

    File& MovieFile_;
    const MovieHeader& header_;
    const WorkingBuffers& buffers_;
    const PixelTable& pixels_;
    // The neighbour offsets for this movie's width.
    const DeltaTable delta_;
    const std::uint8_t* DecodedFrame_ = nullptr;
    const std::uint8_t* ReferenceFrame_ = nullptr;
    // The frame each buffer holds exactly ([0] even, [1] odd), kBlack or kNothing.
    std::int32_t held_[2] = {kNothing, kNothing};
    // The frame whose picture ImageBuffer holds, or kNothing (the poster, a raw frame, none).
    std::int32_t converted_ = kNothing;
    PictureAreas changed_;
    // The frame of the last FetchFrame, or kNothing; and where it changed, row by row.
    std::int32_t fetched_ = kNothing;
    bool fetchedAll_ = true;
    std::vector<ColumnBlocks> fetchedRows_;
    // The compressed frame n whose rows that differ from frame n-1 all lie in changed_'s areas,
    // or kNothing.
    std::int32_t changedFrame_ = kNothing;
    // The packed frame whose codes CodeBuffer holds, or kNothing.
    std::int32_t codesFrame_ = kNothing;
    CheckpointStore checkpoints_;
};

// Where two 16-bit pictures of width x height differ, in areas as FrameSource::ChangedAreas
// gives them. Given the codes that a was decoded from against b (codes not null: one byte per
// pixel, as DecodeFrame leaves them), rows whose codes are all 5 take b's row whole and are not
// compared.
FrameSource::PictureAreas DifferingAreas(const std::uint8_t* a, const std::uint8_t* b,
                                         std::int32_t width, std::int32_t height,
                                         const std::uint8_t* codes);

// DifferingAreas with the rows told one by one: rows[y] (one per row of the pictures) gets the
// blocks of ColumnBlockWidth(width) columns in which row y of a and b differ. Given the codes
// of a (codes not null), it gets the blocks with a code other than 5 instead, without comparing
// their pixels: every block that differs, and seldom one that does not. Returns the areas
// DifferingAreas gives for the same pictures (exact either way).
FrameSource::PictureAreas DifferingBlocks(const std::uint8_t* a, const std::uint8_t* b,
                                          std::int32_t width, std::int32_t height,
                                          const std::uint8_t* codes,
                                          std::span<FrameSource::ColumnBlocks> rows);

}  // namespace pelmora
