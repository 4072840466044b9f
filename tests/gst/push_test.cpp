// Movies pushed into the element as a pipe delivers them: in blocks of any size, small movies
// included, every frame the viewer's.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "core/byte_compare.h"
#include "fixtures/movie_writer.h"
#include "gst/pipeline_support.h"

namespace {

using pelmora::testing::Bytes;

Bytes SmallSvd() {
    pelmora::fixtures::SvdDraft draft;
    draft.width = 8;
    draft.height = 4;
    draft.frames = pelmora::fixtures::PatternFrames(8, 4, 3);
    return pelmora::fixtures::WriteSvd(draft);
}

Bytes OneFrameVdt() {
    pelmora::fixtures::VdtDraft draft;
    draft.frames = pelmora::fixtures::PatternFrames(128, 120, 1);
    return pelmora::fixtures::WriteVdt(draft);
}

Bytes CompressedXvd() {
    pelmora::fixtures::XvdDraft draft;
    draft.width = 32;
    draft.height = 16;
    draft.frames = pelmora::fixtures::PatternFrames(32, 16, 12);
    draft.compressMode = 1;
    draft.frameGap = 3;
    return pelmora::fixtures::WriteXvd(draft);
}

void ExpectViewersFrames(const Bytes& movie, const pelmora::testing::PipelineRun& run) {
    const auto expected = pelmora::testing::ViewerOutcome(movie, "memory");
    ASSERT_FALSE(expected.error);
    EXPECT_FALSE(run.timedOut);
    EXPECT_FALSE(run.outcome.error) << *run.outcome.error;
    EXPECT_TRUE(run.ended);
    ASSERT_EQ(run.outcome.frames.size(), expected.frames.size());
    for (std::size_t n = 0; n < expected.frames.size(); ++n) {
        EXPECT_TRUE(pelmora::testing::SameBytes(expected.frames[n], run.outcome.frames[n]))
            << "frame " << n;
    }
}

// Tables before the frames are all a pipe needs, however small the movie: the magic line read
// ahead in blocks does not count as used.
TEST(PushedMovie, SmallMoviesPlayFromAPipe) {
    const struct {
        const char* name;
        Bytes movie;
    } cases[] = {{"SVD of 8 x 4, 3 frames", SmallSvd()}, {"VDT of one frame", OneFrameVdt()}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pelmora::testing::BytePipe pipe(c.movie);
        const auto run = pelmora::testing::PlayToEnd("fdsrc fd=" + std::to_string(pipe.readEnd()) +
                                                     " ! decodebin ! appsink name=out sync=false");
        ExpectViewersFrames(c.movie, run);
    }
}

// Upstream's block size is upstream's: one byte at a time, a prime, a page, more than a frame.
TEST(PushedMovie, AnyBlockSizeGivesTheSameFrames) {
    const Bytes movie = CompressedXvd();
    for (const int blockSize : {1, 7, 4096, 1 << 20}) {
        SCOPED_TRACE("blocks of " + std::to_string(blockSize));
        pelmora::testing::BytePipe pipe(movie);
        const auto run = pelmora::testing::PlayToEnd("fdsrc fd=" + std::to_string(pipe.readEnd()) +
                                                     " blocksize=" + std::to_string(blockSize) +
                                                     " ! pelmoradec ! appsink name=out sync=false");
        ExpectViewersFrames(movie, run);
    }
}

// A movie whose frames pass max-frame-pixels is refused before its buffers are taken, pulled or
// pushed; at the limit it plays.
TEST(PushedMovie, FramesLargerThanTheLimitAreRefused) {
    const Bytes movie = CompressedXvd();  // 32 x 16 = 512 pixels
    for (const bool pushed : {false, true}) {
        for (const int limit : {511, 512}) {
            SCOPED_TRACE(std::string(pushed ? "pushed" : "pulled") + ", limit " +
                         std::to_string(limit));
            pelmora::testing::BytePipe pipe(movie);
            const std::string path = "/tmp/pelmora-gst-limit-" + std::to_string(::getpid());
            pelmora::fixtures::WriteFile(path, movie);
            const std::string source =
                pushed ? "fdsrc fd=" + std::to_string(pipe.readEnd()) : "filesrc location=" + path;
            const auto run = pelmora::testing::PlayToEnd(
                source + " ! pelmoradec max-frame-pixels=" + std::to_string(limit) +
                " ! appsink name=out sync=false");
            std::remove(path.c_str());
            if (limit == 512) {
                ExpectViewersFrames(movie, run);
                continue;
            }
            EXPECT_FALSE(run.timedOut);
            EXPECT_TRUE(run.outcome.frames.empty());
            ASSERT_TRUE(run.outcome.error);
            EXPECT_EQ(*run.outcome.error,
                      "A frame of 32 x 16 pixels is larger than the 511 pixels this element "
                      "takes (max-frame-pixels)");
        }
    }
}

}  // namespace
