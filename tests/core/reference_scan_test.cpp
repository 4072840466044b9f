// Whether a compressed frame reads its reference, told from its code stream alone.

#include "decode/reference_scan.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "decode/reference_kernels.h"

namespace pelmora {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The answer of a scan that reads the code stream first and the whole frame only when asked.
ReferenceUse ScanAsTheFrameSourceDoes(std::int32_t width, std::int32_t height, const Bytes& frame) {
    const std::size_t stream = CodeStreamBytes(width, height, frame, frame.size());
    const ReferenceUse first =
        ScanReferenceUse(width, height, {frame.data(), stream}, frame.size());
    if (first != ReferenceUse::Unknown) return first;
    EXPECT_LT(stream, frame.size()) << "asked for more when it had the whole frame";
    return ScanReferenceUse(width, height, frame, frame.size());
}

TEST(ReferenceScan, SmallFramesField) {
    const struct {
        const char* name;
        std::int32_t width, height;
        Bytes frame;
        ReferenceUse use;
    } cases[] = {
        // L = 2: a run of 8 code 0 and a run of 8 code 10 cover 4 x 4 pixels.
        {"packed keyframe", 4, 4, {0, 0, 0, 2, 0x07, 0xA7}, ReferenceUse::ReadsNone},
        // The same with the second run code 5.
        {"packed, one run of 5", 4, 4, {0, 0, 0, 2, 0x07, 0x57}, ReferenceUse::Reads},
        // A code 9 after the 16th code gives no pixel: it is never decoded.
        {"reference code past the last pixel",
         4,
         4,
         {0, 0, 0, 3, 0x0F, 0x90, 0},
         ReferenceUse::ReadsNone},
        // L = 1 covers 8 codes; the runs go on into the bytes after it, where a 0x35 follows.
        {"runs past L read on", 4, 4, {0, 0, 0, 1, 0x07, 0x35, 0x00, 0x00}, ReferenceUse::Reads},
        // Unpacked: 8 code bytes; a code 1 in the low nibble of the last one.
        {"unpacked, last code 1",
         4,
         4,
         {0, 0, 0, 0, 0, 0, 0, 0, 0xAB, 0xCD, 0xEF, 0x01},
         ReferenceUse::Reads},
        // Unpacked and cut after 2 code bytes: the rest of the pixels get no code.
        {"unpacked, cut short", 4, 4, {0, 0, 0, 0, 0xA0, 0x0F}, ReferenceUse::ReadsNone},
        {"shorter than L's four bytes", 4, 4, {0x55, 0x55}, ReferenceUse::ReadsNone},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ScanAsTheFrameSourceDoes(c.width, c.height, c.frame), c.use);
        Bytes scratch(4 + static_cast<std::size_t>(c.width) * c.height + 64);
        EXPECT_EQ(FrameReadsReference(c.width, c.height, c.frame, scratch.data()),
                  c.use == ReferenceUse::Reads)
            << "the case does not say what the decoder does";
    }
}

// Frames of codes drawn from the keyframe codes alone or from all codes, packed (with a right
// or a wrong L) or unpacked, some cut short: the scan answers as the decoder does.
TEST(ReferenceScan, AnswersAsTheDecoderOnRandomFrames) {
    std::mt19937 random(5);
    const std::pair<std::int32_t, std::int32_t> sizes[] = {{4, 4}, {16, 9}, {34, 3}, {3, 5}};
    for (int round = 0; round < 2000; ++round) {
        const auto [width, height] = sizes[round % 4];
        const std::size_t pixels = static_cast<std::size_t>(width) * height;
        const bool keyCodesOnly = random() % 2 == 0;
        const auto code = [&] {
            const std::uint8_t keyCodes[] = {0, 10, 11, 12, 13, 14, 15};
            return keyCodesOnly ? keyCodes[random() % 7] : static_cast<std::uint8_t>(random() % 16);
        };
        Bytes frame(4, 0);
        if (random() % 2 == 0) {
            std::size_t produced = 0;
            while (produced < pixels + random() % 8) {
                const auto repeats = static_cast<std::uint8_t>(random() % 16);
                frame.push_back(static_cast<std::uint8_t>(code() << 4 | repeats));
                produced += repeats + 1u;
            }
            auto length = static_cast<std::uint32_t>(frame.size() - 4);
            if (random() % 3 == 0) length = 1 + random() % (length + 2);
            frame[3] = static_cast<std::uint8_t>(length);
            frame[2] = static_cast<std::uint8_t>(length >> 8);
        } else {
            for (std::size_t i = 0; i < pixels / 2; ++i) {
                frame.push_back(static_cast<std::uint8_t>(code() << 4 | code()));
            }
        }
        // Literals, which a scan of the right stream never looks at; anything at all.
        for (std::size_t i = random() % (2 * pixels); i > 0; --i) {
            frame.push_back(static_cast<std::uint8_t>(random()));
        }
        if (random() % 4 == 0) frame.resize(random() % (frame.size() + 1));

        Bytes scratch(4 + pixels + 64);
        const bool reads = FrameReadsReference(width, height, frame, scratch.data());
        ASSERT_EQ(ScanAsTheFrameSourceDoes(width, height, frame),
                  reads ? ReferenceUse::Reads : ReferenceUse::ReadsNone)
            << "round " << round;
    }
}

}  // namespace
}  // namespace pelmora
