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
//   - stored frames: decoded 16-bit frames at the multiples of the spacing (16 at first), kept
//     losslessly packed as runs of equal pixels and literal stretches. A movie's pictures
//     mostly pack to a small share of their size (a 4K test picture to under a twentieth), so
//     far more of them fit the budget than whole copies would, and moves stay short on large
//     frames. When the budget is full the spacing doubles and the frames off the new spacing
//     give up their memory, so the frames kept stay evenly spread over the movie. The packed
//     bytes fill fixed-size pages cut from one block, taken at the first copy and never grown,
//     and linked frame by frame: past the first copy keeping frames allocates nothing (the
//     system commits the block's pages as they are first filled), and the bytes held never
//     exceed the budget.
//   - standalone frames: frames whose codes copy nothing from the reference frame. They decode
//     the same against any reference, so they are only marked and cost no pixels, and are never
//     stored. Frames found to read their reference are marked too, so that a look back for a
//     standalone frame reads each frame's codes once.
// Frame 0 is never stored: it is rebuilt against black in one decode.
//
// The budget, one rule for every program: room for a whole copy of every kFramesPerCheckpoint-th
// frame of the movie, at least kLeastBudget and at most kMostBudget. With the spacing doubling
// until the frames fit, that keeps a move within kFramesPerCheckpoint decodes of a stored or a
// standalone frame up to the ceiling, and packing keeps it closer on most movies.
class CheckpointStore {
public:
    static constexpr std::size_t kLeastBudget = std::size_t{64} << 20;
    static constexpr std::size_t kMostBudget = std::size_t{256} << 20;
    static constexpr std::int32_t kFramesPerCheckpoint = 64;
    // The budget BudgetFor gives for the movie.
    static constexpr std::size_t kDefaultBudget = static_cast<std::size_t>(-1);
    static constexpr std::int32_t kFirstSpacing = 16;

    static std::size_t BudgetFor(std::size_t frameBytes, std::int32_t frameCount);

    // frameBytes: the size of one 16-bit frame (even; an odd size keeps nothing); budget: the
    // most bytes ever held, or kDefaultBudget for BudgetFor(frameBytes, frameCount).
    explicit CheckpointStore(std::size_t frameBytes, std::size_t budget = kDefaultBudget,
                             std::int32_t frameCount = kFrameIndexEntries);

    // Frame n (1..65535) was just decoded exactly into frame: keeps it when n lies on the
    // spacing and it is not kept yet. Never fails: without memory for it, nothing is kept.
    void Offer(std::int32_t n, const std::uint8_t* frame);
    // Frame n (0..65535) copies nothing from its reference frame.
    void MarkStandalone(std::int32_t n);
    // Frame n (0..65535) copies pixels from its reference frame.
    void MarkDependent(std::int32_t n);
    // What is known of frame n: whether it was marked standalone or dependent.
    enum class Kind { Unknown, Standalone, Dependent };
    Kind KindOf(std::int32_t n) const;

    // The stored frame with the highest number at or below n, or -1.
    std::int32_t StoredAtOrBefore(std::int32_t n) const;
    // Writes the stored frame (a number StoredAtOrBefore gave) into destination, frameBytes
    // bytes, exactly as it was offered.
    void Restore(std::int32_t frame, std::uint8_t* destination) const;
    // The standalone frame with the highest number at or below n, or -1.
    std::int32_t StandaloneAtOrBefore(std::int32_t n) const;

    std::size_t BytesHeld() const { return pagesHeld_ * pageBytes_; }
    std::size_t StoredCount() const;
    std::int32_t Spacing() const { return spacing_; }
    // The unit in which stored frames take memory: about a 64th of a frame, 64 bytes to 64 KiB.
    std::size_t PageBytes() const { return pageBytes_; }

private:
    struct Slot {
        std::int32_t frame = -1;  // -1: free
        std::int32_t firstPage = -1;
    };
    // Where the packed bytes of a frame being stored go next.
    struct Cursor {
        std::int32_t first = -1;  // the frame's first page
        std::int32_t page = -1;   // the page being filled
        std::size_t offset = 0;   // bytes used in it
    };

    Slot* FreeSlot();
    // Takes the block for pageCount_ pages, or for as many as the system gives.
    void TakeBlock();
    // Doubles the spacing and frees the frames off it.
    void Thin();
    // Packs frame into pages taken as it goes; false when the free pages ran out (the pages
    // taken are then in at.first's chain, to be freed).
    bool Pack(const std::uint8_t* frame, Cursor& at);
    // Room for bytes (even, at most a page) at the cursor, in a fresh page when the current one
    // lacks it; nullptr when no page is free.
    std::uint8_t* Room(Cursor& at, std::size_t bytes);
    std::int32_t TakePage();
    void FreePages(std::int32_t first);
    std::uint8_t* Page(std::int32_t page) const {
        return block_.get() + static_cast<std::size_t>(page) * pageBytes_;
    }

    std::size_t frameBytes_;
    std::size_t pageBytes_;
    std::size_t pageCount_;  // pages the budget allows
    std::int32_t spacing_ = kFirstSpacing;
    std::unique_ptr<std::uint8_t[]> block_;  // pageCount_ pages, once the first is needed
    std::vector<std::int32_t> nextPage_;     // per page: the next of its frame or free list
    std::int32_t freePages_ = -1;            // the first free page
    std::size_t pagesHeld_ = 0;
    std::vector<Slot> slots_;
    using FrameBits = std::array<std::uint64_t, kFrameIndexEntries / 64>;
    FrameBits standalone_{};
    FrameBits dependent_{};
};

}  // namespace pelmora
