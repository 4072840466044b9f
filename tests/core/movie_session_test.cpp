// The open shared by the window, the command line and the fuzz targets.

#include "session/movie_session.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <variant>
#include <vector>

#include "fixtures/movie_writer.h"

namespace pelmora {
namespace {

using Bytes = std::vector<std::uint8_t>;

void Ignore(const std::string&) {}

// An XVD movie of one frame whose file ends where its poster ends: the size tables lie inside
// the poster, whose pixels are all 0, so they read as zeros.
Bytes PosterOnlyXvd(int width, int height) {
    fixtures::XvdDraft draft;
    draft.width = width;
    draft.height = height;
    draft.poster = fixtures::Pixels(static_cast<std::size_t>(width) * height, 0);
    draft.frames = {fixtures::TestPattern(width, height, 0)};
    draft.tableOffset = 192;
    Bytes bytes = fixtures::WriteXvd(draft);
    bytes.resize(192 + static_cast<std::size_t>(width) * height * 2);
    return bytes;
}

// The error that reading count bytes at offset gives for these bytes.
std::string ReadError(const Bytes& bytes, const std::string& name, std::int64_t offset,
                      std::size_t count) {
    MemoryFile file(bytes, name);
    std::vector<std::uint8_t> destination(count);
    file.seek(offset);
    try {
        file.read(destination.data(), count);
    } catch (const IoError& error) {
        return error.what();
    }
    return "no error";
}

TEST(MovieSession, OpenWithPosterLeavesThePosterInImageBuffer) {
    fixtures::SvdDraft draft;
    draft.width = 6;
    draft.height = 4;
    draft.frames = {fixtures::TestPattern(6, 4, 0)};
    const Bytes bytes = fixtures::WriteSvd(draft);
    auto session = MovieSession::OpenWithPoster(std::make_unique<MemoryFile>(bytes), Ignore);
    ASSERT_TRUE(session);
    EXPECT_EQ(session->info().FrameWidth, 6);

    // The same poster read into a second session by hand.
    MovieHeader header;
    auto byHand = MovieSession::Open(std::make_unique<MemoryFile>(bytes), header, Ignore);
    ASSERT_TRUE(byHand);
    byHand->ReadPoster();
    const auto size = static_cast<std::size_t>(header.geometry.ImageBytes);
    const std::uint8_t* image = session->buffers().ImageBuffer();
    EXPECT_EQ(Bytes(image, image + size),
              Bytes(byHand->buffers().ImageBuffer(), byHand->buffers().ImageBuffer() + size));
    // Poster pixels differ from a zero-filled buffer.
    EXPECT_NE(Bytes(image, image + size), Bytes(size, 0));
}

// info and verify only need the poster read: its bytes (whole here, the poster being small) are
// the shown poster's, and the frames read after it are converted whole, raw and compressed alike.
TEST(MovieSession, APosterReadOnlyLeavesTheFramesAfterItExact) {
    for (const int compressMode : {0, 1}) {
        SCOPED_TRACE(compressMode);
        fixtures::XvdDraft draft;
        draft.width = 8;
        draft.height = 4;
        draft.compressMode = compressMode;
        draft.poster = fixtures::TestPattern(8, 4, 7);
        draft.frames = fixtures::PatternFrames(8, 4, 3);
        const Bytes bytes = fixtures::WriteXvd(draft);
        auto shown = MovieSession::OpenWithPoster(std::make_unique<MemoryFile>(bytes), Ignore);
        auto readOnly =
            MovieSession::OpenWithPoster(std::make_unique<MemoryFile>(bytes), Ignore, 0,
                                         MovieSession::PosterUse::ReadOnly);
        ASSERT_TRUE(shown);
        ASSERT_TRUE(readOnly);
        const auto raw = static_cast<std::size_t>(shown->header().geometry.Frame16Bytes);
        EXPECT_EQ(Bytes(readOnly->buffers().ReadBuffer(), readOnly->buffers().ReadBuffer() + raw),
                  Bytes(shown->buffers().ReadBuffer(), shown->buffers().ReadBuffer() + raw));
        const auto size = static_cast<std::size_t>(shown->header().geometry.ImageBytes);
        for (std::int32_t n = 0; n < 3; ++n) {
            shown->source().ReadFrame(n);
            readOnly->source().ReadFrame(n);
            const std::uint8_t* a = shown->buffers().ImageBuffer();
            const std::uint8_t* b = readOnly->buffers().ImageBuffer();
            ASSERT_EQ(Bytes(a, a + size), Bytes(b, b + size)) << "frame " << n;
        }
    }
}

// A session opened to walk its movie forward only keeps no checkpoints; the default keeps them
// as frames are decoded. The frames are the same either way.
TEST(MovieSession, TheCheckpointBudgetIsTheOpenersChoice) {
    fixtures::XvdDraft draft;
    draft.width = 8;
    draft.height = 4;
    draft.compressMode = 1;
    draft.frames = fixtures::PatternFrames(8, 4, 40);
    const Bytes bytes = fixtures::WriteXvd(draft);
    auto kept = MovieSession::OpenWithPoster(std::make_unique<MemoryFile>(bytes), Ignore);
    auto none = MovieSession::OpenWithPoster(std::make_unique<MemoryFile>(bytes), Ignore, 0);
    ASSERT_TRUE(kept);
    ASSERT_TRUE(none);
    const auto size = static_cast<std::size_t>(kept->header().geometry.ImageBytes);
    for (std::int32_t n = 0; n < 40; ++n) {
        kept->source().ReadFrame(n);
        none->source().ReadFrame(n);
        const std::uint8_t* a = kept->buffers().ImageBuffer();
        const std::uint8_t* b = none->buffers().ImageBuffer();
        ASSERT_EQ(Bytes(a, a + size), Bytes(b, b + size)) << "frame " << n;
    }
    EXPECT_GT(kept->source().Checkpoints().StoredCount(), 0u);
    EXPECT_EQ(none->source().Checkpoints().BytesHeld(), 0u);
}

// A movie file in memory that tells the test whether it was closed, even after the open that
// refused it has let it go.
class CloseReportingFile final : public File {
public:
    CloseReportingFile(Bytes bytes, const std::string& name, bool& closed)
        : File(name), inner_(std::move(bytes), name), closed_(closed) {}

