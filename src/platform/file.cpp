#include "platform/file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

namespace pelmora {

void File::read(void* destination, std::size_t count) {
    const std::int64_t offset = position();
    const std::size_t got = readUpTo(destination, count);
    if (got != count) {
        fail("Read error", offset,
             std::to_string(got) + " of " + std::to_string(count) + " bytes read (end of file)");
    }
}

void File::fail(const std::string& what, std::int64_t offset, const std::string& detail) const {
    throw IoError(what + " in \"" + name_ + "\" at offset " + std::to_string(offset) + ": " +
                  detail);
}

// ---- DiskFile ----

std::unique_ptr<DiskFile> DiskFile::openReadOnly(const std::string& name) {
    const int descriptor = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        throw IoError("Cannot open \"" + name + "\" for reading: " + std::strerror(errno));
    }
    // Others may go on reading the movie while it is open, but not change it under us:
    // a shared advisory lock, which writers that respect locks will wait for.
    ::flock(descriptor, LOCK_SH | LOCK_NB);
    return std::unique_ptr<DiskFile>(new DiskFile(name, descriptor));
}

std::unique_ptr<DiskFile> DiskFile::createForWriting(const std::string& name) {
    const int descriptor = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (descriptor < 0) {
        throw IoError("Cannot create \"" + name + "\": " + std::strerror(errno));
    }
    return std::unique_ptr<DiskFile>(new DiskFile(name, descriptor));
}

DiskFile::~DiskFile() {
    if (descriptor_ >= 0) ::close(descriptor_);
}

void DiskFile::seek(std::int64_t offset) {
    if (!isOpen()) fail("Seek error", offset, "file not open");
    if (offset < 0) fail("Seek error", offset, "negative position");
    if (::lseek(descriptor_, static_cast<off_t>(offset), SEEK_SET) < 0) {
        fail("Seek error", offset, std::strerror(errno));
    }
    position_ = offset;
}

std::size_t DiskFile::readUpTo(void* destination, std::size_t count) {
    if (!isOpen()) fail("Read error", position_, "file not open");
    auto* out = static_cast<unsigned char*>(destination);
    std::size_t total = 0;
    while (total < count) {
        const std::size_t chunk = std::min<std::size_t>(count - total, 1u << 30);
        const ssize_t got = ::read(descriptor_, out + total, chunk);
        if (got < 0) {
            if (errno == EINTR) continue;
            fail("Read error", position_ + static_cast<std::int64_t>(total), std::strerror(errno));
        }
        if (got == 0) break;
        total += static_cast<std::size_t>(got);
    }
    position_ += static_cast<std::int64_t>(total);
    return total;
}

void DiskFile::write(const void* source, std::size_t count) {
    if (!isOpen()) fail("Write error", position_, "file not open");
    const auto* in = static_cast<const unsigned char*>(source);
    std::size_t total = 0;
    while (total < count) {
        const std::size_t chunk = std::min<std::size_t>(count - total, 1u << 30);
        const ssize_t put = ::write(descriptor_, in + total, chunk);
        if (put < 0) {
            if (errno == EINTR) continue;
            position_ += static_cast<std::int64_t>(total);
            fail("Write error", position_,
                 std::to_string(total) + " of " + std::to_string(count) +
                     " bytes written: " + std::strerror(errno));
        }
        if (put == 0) {
            position_ += static_cast<std::int64_t>(total);
            fail("Write error", position_,
                 std::to_string(total) + " of " + std::to_string(count) + " bytes written");
        }
        total += static_cast<std::size_t>(put);
    }
    position_ += static_cast<std::int64_t>(total);
}

void DiskFile::close() {
    if (descriptor_ < 0) fail("Close error", position_, "file not open");
    const int descriptor = descriptor_;
    descriptor_ = -1;  // a failed close still gives the descriptor back
    if (::close(descriptor) != 0) fail("Close error", position_, std::strerror(errno));
}

// ---- MemoryFile ----

MemoryFile::MemoryFile(std::vector<std::uint8_t> bytes, std::string name)
    : File(std::move(name)), bytes_(std::move(bytes)) {}

void MemoryFile::seek(std::int64_t offset) {
    if (!open_) fail("Seek error", offset, "file not open");
    if (offset < 0) fail("Seek error", offset, "negative position");
    position_ = offset;
}

std::size_t MemoryFile::readUpTo(void* destination, std::size_t count) {
    if (!open_) fail("Read error", position_, "file not open");
    const auto size = static_cast<std::int64_t>(bytes_.size());
    const std::int64_t available = position_ < size ? size - position_ : 0;
    const std::size_t got =
        static_cast<std::size_t>(std::min<std::int64_t>(available, static_cast<std::int64_t>(
                                                                        std::min<std::size_t>(
                                                                            count, INT64_MAX))));
    if (failReadsFrom_ >= 0 && count > 0 &&
        position_ + static_cast<std::int64_t>(count) > failReadsFrom_) {
        fail("Read error", position_, "injected failure");
    }
    if (got > 0) std::memcpy(destination, bytes_.data() + position_, got);
    position_ += static_cast<std::int64_t>(got);
    return got;
}

void MemoryFile::write(const void* source, std::size_t count) {
    if (!open_) fail("Write error", position_, "file not open");
    std::size_t allowed = count;
    if (writeLimit_ >= 0) {
        const std::int64_t room = std::max<std::int64_t>(0, writeLimit_ - position_);
        allowed = std::min<std::size_t>(count, static_cast<std::size_t>(room));
    }
    const auto end = static_cast<std::size_t>(position_) + allowed;
    if (bytes_.size() < end) bytes_.resize(end);
    if (allowed > 0) std::memcpy(bytes_.data() + position_, source, allowed);
    position_ += static_cast<std::int64_t>(allowed);
    if (allowed != count) {
        fail("Write error", position_,
             std::to_string(allowed) + " of " + std::to_string(count) +
                 " bytes written: No space left on device");
    }
}

void MemoryFile::close() {
    if (!open_) fail("Close error", position_, "file not open");
    ++closeCount_;
    if (failClose_) fail("Close error", position_, "injected failure");
    open_ = false;
}

}  // namespace pelmora
