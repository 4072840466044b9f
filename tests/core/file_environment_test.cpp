// The movie file and the picture files as they meet the file system: names that are no
// regular file, replacing a file, links, permissions and a disk that fills up.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "fixtures/environment.h"
#include "fixtures/temporary_folder.h"
#include "platform/file.h"

namespace pelmora {
namespace {

namespace fs = std::filesystem;

class FileEnvironmentTest : public ::testing::Test {
protected:
    std::string Path(const std::string& name) const { return (dir_ / name).string(); }

    static void Put(const std::string& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }
    static std::string Get(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static unsigned Mode(const std::string& path) {
        struct stat status;
        return ::stat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
    }
    // The names in the test's folder, so that a temporary file left behind shows.
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    // Writes text through a replacing DiskFile and closes it.
    static void Replace(const std::string& path, const std::string& text) {
        auto file = DiskFile::createReplacing(path);
        file->write(text.data(), text.size());
        file->close();
    }

    pelmora::testing::TemporaryFolder folder_{"pelmora-files"};
    fs::path dir_ = folder_.path();
};

std::string ErrorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const IoError& error) {
        return error.what();
    }
    return "no error";
}

// Each is refused at once, before anything is read; the named pipe is never opened, so that
// the open cannot wait for a writer.
TEST_F(FileEnvironmentTest, OnlyARegularFileOpensAsAMovie) {
    testing::FifoWatchdog fifo(Path("pipe.xvd"));
    testing::MakeSocketFile(Path("socket.xvd"));
    fs::create_directory(dir_ / "folder.xvd");
    for (const std::string& name :
         {fifo.path(), Path("socket.xvd"), Path("folder.xvd"), std::string("/dev/zero")}) {
        EXPECT_EQ(ErrorOf([&] { DiskFile::openReadOnly(name); }),
                  "Cannot open \"" + name + "\" for reading: not a regular file");
    }
    EXPECT_FALSE(fifo.readerSeen()) << "the named pipe was opened for reading";

    Put(Path("movie.xvd"), "XVDF");
    const auto movie = DiskFile::openReadOnly(Path("movie.xvd"));
    char bytes[4] = {};
    movie->read(bytes, 4);  // reads wait for the disk as usual
    EXPECT_EQ(std::string(bytes, 4), "XVDF");
    EXPECT_EQ(ErrorOf([&] { DiskFile::openReadOnly(Path("missing.xvd")); }),
              "Cannot open \"" + Path("missing.xvd") + "\" for reading: No such file or directory");
}

TEST_F(FileEnvironmentTest, AReplacedFileKeepsItsPermissionsAndNothingElseIsLeft) {
    Put(Path("shot.bmp"), "an older and longer picture");
    ::chmod(Path("shot.bmp").c_str(), 0640);
    Replace(Path("shot.bmp"), "new");
    EXPECT_EQ(Get(Path("shot.bmp")), "new");
    EXPECT_EQ(Mode(Path("shot.bmp")), 0640u);

    // A new file gets what the umask leaves of 0666, as a plain create gives it.
    const mode_t umask = ::umask(027);
    Replace(Path("fresh.bmp"), "fresh");
    ::umask(umask);
    EXPECT_EQ(Mode(Path("fresh.bmp")), 0640u);
    EXPECT_EQ(Names(), (std::vector<std::string>{"fresh.bmp", "shot.bmp"}));
}

// A file the user may not write is not replaced behind its back (root may write any file).
TEST_F(FileEnvironmentTest, AReadOnlyFileIsNotReplaced) {
    if (::geteuid() == 0) GTEST_SKIP() << "root may write a read-only file";
    Put(Path("kept.bmp"), "kept");
    ::chmod(Path("kept.bmp").c_str(), 0444);
    EXPECT_EQ(ErrorOf([&] { Replace(Path("kept.bmp"), "new"); }),
              "Cannot create \"" + Path("kept.bmp") + "\": Permission denied");
    EXPECT_EQ(Get(Path("kept.bmp")), "kept");
    EXPECT_EQ(Names(), std::vector<std::string>{"kept.bmp"});
}

TEST_F(FileEnvironmentTest, ALinkStaysAndTheFileItPointsToIsReplaced) {
    fs::create_directory(dir_ / "pictures");
    Put(Path("pictures/real.bmp"), "old");
    ::chmod(Path("pictures/real.bmp").c_str(), 0600);
    fs::create_symlink("pictures/real.bmp", dir_ / "link.bmp");  // relative to the link
    fs::create_symlink(dir_ / "link.bmp", dir_ / "link-to-link.bmp");
    Replace(Path("link-to-link.bmp"), "new");
    EXPECT_TRUE(fs::is_symlink(dir_ / "link.bmp"));
    EXPECT_TRUE(fs::is_symlink(dir_ / "link-to-link.bmp"));
    EXPECT_EQ(Get(Path("pictures/real.bmp")), "new");
    EXPECT_EQ(Mode(Path("pictures/real.bmp")), 0600u);
    EXPECT_EQ(fs::directory_iterator(dir_ / "pictures")->path().filename(), "real.bmp");

    // A link to a file not there yet makes that file.
    fs::create_symlink("pictures/later.bmp", dir_ / "dangling.bmp");
    Replace(Path("dangling.bmp"), "later");
    EXPECT_EQ(Get(Path("pictures/later.bmp")), "later");
    EXPECT_TRUE(fs::is_symlink(dir_ / "dangling.bmp"));
}

TEST_F(FileEnvironmentTest, AFileNotClosedLeavesTheOldOneAsItWas) {
    Put(Path("shot.bmp"), "old picture");
    {
        auto file = DiskFile::createReplacing(Path("shot.bmp"));
        file->write("half", 4);
    }  // destroyed before close: a failure stopped the writer
    EXPECT_EQ(Get(Path("shot.bmp")), "old picture");
    EXPECT_EQ(Names(), std::vector<std::string>{"shot.bmp"});
}

TEST_F(FileEnvironmentTest, ANameThatIsNoRegularFileIsNotReplaced) {
    testing::FifoWatchdog fifo(Path("pipe.bmp"));
    fs::create_directory(dir_ / "folder.bmp");
    for (const std::string& name : {fifo.path(), Path("folder.bmp"), std::string("/dev/null")}) {
        EXPECT_EQ(ErrorOf([&] { DiskFile::createReplacing(name); }),
                  "Cannot create \"" + name + "\": not a regular file");
    }
    EXPECT_FALSE(fifo.readerSeen());
    EXPECT_TRUE(fs::is_directory(dir_ / "folder.bmp"));
    EXPECT_EQ(Names(), (std::vector<std::string>{"folder.bmp", "pipe.bmp"}));
    EXPECT_NE(ErrorOf([&] { DiskFile::createReplacing(Path("no-folder/x.bmp")); }), "no error");
}

TEST_F(FileEnvironmentTest, AFullDiskKeepsTheOldFileWhole) {
    if (const std::string why = testing::SmallDisk::Skipped(); !why.empty()) GTEST_SKIP() << why;
    fs::create_directory(dir_ / "disk");
    const testing::SmallDisk disk((dir_ / "disk").string(), 64);
    const std::string picture = disk.folder() + "/shot.bmp";
    Put(picture, "old picture");
    const std::string large(100 * 1024, 'x');
    const std::string error = ErrorOf([&] { Replace(picture, large); });
    EXPECT_NE(error.find("Write error in \"" + picture + "\""), std::string::npos) << error;
    EXPECT_NE(error.find("No space left on device"), std::string::npos) << error;
    EXPECT_EQ(Get(picture), "old picture");
    EXPECT_EQ(std::distance(fs::directory_iterator(disk.folder()), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace pelmora
