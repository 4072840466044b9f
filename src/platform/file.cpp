#include "platform/file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <limits>

namespace pelmora {

void File::read(void* destination, std::size_t count) {
    const std::int64_t offset = position();
    const std::size_t got = readUpTo(destination, count);
    if (got != count) failShortRead(offset, got, count);
}

void File::ensureReadable(std::int64_t offset, std::size_t count) const {
    const std::int64_t available = std::max<std::int64_t>(size() - offset, 0);
    if (static_cast<std::uint64_t>(available) < count) {
        failShortRead(offset, static_cast<std::size_t>(available), count);
    }
}

void File::failShortRead(std::int64_t offset, std::size_t got, std::size_t count) const {
    fail("Read error", offset,
         std::to_string(got) + " of " + std::to_string(count) + " bytes read (end of file)");
}

void File::fail(const std::string& what, std::int64_t offset, const std::string& detail) const {
    throw IoError(what + " in \"" + name_ + "\" at offset " + std::to_string(offset) + ": " +
                  detail);
}

// ---- FileReplacement ----

namespace {

// The folder part of path with its closing slash, or nothing for a bare name.
std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string LeafOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

[[noreturn]] void CannotCreate(const std::string& name, const std::string& why) {
    throw IoError("Cannot create \"" + name + "\": " + why);
}

// name with the symbolic links of its last part followed, as open() would follow them, so that
// the file a link points to is replaced and the link stays. Links in the folders above need no
// care: the rename goes through them as the open does.
std::string FollowLinks(const std::string& name) {
    constexpr int kMostLinks = 40;  // as the kernel allows
    std::string path = name;
    for (int hop = 0; hop < kMostLinks; ++hop) {
        struct stat status;
        if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return path;
        std::string target(static_cast<std::size_t>(PATH_MAX), '\0');
        const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
        if (length < 0) CannotCreate(name, std::strerror(errno));
        target.resize(static_cast<std::size_t>(length));
        path = !target.empty() && target[0] == '/' ? target : FolderOf(path) + target;
    }
    CannotCreate(name, std::strerror(ELOOP));
}

// A hidden name in target's folder that ends in target's own name (so the extension is the
// same), unique within this process; the open with O_EXCL makes it unique on the disk.
std::string TemporaryName(const std::string& target, unsigned attempt) {
    static std::atomic<unsigned> counter{0};
    const std::string prefix = ".pelmora-" + std::to_string(::getpid()) + "-" +
                               std::to_string(counter++) + "-" + std::to_string(attempt) + "-";
    std::string leaf = LeafOf(target);
    constexpr std::size_t kLongestName = NAME_MAX;
    if (prefix.size() + leaf.size() > kLongestName) {
        leaf.erase(0, prefix.size() + leaf.size() - kLongestName);  // keep the end: the extension
    }
    return FolderOf(target) + prefix + leaf;
}

}  // namespace

FileReplacement::FileReplacement(const std::string& name)
    : name_(name), target_(FollowLinks(name)) {
    struct stat existing;
    const bool replacing = ::stat(target_.c_str(), &existing) == 0;
    if (replacing && !S_ISREG(existing.st_mode)) CannotCreate(name_, "not a regular file");
    // A file that may not be written stays, as it would for a write in place.
    if (replacing && ::access(target_.c_str(), W_OK) != 0) {
        CannotCreate(name_, std::strerror(errno));
    }
    constexpr unsigned kAttempts = 100;
    for (unsigned attempt = 0; attempt < kAttempts && descriptor_ < 0; ++attempt) {
        const std::string candidate = TemporaryName(target_, attempt);
        // 0666 less the umask for a new file, as a plain create would give it.
        descriptor_ = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (descriptor_ >= 0) {
            temporary_ = candidate;
        } else if (errno != EEXIST) {
            CannotCreate(name_, std::strerror(errno));
        }
    }
    if (descriptor_ < 0) CannotCreate(name_, std::strerror(EEXIST));
    if (replacing && ::fchmod(descriptor_, existing.st_mode & 07777) != 0) {
        const int error = errno;
        ::close(descriptor_);
        ::unlink(temporary_.c_str());
        CannotCreate(name_, std::strerror(error));
    }
}

FileReplacement::~FileReplacement() {
    if (descriptor_ >= 0) ::close(descriptor_);
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
}

int FileReplacement::releaseDescriptor() {
    const int descriptor = descriptor_;
    descriptor_ = -1;
    return descriptor;
}

void FileReplacement::commit() {
    const std::string temporary = temporary_;
    temporary_.clear();
    if (descriptor_ >= 0) {
        const int descriptor = releaseDescriptor();
        if (::close(descriptor) != 0) {
            const int error = errno;
            ::unlink(temporary.c_str());
            throw IoError("Close error in \"" + name_ + "\": " + std::strerror(error));
        }
    }
    if (::rename(temporary.c_str(), target_.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        throw IoError("Cannot replace \"" + name_ + "\": " + std::strerror(error));
    }
}

// ---- DiskFile ----

namespace {

[[noreturn]] void CannotOpen(const std::string& name, const std::string& why) {
    throw IoError("Cannot open \"" + name + "\" for reading: " + why);
}

constexpr const char* kNotRegularFile = "not a regular file";

}  // namespace

std::unique_ptr<DiskFile> DiskFile::openReadOnly(const std::string& name) {
    // A look before the open: opening a device can do things of its own, and a named pipe or a
    // socket holds no movie.
    struct stat status;
    if (::stat(name.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
        CannotOpen(name, kNotRegularFile);
    }
    // O_NONBLOCK: a name swapped for a named pipe since the look must not hold the open until
    // some writer comes. The kind is checked again on what was opened.
    const int descriptor = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (descriptor < 0) CannotOpen(name, std::strerror(errno));
    const auto refuse = [&](const std::string& why) {
        ::close(descriptor);
        CannotOpen(name, why);
    };
    if (::fstat(descriptor, &status) != 0) refuse(std::strerror(errno));
    if (!S_ISREG(status.st_mode)) refuse(kNotRegularFile);
    // From here on, reads of the regular file wait for the disk as usual.
    const int flags = ::fcntl(descriptor, F_GETFL);
    if (flags < 0 || ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        refuse(std::strerror(errno));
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

std::unique_ptr<DiskFile> DiskFile::createReplacing(const std::string& name) {
    auto replacement = std::make_unique<FileReplacement>(name);
    std::unique_ptr<DiskFile> file(new DiskFile(name, replacement->releaseDescriptor()));
    file->replacement_ = std::move(replacement);
    return file;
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

std::int64_t DiskFile::size() const {
    if (!isOpen()) fail("Read error", position_, "file not open");
    struct stat status {};
    if (::fstat(descriptor_, &status) != 0) fail("Read error", position_, std::strerror(errno));
    return static_cast<std::int64_t>(status.st_size);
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
    if (replacement_) {
        // Every byte is in the file: now it takes the place of the old one.
        const std::unique_ptr<FileReplacement> replacement = std::move(replacement_);
        replacement->commit();
    }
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
    const std::size_t got = static_cast<std::size_t>(std::min<std::int64_t>(
        available, static_cast<std::int64_t>(std::min<std::uint64_t>(count, INT64_MAX))));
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
