#pragma once

#include <cstdint>
#include <string>

#include "platform/file.h"

namespace pelmora::web {

// The movie the user chose in the page, read in the worker through FileReaderSync over slices of
// its Blob: only the bytes asked for ever enter the module, so a movie of several gigabytes
// opens as fast as a small one. The Blob itself stays on the JavaScript side (the worker's
// `movieBlob`); the file is read-only.
class BlobFile final : public File {
public:
    BlobFile(std::string name, std::int64_t size) : File(std::move(name)), size_(size) {}

    bool isOpen() const override { return open_; }
    void seek(std::int64_t offset) override;
    std::int64_t position() const override { return position_; }
    std::int64_t size() const override { return size_; }
    std::size_t readUpTo(void* destination, std::size_t count) override;
    void write(const void* source, std::size_t count) override;
    void close() override;

private:
    std::int64_t size_;
    std::int64_t position_ = 0;
    bool open_ = true;
};

}  // namespace pelmora::web
