#include "web/blob_file.h"

#include <emscripten.h>

#include <algorithm>

// Copies the movie's bytes offset .. offset + count - 1 to destination in the module's memory;
// returns how many it copied, or -1 when the browser could not read the file (it was moved,
// changed or taken away since it was chosen). Offsets travel as doubles: they pass 4 GiB, and
// a double holds every offset a file can have exactly. The worker's movieBytes reads them, from
// what it has read ahead or from the file.
// clang-format off
EM_JS(double, ReadMovieBlob, (double offset, void* destination, double count), {
    try {
        const bytes = movieBytes(offset, count);
        HEAPU8.set(bytes, destination);
        return bytes.length;
    } catch (error) {
        return -1;
    }
});
// clang-format on

namespace pelmora::web {

void BlobFile::seek(std::int64_t offset) {
    if (!open_) fail("Seek error", offset, "file not open");
    if (offset < 0) fail("Seek error", offset, "negative offset");
    position_ = offset;
}

std::size_t BlobFile::readUpTo(void* destination, std::size_t count) {
    if (!open_) fail("Read error", position_, "file not open");
    const std::int64_t available = std::max<std::int64_t>(size_ - position_, 0);
    const auto wanted = static_cast<std::size_t>(
        std::min<std::uint64_t>(count, static_cast<std::uint64_t>(available)));
    if (wanted == 0) return 0;
    const double got = ReadMovieBlob(static_cast<double>(position_), destination,
                                     static_cast<double>(wanted));
    if (got < 0) fail("Read error", position_, "the browser could not read the file");
    const auto read = static_cast<std::size_t>(got);
    position_ += static_cast<std::int64_t>(read);
    return read;
}

void BlobFile::write(const void*, std::size_t) {
    fail("Write error", position_, "the movie is read-only");
}

void BlobFile::close() { open_ = false; }

}  // namespace pelmora::web
