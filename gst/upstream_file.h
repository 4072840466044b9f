#pragma once

// The movie file as the plugin sees it: bytes that come from the element upstream, either pulled
// at any offset (a file source) or pushed in order (a pipe). Both are Files, so the open and the
// frame source read them exactly as they read a file on disk, with the same error texts.

#include <gst/gst.h>

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "platform/file.h"

namespace pelmora::gst {

// Upstream stopped delivering because the pipeline is flushing (a seek, a state change): the
// work in hand is dropped and taken up again afterwards.
class StreamFlushing : public std::exception {
public:
    const char* what() const noexcept override { return "flushing"; }
};

// A pushed stream has not yet delivered the bytes asked for; the read is tried again once the
// stream holds until() bytes, so that the attempt is not repeated for every block that arrives.
class NeedMoreBytes : public std::exception {
public:
    explicit NeedMoreBytes(std::int64_t until) : until_(until) {}
    const char* what() const noexcept override { return "more bytes needed"; }
    // The stream offset up to which bytes must have arrived for the read to go further.
    std::int64_t until() const { return until_; }

private:
    std::int64_t until_;
};

// A pushed stream was asked for bytes it has already let go: the movie cannot be read in the
// order a pipe delivers it.
class NeedsSeekableSource : public std::exception {
public:
    const char* what() const noexcept override;
};

// Reads through a sink pad in pull mode: every read is a pull of that range from upstream.
class PulledFile final : public File {
public:
    PulledFile(GstPad* sinkPad, std::string name);

    bool isOpen() const override { return open_; }
    void seek(std::int64_t offset) override;
    std::int64_t position() const override { return position_; }
    // The length upstream reports; the largest offset when it reports none.
    std::int64_t size() const override;
    std::size_t readUpTo(void* destination, std::size_t count) override;
    void write(const void* source, std::size_t count) override;
    void close() override;

private:
    GstPad* sinkPad_;
    bool open_ = true;
    std::int64_t position_ = 0;
};

// The bytes a pushing upstream has delivered and not yet let go. Nothing is let go until
// DiscardBelow says so.
// Invariant: the bytes held are the stream's offsets base_ .. received_ (none when base_ lies
// beyond received_, after a discard ahead of what has arrived).
class PushedBytes {
public:
    void Append(const std::uint8_t* bytes, std::size_t count);
    void EndOfStream() { ended_ = true; }
    bool ended() const { return ended_; }
    // Bytes delivered so far, let go or not.
    std::int64_t received() const { return received_; }
    // True when a read of the bytes before offset can be answered now: they have arrived, or
    // the stream ended before them.
    bool Reaches(std::int64_t offset) const { return ended_ || received_ >= offset; }
    std::size_t held() const { return bytes_.size() - start_; }
    // Lets go of every byte before offset, also of bytes that are still to arrive.
    void DiscardBelow(std::int64_t offset);
    void Clear();

    // Copies the bytes at offset .. offset + count, fewer only when the stream has ended there.
    // Throws NeedMoreBytes while they have not all arrived, NeedsSeekableSource for bytes
    // already let go.
    std::size_t CopyOut(std::int64_t offset, void* destination, std::size_t count) const;

private:
    std::vector<std::uint8_t> bytes_;
    std::size_t start_ = 0;  // bytes_[start_] is the byte at offset base_
    std::int64_t base_ = 0;
    std::int64_t received_ = 0;
    bool ended_ = false;
};

// A File over PushedBytes. Remembers how far into the stream it has read.
class PushedFile final : public File {
public:
    PushedFile(const PushedBytes& bytes, std::string name);

    bool isOpen() const override { return open_; }
    void seek(std::int64_t offset) override;
    std::int64_t position() const override { return position_; }
    // Known once the stream has ended; until then the largest offset, as a stream that goes on.
    // A stream that ends too soon then fails at the read of the missing bytes, with the same
    // message.
    std::int64_t size() const override;
    std::size_t readUpTo(void* destination, std::size_t count) override;
    void write(const void* source, std::size_t count) override;
    void close() override;

    // The end of the furthest byte the readers used so far: a read counts up to where it
    // ended, unless the next step is a seek back into it, which gives back what was read ahead
    // (a line is scanned in blocks, then the file is left right after its line feed).
    std::int64_t furthestUsed() const;

private:
    const PushedBytes& bytes_;
    bool open_ = true;
    std::int64_t position_ = 0;
    std::int64_t furthestUsed_ = 0;  // of every read but the last
    std::int64_t lastReadStart_ = 0;
    std::int64_t lastReadEnd_ = 0;
};

}  // namespace pelmora::gst
