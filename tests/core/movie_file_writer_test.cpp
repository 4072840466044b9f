/*
 * Writes movies with MovieFileWriter into memory files and reads them back, so that the writer,
 * the open step and the decoders are held to one another. Frames come from MovingFrame, go through
 * AddFrame, then an optional SetPoster and Finish, and the finished bytes are opened as a
 * MovieSession. The session's index tells where a stored frame lies, which lets the tests decode
 * the same bytes a second time with DecodeFrameReference. The remaining tests stop short of a
 * finished movie: they check the timing a layout leads to, the layouts refused up front and a
 * frame that does not fit.
 */
#include "write/movie_file_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "decode/frame_decoder.h"
#include "decode/reference_kernels.h"
#include "session/movie_session.h"

namespace pelmora::write {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Pixels = std::vector<std::uint16_t>;

// Frames that change as movies do: a still background with a block moving across it, one in
// every few pixels a colour of its own. Frame -1 is a picture unlike all frames (the poster).
Pixels MovingFrame(int width, int height, int frame) {
    // Seeding with the frame number gives the same picture each time a frame is built, so a
    // failure can be repeated. Adding 1000 keeps the seed positive for frame -1, which gets 999.
    std::mt19937 random(static_cast<std::uint32_t>(frame + 1000));
    Pixels pixels(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // At a width of 40, frame 2 has its block in columns 6 to 15, from a third of the
            // height downward. Each further frame shifts it three columns to the right.
            const bool block = x >= frame * 3 && x < frame * 3 + width / 4 && y >= height / 3;
            std::uint16_t value = block ? 0xFFC1 : static_cast<std::uint16_t>(0x0841 * (y % 9));
            // A second number is drawn only when the first is divisible by seven, so changing this
            // line or the order of the loops gives other pictures for the same seed.
            if (random() % 7 == 0) value = static_cast<std::uint16_t>(random());
            // This comes last because it replaces background, block and noise alike. The cast
            // keeps the low 16 bits: x = 127 and y = 119 add up to 139668, stored as 8596.
            if (frame < 0) value = static_cast<std::uint16_t>(x * 977 + y * 131);
            pixels[static_cast<std::size_t>(y) * width + x] = value;
        }
    }
    return pixels;
}

// Makes frame bytes comparable with MovingFrame's pixels, high byte first: 0x12, 0x34 becomes
// 0x1234. The count is in pixels, so 2 * count bytes must be readable.
Pixels FromBytes(const std::uint8_t* bytes, std::size_t count) {
    Pixels pixels(count);
    for (std::size_t i = 0; i < count; ++i) {
        pixels[i] = static_cast<std::uint16_t>(bytes[2 * i] << 8 | bytes[2 * i + 1]);
    }
    return pixels;
}

// A movie to write, with what its description must say once reopened. The expected values are
// spelled out because a container may store something other than what the layout asks for.
struct Case {
    std::string name;
    MovieLayout layout;
    int frames;
    int poster;  // -1: no poster set (frame 0); -2: a picture of its own
    std::int32_t formatCode;
    // In milliseconds: 25 frames a second give 40.0.
    double frameTime;
    double pixelAspect;
};

// The VDT case shows why frameTime is not simply derived from the rate: 60 / 24 is 2.5 sixtieths
// of a second, stored as 3, and 3 / 60 of a second is the 50.0 expected.
std::vector<Case> Cases() {
    // Fields that are not parameters here keep their defaults; the cases that need other values
    // are changed after the list.
    const auto layout = [](std::int32_t format, int width, int height, FrameStorage storage,
                           FrameRate rate, PixelAspect aspect) {
        MovieLayout l;
        l.format = format;
        l.width = width;
        l.height = height;
        l.storage = storage;
        l.rate = rate;
        l.aspect = aspect;
        return l;
    };
    std::vector<Case> cases = {
        {"vdt, 24 frames a second stored as 20",
         layout(kFormatVdt, 128, 120, FrameStorage::Raw, {24, 1}, PixelAspect::Wide), 3, -1,
         kFormatVdt, 50.0, 1.25},
        {"svd, odd size",
         layout(kFormatSvd, 31, 7, FrameStorage::Raw, {30, 1}, PixelAspect::Square), 4, 2,
         kFormatSvd, 100.0 / 3, 1.0},
        {"svd, short size field",
         layout(kFormatSvd, 192, 128, FrameStorage::Raw, {15, 1}, PixelAspect::Square), 2, -2,
         kFormatSvd, 1000.0 / 15, 1.0},
        {"xvd raw, wide",
         layout(kFormatXvd, 40, 30, FrameStorage::Raw, {30000, 1001}, PixelAspect::Wide), 3, -2,
         kFormatXvd, 1001000.0 / 30000, 1.25},
        {"xvd packed, odd height",
         layout(kFormatXvd, 40, 31, FrameStorage::Packed, {25, 1}, PixelAspect::Square), 7, 4,
         kFormatXvd, 40.0, 1.0},
        {"xvd unpacked",
         layout(kFormatXvd, 18, 12, FrameStorage::Unpacked, {50, 2}, PixelAspect::Square), 6,
         -1, kFormatXvd, 40.0, 1.0},
        {"xvd packed, tables after the frames",
         layout(kFormatXvd, 20, 10, FrameStorage::Packed, {1, 1}, PixelAspect::Wide), 5, -1,
         kFormatXvd, 1000.0, 1.25},
    };
    // These changes find their case by its position, so inserting or reordering cases means
    // adjusting the indexes too.
    cases[2].layout.shortSizeForm = true;
    cases[4].layout.keyframeInterval = 3;
    cases[4].layout.expectedFrames = 7;
    cases[5].layout.keyframeInterval = 0;
    cases[5].layout.expectedFrames = 6;
    // Two frames are announced but five are added, so the writer must cope with more frames than
    // it was told to expect.
    cases[6].layout.expectedFrames = 2;
    return cases;
}

