// encode's reader of ffmpeg's PPM pictures, on streams written here byte for byte.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "cli/encode_input.h"

namespace pelmora::cli {
namespace {

// A stream over text that hands out at most `step` bytes a read, as a pipe may.
PpmStream Over(const std::string& text, std::size_t& position, std::size_t step = 7) {
    return PpmStream([&text, &position, step](std::uint8_t* to, std::size_t count) {
        // The read is cut to the smallest of the room offered, step and what is left, so it gives
        // 0 bytes once text is used up. At the default step of 7, the 11-byte header of a 2 x 1
        // picture takes at least two reads.
        const std::size_t got = std::min({count, step, text.size() - position});
        std::memcpy(to, text.data() + position, got);
        position += got;
        return got;
    });
}

TEST(PpmStream, ReadsEachPictureUntilTheStreamEnds) {
    // The second header follows the sixth pixel byte directly and parts its fields with a space, a
    // tab and a carriage return; its 1 x 2 pixels are again 6 bytes.
    const std::string stream =
        std::string("P6\n2 1\n255\n") + "ABCDEF" + "P6 1\t2 255\r" + "uvwxyz";
    std::size_t position = 0;
    PpmStream ppm = Over(stream, position);
    RgbPicture picture;
    ASSERT_TRUE(ppm.Next(picture));
    EXPECT_EQ(picture.width, 2);
    EXPECT_EQ(picture.height, 1);
    EXPECT_EQ(std::string(picture.rgb.begin(), picture.rgb.end()), "ABCDEF");
    ASSERT_TRUE(ppm.Next(picture));
    EXPECT_EQ(picture.width, 1);
    EXPECT_EQ(picture.height, 2);
    EXPECT_EQ(std::string(picture.rgb.begin(), picture.rgb.end()), "uvwxyz");
    // A stream that ends between two pictures is a plain end: false, not PpmStreamBroken.
    EXPECT_FALSE(ppm.Next(picture));
}

TEST(PpmStream, RefusesGarbledAndShortPicturesTakingMemoryOnlyForBytesThatCame) {
    const std::string huge = std::to_string(kMaxPicturePixels);
    const struct {
        const char* what;
        std::string stream;
    } cases[] = {
        {"not P6", "P5\n2 1\n255\nAB"},
        {"a largest value of 65535", "P6\n2 1\n65535\nABCDEFGHIJKL"},
        {"ten digits", "P6\n0000000002 1\n255\nABCDEF"},
        {"no white space after the last number", "P6\n2 1\n255"},
        {"width 0", "P6\n0 1\n255\n"},
        {"more pixels than a movie frame", "P6\n" + huge + " 2\n255\nABCDEF"},
        {"a row cut short", "P6\n2 1\n255\nABCDE"},
        {"one huge row, no pixels", "P6\n" + huge + " 1\n255\n"},
        {"a huge picture, a few pixels", "P6\n16384 16384\n255\nABCDEFGHI"},
    };
    for (const auto& c : cases) {
        std::size_t position = 0;
        PpmStream ppm = Over(c.stream, position, 4096);
        RgbPicture picture;
        EXPECT_THROW(ppm.Next(picture), PpmStreamBroken) << c.what;
        // Capacity is checked, not size, because a vector keeps its memory when it shrinks. The
        // 16384 x 16384 picture would take 805,306,368 bytes, yet at most 2 MiB may be held for
        // the 9 that came.
        EXPECT_LE(picture.rgb.capacity(), std::size_t{1} << 21) << c.what;
    }
}

}  // namespace
}  // namespace pelmora::cli
