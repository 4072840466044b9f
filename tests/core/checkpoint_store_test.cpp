// The checkpoints of a compressed movie: which frames are kept, within what memory, and how
// they are found.

#include "session/checkpoint_store.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace pelmora {
namespace {

constexpr std::size_t kFrameBytes = 24;

// A frame whose bytes say which frame it is.
std::vector<std::uint8_t> FrameBytes(std::int32_t n) {
    std::vector<std::uint8_t> bytes(kFrameBytes);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(n * 7 + i);
    return bytes;
}

// The stored frames, by frame number, each checked to come back as that frame's bytes.
std::vector<std::int32_t> StoredFrames(const CheckpointStore& store) {
    std::vector<std::int32_t> frames;
    for (std::int32_t n = kFrameIndexEntries - 1; n >= 0;) {
        const std::int32_t stored = store.StoredAtOrBefore(n);
        if (stored < 0) break;
        std::vector<std::uint8_t> restored(kFrameBytes);
        store.Restore(stored, restored.data());
        EXPECT_EQ(restored, FrameBytes(stored));
        frames.insert(frames.begin(), stored);
        n = stored - 1;
    }
    return frames;
}

// These frames do not pack: each takes one page of the store.
const std::size_t kPage = CheckpointStore(kFrameBytes).PageBytes();

void OfferFrames(CheckpointStore& store, std::int32_t first, std::int32_t last) {
    for (std::int32_t n = first; n <= last; ++n) store.Offer(n, FrameBytes(n).data());
}

TEST(CheckpointStore, KeepsEverySixteenthFrameButTheFirstAsACopy) {
    CheckpointStore store(kFrameBytes, 100 * kFrameBytes);
    EXPECT_EQ(store.BytesHeld(), 0u);  // nothing before frames are decoded
    OfferFrames(store, 0, 50);
    OfferFrames(store, 30, 40);  // offered again: kept once
    EXPECT_EQ(StoredFrames(store), (std::vector<std::int32_t>{16, 32, 48}));
    EXPECT_EQ(store.BytesHeld(), 3 * kPage);
    EXPECT_EQ(store.StoredAtOrBefore(15), -1);
    EXPECT_EQ(store.StoredAtOrBefore(47), 32);
}

// Frames decoded out of order (after seeks) fill the spacing wherever they fall; a full store
// doubles the spacing and drops the frames off it, so the frames kept stay evenly spread and
// the memory never exceeds the budget.
TEST(CheckpointStore, AFullStoreThinsEvenlyWithinItsBudget) {
    const std::size_t budget = 4 * kPage + kPage / 2;  // room for 4 frames
    CheckpointStore store(kFrameBytes, budget);
    OfferFrames(store, 40, 70);
    OfferFrames(store, 1, 39);
    EXPECT_EQ(StoredFrames(store), (std::vector<std::int32_t>{16, 32, 48, 64}));
    EXPECT_EQ(store.Spacing(), 16);

    OfferFrames(store, 71, 96);  // 80 finds the store full: spacing 32, and 80 is off it
    EXPECT_EQ(StoredFrames(store), (std::vector<std::int32_t>{32, 64, 96}));
    EXPECT_EQ(store.Spacing(), 32);
    OfferFrames(store, 97, 200);
    EXPECT_EQ(StoredFrames(store), (std::vector<std::int32_t>{64, 128, 192}));
    EXPECT_EQ(store.Spacing(), 64);
    EXPECT_EQ(store.BytesHeld(), 3 * kPage);  // the pages of the frames dropped are free again
    OfferFrames(store, 201, 4000);
    EXPECT_LE(store.BytesHeld(), budget);
    EXPECT_EQ(StoredFrames(store).size(), store.StoredCount());
    EXPECT_GE(store.StoredCount(), 2u);
}

TEST(CheckpointStore, ABudgetBelowOneFrameKeepsNoCopies) {
    CheckpointStore store(kFrameBytes, kPage - 1);
    OfferFrames(store, 0, 300);
    EXPECT_EQ(store.StoredAtOrBefore(300), -1);
    EXPECT_EQ(store.BytesHeld(), 0u);
}

// Stored frames are packed as runs of equal pixels and literal stretches: every kind of
// content comes back exactly, runs and literals longer than one token or one page included.
TEST(CheckpointStore, StoredFramesComeBackExactlyWhateverTheyHold) {
    constexpr std::size_t kPixels = 70000;  // runs past the longest token of 32767 pixels
    std::mt19937 random(7);
    const auto pixels = [](auto pixelAt) {
        std::vector<std::uint8_t> bytes(2 * kPixels);
        for (std::size_t i = 0; i < kPixels; ++i) {
            const std::uint16_t value = pixelAt(i);
            bytes[2 * i] = static_cast<std::uint8_t>(value);
            bytes[2 * i + 1] = static_cast<std::uint8_t>(value >> 8);
        }
        return bytes;
    };
    const struct {
        const char* name;
        std::vector<std::uint8_t> frame;
    } cases[] = {
        {"one colour", pixels([](std::size_t) { return std::uint16_t{0x7FFF}; })},
        {"bytes of a pixel differ", pixels([](std::size_t) { return std::uint16_t{0x1234}; })},
        {"runs of 1 to 5",
         pixels([](std::size_t i) { return static_cast<std::uint16_t>((i / (1 + i % 5)) % 3); })},
        {"two then three",
         pixels([](std::size_t i) { return static_cast<std::uint16_t>(i / 2 % 2 + i / 5 % 2); })},
        {"random", pixels([&](std::size_t) { return static_cast<std::uint16_t>(random()); })},
        {"random then flat", pixels([&](std::size_t i) {
             return i < kPixels / 2 ? static_cast<std::uint16_t>(random()) : std::uint16_t{5};
         })},
    };
    for (const auto& c : cases) {
        CheckpointStore store(c.frame.size(), 8 * c.frame.size());
        store.Offer(16, c.frame.data());
        ASSERT_EQ(store.StoredAtOrBefore(16), 16) << c.name;
        std::vector<std::uint8_t> restored(c.frame.size(), 0xAA);
        store.Restore(16, restored.data());
        EXPECT_EQ(restored, c.frame) << c.name;
    }
}

// Pictures with large areas of one colour take a small share of their size, so many more of
// them fit the budget than whole copies would, and the spacing stays short.
TEST(CheckpointStore, PackedFramesLetMoreFramesFitTheBudget) {
    constexpr std::size_t kWide = 1920;
    constexpr std::size_t kHigh = 1080;
    constexpr std::size_t frameBytes = kWide * kHigh * 2;
    CheckpointStore store(frameBytes, 2 * frameBytes);  // room for two whole copies
    std::vector<std::uint8_t> frame(frameBytes);
    for (std::int32_t n = 1; n <= 320; ++n) {
        // Bands of colour, a different set each frame.
        for (std::size_t i = 0; i < kWide * kHigh; ++i) {
            const auto value = static_cast<std::uint16_t>(n * 31 + i % kWide / 64);
            frame[2 * i] = static_cast<std::uint8_t>(value);
            frame[2 * i + 1] = static_cast<std::uint8_t>(value >> 8);
        }
        store.Offer(n, frame.data());
    }
    EXPECT_EQ(store.Spacing(), 16);
    EXPECT_EQ(store.StoredCount(), 20u);
    EXPECT_LE(store.BytesHeld(), 2 * frameBytes);
    std::vector<std::uint8_t> restored(frameBytes);
    store.Restore(160, restored.data());
    EXPECT_EQ(restored[0], static_cast<std::uint8_t>(160 * 31));
    EXPECT_EQ(restored[2 * 1919], static_cast<std::uint8_t>(160 * 31 + 1919 / 64));
}

TEST(CheckpointStore, StandaloneFramesAreFoundAcrossTheWholeIndex) {
    CheckpointStore store(kFrameBytes);
    for (std::int32_t n : {0, 3, 64, 1000, kFrameIndexEntries - 1}) store.MarkStandalone(n);
    const struct {
        std::int32_t n;
        std::int32_t found;
    } cases[] = {{-1, -1},  {0, 0},    {2, 0},       {3, 3},        {63, 3},        {64, 64},
                 {127, 64}, {999, 64}, {1000, 1000}, {65534, 1000}, {65535, 65535}, {70000, 65535}};
    for (const auto& c : cases) EXPECT_EQ(store.StandaloneAtOrBefore(c.n), c.found) << c.n;
    EXPECT_EQ(store.BytesHeld(), 0u);
}

// The kinds a look back learns stay, and a standalone frame, rebuilt in one decode from
// nothing, takes no copy.
TEST(CheckpointStore, KindsAreRememberedAndStandaloneFramesNotCopied) {
    CheckpointStore store(kFrameBytes, 100 * kFrameBytes);
    store.MarkStandalone(32);
    store.MarkDependent(16);
    store.MarkDependent(kFrameIndexEntries);  // beyond the index: ignored
    EXPECT_EQ(store.KindOf(32), CheckpointStore::Kind::Standalone);
    EXPECT_EQ(store.KindOf(16), CheckpointStore::Kind::Dependent);
    EXPECT_EQ(store.KindOf(17), CheckpointStore::Kind::Unknown);
    EXPECT_EQ(store.KindOf(-1), CheckpointStore::Kind::Unknown);
    OfferFrames(store, 0, 48);
    EXPECT_EQ(StoredFrames(store), (std::vector<std::int32_t>{16, 48}));
}

// One rule for every program: room for every 64th frame, within 64 MiB and 256 MiB.
TEST(CheckpointStore, TheBudgetFollowsTheMovieWithinItsFloorAndCeiling) {
    constexpr std::size_t MiB = std::size_t{1} << 20;
    const struct {
        std::size_t frameBytes;
        std::int32_t frames;
        std::size_t budget;
    } cases[] = {
        {640 * 480 * 2, 3600, 64 * MiB},                // 57 copies of 0.6 MB: the floor
        {1920 * 1080 * 2, 3000, 47 * 1920 * 1080 * 2},  // every 64th frame
        {3840 * 2160 * 2, 1200, 256 * MiB},             // the ceiling
        {std::size_t{1} << 40, 65536, 256 * MiB},       // no overflow on the way
        {24, 0, 64 * MiB},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CheckpointStore::BudgetFor(c.frameBytes, c.frames), c.budget)
            << c.frameBytes << " x " << c.frames;
    }
}

}  // namespace
}  // namespace pelmora
