#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "movie/movie_reader.h"
#include "movie/row_geometry.h"

namespace pelmora {

// The six heap blocks of an open movie, taken in this order at the open and given back in the
// reverse order (members are destroyed in reverse declaration order).
//
// The two frame buffers carry the decoder's zero-filled guard bands (decode/guard_bands.h)
// before and after the frame. Invariant: nothing ever writes the guard bands.
class WorkingBuffers {
public:
    WorkingBuffers(const RowGeometry& geometry, std::int32_t frameWidth);

    std::uint8_t* BitmapInfo() const { return bitmapInfo_.get(); }
    std::uint8_t* ReadBuffer() const { return readBuffer_.get(); }
    std::uint8_t* CodeBuffer() const { return codeBuffer_.get(); }
    std::uint8_t* FrameBufferEven() const { return frameBufferEven_.get() + guardBefore_; }
    std::uint8_t* FrameBufferOdd() const { return frameBufferOdd_.get() + guardBefore_; }
    std::uint8_t* ImageBuffer() const { return imageBuffer_.get(); }

private:
    struct Free {
        void operator()(std::uint8_t* block) const { std::free(block); }
    };
    using Block = std::unique_ptr<std::uint8_t[], Free>;
    static Block Allocate(std::size_t bytes);

    std::size_t guardBefore_;
    Block bitmapInfo_;
    Block readBuffer_;
    Block codeBuffer_;
    Block frameBufferEven_;
    Block frameBufferOdd_;
    Block imageBuffer_;
};

// Asks the system to back the whole 2 MiB stretches of bytes .. bytes + count with large pages
// when it next commits them, where it offers that: a picture of many megabytes then costs a few
// dozen first-touch faults instead of thousands. Changes no byte; a refusal is harmless.
void AdviseLargePages(void* bytes, std::size_t count);

// The common part of every open once a header was accepted: computes the row geometry, takes
// the six working buffers and fills BitmapInfo.
std::unique_ptr<WorkingBuffers> SetUpWorkingBuffers(MovieHeader& header);

}  // namespace pelmora
