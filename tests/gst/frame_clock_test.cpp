// The element's frame times against the arithmetic applications use: frame n starts at
// gst_util_uint64_scale(n, GST_SECOND * den, num), and every time from there to the next
// frame's start shows frame n.

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

#include "frame_output.h"
#include "movie/movie_info.h"

namespace {

using pelmora::Rational;
using pelmora::gst::FrameClock;

constexpr std::int32_t kFrames = pelmora::kFrameIndexEntries;

pelmora::MovieInfo Movie(Rational rate, std::int32_t frames) {
    pelmora::MovieInfo info;
    info.FrameRate = rate;
    info.LastFrame = frames - 1;
    return info;
}

GstClockTime ApplicationTime(std::int64_t n, Rational rate) {
    return gst_util_uint64_scale(static_cast<guint64>(n),
                                 GST_SECOND * static_cast<guint64>(rate.denominator),
                                 static_cast<guint64>(rate.numerator));
}

class EveryFrame : public ::testing::TestWithParam<Rational> {};

TEST_P(EveryFrame, TimesAndTheFrameOnShowAgreeWithApplications) {
    const Rational rate = GetParam();
    const FrameClock clock(Movie(rate, kFrames));
    std::int64_t misses = 0;
    std::int64_t firstMiss = -1;
    for (std::int64_t n = 0; n < kFrames; ++n) {
        const auto start = static_cast<std::int64_t>(ApplicationTime(n, rate));
        const auto next = static_cast<std::int64_t>(ApplicationTime(n + 1, rate));
        const bool agrees = clock.Timestamp(n) == start && clock.Duration(n) == next - start &&
                            clock.FrameAt(start) == n && clock.FrameAt(next - 1) == n &&
                            clock.FrameAt(next) == n + 1;
        if (!agrees) {
            ++misses;
            if (firstMiss < 0) firstMiss = n;
        }
    }
    EXPECT_EQ(misses, 0) << "first at frame " << firstMiss;
    EXPECT_EQ(clock.MovieDuration(), static_cast<std::int64_t>(ApplicationTime(kFrames, rate)));
    EXPECT_EQ(clock.FrameAt(INT64_MAX), kFrames);
}

// 30/1 and 30000/1001 have frame times no nanosecond count holds; VDT and SVD store their rate
// as 60 over a period in sixtieths (2 and 7 here).
INSTANTIATE_TEST_SUITE_P(Rates, EveryFrame,
                         ::testing::Values(Rational{30, 1}, Rational{25, 1}, Rational{30000, 1001},
                                           Rational{60, 2}, Rational{60, 7}));

TEST(FrameClock, GivesTheReducedRateAndNoTimesWithoutOne) {
    EXPECT_EQ(FrameClock(Movie({60, 2}, 10)).rate(), (Rational{30, 1}));
    EXPECT_EQ(FrameClock(Movie({600, 20}, 10)).rate(), (Rational{30, 1}));
    struct Case {
        Rational stored;
        std::optional<std::int64_t> timestamp;
    };
    // A zero frame time puts every frame at 0; a negative one gives no times.
    for (const Case& c : {Case{{60, 0}, 0}, Case{{60, -2}, std::nullopt},
                          Case{{-30, 1}, std::nullopt}}) {
        const FrameClock clock(Movie(c.stored, 10));
        EXPECT_FALSE(clock.rate()) << c.stored.numerator << "/" << c.stored.denominator;
        EXPECT_EQ(clock.Timestamp(1), c.timestamp);
        EXPECT_FALSE(clock.Duration(1));
        EXPECT_FALSE(clock.MovieDuration());
        EXPECT_EQ(clock.FrameAt(GST_SECOND), 0);
    }
    // A frame so long that the movie's end lies past any clock time.
    const FrameClock slow(Movie({1, 2147483647}, 65536));
    EXPECT_TRUE(slow.Timestamp(1));
    EXPECT_FALSE(slow.MovieDuration());
}

}  // namespace
