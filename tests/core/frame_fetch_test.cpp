// Reading, rebuilding and converting the pictures of an open movie.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "decode/guard_bands.h"
#include "fixtures/movie_writer.h"
#include "session/frame_source.h"

namespace pelmora {
namespace {

using fixtures::Pixels;
using Bytes = std::vector<std::uint8_t>;

// A movie file in memory that lists the offsets sought and can be made to fail a seek.
class WatchedFile final : public File {
public:
    explicit WatchedFile(Bytes bytes) : File("movie"), inner_(std::move(bytes), "movie") {}

    std::vector<std::int64_t> seeks;
    std::int64_t failingOffset = -1;  // a seek here throws IoError

    bool isOpen() const override { return inner_.isOpen(); }
    void seek(std::int64_t offset) override {
        if (offset == failingOffset) throw IoError("Read error in \"movie\"");
        seeks.push_back(offset);
        inner_.seek(offset);
    }
    std::int64_t position() const override { return inner_.position(); }
    std::int64_t size() const override { return inner_.size(); }
    std::size_t readUpTo(void* destination, std::size_t count) override {
        return inner_.readUpTo(destination, count);
    }
    void write(const void* source, std::size_t count) override { inner_.write(source, count); }
    void close() override { inner_.close(); }

private:
    MemoryFile inner_;
};

// An opened movie with its buffers, as the viewer and the CLI hold it.
struct OpenedMovie {
    WatchedFile file;
    std::unique_ptr<MovieHeader> header = std::make_unique<MovieHeader>();
    std::unique_ptr<WorkingBuffers> buffers;
    std::unique_ptr<PixelTable> pixels = std::make_unique<PixelTable>();
    std::unique_ptr<FrameSource> source;

    explicit OpenedMovie(Bytes bytes) : file(std::move(bytes)) {
        if (!ReadMovieHeader(file, *header, [](const std::string&) {}).accepted) {
            throw std::runtime_error("test movie refused");
        }
        buffers = SetUpWorkingBuffers(*header);
        BuildPixelTable(*pixels);
        source = std::make_unique<FrameSource>(file, *header, *buffers, *pixels);
        file.seeks.clear();  // the header's
    }

    // The frames read since the last call, by number, in order; -1 for the poster.
    std::vector<int> FramesRead() {
        std::vector<int> frames;
        for (std::int64_t offset : file.seeks) {
            int frame = offset == header->info.PosterOffset ? -1 : -2;
            for (int n = 0; frame == -2 && n <= header->info.LastFrame; ++n) {
                if (header->index.FrameOffsetTable[n] == offset) frame = n;
            }
            frames.push_back(frame);
        }
        file.seeks.clear();
        return frames;
    }

