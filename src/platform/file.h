#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/io_error.h"

namespace pelmora {

// A file opened for byte-addressed access: the movie file, read-only, or a picture being
// written. Every operation is checked as it returns: a failure throws IoError at once, and so
// does a block transfer that moves fewer bytes than asked (readUpTo alone may return short).
class File {
public:
    virtual ~File() = default;

    const std::string& name() const { return name_; }
    virtual bool isOpen() const = 0;

    // Moves to an absolute byte offset. A negative offset is a position that cannot exist.
    virtual void seek(std::int64_t offset) = 0;
    virtual std::int64_t position() const = 0;
    // The number of bytes in the file.
    virtual std::int64_t size() const = 0;

    // Reads at most count bytes and returns how many were read; fewer only at the end of file.
    virtual std::size_t readUpTo(void* destination, std::size_t count) = 0;

    // Reads exactly count bytes or throws IoError.
    void read(void* destination, std::size_t count);
    // Throws the IoError that read(count) at offset would throw for a file that ends too soon,
    // without reading; returns when the file holds offset + count bytes. Lets a caller refuse
    // a size that a header declares before it takes memory for it.
    void ensureReadable(std::int64_t offset, std::size_t count) const;

    // Writes exactly count bytes or throws IoError.
    virtual void write(const void* source, std::size_t count) = 0;

    virtual void close() = 0;

protected:
    explicit File(std::string name) : name_(std::move(name)) {}

    [[noreturn]] void fail(const std::string& what, std::int64_t offset,
                           const std::string& detail) const;
    [[noreturn]] void failShortRead(std::int64_t offset, std::size_t got, std::size_t count) const;

private:
    std::string name_;
};

// The new contents of a file, written under a temporary name beside it and put in its place in
// one step (a rename), so that the name holds either the old file or the complete new one, and
// a failure before commit() leaves no part of a file behind.
//
// A symbolic link stays a link: the file it points to is the one replaced. A file that is
// replaced keeps its permission bits; a new one gets those that the umask leaves. An existing
// name that is not a regular file (a folder, a device, a named pipe), or a file that this
// process may not write, is refused. The temporary
// file is hidden (its name starts with a dot) and ends in the final name, so that its extension
// is the same.
class FileReplacement {
public:
    // Creates the empty temporary file, open for writing. Throws IoError naming name.
    explicit FileReplacement(const std::string& name);
    // Removes the temporary file unless it was committed.
    ~FileReplacement();
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    // The temporary file's descriptor, -1 once released or closed.
    int descriptor() const { return descriptor_; }
    // Hands the descriptor over to the caller, who closes it.
    int releaseDescriptor();
    // The temporary file's path, for a program that writes it by name.
    const std::string& temporaryPath() const { return temporary_; }

    // Closes the descriptor if still held, then renames the temporary file over the target.
    // Throws IoError naming name; the temporary file is gone either way.
    void commit();

private:
    std::string name_;       // as the caller gave it, for messages
    std::string target_;     // name with its symbolic links followed
    std::string temporary_;  // empty once committed or removed
    int descriptor_ = -1;
};

// A file on disk, through the POSIX calls.
class DiskFile final : public File {
public:
    // Opens an existing regular file for reading. Anything else (a folder, a device, a named
    // pipe, a socket) is refused with "not a regular file" before a byte is read; the open
    // itself never waits (a named pipe without a writer would hold a plain open for good).
    static std::unique_ptr<DiskFile> openReadOnly(const std::string& name);
    // Creates the file for writing, emptying an existing one.
    static std::unique_ptr<DiskFile> createForWriting(const std::string& name);
    // Writes a new file in the place of name through a FileReplacement: close() puts the
    // complete file in place; a file destroyed before close() leaves name as it was.
    static std::unique_ptr<DiskFile> createReplacing(const std::string& name);
    ~DiskFile() override;

    bool isOpen() const override { return descriptor_ >= 0; }
    void seek(std::int64_t offset) override;
    std::int64_t position() const override { return position_; }
    std::int64_t size() const override;
    std::size_t readUpTo(void* destination, std::size_t count) override;
    void write(const void* source, std::size_t count) override;
    void close() override;

private:
    DiskFile(std::string name, int descriptor) : File(std::move(name)), descriptor_(descriptor) {}

    int descriptor_;
    std::int64_t position_ = 0;
    std::unique_ptr<FileReplacement> replacement_;  // set by createReplacing
};

// A file held in memory: movies built by tests and fuzz targets, and a place to inject the
// failures that a disk gives only rarely.
class MemoryFile final : public File {
public:
    explicit MemoryFile(std::vector<std::uint8_t> bytes, std::string name = "memory");

    bool isOpen() const override { return open_; }
    void seek(std::int64_t offset) override;
    std::int64_t position() const override { return position_; }
    std::int64_t size() const override { return static_cast<std::int64_t>(bytes_.size()); }
    std::size_t readUpTo(void* destination, std::size_t count) override;
    void write(const void* source, std::size_t count) override;
    void close() override;

    const std::vector<std::uint8_t>& bytes() const { return bytes_; }

    // Failure injection: any read that touches a byte at or after this offset fails.
    void failReadsFrom(std::int64_t offset) { failReadsFrom_ = offset; }
    void failClose() { failClose_ = true; }
    // Writes beyond this many bytes in total fail as on a full disk.
    void limitWrites(std::int64_t total) { writeLimit_ = total; }

    int closeCount() const { return closeCount_; }

private:
    std::vector<std::uint8_t> bytes_;
    bool open_ = true;
    std::int64_t position_ = 0;
    std::int64_t failReadsFrom_ = -1;
    std::int64_t writeLimit_ = -1;
    bool failClose_ = false;
    int closeCount_ = 0;
};

}  // namespace pelmora