// Every container and form: the movie opens through the viewer's open with the description
// asked for, the poster is the picture chosen, and every frame decodes, in order through the
// frame source and with the plain reference decoder, to the pixels written.
TEST(MovieFileWriter, WrittenMoviesOpenAndDecodeToThePixelsWritten) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        const int width = c.layout.width;
        const int height = c.layout.height;
        const std::size_t count = static_cast<std::size_t>(width) * height;
        auto file = std::make_unique<MemoryFile>(Bytes{}, c.name);
        MovieFileWriter writer(*file, c.layout);
        std::vector<Pixels> frames;
        for (int n = 0; n < c.frames; ++n) {
            frames.push_back(MovingFrame(width, height, n));
            writer.AddFrame(frames.back().data());
        }
        const Pixels ownPoster = MovingFrame(width, height, -1);
        // With -1 neither call is made, and frame 0 is expected as the poster further down.
        if (c.poster == -2) writer.SetPoster(ownPoster.data());
        if (c.poster >= 0) writer.SetPoster(frames[static_cast<std::size_t>(c.poster)].data());
        writer.Finish();
        // The bytes are taken after Finish and kept apart from the session's own file, because the
        // reference decoder reads its frames from them below.
        const Bytes bytes = file->bytes();
        if (c.layout.shortSizeForm) {
            // The short form holds the picture's byte size, not its sides: 192 * 128 * 2 is 49152,
            // or 0xC000, stored high byte first.
            EXPECT_EQ(Bytes(bytes.begin() + 4, bytes.begin() + 8), (Bytes{0, 0, 0xC0, 0}));
        }

        std::vector<std::string> messages;
        auto movie = MovieSession::OpenWithPoster(
            std::make_unique<MemoryFile>(bytes, c.name),
            [&](const std::string& text) { messages.push_back(text); });
        // The test has to stop here on failure, as everything below uses the movie; the first
        // message shown by the open explains why.
        ASSERT_TRUE(movie) << (messages.empty() ? "" : messages[0]);
        EXPECT_TRUE(messages.empty());
        const MovieInfo& info = movie->info();
        EXPECT_EQ(info.FormatCode, c.formatCode);
        EXPECT_EQ(info.FrameWidth, width);
        EXPECT_EQ(info.FrameHeight, height);
        EXPECT_EQ(info.LastFrame, c.frames - 1);
        // Times such as 100 / 3 have no exact binary form, so a few units of rounding are allowed;
        // 1.25 and 1.0 are exact and compared directly.
        EXPECT_DOUBLE_EQ(info.FrameTime, c.frameTime);
        EXPECT_EQ(info.PixelAspect, c.pixelAspect);
        EXPECT_EQ(info.CompressMode != 0, c.layout.storage != FrameStorage::Raw);
        EXPECT_EQ(info.FrameGap, 0);

        movie->source().ReadPoster();
        const Pixels& poster = c.poster == -2 ? ownPoster : frames[c.poster >= 0 ? c.poster : 0];
        EXPECT_EQ(FromBytes(movie->buffers().ReadBuffer(), count), poster);

        // Stands for the picture before frame 0, and from then on holds the frame decoded last.
        Bytes reference(2 * count, 0);
        Bytes decoded(2 * count);
        Bytes codes(4 + count);
        const FrameIndex& index = movie->header().index;
        for (int n = 0; n < c.frames; ++n) {
            EXPECT_EQ(index.PcmSizeTable[n], 0);
            movie->source().ReadFrame(n);
            EXPECT_EQ(FromBytes(movie->source().DecodedFrame(), count), frames[n]) << n;
            // Raw frames have no codes to decode, so the frame source's result is all there is to
            // check.
            if (info.CompressMode == 0) continue;
            const auto at = bytes.begin() + index.FrameOffsetTable[n];
            const Bytes stored(at, at + index.ImageSizeTable[n]);
            DecodeFrameReference(width, height, stored, decoded.data(), reference.data(),
                                 codes.data(), MakeDeltaTable(width));
            EXPECT_EQ(FromBytes(decoded.data(), count), frames[n]) << n;
            // The next frame may build on this one, so the reference has to advance in step with
            // the loop; decoding out of order would give wrong pixels.
            reference = decoded;
        }
    }
}