    Bytes Decoded() const {
        const auto size = static_cast<std::size_t>(header->geometry.Frame16Bytes);
        return Bytes(source->DecodedFrame(), source->DecodedFrame() + size);
    }
    Bytes Image() const {
        const auto size = static_cast<std::size_t>(header->geometry.ImageBytes);
        return Bytes(buffers->ImageBuffer(), buffers->ImageBuffer() + size);
    }
};

std::vector<Pixels> Frames(int width, int height, int count) {
    std::vector<Pixels> frames;
    for (int i = 0; i < count; ++i) frames.push_back(fixtures::TestPattern(width, height, i));
    return frames;
}

fixtures::XvdDraft Compressed(int width, int height, int count, fixtures::CodeStorage codes) {
    fixtures::XvdDraft draft;
    draft.width = width;
    draft.height = height;
    draft.frames = Frames(width, height, count);
    draft.compressMode = 1;
    draft.codes = codes;
    draft.frameGap = 6;
    return draft;
}

// The blue, green and red bytes a pixel converts to, worked out from its bits here rather
// than through the pixel table.
std::array<std::uint8_t, 3> ExpectedColour(std::uint16_t v) {
    const int low = v & 1;
    auto level = [](int six) { return static_cast<std::uint8_t>((six * 255 + 31) / 63); };
    return {level(v & 63), level(((v >> 11) & 31) * 2 + low), level(((v >> 6) & 31) * 2 + low)};
}

void ExpectImageShows(const OpenedMovie& movie, const Pixels& pixels) {
    const int width = movie.header->info.FrameWidth;
    const int height = movie.header->info.FrameHeight;
    const std::uint8_t* image = movie.buffers->ImageBuffer();
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = image + (height - 1 - y) * movie.header->geometry.RowBytes;
        for (int x = 0; x < width; ++x) {
            const auto colour = ExpectedColour(pixels[y * width + x]);
            ASSERT_EQ(std::memcmp(row + 3 * x, colour.data(), 3), 0) << x << "," << y;
        }
    }
}

TEST(FrameSource, PosterAndRawFramesOfEachFormat) {
    fixtures::VdtDraft vdt;
    vdt.poster = fixtures::TestPattern(128, 120, 99);
    vdt.frames = Frames(128, 120, 3);
    vdt.pcmSize = 100;
    fixtures::SvdDraft svd;
    svd.width = 6;
    svd.height = 5;
    svd.frames = Frames(6, 5, 3);
    svd.poster = fixtures::TestPattern(6, 5, 99);
    fixtures::XvdDraft xvd;
    xvd.width = 10;
    xvd.height = 3;
    xvd.frames = Frames(10, 3, 3);
    xvd.poster = fixtures::TestPattern(10, 3, 99);
    xvd.frameGap = 2;
    std::vector<std::pair<Bytes, std::vector<Pixels>>> movies = {
        {fixtures::WriteVdt(vdt), vdt.frames},
        {fixtures::WriteSvd(svd), svd.frames},
        {fixtures::WriteXvd(xvd), xvd.frames},
    };
    for (auto& [bytes, frames] : movies) {
        OpenedMovie movie(bytes);
        const int width = movie.header->info.FrameWidth;
        const int height = movie.header->info.FrameHeight;
        movie.source->ReadPoster();
        ExpectImageShows(movie, fixtures::TestPattern(width, height, 99));
        for (int n : {2, 0, 1}) {
            movie.source->ReadFrame(n);
            ExpectImageShows(movie, frames[n]);
            EXPECT_EQ(movie.source->DecodedFrame(), movie.buffers->ReadBuffer());
        }
    }
}

TEST(FrameSource, CompressedFramesInOrderRebuildTheMovie) {
    for (auto codes : {fixtures::CodeStorage::Packed, fixtures::CodeStorage::Unpacked}) {
        auto draft = Compressed(16, 6, 8, codes);
        OpenedMovie movie(fixtures::WriteXvd(draft));
        for (int n = 0; n < 8; ++n) {
            movie.source->ReadFrame(n);
            ASSERT_EQ(movie.Decoded(), fixtures::PixelBytes(draft.frames[n])) << n;
            ExpectImageShows(movie, draft.frames[n]);
        }
    }
}

TEST(FrameSource, DecodeRangeKeepsTheChainWhole) {
    auto draft = Compressed(12, 4, 12, fixtures::CodeStorage::Packed);
    OpenedMovie stepped(fixtures::WriteXvd(draft));
    for (int n = 0; n <= 8; ++n) stepped.source->ReadFrame(n);

    OpenedMovie skipped(fixtures::WriteXvd(draft));
    for (int n = 0; n <= 2; ++n) skipped.source->ReadFrame(n);
    const Bytes imageAtTwo = skipped.Image();
    skipped.source->DecodeRange(3, 7);
    EXPECT_EQ(skipped.Image(), imageAtTwo);  // decoded, not converted
    skipped.source->ReadFrame(8);
    EXPECT_EQ(skipped.Decoded(), stepped.Decoded());
    EXPECT_EQ(skipped.Image(), stepped.Image());

    skipped.source->DecodeRange(9, 8);  // empty
    EXPECT_EQ(skipped.Decoded(), stepped.Decoded());
}

TEST(FrameSource, FramesGoToTheBufferOfTheirParity) {
    auto draft = Compressed(8, 2, 11, fixtures::CodeStorage::Packed);
    OpenedMovie movie(fixtures::WriteXvd(draft));
    for (int n = 0; n <= 10; ++n) movie.source->ReadFrame(n);
    EXPECT_EQ(movie.source->DecodedFrame(), movie.buffers->FrameBufferEven());
    EXPECT_EQ(movie.source->ReferenceFrame(), movie.buffers->FrameBufferOdd());
    movie.FramesRead();
    movie.source->ReadFrame(9);  // a step back finds 9 still in the odd buffer
    EXPECT_EQ(movie.FramesRead(), std::vector<int>{});
    EXPECT_EQ(movie.source->DecodedFrame(), movie.buffers->FrameBufferOdd());
    EXPECT_EQ(movie.Decoded(), fixtures::PixelBytes(draft.frames[9]));

    movie.source->ReadPoster();  // the poster leaves the chain alone
    EXPECT_EQ(movie.source->DecodedFrame(), movie.buffers->FrameBufferOdd());
    movie.source->ReadFrame(10);
    EXPECT_EQ(movie.FramesRead(), (std::vector<int>{-1, 10}));
    EXPECT_EQ(movie.Decoded(), fixtures::PixelBytes(draft.frames[10]));
}

std::vector<int> Span(int first, int last) {
    std::vector<int> frames;
    for (int n = first; n <= last; ++n) frames.push_back(n);
    return frames;
}

// The frames a look back reads the codes of, from first down to last.
std::vector<int> Down(int first, int last) {
    std::vector<int> frames = Span(last, first);
    std::reverse(frames.begin(), frames.end());
    return frames;
}

std::vector<int> operator+(std::vector<int> a, const std::vector<int>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Whatever the order of the moves, each frame shown is the frame decoding the movie in order
// from frame 0 gives: the frame the movie was written from.
TEST(FrameSource, EveryMoveShowsTheFrameDecodedInOrder) {
    std::vector<int> backwards = Span(0, 69);
    std::reverse(backwards.begin(), backwards.end());
    const std::vector<std::vector<int>> routes = {
        backwards,
        {69, 0, 35, 34, 17, 50, 49, 3, 68, 16, 15, 33, 32, 31, 64, 48},
        {5, 0, 0, 1, 40, 20, 19, 2},
        {10, 9, 10, 11, 9, 8, 12},
    };
    for (auto codes : {fixtures::CodeStorage::Packed, fixtures::CodeStorage::Unpacked}) {
        const auto draft = Compressed(16, 4, 70, codes);
        for (const auto& route : routes) {
            OpenedMovie movie(fixtures::WriteXvd(draft));
            for (const int n : route) {
                movie.source->ReadFrame(n);
                ASSERT_EQ(movie.Decoded(), fixtures::PixelBytes(draft.frames[n])) << n;
                ExpectImageShows(movie, draft.frames[n]);
            }
            // Skipped frames decoded after a move leave the chain exact too.
            movie.source->DecodeRange(route.back() + 3, route.back() + 5);
            movie.source->ReadFrame(route.back() + 6);
            ASSERT_EQ(movie.Decoded(), fixtures::PixelBytes(draft.frames[route.back() + 6]));
        }
    }
}

// A move reads only the frames after the nearest frame known at or before its target: a
// frame still in a buffer, a checkpoint (every sixteenth frame decoded), or black before
// frame 0. Before it decodes, it reads the codes of the frames back from its target whose kind
// it does not know yet (here none needs no reference), once.
TEST(FrameSource, AMoveDecodesFromTheNearestKnownFrame) {
    const auto draft = Compressed(16, 4, 70, fixtures::CodeStorage::Packed);
    OpenedMovie movie(fixtures::WriteXvd(draft));
    const struct {
        int target;
        std::vector<int> read;
    } moves[] = {
        {40, Down(40, 1) + Span(0, 40)},  // a just opened movie has no checkpoints
        {20, Span(17, 20)},               // from the checkpoint at 16
        {39, Span(33, 39)},               // from 32
        {38, {}},                         // still in the even buffer
        {39, {39}},                       // read again: 38 is at hand
        {40, {40}},                       // one frame forward
        {0, {0}},                         // against black
        {1, {1}},
        {69, Down(69, 41) + Span(33, 69)},  // from the last checkpoint, leaving 48 and 64
        {5, Span(0, 5)},
    };
    for (const auto& move : moves) {
        movie.source->ReadFrame(move.target);
        EXPECT_EQ(movie.FramesRead(), move.read) << move.target;
        ASSERT_EQ(movie.Decoded(), fixtures::PixelBytes(draft.frames[move.target]));
    }
    movie.source->DecodeRange(62, 64);
    EXPECT_EQ(movie.FramesRead(), Span(49, 64));
    const CheckpointStore& checkpoints = movie.source->Checkpoints();
    EXPECT_EQ(checkpoints.StoredCount(), 4u);  // 16, 32, 48, 64
    // Each packed, within its size and one page of token headers.
    EXPECT_LE(checkpoints.BytesHeld(), 4u * (16 * 4 * 2 + checkpoints.PageBytes()));
}

// A frame whose codes copy nothing from its reference is a place to start from: it comes out the
// same against any reference. A move finds it by reading the codes of the frames back from its
// target, and remembers what it read.
TEST(FrameSource, AMoveStartsAtAFrameThatNeedsNoReference) {
    auto draft = Compressed(16, 4, 40, fixtures::CodeStorage::Packed);
    std::vector<Bytes> stored;
    for (int n = 0; n < 40; ++n) {
        // Frame 30 against a reference that differs in every pixel: no code copies from it.
        Pixels unlike = draft.frames[n];
        for (auto& pixel : unlike) pixel ^= 1;
        stored.push_back(fixtures::EncodeFrame(16, 4, draft.frames[n],
                                               n == 30 ? unlike
                                               : n > 0 ? draft.frames[n - 1]
                                                       : Pixels{},
                                               draft.codes));
    }
    draft.storedFrames = stored;
    OpenedMovie movie(fixtures::WriteXvd(draft));
    const struct {
        int target;
        std::vector<int> read;
    } moves[] = {{5, Span(0, 5)},  // a short move decodes forward without looking back
                 {39, Down(39, 30) + Span(30, 39)},
                 {0, {0}},
                 {38, Span(33, 38)},  // from the checkpoint at 32
                 {29, Down(29, 6) + Span(0, 29)},
                 {31, {30, 31}}};
    for (const auto& move : moves) {
        movie.source->ReadFrame(move.target);
        EXPECT_EQ(movie.FramesRead(), move.read) << move.target;
        ASSERT_EQ(movie.Decoded(), fixtures::PixelBytes(draft.frames[move.target]));
    }
}

// A read error on the way to a frame ends the move as any failed fetch: the picture stays, the
// checkpoints taken stay, and the next move picks the chain up where the error left it.
TEST(FrameSource, AReadErrorInTheMiddleOfAMoveEndsIt) {
    const auto draft = Compressed(16, 4, 40, fixtures::CodeStorage::Packed);
    OpenedMovie movie(fixtures::WriteXvd(draft));
    movie.source->ReadFrame(39);  // learns every frame's kind, keeps checkpoints 16 and 32
    movie.source->ReadFrame(3);
    movie.FramesRead();
    movie.file.failingOffset = movie.header->index.FrameOffsetTable[20];
    EXPECT_THROW(movie.source->ReadFrame(25), IoError);
    EXPECT_EQ(movie.FramesRead(), Span(17, 19));
    ExpectImageShows(movie, draft.frames[3]);
    EXPECT_EQ(movie.source->Checkpoints().StoredCount(), 2u);
    EXPECT_THROW(movie.source->DecodeRange(21, 22), IoError);
    EXPECT_EQ(movie.FramesRead(), std::vector<int>{});

    movie.file.failingOffset = -1;
    movie.source->ReadFrame(25);
    EXPECT_EQ(movie.FramesRead(), Span(20, 25));
    EXPECT_EQ(movie.Decoded(), fixtures::PixelBytes(draft.frames[25]));
    ExpectImageShows(movie, draft.frames[25]);
}

TEST(FrameSource, FramesThatCannotBeReadFailAndTouchNothing) {
    fixtures::XvdDraft draft;
    draft.width = 4;
    draft.height = 2;
    draft.frames = Frames(4, 2, 4);
    draft.imageSizes = std::vector<std::int32_t>{16, 17 + 1, -2, 16};  // 18 > a frame's 16 bytes
    draft.frameGap = 2;  // frame 3 starts where frame 2 does: no overlap, which the open refuses
    Bytes bytes = fixtures::WriteXvd(draft);
    bytes.resize(bytes.size() - 30);  // frame 3 runs past the end of the file
    OpenedMovie movie(bytes);
    movie.source->ReadFrame(0);
    const Bytes image = movie.Image();
    const Bytes read(movie.buffers->ReadBuffer(), movie.buffers->ReadBuffer() + 16);
    for (int n : {1, 2, 3}) {
        EXPECT_THROW(movie.source->ReadFrame(n), IoError) << n;
        EXPECT_EQ(movie.Image(), image) << n;
        if (n != 3) {  // sizes that do not fit are refused before anything is read
            EXPECT_EQ(Bytes(movie.buffers->ReadBuffer(), movie.buffers->ReadBuffer() + 16), read);
        }
    }
    // No such frame: the caller's fault, not the file's.
    EXPECT_THROW(movie.source->ReadFrame(4), std::out_of_range);
    EXPECT_THROW(movie.source->ReadFrame(-1), std::out_of_range);
}

// Found by fuzzing: decoding a range of a raw movie whose header still held the neighbour
// offsets of an earlier, wider XVD movie read far outside the frame buffers.
TEST(FrameSource, DecodeRangeOnARawMovieAfterAWiderMovieStaysInBounds) {
    fixtures::SvdDraft draft;
    draft.width = 4;
    draft.height = 3;
    draft.frames = Frames(4, 3, 3);
    fixtures::XvdDraft wider;
    wider.width = 1000;
    wider.height = 2;
    wider.compressMode = 1;
    wider.frames = Frames(1000, 2, 1);
    MemoryFile earlier(fixtures::WriteXvd(wider));
    auto header = std::make_unique<MovieHeader>();
    ASSERT_TRUE(ReadMovieHeader(earlier, *header, [](const std::string&) {}).accepted);
    MemoryFile file(fixtures::WriteSvd(draft));
    ASSERT_TRUE(ReadMovieHeader(file, *header, [](const std::string&) {}).accepted);
    auto buffers = SetUpWorkingBuffers(*header);
    auto pixels = std::make_unique<PixelTable>();
    BuildPixelTable(*pixels);
    FrameSource source(file, *header, *buffers, *pixels);
    source.DecodeRange(0, 2);
    // Raw pixels read as codes: whatever they decode to, only this frame's neighbours were read.
    const std::uint8_t* even = buffers->FrameBufferEven();
    const std::size_t before = GuardBytesBefore(4);
    const std::size_t after = GuardBytesAfter(4);
    EXPECT_TRUE(std::all_of(even - before, even, [](std::uint8_t b) { return b == 0; }));
    EXPECT_TRUE(std::all_of(even + 24, even + 24 + after, [](std::uint8_t b) { return b == 0; }));
}

// A compressed frame fetched right after the frame before it rewrites only the rows of
// ImageBuffer in which the two differ, and reports where they differ in a few areas; any other
// fetch rewrites the whole picture. The picture and the frame buffer are exact either way.
TEST(FrameSource, AFrameAfterItsPredecessorRewritesOnlyWhereTheyDiffer) {
    constexpr int kHeight = 40;
    // 64 pixels wide, the still rows are stored as long stretches of code 5, which the decoder
    // leaves alone where the buffer holds them already.
    for (const int width : {12, 64}) {
        SCOPED_TRACE("width " + std::to_string(width));
        struct Paint {
            int row, left, right;
        };
        // Each frame is the one before with these pixels repainted.
        const std::vector<std::vector<Paint>> repainted = {
            {},
            {{3, 0, 11}},
            {{1, 0, 11}, {30, 4, 4}},
            {},
            {{0, 2, 3}, {7, 9, 10}, {39, 0, 0}},
            {{5, 11, 11}},
            {{0, 0, 11}, {10, 5, 6}, {20, 0, 11}, {30, 1, 1}, {39, 10, 11}},
            {{2, 0, 11}, {4, 0, 11}}};
        std::vector<Pixels> frames;
        Pixels pixels = fixtures::TestPattern(width, kHeight, 0);
        for (std::size_t n = 0; n < repainted.size(); ++n) {
            for (const Paint& paint : repainted[n]) {
                for (int x = paint.left; x <= paint.right; ++x) {
                    pixels[paint.row * width + x] ^= static_cast<std::uint16_t>(0x1234 + 77 * n);
                }
            }
            frames.push_back(pixels);
        }
        using Areas = std::vector<std::array<int, 4>>;  // rows first, last, columns left, right
        const Areas all = {{0, kHeight - 1, 0, width - 1}};
        for (auto codes : {fixtures::CodeStorage::Packed, fixtures::CodeStorage::Unpacked}) {
            fixtures::XvdDraft draft = Compressed(width, kHeight, 1, codes);
            draft.frames = frames;
            OpenedMovie movie(fixtures::WriteXvd(draft));
            const auto changed = [&] {
                Areas areas;
                for (const auto& area : movie.source->ChangedAreas()) {
                    areas.push_back({area.first, area.last, area.left, area.right});
                }
                return areas;
            };

            const struct {
                const char* move;
                int frame;  // -1: the poster; -2: DecodeRange(3, 4) without showing
                Areas areas;
            } steps[] = {
                {"first frame", 0, all},
                {"next", 1, {{3, 3, 0, 11}}},
                {"next, rows far apart", 2, {{1, 1, 0, 11}, {30, 30, 4, 4}}},
                {"next, unchanged", 3, {}},
                {"next, rows less than eight apart share an area",
                 4,
                 {{0, 7, 2, 10}, {39, 39, 0, 0}}},
                {"back", 3, all},
                {"poster", -1, all},
                {"after the poster", 4, all},
                {"next", 5, {{5, 5, 11, 11}}},
                {"next, the last area takes in the fifth",
                 6,
                 {{0, 0, 0, 11}, {10, 10, 5, 6}, {20, 20, 0, 11}, {30, 39, 1, 11}}},
                {"back to the start", 0, all},
                {"next", 1, {{3, 3, 0, 11}}},
                {"next", 2, {{1, 1, 0, 11}, {30, 30, 4, 4}}},
                {"frames decoded unseen", -2, {{1, 1, 0, 11}, {30, 30, 4, 4}}},
                {"next, its predecessor no longer held", 3, all},
                {"next", 4, {{0, 7, 2, 10}, {39, 39, 0, 0}}},
            };
            for (const auto& step : steps) {
                SCOPED_TRACE(step.move);
                if (step.frame == -2) {
                    movie.source->DecodeRange(3, 4);
                    EXPECT_EQ(movie.Decoded(), fixtures::PixelBytes(frames[4]));
                } else if (step.frame == -1) {
                    movie.source->ReadPoster();
                } else {
                    movie.source->ReadFrame(step.frame);
                    ExpectImageShows(movie, frames[step.frame]);
                    EXPECT_EQ(movie.Decoded(), fixtures::PixelBytes(frames[step.frame]));
                }
                EXPECT_EQ(changed(), step.areas) << step.frame;
                EXPECT_EQ(movie.source->ChangedAll(), step.areas == all);
            }
        }
    }
}

// FetchFrame leaves ImageBuffer alone and tells, row by row, in which blocks of columns its
// frame differs from the frame fetched before it, when that was its predecessor; ConvertInto then
// converts any part of the frame into a top-down picture of the caller's, byte for byte as
// ImageBuffer shows it.
TEST(FrameSource, FetchFrameTellsEachRowsChangeAndConvertsIntoTheCallersPicture) {
    constexpr int kWidth = 62;  // rows of 186 bytes and 2 of padding
    constexpr int kHeight = 24;
    struct Paint {
        int row, left, right;
    };
    // Each frame is the one before with these pixels repainted; row 5 of frame 3 changes in two
    // blocks far apart, and frame 5 in the last block, cut short by the picture's edge.
    const std::vector<std::vector<Paint>> repainted = {{},
                                                       {{3, 0, 61}},
                                                       {{1, 7, 7}, {20, 58, 61}},
                                                       {{5, 2, 3}, {5, 40, 41}, {6, 10, 20}},
                                                       {},
                                                       {{0, 0, 0}, {23, 61, 61}}};
    std::vector<Pixels> frames;
    Pixels pixels = fixtures::TestPattern(kWidth, kHeight, 0);
    for (std::size_t n = 0; n < repainted.size(); ++n) {
        for (const Paint& paint : repainted[n]) {
            for (int x = paint.left; x <= paint.right; ++x) {
                pixels[paint.row * kWidth + x] ^= static_cast<std::uint16_t>(0x0842 + 31 * n);
            }
        }
        frames.push_back(pixels);
    }
    // The rows' blocks worked out pixel by pixel.
    const int blockWidth = FrameSource::ColumnBlockWidth(kWidth);
    ASSERT_EQ(blockWidth, 16);
    const auto differing = [&](const Pixels& a, const Pixels& b) {
        std::vector<FrameSource::ColumnBlocks> rows(kHeight);
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                if (a[y * kWidth + x] != b[y * kWidth + x]) rows[y] |= 1u << (x / blockWidth);
            }
        }
        return rows;
    };
    for (auto codes : {fixtures::CodeStorage::Packed, fixtures::CodeStorage::Unpacked}) {
        SCOPED_TRACE(codes == fixtures::CodeStorage::Packed ? "packed" : "unpacked");
        fixtures::XvdDraft draft = Compressed(kWidth, kHeight, 1, codes);
        draft.frames = frames;
        OpenedMovie movie(fixtures::WriteXvd(draft));
        OpenedMovie viewer(fixtures::WriteXvd(draft));  // the same frames through ReadFrame
        const Bytes poster = movie.Image();
        const std::size_t rowBytes = static_cast<std::size_t>(movie.header->geometry.RowBytes);
        const std::size_t stride = rowBytes + 5;  // rows of the caller's picture lie apart
        Bytes picture(stride * kHeight, 0xEE);
        int previous = -1;
        // The frame after a jump, a step back or the first one cannot be told from the last.
        for (const int n : {0, 1, 2, 3, 4, 5, 2, 3, 5, 0, 1}) {
            SCOPED_TRACE("frame " + std::to_string(n));
            movie.source->FetchFrame(n);
            viewer.source->ReadFrame(n);
            EXPECT_EQ(movie.Decoded(), fixtures::PixelBytes(frames[n]));
            EXPECT_EQ(movie.Image(), poster);
            const bool follows = n == previous + 1 && previous >= 0;
            ASSERT_EQ(movie.source->FetchedAll(), !follows);
            if (follows) {
                // Exact here for packed codes too: the test movies store code 5 for every
                // pixel that stays.
                const auto rows = movie.source->FetchedRows();
                EXPECT_EQ(std::vector<FrameSource::ColumnBlocks>(rows.begin(), rows.end()),
                          differing(frames[n], frames[previous]));
                // The areas are those ReadFrame finds.
                ASSERT_EQ(movie.source->ChangedAreas().count, viewer.source->ChangedAreas().count);
                EXPECT_TRUE(std::equal(movie.source->ChangedAreas().begin(),
                                       movie.source->ChangedAreas().end(),
                                       viewer.source->ChangedAreas().begin()));
            }
            previous = n;
            movie.source->ConvertInto(picture.data(), stride, 0, kHeight - 1, {0, kWidth - 1});
            const Bytes image = viewer.Image();
            for (int y = 0; y < kHeight; ++y) {
                const auto row = picture.begin() + static_cast<std::ptrdiff_t>(y * stride);
                const auto shown =
                    image.begin() + static_cast<std::ptrdiff_t>((kHeight - 1 - y) * rowBytes);
                ASSERT_TRUE(std::equal(row, row + static_cast<std::ptrdiff_t>(rowBytes), shown))
                    << "row " << y;
                // Nothing past a row's bytes is written.
                EXPECT_TRUE(std::all_of(row + static_cast<std::ptrdiff_t>(rowBytes),
                                        row + static_cast<std::ptrdiff_t>(stride),
                                        [](std::uint8_t b) { return b == 0xEE; }));
            }
        }
        // A part: only its pixels and its rows' padding are written, rows and columns outside
        // the picture left out.
        Bytes part(stride * kHeight, 0xEE);
        movie.source->ConvertInto(part.data(), stride, kHeight - 2, kHeight + 3, {58, 70});
        for (std::size_t at = 0; at < part.size(); ++at) {
            const auto y = static_cast<int>(at / stride);
            const std::size_t inRow = at % stride;
            const bool inside = y >= kHeight - 2 && inRow >= 58 * 3 && inRow < rowBytes;
            EXPECT_EQ(part[at], inside ? picture[at] : 0xEE) << "byte " << at;
        }
    }
}

