#pragma once

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "export/picture_formats.h"

namespace pelmora::cli {

// Writes the picture to path with encoder (a BMP exactly as the viewer's Save writes it). The
// file appears only once it is whole. Throws IoError.
void WritePictureFile(const std::string& path, PictureEncoder& encoder, const PictureShape& shape,
                      const std::uint8_t* image);

// Encodes and writes the pictures of one movie on worker threads while the caller reads and
// decodes its frames in order: encoding (PNG above all) takes far longer than decoding, so with
// two or more writers the frames of a single movie use every core. Every picture is written by
// WritePictureFile, so the files are the same byte for byte whatever the number of writers.
//
// Each writer keeps its own encoder of the format. A picture handed over is copied into one of a
// fixed ring of slots taken at the start, which the writers take in the order handed over; after
// the first picture of a writer nothing is allocated but the pictures' names.
//
// With one writer there is no thread: Write encodes and writes on the caller's thread.
class PicturePool {
public:
    // written(count) is called after each picture written, with the number written so far, on
    // the thread that wrote it (never two calls at once). writers >= 1; when the system refuses
    // threads the pool goes on with those it has, or on the caller's thread.
    PicturePool(int writers, const PictureFormat& format, const PictureShape& shape,
                std::function<void(long long)> written);
    // Writes the pictures already handed over, then stops the writers. Never throws: a caller
    // leaving by an exception of its own (a frame it could not read) keeps every picture it
    // handed over before it, as writing one picture at a time would.
    ~PicturePool();
    PicturePool(const PicturePool&) = delete;
    PicturePool& operator=(const PicturePool&) = delete;

    // Hands over the picture in image (shape.imageBytes bytes, copied before Write returns) to
    // be written to path. Blocks while every slot is taken.
    //
    // Failures: once a picture fails no further picture is started, and Write or Finish waits
    // for the pictures being written, then throws the failure of the earliest picture handed
    // over that failed. Every picture handed over before it has then been written (or has
    // failed), as with one writer.
    void Write(const std::string& path, const std::uint8_t* image);

    // Waits until every picture handed over is written; throws as Write.
    void Finish();

private:
    struct Slot {
        std::vector<std::uint8_t> image;
        std::string path;
    };

    void WriteOn(PictureEncoder& encoder);  // a writer thread's loop
    bool NextSlotFreeLocked() const;
    [[noreturn]] void ThrowFailure(std::unique_lock<std::mutex>& lock);
    void CountWrittenLocked();

    const PictureFormat& format_;
    const PictureShape shape_;
    const std::function<void(long long)> written_;
    // The caller's, used when no writer thread runs.
    const std::unique_ptr<PictureEncoder> ownEncoder_;

    std::mutex mutex_;
    std::condition_variable work_;   // a picture was handed over, or the pool closes
    std::condition_variable space_;  // a slot came free, or a picture was finished
    // Picture n (counted from 0 in the order handed over) lives in slots_[n % slots_.size()].
    // Invariant: pictures taken_ .. handed_ - 1 wait in their slots; of those before taken_,
    // busy_ are being written (their slots marked in slotBusy_) and the others are done.
    std::vector<Slot> slots_;
    std::vector<bool> slotBusy_;
    std::uint64_t handed_ = 0;
    std::uint64_t taken_ = 0;
    int busy_ = 0;
    long long writtenCount_ = 0;
    bool closing_ = false;
    std::exception_ptr failure_;
    std::uint64_t failedPicture_ = 0;
    std::vector<std::thread> threads_;
};

}  // namespace pelmora::cli
