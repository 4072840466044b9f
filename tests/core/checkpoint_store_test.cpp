// The checkpoints of a compressed movie: which frames are kept, within what memory, and how
// they are found.

#include "session/checkpoint_store.h"

#include <gtest/gtest.h>

#include <cstdint>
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

// The stored frames, by frame number, each checked to hold that frame's bytes.
std::vector<std::int32_t> StoredFrames(const CheckpointStore& store) {
    std::vector<std::int32_t> frames;
    for (std::int32_t n = kFrameIndexEntries - 1; n >= 0;) {
        const CheckpointStore::Stored stored = store.StoredAtOrBefore(n);
        if (stored.frame < 0) break;
        EXPECT_EQ(std::vector<std::uint8_t>(stored.pixels, stored.pixels + kFrameBytes),
                  FrameBytes(stored.frame));
        frames.insert(frames.begin(), stored.frame);
        n = stored.frame - 1;
    }
    return frames;
}

void OfferFrames(CheckpointStore& store, std::int32_t first, std::int32_t last) {
    for (std::int32_t n = first; n <= last; ++n) store.Offer(n, FrameBytes(n).data());
}

TEST(CheckpointStore, KeepsEverySixteenthFrameButTheFirstAsACopy) {
    CheckpointStore store(kFrameBytes, 100 * kFrameBytes);
    EXPECT_EQ(store.BytesHeld(), 0u);  // nothing before frames are decoded
    OfferFrames(store, 0, 50);
    OfferFrames(store, 30, 40);  // offered again: kept once
    EXPECT_EQ(StoredFrames(store), (std::vector<std::int32_t>{16, 32, 48}));
    EXPECT_EQ(store.BytesHeld(), 3 * kFrameBytes);
    EXPECT_EQ(store.StoredAtOrBefore(15).frame, -1);
    EXPECT_EQ(store.StoredAtOrBefore(47).frame, 32);
}

// Frames decoded out of order (after seeks) fill the spacing wherever they fall; a full store
// doubles the spacing and drops the frames off it, so the frames kept stay evenly spread and
// the memory never exceeds the budget.
TEST(CheckpointStore, AFullStoreThinsEvenlyWithinItsBudget) {
    const std::size_t budget = 4 * kFrameBytes + kFrameBytes / 2;  // room for 4 frames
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
    EXPECT_EQ(store.BytesHeld(), 4 * kFrameBytes);  // slots are reused, never added
    OfferFrames(store, 201, 4000);
    EXPECT_LE(store.BytesHeld(), budget);
    EXPECT_EQ(StoredFrames(store).size(), store.StoredCount());
    EXPECT_GE(store.StoredCount(), 2u);
}

TEST(CheckpointStore, ABudgetBelowOneFrameKeepsNoCopies) {
    CheckpointStore store(kFrameBytes, kFrameBytes - 1);
    OfferFrames(store, 0, 300);
    EXPECT_EQ(store.StoredAtOrBefore(300).frame, -1);
    EXPECT_EQ(store.BytesHeld(), 0u);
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