// A row's blocks of columns fit one 64-bit word whatever the width, in whole steps of 16.
TEST(FrameSource, ColumnBlocksFitOneWord) {
    for (int width = 1; width <= 70000; ++width) {
        const int block = FrameSource::ColumnBlockWidth(width);
        ASSERT_EQ(block % 16, 0) << width;
        ASSERT_LE((width + block - 1) / block, 64) << width;
    }
}

// A raw frame has no predecessor at hand to compare with: the whole picture is rewritten.
TEST(FrameSource, RawFramesRewriteTheWholePicture) {
    fixtures::XvdDraft draft;
    draft.width = 4;
    draft.height = 3;
    draft.frames = Frames(4, 3, 3);
    draft.frames[1] = draft.frames[0];
    OpenedMovie movie(fixtures::WriteXvd(draft));
    for (int n = 0; n < 3; ++n) {
        movie.source->ReadFrame(n);
        ExpectImageShows(movie, draft.frames[n]);
        EXPECT_TRUE(movie.source->ChangedAll());
    }
}

TEST(FrameSource, ShortRawFrameKeepsTheRestOfTheLastRead) {
    fixtures::XvdDraft draft;
    draft.width = 4;
    draft.height = 2;
    draft.frames = Frames(4, 2, 2);
    draft.imageSizes = std::vector<std::int32_t>{16, 8};
    OpenedMovie movie(fixtures::WriteXvd(draft));
    movie.source->ReadFrame(0);
    movie.source->ReadFrame(1);
    const Bytes first = fixtures::PixelBytes(draft.frames[0]);
    const Bytes shown = movie.Decoded();
    EXPECT_TRUE(std::equal(shown.begin() + 8, shown.end(), first.begin() + 8));
}

}  // namespace
}  // namespace pelmora
