// The MIME definition as a desktop reads it: a database built by update-mime-database from our
// definition alone, asked by Qt's QMimeDatabase (as file managers and open dialogs ask theirs)
// for the type of files named and filled like movies.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QMimeDatabase>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

class MimeDetectionTest : public ::testing::Test {
protected:
    // Builds the database once, before the first QMimeDatabase reads its search path.
    static void SetUpTestSuite() {
        root_ = fs::temp_directory_path() / ("pelmora-mime-" + std::to_string(::getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_ / "mime" / "packages");
        fs::create_directories(root_ / "home");
        fs::copy_file(PELMORA_MIME_XML, root_ / "mime" / "packages" / "pelmora.xml");
        const std::string command = "XDG_DATA_HOME='" + root_.string() + "' XDG_DATA_DIRS='" +
                                    root_.string() + "' update-mime-database '" +
                                    (root_ / "mime").string() + "'";
        const int status = std::system(command.c_str());
        built_ = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        // Our database first; the system's after it for the types every desktop knows.
        ::setenv("XDG_DATA_HOME", (root_ / "home").c_str(), 1);
        ::setenv("XDG_DATA_DIRS", (root_.string() + ":/usr/share").c_str(), 1);
    }
    static void TearDownTestSuite() { fs::remove_all(root_); }

    void SetUp() override { ASSERT_TRUE(built_) << "update-mime-database failed"; }

    static QString TypeOf(const std::string& name, const std::string& bytes) {
        const fs::path path = root_ / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return QMimeDatabase().mimeTypeForFile(QString::fromStdString(path.string())).name();
    }

    static inline fs::path root_;
    static inline bool built_ = false;
};

TEST_F(MimeDetectionTest, MoviesAreTypedByTheirFirstBytesAndNames) {
    struct Case {
        const char* name;
        std::string bytes;
        const char* type;
    };
    const std::string raw = std::string("\n\0\0\x78\0", 5);  // what follows the magic line
    const Case cases[] = {
        // Named after their format.
        {"clip.vdt", "SiV\n" + raw, "application/x-pelmora-vdt"},
        {"clip.svd", "SjV\n" + raw, "application/x-pelmora-svd"},
        {"clip.xvd", "XVDF" + raw, "application/x-pelmora-xvd"},
        {"CLIP.XVD", "XVDF" + raw, "application/x-pelmora-xvd"},
        // .v16 and .svx hold any of the three: the first bytes decide.
        {"a.v16", "SiV\n" + raw, "application/x-pelmora-vdt"},
        {"b.v16", "XVDF" + raw, "application/x-pelmora-xvd"},
        {"c.svx", "SjV\n" + raw, "application/x-pelmora-svd"},
        {"d.svx", "SiV\n" + raw, "application/x-pelmora-vdt"},
        // No extension: the first bytes alone, three of them for VDT and SVD as the viewer
        // compares, four for XVD.
        {"movie-one", std::string("SiV\0", 4) + raw, "application/x-pelmora-vdt"},
        {"movie-two", "SjVx" + raw, "application/x-pelmora-svd"},
        {"movie-three", "XVDF" + raw, "application/x-pelmora-xvd"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TypeOf(c.name, c.bytes).toStdString(), c.type) << c.name;
    }
}

TEST_F(MimeDetectionTest, OtherFilesAreNotTakenForMovies) {
    struct Case {
        const char* name;
        std::string bytes;
    };
    const std::string binary = std::string("\0\x01\x02\x03\xff\xfe", 6);
    const Case cases[] = {
        {"not-a-movie-1", "SIV\n" + binary},  // the magic is case-sensitive
        {"not-a-movie-2", "XVDE" + binary},   // XVD needs all four bytes
        {"not-a-movie-3", "xSiV" + binary},   // only at offset 0
        {"not-a-movie-4", "SkV\n" + binary},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(TypeOf(c.name, c.bytes).startsWith("application/x-pelmora")) << c.name;
    }
}

}  // namespace
