#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "movie/movie_info.h"

namespace pelmora {

// Where a compressed movie's reference chain can be picked up again after a move that is not
// one frame forward, so that the move decodes from a nearby frame instead of from frame 0.
//
// Two kinds of frames are kept, both only as frames get decoded (nothing at the open):
//   - stored frames: copies of decoded 16-bit frames at the multiples of the spacing (16 at
//     first). When the budget is full the spacing doubles and the frames off the new spacing
//     give up their slots, so the copies kept stay evenly spread over the movie. Slots are
//     cut from one block, taken at the first copy and never grown, as they are first needed,
//     and reused after thinning: past the first copy keeping frames allocates nothing (the
//     system commits the block's pages as copies first fill them), and the pixel bytes never
//     exceed the budget.
//   - standalone frames: frames whose codes copy nothing from the reference frame. They decode
//     the same against any reference, so they are only marked and cost no pixels, and are never
//     stored. Frames found to read their reference are marked too, so that a look back for a
//     standalone frame reads each frame's codes once.
// Frame 0 is never stored: it is rebuilt against black in one decode.
//
// The budget, one rule for every program: room for a copy of every kFramesPerCheckpoint-th frame
// of the movie, at least kLeastBudget and at most kMostBudget. With the spacing doubling until the
// copies fit, that keeps a move within kFramesPerCheckpoint decodes of a copy or a standalone
// frame up to the ceiling (4K frames with a standalone frame every 256 frames included).
class CheckpointStore {
public:
    static constexpr std::size_t kLeastBudget = std::size_t{64} << 20;
    static constexpr std::size_t kMostBudget = std::size_t{256} << 20;
    static constexpr std::int32_t kFramesPerCheckpoint = 64;
    // The budget BudgetFor gives for the movie.
    static constexpr std::size_t kDefaultBudget = static_cast<std::size_t>(-1);
    static constexpr std::int32_t kFirstSpacing = 16;

    static std::size_t BudgetFor(std::size_t frameBytes, std::int32_t frameCount);

    // A stored frame: its number (-1 when there is none) and its pixels.
    struct Stored {
        std::int32_t frame = -1;
        const std::uint8_t* pixels = nullptr;
    };

    // frameBytes: the size of one 16-bit frame; budget: the most pixel bytes ever held, or
    // kDefaultBudget for BudgetFor(frameBytes, frameCount).
    explicit CheckpointStore(std::size_t frameBytes, std::size_t budget = kDefaultBudget,
                             std::int32_t frameCount = kFrameIndexEntries);

    // Frame n (1..65535) was just decoded exactly into frame: keeps a copy when n lies on the
    // spacing and none is kept yet. Never fails: without memory for a copy, nothing is kept.
    void Offer(std::int32_t n, const std::uint8_t* frame);
    // Frame n (0..65535) copies nothing from its reference frame.
    void MarkStandalone(std::int32_t n);
    // Frame n (0..65535) copies pixels from its reference frame.
    void MarkDependent(std::int32_t n);
    // What is known of frame n: whether it was marked standalone or dependent.
    enum class Kind { Unknown, Standalone, Dependent };
    Kind KindOf(std::int32_t n) const;

    // The stored frame with the highest number at or below n.
    Stored StoredAtOrBefore(std::int32_t n) const;
    // The standalone frame with the highest number at or below n, or -1.
    std::int32_t StandaloneAtOrBefore(std::int32_t n) const;

    std::size_t BytesHeld() const { return slots_.size() * frameBytes_; }
    std::size_t StoredCount() const;
    std::int32_t Spacing() const { return spacing_; }

private:
    struct Slot {
        std::int32_t frame = -1;         // -1: free
        std::uint8_t* pixels = nullptr;  // in block_
    };

    Slot* FreeSlot();
    // Takes the block for capacity_ slots, or for as many as the system gives.
    void TakeBlock();
    // Doubles the spacing and frees the slots off it.
    void Thin();

    std::size_t frameBytes_;
    std::size_t capacity_;  // slots the budget allows
    std::int32_t spacing_ = kFirstSpacing;
    std::unique_ptr<std::uint8_t[]> block_;  // capacity_ slots, once the first is needed
    std::vector<Slot> slots_;
    using FrameBits = std::array<std::uint64_t, kFrameIndexEntries / 64>;
    FrameBits standalone_{};
    FrameBits dependent_{};
};

}  // namespace pelmora
