#pragma once

// Shared by the playback, stepping and key tests: small XVD movies whose frames lie a third of
// a minute apart, the window on a scripted clock, the tick of Timer1 on demand, and checks of
// the picture and of which frames were read.
//
// The long frame time keeps the tests in charge of every tick: Timer1 wakes when the next frame
// falls due, a frame time (33 s) after the last, far longer than any test lasts, so the only
// ticks are the ones a test gives.

#include <QList>
#include <QMetaObject>
#include <QTimer>

#include "gui_test_support.h"
#include "playback/playback_clock.h"

namespace pelmora::testing {

inline constexpr int kPlayWidth = 16;
inline constexpr int kPlayHeight = 8;
// 100 ticks of a 3-per-second time scale: 33333.33 ms, which the clock re-bases by truncating.
inline constexpr std::int32_t kTimeScale = 3;
inline constexpr std::int32_t kFrameDuration = 100;
inline constexpr double kFrameTime = kFrameDuration * 1000.0 / kTimeScale;
inline constexpr std::int64_t kWholeFrameTime = 33333;  // trunc(kFrameTime)
inline constexpr int kTimerInterval = 8333;             // kFrameTime / 4, rounded

struct PlaybackMovie {
    std::vector<fixtures::Pixels> frames;
    std::vector<std::uint8_t> bytes;
};

// count moving test-pattern frames, raw (compressMode 0) or each stored against the one before.
// declaredFrames above count declares frames that the file does not hold: reading them fails.
inline PlaybackMovie MakePlaybackMovie(int count, std::int32_t compressMode,
                                       std::optional<std::int32_t> declaredFrames = {},
                                       std::int32_t frameDuration = kFrameDuration,
                                       std::int32_t timeScale = kTimeScale) {
    PlaybackMovie movie;
    fixtures::XvdDraft draft;
    draft.width = kPlayWidth;
    draft.height = kPlayHeight;
    draft.frames = movie.frames = fixtures::PatternFrames(kPlayWidth, kPlayHeight, count);
    draft.compressMode = compressMode;
    draft.timeScale = timeScale;
    draft.frameDuration = frameDuration;
    draft.frameCount = declaredFrames;
    movie.bytes = fixtures::WriteXvd(draft);
    return movie;
}

// The window on a scripted clock, its movie files served through ProbeFiles.
class Player : public Viewer {
public:
    ScriptedClock clock;

    Player() {
        form->SetPlaybackClock(clock);
        WatchMovieFiles();
    }

    // The tick Timer1 gives while it runs; false (and no tick) while it does not.
    [[nodiscard]] bool Tick() {
        if (!form->Timer1->isActive()) return false;
        return QMetaObject::invokeMethod(form->Timer1, "timeout", Qt::DirectConnection);
    }

    // Marks the file's seeks so far; FramesReadSinceMark lists what was read after.
    void Mark() { mark_ = lastProbe->seeks.size(); }

    // The frames read since Mark(), in order: -1 for the poster, n for frame n.
    QList<int> FramesReadSinceMark() const {
        QList<int> frames;
        const MovieHeader& header = form->Header();
        for (std::size_t i = mark_; i < lastProbe->seeks.size(); ++i) {
            const std::int64_t offset = lastProbe->seeks[i];
            int frame = -2;  // an offset that is neither the poster nor a frame
            if (offset == header.info.PosterOffset) frame = -1;
            for (std::int32_t n = 0; frame == -2 && n <= header.info.LastFrame; ++n) {
                if (header.index.FrameOffsetTable[n] == offset) frame = n;
            }
            frames << frame;
        }
        return frames;
    }

    // "" when the picture at the top-left of the view is exactly these pixels (zoom 1).
    QString PictureMismatch(const fixtures::Pixels& pixels) const {
        const QImage picture = ViewImage().copy(0, 0, kPlayWidth, kPlayHeight);
        return FirstPixelMismatch(picture, [&](int x, int y) {
            return ExpectedRgb(pixels[static_cast<std::size_t>(y) * kPlayWidth + x]);
        });
    }

private:
    std::size_t mark_ = 0;
};

// The counter as ShowFrame writes it.
inline QString FrameCaption(int n, int lastFrame) {
    return QString::number(n) + QLatin1Char('/') + QString::number(lastFrame);
}

}  // namespace pelmora::testing