// A keyframe decodes right against any reference: every third frame, decoded by the reference
// decoder against pixels that no frame holds, comes out whole, and the frames between them,
// which use their reference, do not.
TEST(MovieFileWriter, KeyframesDecodeWithoutTheFramesBefore) {
    // Format and storage stay at their defaults, which must give compressed frames that use a
    // reference, or the expected mismatches below would not occur.
    MovieLayout layout;
    layout.width = 40;
    layout.height = 30;
    layout.keyframeInterval = 3;
    layout.expectedFrames = 5;
    const std::size_t count = 40 * 30;
    std::vector<Pixels> frames;
    MemoryFile file({}, "keyframes");
    MovieFileWriter writer(file, layout);
    for (int n = 0; n < 5; ++n) {
        frames.push_back(MovingFrame(40, 30, n));
        writer.AddFrame(frames.back().data());
    }
    writer.Finish();
    auto movie = MovieSession::OpenWithPoster(std::make_unique<MemoryFile>(file.bytes()),
                                              [](const std::string&) {});
    ASSERT_TRUE(movie);
    const FrameIndex& index = movie->header().index;
    // Unlike the reference in the test above, this one is not replaced after a frame, so no
    // decoded picture can help the next.
    const Bytes unrelated(2 * count, 0x5A);
    Bytes decoded(2 * count);
    Bytes codes(4 + count);
    for (int n = 0; n < 5; ++n) {
        const auto at = file.bytes().begin() + index.FrameOffsetTable[n];
        const Bytes stored(at, at + index.ImageSizeTable[n]);
        DecodeFrameReference(40, 30, stored, decoded.data(), unrelated.data(), codes.data(),
                             MakeDeltaTable(40));
        // Both outcomes are checked: frames 0 and 3 must match, while 1, 2 and 4 must differ. A
        // writer that made each frame a keyframe would fail here too.
        EXPECT_EQ(FromBytes(decoded.data(), count) == frames[n], n % 3 == 0) << n;
    }
}

// VDT and SVD store a period in sixtieths of a second, XVD a time scale and a duration; the fields
// a container does not use stay 0. A rate of 30000 / 1001 is 2.002 sixtieths, stored as 2 and so
// read back as 30 / 1.
TEST(MovieFileWriter, TimingOfEachContainer) {
    struct Row {
        std::int32_t format;
        FrameRate asked;
        std::int32_t framePeriod;
        std::int32_t timeScale;
        std::int32_t frameDuration;
        FrameRate stored;
        // Compares rates by value, not by terms: 60000 / 2002 is stored as 30000 / 1001 and still
        // counts as exact.
        bool exact;
    };
    const Row rows[] = {
        {kFormatVdt, {30, 1}, 2, 0, 0, {30, 1}, true},
        {kFormatSvd, {24, 1}, 3, 0, 0, {20, 1}, false},  // 2.5 sixtieths: the longer
        {kFormatSvd, {30000, 1001}, 2, 0, 0, {30, 1}, false},
        {kFormatSvd, {1000, 1}, 1, 0, 0, {60, 1}, false},  // at least one sixtieth
        {kFormatVdt, {1, 10}, 600, 0, 0, {1, 10}, true},
        {kFormatXvd, {60000, 2002}, 0, 30000, 1001, {30000, 1001}, true},
        {kFormatXvd, {25, 1}, 0, 25, 1, {25, 1}, true},
    };
    for (const Row& row : rows) {
        MovieLayout layout;
        layout.format = row.format;
        layout.rate = row.asked;
        const StoredTiming timing = TimingFor(layout);
        EXPECT_EQ(timing.framePeriod, row.framePeriod) << row.asked.frames;
        EXPECT_EQ(timing.timeScale, row.timeScale) << row.asked.frames;
        EXPECT_EQ(timing.frameDuration, row.frameDuration) << row.asked.frames;
        EXPECT_EQ(timing.stored, row.stored) << row.asked.frames;
        EXPECT_EQ(timing.exact, row.exact) << row.asked.frames;
    }
}

