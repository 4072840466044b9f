#include "cli/picture_pool.h"

#include <algorithm>
#include <cstring>
#include <system_error>

#include "platform/file.h"

namespace pelmora::cli {

namespace {

// The slots a pool may hold at most, in bytes: a few pictures per writer keep every writer
// busy, and a movie of very large frames gets fewer slots rather than gigabytes of copies.
constexpr std::size_t kSlotBudget = std::size_t{256} << 20;

std::size_t SlotCount(int writers, const PictureShape& shape) {
    const std::size_t wanted = static_cast<std::size_t>(writers) + 2;
    const std::size_t bytes = std::max<std::size_t>(1, static_cast<std::size_t>(shape.imageBytes));
    return std::clamp<std::size_t>(kSlotBudget / bytes, 1, wanted);
}

}  // namespace

void WritePictureFile(const std::string& path, PictureEncoder& encoder, const PictureShape& shape,
                      const std::uint8_t* image) {
    auto file = DiskFile::createReplacing(path);
    encoder.Write(*file, shape, image);
}

PicturePool::PicturePool(int writers, const PictureFormat& format, const PictureShape& shape,
                         std::function<void(long long)> written)
    : format_(format),
      shape_(shape),
      written_(std::move(written)),
      ownEncoder_(format.MakeEncoder()) {
    if (writers < 2) return;  // the caller's thread writes
    slots_.resize(SlotCount(writers, shape));
    slotBusy_.assign(slots_.size(), false);
    threads_.reserve(static_cast<std::size_t>(writers));
    for (int t = 0; t < writers; ++t) {
        try {
            threads_.emplace_back([this] { WriteOn(*format_.MakeEncoder()); });
        } catch (const std::system_error&) {
            break;  // the writers already running take every picture between them
        }
    }
}

PicturePool::~PicturePool() {
    {
        const std::lock_guard lock(mutex_);
        closing_ = true;
    }
    work_.notify_all();
    for (std::thread& thread : threads_) thread.join();
}

void PicturePool::Write(const std::string& path, const std::uint8_t* image) {
    if (threads_.empty()) {
        WritePictureFile(path, *ownEncoder_, shape_, image);
        const std::lock_guard lock(mutex_);
        CountWrittenLocked();
        return;
    }
    std::unique_lock lock(mutex_);
    space_.wait(lock, [this] { return failure_ || NextSlotFreeLocked(); });
    if (failure_) ThrowFailure(lock);
    // The slot is the caller's until handed_ moves past it: no writer takes or touches it.
    Slot& slot = slots_[handed_ % slots_.size()];
    lock.unlock();
    const auto bytes = static_cast<std::size_t>(shape_.imageBytes);
    slot.image.resize(bytes);  // allocates the first time round only
    std::memcpy(slot.image.data(), image, bytes);
    slot.path = path;
    lock.lock();
    ++handed_;
    lock.unlock();
    work_.notify_one();
}

void PicturePool::Finish() {
    std::unique_lock lock(mutex_);
    space_.wait(lock, [this] { return failure_ || (busy_ == 0 && taken_ == handed_); });
    if (failure_) ThrowFailure(lock);
}

void PicturePool::ThrowFailure(std::unique_lock<std::mutex>& lock) {
    // A picture being written may still fail, and it was handed over earlier than the pictures
    // not yet started: the failure to report is known once none is being written.
    space_.wait(lock, [this] { return busy_ == 0; });
    std::rethrow_exception(failure_);
}

bool PicturePool::NextSlotFreeLocked() const {
    const std::size_t slots = slots_.size();
    return handed_ - taken_ < slots && !slotBusy_[handed_ % slots];
}

void PicturePool::CountWrittenLocked() {
    ++writtenCount_;
    if (written_) written_(writtenCount_);
}

void PicturePool::WriteOn(PictureEncoder& encoder) {
    std::unique_lock lock(mutex_);
    for (;;) {
        work_.wait(lock, [this] { return closing_ || (taken_ < handed_ && !failure_); });
        if (taken_ == handed_ || failure_) return;  // closing, and nothing more to start
        const std::uint64_t picture = taken_++;
        const std::size_t index = picture % slots_.size();
        slotBusy_[index] = true;
        ++busy_;
        lock.unlock();
        std::exception_ptr failure;
        try {
            WritePictureFile(slots_[index].path, encoder, shape_, slots_[index].image.data());
        } catch (...) {
            failure = std::current_exception();
        }
        lock.lock();
        slotBusy_[index] = false;
        --busy_;
        if (!failure) {
            try {
                CountWrittenLocked();
            } catch (...) {  // the caller's progress failed: the picture is written, but the
                failure = std::current_exception();  // export ends there as it would inline
            }
        }
        if (failure && (!failure_ || picture < failedPicture_)) {
            failure_ = failure;
            failedPicture_ = picture;
        }
        space_.notify_all();
    }
}

}  // namespace pelmora::cli
