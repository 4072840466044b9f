/*
 * Gives a movie reader file-like access to a GStreamer stream in two ways. PulledFile turns each
 * read into pull requests on the sink pad, so it can seek freely. PushedFile reads from
 * PushedBytes, a sliding window that Append extends at the end and DiscardBelow shortens at the
 * front. A pushed read that the window cannot serve throws: NeedMoreBytes when the bytes are still
 * to come, NeedsSeekableSource when they are already gone.
 */
#include "upstream_file.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace pelmora::gst {

const char* NeedsSeekableSource::what() const noexcept {
    return "This movie cannot be played from a stream that is read once from start to end, such "
           "as a pipe: its frame tables come after its frames. Open it from a seekable source, "
           "such as the file itself.";
}

// ---- PulledFile ----

PulledFile::PulledFile(GstPad* sinkPad, std::string name)
    : File(std::move(name)), sinkPad_(sinkPad) {}

void PulledFile::seek(std::int64_t offset) {
    if (!open_) fail("Seek error", offset, "file not open");
    if (offset < 0) fail("Seek error", offset, "negative position");
    position_ = offset;
}

std::int64_t PulledFile::size() const {
    gint64 bytes = -1;
    if (gst_pad_peer_query_duration(sinkPad_, GST_FORMAT_BYTES, &bytes) && bytes >= 0) {
        return bytes;
    }
    // With the length unknown, the file counts as endless, and the end shows only as a short read.
    return std::numeric_limits<std::int64_t>::max();
}

std::size_t PulledFile::readUpTo(void* destination, std::size_t count) {
    if (!open_) fail("Read error", position_, "file not open");
    auto* out = static_cast<std::uint8_t*>(destination);
    std::size_t total = 0;
    while (total < count) {
        // At most 16 MiB per pull, which also keeps the size within a guint.
        const auto chunk = static_cast<guint>(std::min<std::size_t>(count - total, 1u << 24));
        const std::int64_t offset = position_ + static_cast<std::int64_t>(total);
        GstBuffer* buffer = nullptr;
        const GstFlowReturn flow =
            gst_pad_pull_range(sinkPad_, static_cast<guint64>(offset), chunk, &buffer);
        // The end of the stream is no error: what was gathered so far is returned as a short read.
        if (flow == GST_FLOW_EOS) break;
        if (flow == GST_FLOW_FLUSHING) throw StreamFlushing();
        if (flow != GST_FLOW_OK) fail("Read error", offset, gst_flow_get_name(flow));
        const gsize got = gst_buffer_extract(buffer, 0, out + total, chunk);
        gst_buffer_unref(buffer);
        total += got;
        // A short buffer means the stream ends here, so no further pull is made.
        if (got < chunk) break;
    }
    // Moves only once the loop is done; a read that throws leaves the position where it was.
    position_ += static_cast<std::int64_t>(total);
    return total;
}

void PulledFile::write(const void*, std::size_t) {
    fail("Write error", position_, "the movie is open for reading only");
}

void PulledFile::close() {
    if (!open_) fail("Close error", position_, "file not open");
    open_ = false;
}

// ---- PushedBytes ----

void PushedBytes::Append(const std::uint8_t* bytes, std::size_t count) {
    const std::int64_t first = received_;
    received_ += static_cast<std::int64_t>(count);
    if (received_ <= base_) return;  // every byte lies in a range already let go
    // DiscardBelow may have moved base_ past what had arrived. With base_ 100 and 80 bytes
    // received, appending 50 skips 20 and keeps 30.
    const auto skip = static_cast<std::size_t>(std::max<std::int64_t>(0, base_ - first));
    bytes_.insert(bytes_.end(), bytes + skip, bytes + count);
}

void PushedBytes::DiscardBelow(std::int64_t offset) {
    if (offset <= base_) return;
    if (offset >= received_) {
        bytes_.clear();
        start_ = 0;
    } else {
        // Only marks the bytes as dead; start_ counts those still lying at the front of bytes_.
        start_ += static_cast<std::size_t>(offset - base_);
        // Move the kept bytes to the front once the dead ones outweigh them, so that appending
        // stays amortised and the block does not grow with the length of the stream.
        if (start_ > held()) {
            bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(start_));
            start_ = 0;
        }
    }
    base_ = offset;
}

void PushedBytes::Clear() { *this = PushedBytes(); }

std::size_t PushedBytes::CopyOut(std::int64_t offset, void* destination, std::size_t count) const {
    if (offset < base_) throw NeedsSeekableSource();
    if (count == 0) return 0;
    const std::int64_t available = std::max<std::int64_t>(0, received_ - offset);
    // Thrown before anything is copied, so the same read can be repeated once more has arrived.
    // After the end of the stream the read comes back short instead.
    if (static_cast<std::uint64_t>(available) < count && !ended_) {
        // Carries the stream offset just past the wanted bytes; the cap keeps a huge count from
        // overflowing the sum.
        throw NeedMoreBytes(
            offset + static_cast<std::int64_t>(std::min<std::size_t>(count, std::size_t{1} << 62)));
    }
    const auto got = static_cast<std::size_t>(
        std::min<std::uint64_t>(static_cast<std::uint64_t>(available), count));
    if (got > 0) {
        // With base_ 100 and start_ 20, stream offset 130 lies at index 50.
        std::memcpy(destination, bytes_.data() + start_ + static_cast<std::size_t>(offset - base_),
                    got);
    }
    return got;
}

// ---- PushedFile ----

PushedFile::PushedFile(const PushedBytes& bytes, std::string name)
    : File(std::move(name)), bytes_(bytes) {}

void PushedFile::seek(std::int64_t offset) {
    if (!open_) fail("Seek error", offset, "file not open");
    if (offset < 0) fail("Seek error", offset, "negative position");
    // Seeking back into the last read hands back its tail as unused: after reading 0 to 4096, a
    // seek to 100 leaves only the first 100 bytes counted as used.
    if (offset >= lastReadStart_ && offset < lastReadEnd_) lastReadEnd_ = offset;
    position_ = offset;
}

std::int64_t PushedFile::furthestUsed() const { return std::max(furthestUsed_, lastReadEnd_); }

std::int64_t PushedFile::size() const {
    return bytes_.ended() ? bytes_.received() : std::numeric_limits<std::int64_t>::max();
}

std::size_t PushedFile::readUpTo(void* destination, std::size_t count) {
    if (!open_) fail("Read error", position_, "file not open");
    const std::size_t got = bytes_.CopyOut(position_, destination, count);
    // Folds in the previous read before its range is overwritten below; from then on a seek can no
    // longer take any of it back.
    furthestUsed_ = furthestUsed();
    lastReadStart_ = position_;
    position_ += static_cast<std::int64_t>(got);
    lastReadEnd_ = position_;
    return got;
}

void PushedFile::write(const void*, std::size_t) {
    fail("Write error", position_, "the movie is open for reading only");
}

void PushedFile::close() {
    if (!open_) fail("Close error", position_, "file not open");
    open_ = false;
}

}  // namespace pelmora::gst