// What a container cannot hold is refused before a byte is written.
TEST(MovieFileWriter, RefusesLayoutsTheContainerCannotHold) {
    struct Row {
        std::int32_t format;
        int width;
        int height;
        FrameStorage storage;
        PixelAspect aspect;
        FrameRate rate;
        const char* problem;
    };
    // Each row has one thing wrong, so the message cannot come from another rule.
    const Row rows[] = {
        {kFormatVdt,
         128,
         121,
         FrameStorage::Raw,
         PixelAspect::Wide,
         {30, 1},
         "VDT movies are 128 x 120 pixels, not 128 x 121"},
        {kFormatVdt,
         128,
         120,
         FrameStorage::Packed,
         PixelAspect::Wide,
         {30, 1},
         "VDT movies hold raw frames only"},
        {kFormatVdt,
         128,
         120,
         FrameStorage::Raw,
         PixelAspect::Square,
         {30, 1},
         "VDT pixels are always 1.25 wide"},
        {kFormatSvd,
         64,
         48,
         FrameStorage::Raw,
         PixelAspect::Wide,
         {30, 1},
         "SVD pixels are always square"},
        {kFormatSvd,
         70000,
         2,
         FrameStorage::Raw,
         PixelAspect::Square,
         {30, 1},
         "SVD movies are at most 65535 x 65535 pixels, not 70000 x 2"},
        {kFormatSvd,
         64,
         48,
         FrameStorage::Unpacked,
         PixelAspect::Square,
         {30, 1},
         "SVD movies hold raw frames only"},
        {kFormatXvd,
         41,
         30,
         FrameStorage::Raw,
         PixelAspect::Square,
         {30, 1},
         "XVD frame widths are even, not 41"},
        {kFormatXvd,
         40,
         31,
         FrameStorage::Unpacked,
         PixelAspect::Square,
         {30, 1},
         "unpacked codes need an even frame height, not 31"},
        {kFormatXvd,
         40,
         0,
         FrameStorage::Raw,
         PixelAspect::Square,
         {30, 1},
         "a movie's frames are at least 1 x 1 pixels"},
        {kFormatXvd,
         40,
         30,
         FrameStorage::Raw,
         PixelAspect::Square,
         {0, 1},
         "the frame rate must be a positive fraction of 32-bit numbers"},
        {kFormatXvd,
         40000,
         40000,
         FrameStorage::Raw,
         PixelAspect::Square,
         {30, 1},
         "frames of 40000 x 40000 pixels are too large for a movie"},
    };
    for (const Row& row : rows) {
        MovieLayout layout;
        layout.format = row.format;
        layout.width = row.width;
        layout.height = row.height;
        layout.storage = row.storage;
        layout.aspect = row.aspect;
        layout.rate = row.rate;
        EXPECT_EQ(LayoutProblem(layout), row.problem);
        MemoryFile file({});
        // The constructor itself must throw. Were the refusal left to AddFrame or Finish, a
        // started file could be left behind.
        EXPECT_THROW(MovieFileWriter(file, layout), std::invalid_argument);
        EXPECT_TRUE(file.bytes().empty()) << row.problem;
    }
}

// A frame that does not compress into the room of a raw frame (noise, every pixel a literal)
// stops the movie with a message; the writer never stores a frame the viewer cannot read.
TEST(MovieFileWriter, FrameThatDoesNotCompressStopsTheMovie) {
    MovieLayout layout;
    layout.width = 16;
    layout.height = 16;
    MemoryFile file({});
    MovieFileWriter writer(file, layout);
    Pixels noise(256);
    // The fixed seed matters because the message checked below quotes the exact compressed size of
    // this noise.
    std::mt19937 random(1);
    for (std::uint16_t& pixel : noise) pixel = static_cast<std::uint16_t>(random());
    try {
        writer.AddFrame(noise.data());
        FAIL() << "noise compressed";
    } catch (const MovieWriteError& error) {
        EXPECT_STREQ(error.what(),
                     "frame 0 does not compress: it takes 532 bytes, more than the 512 of a raw "
                     "frame; store the frames raw");
    }
    // The refused frame must not be counted; the 0 in the message is its index, not a count.
    EXPECT_EQ(writer.frameCount(), 0);
}

}  // namespace
}  // namespace pelmora::write
