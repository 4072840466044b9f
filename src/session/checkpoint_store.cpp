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

// The packed form of a stored frame: 16-bit little-endian token headers, each followed by its
// pixels. 1..0x7FFF: that many pixels follow as they are; 0x8000 + count (1..0x7FFF): one pixel
// follows, repeated count times; 0: the rest of the page is unused, the frame goes on in its next
// page. A token never spans two pages.
constexpr std::size_t kLongestToken = 0x7FFF;
constexpr std::uint16_t kRepeat = 0x8000;
constexpr std::uint16_t kNextPage = 0;
// Two equal pixels cost as much as a literal pair; from three on a run is smaller.
constexpr std::size_t kShortestRun = 3;
// The most frames ever stored: the multiples of the first spacing.
constexpr std::size_t kSlots = kFrameIndexEntries / CheckpointStore::kFirstSpacing;

std::uint16_t Load16(const std::uint8_t* bytes) {
    return static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
}

void Store16(std::uint8_t* bytes, std::uint16_t value) {
    bytes[0] = static_cast<std::uint8_t>(value);
    bytes[1] = static_cast<std::uint8_t>(value >> 8);
}

// About a 64th of a frame, so that a frame packed small wastes little of its last page, and
// within 64 bytes and 64 KiB, so that the page links stay few.
std::size_t PageBytesFor(std::size_t frameBytes) {
    return std::clamp<std::size_t>((frameBytes / 64 + 7) / 8 * 8, 64, 64 << 10);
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
      pageBytes_(PageBytesFor(frameBytes)),
      // More pages than the most frames the spacing allows, each unpacked, could never fill.
      pageCount_(frameBytes == 0 || frameBytes % 2 != 0
                     ? 0
                     : std::min<std::size_t>(
                           (budget == kDefaultBudget ? BudgetFor(frameBytes, frameCount) : budget) /
                               pageBytes_,
                           kSlots * (frameBytes / pageBytes_ + 2))) {}

void CheckpointStore::Offer(std::int32_t n, const std::uint8_t* frame) {
    if (n <= 0 || !InIndex(n) || n % spacing_ != 0) return;
    // A standalone frame is rebuilt in one decode from nothing: a copy would gain no time.
    if (Has(standalone_, n)) return;
    for (const Slot& slot : slots_) {
        if (slot.frame == n) return;
    }
    if (!block_) TakeBlock();
    Slot* slot = FreeSlot();
    if (slot == nullptr) return;
    for (;;) {
        Cursor at;
        if (Pack(frame, at)) {
            slot->frame = n;
            slot->firstPage = at.first;
            return;
        }
        FreePages(at.first);
        Thin();
        // The spacing passes n after a few doublings, so this ends.
        if (n % spacing_ != 0) return;
    }
}

CheckpointStore::Slot* CheckpointStore::FreeSlot() {
    for (Slot& slot : slots_) {
        if (slot.frame < 0) return &slot;
    }
    if (pageCount_ == 0 || slots_.size() >= kSlots) return nullptr;
    slots_.emplace_back();  // within the capacity reserved with the block
    return &slots_.back();
}

void CheckpointStore::TakeBlock() {
    // The budget is what the system gives: a block it refuses is asked for again at half the
    // pages, down to none.
    while (pageCount_ > 0) {
        try {
            slots_.reserve(kSlots);
            nextPage_.resize(pageCount_);
            // Not value-initialised: the pages stay uncommitted until a frame fills them.
            block_.reset(new std::uint8_t[pageCount_ * pageBytes_]);
            break;
        } catch (const std::bad_alloc&) {
            pageCount_ /= 2;
        }
    }
    for (std::size_t page = 0; page < pageCount_; ++page) {
        nextPage_[page] = page + 1 < pageCount_ ? static_cast<std::int32_t>(page + 1) : -1;
    }
    freePages_ = pageCount_ > 0 ? 0 : -1;
}

void CheckpointStore::Thin() {
    spacing_ *= 2;
    for (Slot& slot : slots_) {
        if (slot.frame >= 0 && slot.frame % spacing_ != 0) {
            FreePages(slot.firstPage);
            slot = Slot{};
        }
    }
}

bool CheckpointStore::Pack(const std::uint8_t* frame, Cursor& at) {
    const std::size_t pixels = frameBytes_ / 2;
    // Writes pixels from..to-1 as literal tokens, as many per page as fit.
    const auto literal = [&](std::size_t from, std::size_t to) {
        while (from < to) {
            const std::size_t left = at.page < 0 ? 0 : pageBytes_ - at.offset;
            const std::size_t count =
                std::min({to - from, kLongestToken, left >= 4 ? left / 2 - 1 : pageBytes_ / 2 - 1});
            std::uint8_t* place = Room(at, 2 + 2 * count);
            if (place == nullptr) return false;
            Store16(place, static_cast<std::uint16_t>(count));
            std::memcpy(place + 2, frame + 2 * from, 2 * count);
            from += count;
        }
        return true;
    };
    std::size_t pending = 0;  // the first pixel not written yet
    std::size_t i = 0;
    while (i < pixels) {
        const std::uint16_t value = Load16(frame + 2 * i);
        std::size_t end = i + 1;
        while (end < pixels && Load16(frame + 2 * end) == value) ++end;
        if (end - i >= kShortestRun) {
            if (!literal(pending, i)) return false;
            for (std::size_t from = i; from < end;) {
                const std::size_t count = std::min(end - from, kLongestToken);
                std::uint8_t* place = Room(at, 4);
                if (place == nullptr) return false;
                Store16(place, static_cast<std::uint16_t>(kRepeat + count));
                Store16(place + 2, value);
                from += count;
            }
            pending = end;
        }
        i = end;
    }
    return literal(pending, pixels);
}

std::uint8_t* CheckpointStore::Room(Cursor& at, std::size_t bytes) {
    if (at.page < 0 || pageBytes_ - at.offset < bytes) {
        const std::int32_t page = TakePage();
        if (page < 0) return nullptr;
        if (at.page < 0) {
            at.first = page;
        } else {
            if (pageBytes_ - at.offset >= 2) Store16(Page(at.page) + at.offset, kNextPage);
            nextPage_[static_cast<std::size_t>(at.page)] = page;
        }
        at.page = page;
        at.offset = 0;
    }
    std::uint8_t* place = Page(at.page) + at.offset;
    at.offset += bytes;
    return place;
}

std::int32_t CheckpointStore::TakePage() {
    const std::int32_t page = freePages_;
    if (page < 0) return -1;
    freePages_ = nextPage_[static_cast<std::size_t>(page)];
    nextPage_[static_cast<std::size_t>(page)] = -1;
    ++pagesHeld_;
    return page;
}

void CheckpointStore::FreePages(std::int32_t first) {
    for (std::int32_t page = first; page >= 0;) {
        const std::int32_t next = nextPage_[static_cast<std::size_t>(page)];
        nextPage_[static_cast<std::size_t>(page)] = freePages_;
        freePages_ = page;
        --pagesHeld_;
        page = next;
    }
}

void CheckpointStore::Restore(std::int32_t frame, std::uint8_t* destination) const {
    const auto slot = std::find_if(slots_.begin(), slots_.end(),
                                   [frame](const Slot& s) { return s.frame == frame; });
    if (frame < 0 || slot == slots_.end()) return;
    std::int32_t page = slot->firstPage;
    std::size_t offset = 0;
    std::size_t done = 0;
    while (done < frameBytes_ && page >= 0) {
        const std::uint8_t* bytes = Page(page);
        const std::uint16_t header = offset + 2 <= pageBytes_ ? Load16(bytes + offset) : kNextPage;
        if (header == kNextPage) {
            page = nextPage_[static_cast<std::size_t>(page)];
            offset = 0;
            continue;
        }
        offset += 2;
        if (header & kRepeat) {
            const std::size_t count =
                std::min<std::size_t>(header - kRepeat, (frameBytes_ - done) / 2);
            const std::uint8_t low = bytes[offset];
            const std::uint8_t high = bytes[offset + 1];
            std::uint8_t* out = destination + done;
            if (low == high) {
                std::memset(out, low, 2 * count);
            } else {
                for (std::size_t k = 0; k < count; ++k) {
                    out[2 * k] = low;
                    out[2 * k + 1] = high;
                }
            }
            offset += 2;
            done += 2 * count;
        } else {
            const std::size_t count = std::min<std::size_t>(2 * header, frameBytes_ - done);
            std::memcpy(destination + done, bytes + offset, count);
            offset += 2 * header;
            done += count;
        }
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

std::int32_t CheckpointStore::StoredAtOrBefore(std::int32_t n) const {
    std::int32_t best = -1;
    for (const Slot& slot : slots_) {
        if (slot.frame <= n && slot.frame > best) best = slot.frame;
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