    bool isOpen() const override { return inner_.isOpen(); }
    void seek(std::int64_t offset) override { inner_.seek(offset); }
    std::int64_t position() const override { return inner_.position(); }
    std::int64_t size() const override { return inner_.size(); }
    std::size_t readUpTo(void* destination, std::size_t count) override {
        return inner_.readUpTo(destination, count);
    }
    void write(const void* source, std::size_t count) override { inner_.write(source, count); }
    void close() override {
        inner_.close();
        closed_ = true;
    }

private:
    MemoryFile inner_;
    bool& closed_;
};

// A refusal comes back as a value with its kind and message, not through the reports; the
// reports found before it have been made.
TEST(MovieSession, ARefusedMovieGivesItsRefusalAndNoSession) {
    fixtures::XvdDraft oddAspect;
    oddAspect.width = 4;
    oddAspect.height = 2;
    oddAspect.frames = {fixtures::TestPattern(4, 2, 0)};
    oddAspect.aspectRatio = 3;
    oddAspect.timeScale = 0;
    struct Case {
        Bytes bytes;
        RefusalKind kind;
        std::string message;
        std::vector<std::string> reports;
    };
    const Case cases[] = {
        {Bytes{'X', 'V', 'D', 'E', 0}, RefusalKind::UnknownFormat, "Unkown Format", {}},
        {fixtures::WriteXvd(oddAspect),
         RefusalKind::HeaderField,
         "XvdFileHeader.xfTimeScale = 0",
         {"XvdFileHeader.xfAspectRatio = 3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        std::vector<std::string> reports;
        bool closed = false;
        MovieHeader header;
        OpenResult opened =
            MovieSession::Open(std::make_unique<CloseReportingFile>(c.bytes, "refused", closed),
                               header, [&](const std::string& text) { reports.push_back(text); });
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.refusal().kind, c.kind);
        EXPECT_EQ(opened.refusal().message, c.message);
        EXPECT_EQ(reports, c.reports);
        EXPECT_TRUE(closed);
        EXPECT_THROW(opened.session(), std::bad_variant_access);
    }
}

// Frames that overlap the frame before them are refused once the reader has accepted the
// header, naming the first such frame; what the reader finds first (its message, or the error
// of a seek before the start of the file) stays the outcome. Frames that follow one another
// closely, or lie past the end of the file, still open.
TEST(MovieSession, RefusesFramesThatOverlapTheFrameBefore) {
    const auto xvd = [](auto change) {
        fixtures::XvdDraft draft;
        draft.width = 4;
        draft.height = 2;
        draft.frames = fixtures::PatternFrames(4, 2, 4);
        change(draft);
        return fixtures::WriteXvd(draft);
    };
    const auto vdt = [](std::int32_t pcmSize) {
        fixtures::VdtDraft draft;
        draft.frames = fixtures::PatternFrames(128, 120, 2);
        draft.pcmSize = pcmSize;
        draft.writtenPcmBytes = 0;
        return fixtures::WriteVdt(draft);
    };
    struct Case {
        const char* name;
        Bytes bytes;
        const char* refusal;  // empty: opens
        RefusalKind kind = RefusalKind::OverlappingFrames;
    };
    const Case cases[] = {
        {"negative gap", xvd([](fixtures::XvdDraft& d) { d.frameGap = -2; }),
         "Frame 1 overlaps the frame before it"},
        {"offsets running backwards from frame 2", xvd([](fixtures::XvdDraft& d) {
             d.imageSizes = std::vector<std::int32_t>{16, -32};
         }),
         "Frame 2 overlaps the frame before it"},
        {"every frame at one place", xvd([](fixtures::XvdDraft& d) {
             d.imageSizes = std::vector<std::int32_t>{0, 0, 0};
         }),
         ""},
        {"the reader's refusal first", xvd([](fixtures::XvdDraft& d) {
             d.frameGap = -2;
             d.timeScale = 0;
         }),
         "XvdFileHeader.xfTimeScale = 0", RefusalKind::HeaderField},
        {"frames past the end of the file", xvd([](fixtures::XvdDraft& d) { d.frameCount = 9; }),
         ""},
        // The timing block is read from the format block, whose PcmSize becomes the count.
        {"a raw movie's sound size of minus a block", vdt(-12), "VDT.FrameCount = -12",
         RefusalKind::HeaderField},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool closed = false;
        MovieHeader header;
        OpenResult opened = MovieSession::Open(
            std::make_unique<CloseReportingFile>(c.bytes, c.name, closed), header, Ignore);
        if (std::string(c.refusal).empty()) {
            EXPECT_TRUE(opened);
            continue;
        }
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.refusal().message, c.refusal);
        EXPECT_EQ(opened.refusal().kind, c.kind);
        EXPECT_TRUE(closed);
    }

    // A sound size that moves the reader before the start of the file is its seek's error.
    MovieHeader header;
    EXPECT_THROW(MovieSession::Open(std::make_unique<MemoryFile>(vdt(-100000)), header, Ignore),
                 IoError);
}

// A file that ends before the poster's last byte fails the open with the error the poster
// read gives, and the file is closed; one that holds the poster exactly opens.
TEST(MovieSession, AFileTooShortForThePosterFailsAsThePosterReadWould) {
    struct Case {
        const char* name;
        std::size_t bytesCut;
    };
    const std::vector<Case> cases = {
        {"last poster byte missing.xvd", 1},
        {"poster half missing.xvd", 128},
        {"only the size tables left.xvd", 248},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes bytes = PosterOnlyXvd(16, 8);
        bytes.resize(bytes.size() - c.bytesCut);
        bool closed = false;
        auto file = std::make_unique<CloseReportingFile>(bytes, c.name, closed);
        MovieHeader header;
        try {
            MovieSession::Open(std::move(file), header, Ignore);
            ADD_FAILURE() << "opened";
        } catch (const IoError& error) {
            EXPECT_EQ(std::string(error.what()), ReadError(bytes, c.name, 192, 16 * 8 * 2));
            EXPECT_TRUE(closed);
        }
    }

    MovieHeader header;
    auto exact =
        MovieSession::Open(std::make_unique<MemoryFile>(PosterOnlyXvd(16, 8)), header, Ignore);
    ASSERT_TRUE(exact);
    exact->ReadPoster();
}

// Opens the movie with the address space limited to what the process maps now plus 512 MiB:
// room for the open, not for buffers of gigabytes. Exits 0 when the open fails with expected,
// 1 with another read error, 2 for bad_alloc, 3 when the limit cannot be set, 4 when it opens.
[[noreturn]] void OpenWithLittleAddressSpace(const Bytes& bytes, const std::string& expected) {
    long pages = 0;
    if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
        std::fclose(statm);
    }
    const rlim_t limit = static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) +
                         (rlim_t{512} << 20);
    const rlimit cap{limit, limit};
    if (pages == 0 || ::setrlimit(RLIMIT_AS, &cap) != 0) std::_Exit(3);
    auto header = std::make_unique<MovieHeader>();
    try {
        MovieSession::Open(std::make_unique<MemoryFile>(bytes, "huge.xvd"), *header, Ignore);
    } catch (const IoError& error) {
        std::fputs(error.what(), stderr);
        std::_Exit(std::string(error.what()) == expected ? 0 : 1);
    } catch (const std::bad_alloc&) {
        std::_Exit(2);
    }
    std::_Exit(4);
}

// A few hundred bytes that declare a 23170 x 23170 frame: without the check the open would take
// about 6 GB of buffers before the poster read failed. Run with the address space limited to
// far less, the open must fail with the read error, not with bad_alloc.
TEST(MovieSession, TakesNoBufferForAPosterTheFileCannotHold) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit allows";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit allows";
#endif
#endif
    fixtures::XvdDraft draft;
    draft.width = 2;
    draft.height = 2;
    draft.frames = {fixtures::TestPattern(2, 2, 0)};
    draft.xLength = 23170;
    draft.yLength = 23170;
    const Bytes bytes = fixtures::WriteXvd(draft);
    const std::string expected =
        "Read error in \"huge.xvd\" at offset 192: " + std::to_string(bytes.size() - 192) +
        " of 1073697800 bytes read (end of file)";
    EXPECT_EXIT(OpenWithLittleAddressSpace(bytes, expected), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace pelmora
