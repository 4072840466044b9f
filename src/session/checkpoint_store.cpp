#include "session/checkpoint_store.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

namespace pelmora {

namespace {

bool InIndex(std::int32_t n) { return n >= 0 && n < kFrameIndexEntries; }

template <typename Bits>
bool Has(const Bits& bits, std::int32_t n) {
    return (bits[static_cast<std::size_t>(n) / 64] >> (n % 64) & 1u) != 0;
}

template <typename Bits>
void Set(Bits& bits, std::int32_t n) {
    bits[static_cast<std::size_t>(n) / 64] |= std::uint64_t{1} << (n % 64);
}

}  // namespace

std::size_t CheckpointStore::BudgetFor(std::size_t frameBytes, std::int32_t frameCount) {
    const auto copies = static_cast<std::size_t>(
        (std::clamp(frameCount, 0, kFrameIndexEntries) + kFramesPerCheckpoint - 1) /
        kFramesPerCheckpoint);
    // frameBytes * copies, saturated at the ceiling without overflowing.
    const std::size_t wanted =
        copies != 0 && frameBytes > kMostBudget / copies ? kMostBudget : frameBytes * copies;
    return std::clamp(wanted, kLeastBudget, kMostBudget);
}

CheckpointStore::CheckpointStore(std::size_t frameBytes, std::size_t budget,
                                 std::int32_t frameCount)
    : frameBytes_(frameBytes),
      // More slots than multiples of the first spacing could never be filled.
      capacity_(frameBytes == 0
                    ? 0
                    : std::min<std::size_t>(
                          (budget == kDefaultBudget ? BudgetFor(frameBytes, frameCount) : budget) /
                              frameBytes,
                          kFrameIndexEntries / kFirstSpacing)) {}

void CheckpointStore::Offer(std::int32_t n, const std::uint8_t* frame) {
    if (n <= 0 || !InIndex(n) || n % spacing_ != 0) return;
    // A standalone frame is rebuilt in one decode from nothing: a copy would gain no time.
    if (Has(standalone_, n)) return;
    for (const Slot& slot : slots_) {
        if (slot.frame == n) return;
    }
    Slot* slot = FreeSlot();
    while (slot == nullptr) {
        if (capacity_ == 0) return;
        Thin();
        // The spacing passes n after a few doublings, so this ends.
        if (n % spacing_ != 0) return;
        slot = FreeSlot();
    }
    std::memcpy(slot->pixels, frame, frameBytes_);
    slot->frame = n;
}

CheckpointStore::Slot* CheckpointStore::FreeSlot() {
    for (Slot& slot : slots_) {
        if (slot.frame < 0) return &slot;
    }
    if (!block_) TakeBlock();
    if (slots_.size() >= capacity_) return nullptr;
    Slot slot;
    slot.pixels = block_.get() + slots_.size() * frameBytes_;
    slots_.push_back(slot);  // within the capacity reserved with the block
    return &slots_.back();
}

void CheckpointStore::TakeBlock() {
    // The budget is what the system gives: a block it refuses is asked for again at half the
    // slots, down to none.
    while (capacity_ > 0) {
        try {
            slots_.reserve(capacity_);
            // Not value-initialised: the pages stay uncommitted until a copy fills them.
            block_.reset(new std::uint8_t[capacity_ * frameBytes_]);
            return;
        } catch (const std::bad_alloc&) {
            capacity_ /= 2;
        }
    }
}

void CheckpointStore::Thin() {
    spacing_ *= 2;
    for (Slot& slot : slots_) {
        if (slot.frame % spacing_ != 0) slot.frame = -1;
    }
}

void CheckpointStore::MarkStandalone(std::int32_t n) {
    if (InIndex(n)) Set(standalone_, n);
}

void CheckpointStore::MarkDependent(std::int32_t n) {
    if (InIndex(n)) Set(dependent_, n);
}

CheckpointStore::Kind CheckpointStore::KindOf(std::int32_t n) const {
    if (!InIndex(n)) return Kind::Unknown;
    if (Has(standalone_, n)) return Kind::Standalone;
    if (Has(dependent_, n)) return Kind::Dependent;
    return Kind::Unknown;
}

CheckpointStore::Stored CheckpointStore::StoredAtOrBefore(std::int32_t n) const {
    Stored best;
    for (const Slot& slot : slots_) {
        if (slot.frame >= 0 && slot.frame <= n && slot.frame > best.frame) {
            best = {slot.frame, slot.pixels};
        }
    }
    return best;
}

std::int32_t CheckpointStore::StandaloneAtOrBefore(std::int32_t n) const {
    if (n < 0) return -1;
    n = std::min(n, kFrameIndexEntries - 1);
    auto word = static_cast<std::size_t>(n) / 64;
    // The bits of frames 64 * word .. n.
    std::uint64_t bits = standalone_[word] & (~std::uint64_t{0} >> (63 - n % 64));
    while (bits == 0) {
        if (word == 0) return -1;
        bits = standalone_[--word];
    }
    return static_cast<std::int32_t>(word * 64 + 63 -
                                     static_cast<std::size_t>(std::countl_zero(bits)));
}

std::size_t CheckpointStore::StoredCount() const {
    return static_cast<std::size_t>(std::count_if(
        slots_.begin(), slots_.end(), [](const Slot& slot) { return slot.frame >= 0; }));
}

}  // namespace pelmora
