// Reading, rebuilding and converting the pictures of an open movie.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "decode/guard_bands.h"
#include "fixtures/movie_writer.h"
#include "session/frame_source.h"

namespace pelmora {
namespace {

using fixtures::Pixels;
using Bytes = std::vector<std::uint8_t>;

// An opened movie with its buffers, as the viewer and the CLI hold it.
struct OpenedMovie {
    MemoryFile file;
    std::unique_ptr<MovieHeader> header = std::make_unique<MovieHeader>();
    std::unique_ptr<WorkingBuffers> buffers;
    std::unique_ptr<PixelTable> pixels = std::make_unique<PixelTable>();
    std::unique_ptr<FrameSource> source;

    explicit OpenedMovie(Bytes bytes) : file(std::move(bytes)) {
        if (!ReadMovieHeader(file, *header, [](const std::string&) {})) {
            throw std::runtime_error("test movie refused");
        }
        buffers = SetUpWorkingBuffers(*header);
        BuildPixelTable(*pixels);
        source = std::make_unique<FrameSource>(file, *header, *buffers, *pixels);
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
    movie.source->ReadFrame(9);  // a step back rebuilds 9 against 10
    EXPECT_EQ(movie.source->DecodedFrame(), movie.buffers->FrameBufferOdd());
    EXPECT_EQ(movie.source->ReferenceFrame(), movie.buffers->FrameBufferEven());

    movie.source->ReadPoster();  // the poster leaves the chain alone
    EXPECT_EQ(movie.source->DecodedFrame(), movie.buffers->FrameBufferOdd());
}

TEST(FrameSource, FramesThatCannotBeReadFailAndTouchNothing) {
    fixtures::XvdDraft draft;
    draft.width = 4;
    draft.height = 2;
    draft.frames = Frames(4, 2, 4);
    draft.imageSizes = std::vector<std::int32_t>{16, 17 + 1, -2, 16};  // 18 > a frame's 16 bytes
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
    EXPECT_THROW(movie.source->ReadFrame(4), IoError);
    EXPECT_THROW(movie.source->ReadFrame(-1), IoError);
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
    ASSERT_TRUE(ReadMovieHeader(earlier, *header, [](const std::string&) {}));
    MemoryFile file(fixtures::WriteSvd(draft));
    ASSERT_TRUE(ReadMovieHeader(file, *header, [](const std::string&) {}));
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
