#include "movie_decoder.h"

#include <gst/video/video.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "frame_limit.h"
#include "frame_output.h"
#include "movie/movie_reader.h"
#include "movie_type_find.h"
#include "outdated_rows.h"
#include "session/movie_session.h"
#include "upstream_file.h"

GST_DEBUG_CATEGORY_STATIC(pelmora_movie_decoder_debug);
#define GST_CAT_DEFAULT pelmora_movie_decoder_debug

namespace pelmora::gst {

namespace {

// A pushed movie's header, tables and poster must fit in this much before its first frame.
constexpr std::size_t kPushedOpenLimit = std::size_t{256} << 20;

// The pictures the element keeps to fill again: enough for a queue or two downstream.
constexpr std::size_t kMostOutputPictures = 4;

// A picture the element put out, and what it lacks of the picture in ImageBuffer now. One
// reference to the buffer is ours for as long as we keep it.
struct OutputPicture {
    GstBuffer* buffer;
    OutdatedRows outdated;
};

// What the element knows of the stream it reads. The streaming thread (the pad task in pull
// mode, the chain function in push mode) owns everything but the atomics, which the queries
// read from the application's threads.
struct DecoderState {
    bool pullMode = false;

    PushedBytes pushed;
    std::int64_t nextOpenAttempt = 0;  // push mode: the bytes to wait for before trying again

    // The open's description of the movie, taken once for every attempt and every stream:
    // fresh pages for its megabyte of tables cost more than a pushed stream's retries.
    // Outlives movie, which reads it.
    const std::unique_ptr<MovieHeader> header = std::make_unique<MovieHeader>();
    std::unique_ptr<MovieSession> movie;
    std::unique_ptr<FrameClock> clock;
    std::vector<OutputPicture> outputs;
    bool failed = false;  // an error is on the bus: nothing more comes out
    bool endSent = false;

    std::int32_t nextFrame = 0;
    GstSegment segment{};
    guint32 segmentSeqnum = GST_SEQNUM_INVALID;
    bool needStreamStart = true;
    bool needSegment = true;
    bool discont = true;

    std::atomic<bool> opened{false};
    std::atomic<std::int64_t> position{-1};
    std::atomic<std::int64_t> duration{-1};

    DecoderState() { Reset(); }
    ~DecoderState() { ReleaseOutputs(); }

    // Back to no movie. Called while no streaming thread runs (the pads are inactive).
    void Reset() {
        opened = false;
        position = -1;
        duration = -1;
        pushed.Clear();
        nextOpenAttempt = 0;
        clock.reset();
        movie.reset();
        ReleaseOutputs();
        failed = false;
        endSent = false;
        nextFrame = 0;
        gst_segment_init(&segment, GST_FORMAT_TIME);
        segmentSeqnum = GST_SEQNUM_INVALID;
        needStreamStart = true;
        needSegment = true;
        discont = true;
    }

    // Pictures still downstream live on until they are dropped there.
    void ReleaseOutputs() {
        for (OutputPicture& output : outputs) gst_buffer_unref(output.buffer);
        outputs.clear();
    }
};

}  // namespace

}  // namespace pelmora::gst

using pelmora::IoError;
using pelmora::MovieInfo;
using pelmora::MovieSession;
using pelmora::gst::DecoderState;

struct _PelmoraMovieDecoder {
    GstElement parent;
    GstPad* sinkPad;
    // Added once the movie is open, as a demuxer adds the pads of the streams it finds, so that
    // decodebin links it before the first frame comes. Set and cleared under the object lock
    // by the streaming thread and the state change; read there or through SourcePad.
    GstPad* srcPad;
    DecoderState* state;
    // The max-frame-pixels property: set by the application, read by the streaming thread.
    std::atomic<guint64> maxFramePixels;
};

G_DEFINE_TYPE(PelmoraMovieDecoder, pelmora_movie_decoder, GST_TYPE_ELEMENT)
GST_ELEMENT_REGISTER_DEFINE(pelmoradec, "pelmoradec", GST_RANK_PRIMARY, PELMORA_TYPE_MOVIE_DECODER)

namespace {

GstStaticPadTemplate srcTemplate = GST_STATIC_PAD_TEMPLATE(
    "src", GST_PAD_SRC, GST_PAD_SOMETIMES, GST_STATIC_CAPS(GST_VIDEO_CAPS_MAKE("BGR")));

gboolean SrcEvent(GstPad* pad, GstObject* parent, GstEvent* event);
gboolean SrcQuery(GstPad* pad, GstObject* parent, GstQuery* query);

// The source pad with a reference of its own, or null before the movie is open.
GstPad* SourcePad(PelmoraMovieDecoder* self) {
    GST_OBJECT_LOCK(self);
    GstPad* pad = self->srcPad != nullptr ? GST_PAD(gst_object_ref(self->srcPad)) : nullptr;
    GST_OBJECT_UNLOCK(self);
    return pad;
}

// Streaming thread: a new source pad, active, carrying its stream's first events.
void AddSourcePad(PelmoraMovieDecoder* self, GstCaps* caps) {
    GstPad* pad = gst_pad_new_from_static_template(&srcTemplate, "src");
    gst_pad_set_event_function(pad, SrcEvent);
    gst_pad_set_query_function(pad, SrcQuery);
    gst_pad_use_fixed_caps(pad);
    gst_pad_set_active(pad, TRUE);
    gchar* streamId = gst_pad_create_stream_id(pad, GST_ELEMENT(self), nullptr);
    gst_pad_push_event(pad, gst_event_new_stream_start(streamId));
    g_free(streamId);
    gst_pad_push_event(pad, gst_event_new_caps(caps));
    GST_OBJECT_LOCK(self);
    self->srcPad = pad;
    GST_OBJECT_UNLOCK(self);
    gst_element_add_pad(GST_ELEMENT(self), pad);
    gst_element_no_more_pads(GST_ELEMENT(self));
}

// State change, with the pads inactive: the pad of the movie that was open goes.
void RemoveSourcePad(PelmoraMovieDecoder* self) {
    GST_OBJECT_LOCK(self);
    GstPad* pad = self->srcPad;
    self->srcPad = nullptr;
    GST_OBJECT_UNLOCK(self);
    if (pad != nullptr) gst_element_remove_pad(GST_ELEMENT(self), pad);
}

// ---- Messages on the bus ----

void PostError(PelmoraMovieDecoder* self, const std::string& text) {
    self->state->failed = true;
    GST_ELEMENT_ERROR(self, STREAM, DECODE, ("%s", text.c_str()), (nullptr));
}

void PostWarning(PelmoraMovieDecoder* self, const std::string& text) {
    GST_ELEMENT_WARNING(self, STREAM, DECODE, ("%s", text.c_str()), (nullptr));
}

// The name the open's messages give the movie: its path when upstream reads a local file, the
// address of the stream otherwise, as the viewer names the file it opened.
std::string MovieName(PelmoraMovieDecoder* self) {
    std::string name = "stream";
    GstQuery* query = gst_query_new_uri();
    if (gst_pad_peer_query(self->sinkPad, query)) {
        gchar* uri = nullptr;
        gst_query_parse_uri(query, &uri);
        if (uri != nullptr) {
            gchar* path = gst_uri_has_protocol(uri, "file")
                              ? g_filename_from_uri(uri, nullptr, nullptr)
                              : nullptr;
            name = path != nullptr ? path : uri;
            g_free(path);
            g_free(uri);
        }
    }
    gst_query_unref(query);
    return name;
}

// ---- Opening ----

// Runs the viewer's open, the poster's read included, on file, so a movie the viewer refuses is
// refused here with the same messages. Reports are posted only once the attempt is over: a pushed
// stream that has not delivered enough yet (NeedMoreBytes) tries again later and would repeat
// them.
bool OpenOn(PelmoraMovieDecoder* self, std::unique_ptr<pelmora::File> file) {
    DecoderState& state = *self->state;
    std::vector<std::string> reports;
    std::optional<pelmora::OpenResult> opened;
    try {
        opened = MovieSession::Open(std::move(file), *state.header,
                                    [&](const std::string& text) { reports.push_back(text); });
        if (*opened) opened->session().source().ReadPosterForFetch();
    } catch (const pelmora::gst::NeedMoreBytes&) {
        throw;
    } catch (...) {
        // The reports the viewer showed before the failure come before its error.
        for (const std::string& text : reports) PostWarning(self, text);
        throw;
    }
    for (const std::string& text : reports) PostWarning(self, text);
    if (!*opened) {
        PostError(self, opened->refusal().message);
        return false;
    }
    state.movie = opened->TakeSession();
    state.clock = std::make_unique<pelmora::gst::FrameClock>(state.movie->info());
    state.duration = state.clock->MovieDuration().value_or(-1);
    state.nextFrame = 0;
    state.opened = true;
    return true;
}

// Reads the header alone and refuses a frame larger than max-frame-pixels before the open
// takes memory for it. A header the reader refuses, or a file error, is left to the open, which
// reports it as the viewer does.
bool FrameWithinLimit(PelmoraMovieDecoder* self, std::unique_ptr<pelmora::File> file) {
    pelmora::MovieHeader* header = self->state->header.get();
    try {
        if (!pelmora::ReadMovieHeader(*file, *header, [](const std::string&) {}).accepted) {
            return true;
        }
    } catch (const IoError&) {
        return true;
    }
    const MovieInfo& info = header->info;
    const guint64 limit = self->maxFramePixels;
    const auto pixels =
        static_cast<guint64>(info.FrameWidth) * static_cast<guint64>(info.FrameHeight);
    if (pixels <= limit) return true;
    PostError(self, "A frame of " + std::to_string(info.FrameWidth) + " x " +
                        std::to_string(info.FrameHeight) + " pixels is larger than the " +
                        std::to_string(limit) + " pixels this element takes (max-frame-pixels)");
    return false;
}

bool OpenPulled(PelmoraMovieDecoder* self) {
    const std::string name = MovieName(self);
    if (!FrameWithinLimit(self, std::make_unique<pelmora::gst::PulledFile>(self->sinkPad, name))) {
        return false;
    }
    return OpenOn(self, std::make_unique<pelmora::gst::PulledFile>(self->sinkPad, name));
}

// Push mode: tries the open over the bytes that have arrived. False while more are needed (or
// the movie was refused, with the error posted). An attempt that runs out of bytes notes how far
// its read reached, and the next one waits for those bytes: the open's few reads each cost at
// most one more attempt, whatever block sizes upstream sends.
bool OpenPushed(PelmoraMovieDecoder* self) {
    DecoderState& state = *self->state;
    if (!state.pushed.Reaches(state.nextOpenAttempt)) return false;
    const std::string name = MovieName(self);
    auto file = std::make_unique<pelmora::gst::PushedFile>(state.pushed, name);
    const pelmora::gst::PushedFile& reader = *file;
    try {
        if (!FrameWithinLimit(self,
                              std::make_unique<pelmora::gst::PushedFile>(state.pushed, name)) ||
            !OpenOn(self, std::move(file))) {
            return false;
        }
    } catch (const pelmora::gst::NeedMoreBytes& more) {
        // Bytes the open wants beyond the limit are waited for only until the limit is held:
        // a stream that ends before then gets the viewer's read error.
        state.nextOpenAttempt = std::min<std::int64_t>(
            more.until(), static_cast<std::int64_t>(pelmora::gst::kPushedOpenLimit) + 1);
        if (state.pushed.held() > pelmora::gst::kPushedOpenLimit) {
            throw pelmora::gst::NeedsSeekableSource();
        }
        return false;
    }
    // A pipe gives every byte once: the frames must come after everything the open used.
    const MovieInfo& info = state.movie->info();
    const std::int64_t firstFrame = state.movie->header().index.FrameOffsetTable[0];
    if (info.LastFrame >= 0 && reader.furthestUsed() > firstFrame) {
        throw pelmora::gst::NeedsSeekableSource();
    }
    return true;
}

// Push mode: the offset up to which bytes must have arrived before frame n can be read, so
// that the streaming thread does the work of a frame once its bytes are in, not on every block
// that arrives. A frame declaring more bytes than a picture fails at its read, after the bytes
// of a picture.
std::int64_t PushedFrameEnd(const MovieSession& movie, std::int32_t n) {
    const pelmora::FrameIndex& index = movie.header().index;
    const std::int64_t stored =
        std::clamp<std::int64_t>(index.ImageSizeTable[n], 0, movie.header().geometry.Frame16Bytes);
    return index.FrameOffsetTable[n] + stored;
}

// ---- Frames out ----

bool SendStartEvents(PelmoraMovieDecoder* self) {
    DecoderState& state = *self->state;
    if (state.needStreamStart) {
        const MovieInfo& info = state.movie->info();
        GstVideoInfo video;
        gst_video_info_init(&video);
        if (!gst_video_info_set_format(&video, GST_VIDEO_FORMAT_BGR,
                                       static_cast<guint>(info.FrameWidth),
                                       static_cast<guint>(info.FrameHeight)) ||
            video.size != static_cast<gsize>(state.movie->header().geometry.ImageBytes)) {
            PostError(self, "A frame of " + std::to_string(info.FrameWidth) + " x " +
                                std::to_string(info.FrameHeight) +
                                " pixels cannot be described as raw video");
            return false;
        }
        const auto& rate = state.clock->rate();
        video.fps_n = rate ? static_cast<gint>(rate->numerator) : 0;
        video.fps_d = rate ? static_cast<gint>(rate->denominator) : 1;
        const pelmora::Rational aspect = pelmora::NearestRational(info.PixelAspect, 1000);
        video.par_n = static_cast<gint>(aspect.numerator);
        video.par_d = static_cast<gint>(aspect.denominator);
        GstCaps* caps = gst_video_info_to_caps(&video);
        AddSourcePad(self, caps);
        gst_caps_unref(caps);
        state.ReleaseOutputs();
        state.needStreamStart = false;
    }
    if (state.needSegment) {
        GstEvent* segment = gst_event_new_segment(&state.segment);
        if (state.segmentSeqnum != GST_SEQNUM_INVALID) {
            gst_event_set_seqnum(segment, state.segmentSeqnum);
        }
        gst_pad_push_event(self->srcPad, segment);
        state.needSegment = false;
    }
    return true;
}

GstFlowReturn SendEndOfStream(PelmoraMovieDecoder* self) {
    DecoderState& state = *self->state;
    if (!state.endSent) {
        state.endSent = true;
        GstEvent* end = gst_event_new_eos();
        if (state.segmentSeqnum != GST_SEQNUM_INVALID)
            gst_event_set_seqnum(end, state.segmentSeqnum);
        // Without a pad (the movie never opened) the error on the bus is the end.
        if (self->srcPad != nullptr) {
            gst_pad_push_event(self->srcPad, end);
        } else {
            gst_event_unref(end);
        }
    }
    return GST_FLOW_EOS;
}

// Whether a picture we put out has come back as we made it. While it is downstream we keep a
// reference too, so no element may write into it: writing takes a buffer nobody else holds,
// and memory that two buffers share is copied before either writes into it. Once neither the
// buffer nor its memory has a reference but ours, nobody reads it any more.
bool CameBackUntouched(GstBuffer* buffer) {
    return GST_MINI_OBJECT_REFCOUNT_VALUE(buffer) == 1 && gst_buffer_n_memory(buffer) == 1 &&
           GST_MINI_OBJECT_REFCOUNT_VALUE(gst_buffer_peek_memory(buffer, 0)) == 1;
}

// The buffer for the next picture, holding the picture of the frame the frame source has ready:
// one of ours that came back, brought up to date by converting what changed since it went out
// (the one needing the least), else a new one converted whole, which we keep while we hold
// fewer than kMostOutputPictures. The buffer comes with a reference for the caller to push.
GstBuffer* FilledPicture(DecoderState& state) {
    MovieSession& movie = *state.movie;
    const pelmora::FrameSource& source = movie.source();
    for (pelmora::gst::OutputPicture& output : state.outputs) {
        if (source.FetchedAll()) {
            output.outdated.MarkAll();
        } else {
            output.outdated.Mark(source.FetchedRows());
        }
    }
    pelmora::gst::OutputPicture* chosen = nullptr;
    for (pelmora::gst::OutputPicture& output : state.outputs) {
        if (CameBackUntouched(output.buffer) &&
            (chosen == nullptr ||
             output.outdated.OutdatedPixels() < chosen->outdated.OutdatedPixels())) {
            chosen = &output;
        }
    }
    const std::size_t bytes = static_cast<std::size_t>(movie.header().geometry.ImageBytes);
    const auto rowBytes = static_cast<std::size_t>(movie.header().geometry.RowBytes);
    if (chosen == nullptr) {
        GstBuffer* buffer = gst_buffer_new_allocate(nullptr, bytes, nullptr);
        if (buffer == nullptr) throw std::bad_alloc();
        {
            GstMapInfo map;
            gst_buffer_map(buffer, &map, GST_MAP_WRITE);
            pelmora::AdviseLargePages(map.data, map.size);
            gst_buffer_unmap(buffer, &map);
        }
        if (state.outputs.size() >= pelmora::gst::kMostOutputPictures) {
            GstMapInfo map;
            gst_buffer_map(buffer, &map, GST_MAP_WRITE);
            source.ConvertInto(map.data, rowBytes, 0, movie.info().FrameHeight - 1,
                               {0, movie.info().FrameWidth - 1});
            gst_buffer_unmap(buffer, &map);
            return buffer;
        }
        state.outputs.push_back({buffer, pelmora::gst::OutdatedRows(movie.info().FrameWidth,
                                                                    movie.info().FrameHeight)});
        chosen = &state.outputs.back();
    }
    GstMapInfo map;
    gst_buffer_map(chosen->buffer, &map, GST_MAP_WRITE);
    chosen->outdated.Refresh(source, rowBytes, map.data);
    gst_buffer_unmap(chosen->buffer, &map);
    GST_BUFFER_FLAG_UNSET(chosen->buffer, GST_BUFFER_FLAG_DISCONT);
    return gst_buffer_ref(chosen->buffer);
}

// Decodes the next frame of the segment and pushes it. EOS after the last one.
GstFlowReturn PushNextFrame(PelmoraMovieDecoder* self) {
    DecoderState& state = *self->state;
    const MovieInfo& info = state.movie->info();
    const std::int32_t n = state.nextFrame;
    const auto timestamp = state.clock->Timestamp(n);
    if (n > info.LastFrame) return GST_FLOW_EOS;
    if (timestamp && GST_CLOCK_TIME_IS_VALID(state.segment.stop) &&
        static_cast<guint64>(*timestamp) >= state.segment.stop) {
        return GST_FLOW_EOS;
    }
    if (!SendStartEvents(self)) return GST_FLOW_ERROR;

    // Exact by any route: after a seek the frame source picks the reference chain up at the
    // nearest frame it knows and decodes forward.
    state.movie->source().FetchFrame(n);
    GstBuffer* buffer = FilledPicture(state);

    GST_BUFFER_PTS(buffer) =
        timestamp ? static_cast<GstClockTime>(*timestamp) : GST_CLOCK_TIME_NONE;
    GST_BUFFER_DTS(buffer) = GST_BUFFER_PTS(buffer);
    const auto duration = state.clock->Duration(n);
    GST_BUFFER_DURATION(buffer) =
        duration ? static_cast<GstClockTime>(*duration) : GST_CLOCK_TIME_NONE;
    GST_BUFFER_OFFSET(buffer) = static_cast<guint64>(n);
    GST_BUFFER_OFFSET_END(buffer) = static_cast<guint64>(n) + 1;
    if (state.discont) {
        GST_BUFFER_FLAG_SET(buffer, GST_BUFFER_FLAG_DISCONT);
        state.discont = false;
    }
    state.nextFrame = n + 1;
    state.position = timestamp.value_or(-1);
    return gst_pad_push(self->srcPad, buffer);
}

// Runs work, turning what it throws into a flow result; file errors and refusals are posted.
template <typename Work>
GstFlowReturn Guarded(PelmoraMovieDecoder* self, Work&& work) {
    try {
        return work();
    } catch (const pelmora::gst::StreamFlushing&) {
        return GST_FLOW_FLUSHING;
    } catch (const IoError& error) {
        PostError(self, error.what());
    } catch (const pelmora::gst::NeedsSeekableSource& error) {
        PostError(self, error.what());
    } catch (const std::bad_alloc&) {
        PostError(self, "Out of memory");
    } catch (const std::exception& error) {
        PostError(self, error.what());
    }
    return GST_FLOW_ERROR;
}

// ---- Pull mode ----

void PauseAfter(PelmoraMovieDecoder* self, GstFlowReturn flow) {
    GST_DEBUG_OBJECT(self, "pausing: %s", gst_flow_get_name(flow));
    gst_pad_pause_task(self->sinkPad);
    if (flow == GST_FLOW_FLUSHING) return;
    if (flow == GST_FLOW_EOS) {
        SendEndOfStream(self);
        return;
    }
    if (flow == GST_FLOW_NOT_LINKED || flow < GST_FLOW_EOS) {
        if (!self->state->failed) GST_ELEMENT_FLOW_ERROR(self, flow);
        SendEndOfStream(self);
    }
}

// decodebin keeps an element's state locked while it tries the element out, and drops the
// errors the element posts until then. The task starts within that time, so before its first
// read it waits for the lock to go, and a refused movie is not lost: on a busy machine the try
// can take seconds. It waits ten seconds at most (an application may lock the state for good),
// and not while the pad is being shut down.
void WaitWhileTriedOut(PelmoraMovieDecoder* self) {
    for (int waited = 0; waited < 2000 && gst_element_is_locked_state(GST_ELEMENT(self)) &&
                         !GST_PAD_IS_FLUSHING(self->sinkPad);
         ++waited) {
        g_usleep(5000);
    }
}

void PullLoop(gpointer data) {
    auto* self = PELMORA_MOVIE_DECODER(GST_PAD_PARENT(static_cast<GstPad*>(data)));
    DecoderState& state = *self->state;
    if (!state.movie && !state.failed) WaitWhileTriedOut(self);
    const GstFlowReturn flow = Guarded(self, [&] {
        if (state.failed) return GST_FLOW_ERROR;
        if (!state.movie && !OpenPulled(self)) return GST_FLOW_ERROR;
        return PushNextFrame(self);
    });
    if (flow != GST_FLOW_OK) PauseAfter(self, flow);
}

// Moves to the frame on show at the seek's start time; only forward playback in time.
gboolean Seek(PelmoraMovieDecoder* self, GstEvent* event) {
    DecoderState& state = *self->state;
    gdouble rate = 1.0;
    GstFormat format = GST_FORMAT_UNDEFINED;
    GstSeekFlags flags = GST_SEEK_FLAG_NONE;
    GstSeekType startType = GST_SEEK_TYPE_NONE, stopType = GST_SEEK_TYPE_NONE;
    gint64 start = 0, stop = 0;
    gst_event_parse_seek(event, &rate, &format, &flags, &startType, &start, &stopType, &stop);
    if (rate <= 0) {
        GST_ELEMENT_WARNING(self, CORE, SEEK,
                            ("Movies play forwards only: a seek at rate %g is refused", rate),
                            (nullptr));
        return FALSE;
    }
    if (!state.pullMode || format != GST_FORMAT_TIME) return FALSE;
    if (!state.opened || !state.clock->rate()) return FALSE;
    GstPad* srcPad = SourcePad(self);
    if (srcPad == nullptr) return FALSE;
    const guint32 seqnum = gst_event_get_seqnum(event);
    const bool flush = (flags & GST_SEEK_FLAG_FLUSH) != 0;

    if (flush) {
        GstEvent* flushStart = gst_event_new_flush_start();
        gst_event_set_seqnum(flushStart, seqnum);
        gst_pad_push_event(srcPad, gst_event_ref(flushStart));
        gst_pad_push_event(self->sinkPad, flushStart);  // unblocks a pull in progress
    } else {
        gst_pad_pause_task(self->sinkPad);
    }
    GST_PAD_STREAM_LOCK(self->sinkPad);

    GstSegment segment = state.segment;
    gboolean update = FALSE;
    gst_segment_do_seek(&segment, rate, format, flags, startType, static_cast<guint64>(start),
                        stopType, static_cast<guint64>(stop), &update);
    const std::int32_t frame = state.clock->FrameAt(static_cast<std::int64_t>(segment.position));
    // Every frame can start playback, so a seek to a key unit lands where an accurate one does;
    // the segment then starts at that frame.
    if ((flags & (GST_SEEK_FLAG_KEY_UNIT | GST_SEEK_FLAG_SNAP_BEFORE)) != 0 &&
        frame <= state.movie->info().LastFrame) {
        const auto timestamp = state.clock->Timestamp(frame).value_or(0);
        segment.start = segment.time = segment.position = static_cast<guint64>(timestamp);
    }

    if (flush) {
        GstEvent* flushStop = gst_event_new_flush_stop(TRUE);
        gst_event_set_seqnum(flushStop, seqnum);
        gst_pad_push_event(srcPad, gst_event_ref(flushStop));
        gst_pad_push_event(self->sinkPad, flushStop);
    }
    state.segment = segment;
    state.segmentSeqnum = seqnum;
    state.nextFrame = frame;
    state.needSegment = true;
    state.discont = true;
    state.endSent = false;
    state.position = state.clock->Timestamp(frame).value_or(-1);
    gst_pad_start_task(self->sinkPad, PullLoop, self->sinkPad, nullptr);
    GST_PAD_STREAM_UNLOCK(self->sinkPad);
    gst_object_unref(srcPad);
    return TRUE;
}

// ---- Push mode ----

// Opens the movie once enough has arrived, then puts out every frame whose bytes are in.
GstFlowReturn DrainPushed(PelmoraMovieDecoder* self) {
    DecoderState& state = *self->state;
    const GstFlowReturn flow = Guarded(self, [&] {
        if (state.failed) return GST_FLOW_ERROR;
        try {
            if (!state.movie && !OpenPushed(self)) {
                return state.failed ? GST_FLOW_ERROR : GST_FLOW_OK;
            }
            const pelmora::FrameIndex& index = state.movie->header().index;
            for (;;) {
                const std::int32_t n = state.nextFrame;
                if (n <= state.movie->info().LastFrame) {
                    state.pushed.DiscardBelow(index.FrameOffsetTable[n]);
                    if (!state.pushed.Reaches(PushedFrameEnd(*state.movie, n))) {
                        return GST_FLOW_OK;
                    }
                }
                const GstFlowReturn pushed = PushNextFrame(self);
                if (pushed != GST_FLOW_OK) return pushed;
            }
        } catch (const pelmora::gst::NeedMoreBytes&) {
            return GST_FLOW_OK;
        }
    });
    if (flow == GST_FLOW_EOS) SendEndOfStream(self);
    if (flow == GST_FLOW_ERROR) SendEndOfStream(self);
    return flow;
}

GstFlowReturn Chain(GstPad*, GstObject* parent, GstBuffer* buffer) {
    auto* self = PELMORA_MOVIE_DECODER(parent);
    DecoderState& state = *self->state;
    if (state.failed || state.endSent) {
        gst_buffer_unref(buffer);
        return state.failed ? GST_FLOW_ERROR : GST_FLOW_EOS;
    }
    GstMapInfo map;
    if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        try {
            state.pushed.Append(map.data, map.size);
        } catch (const std::bad_alloc&) {
            gst_buffer_unmap(buffer, &map);
            gst_buffer_unref(buffer);
            PostError(self, "Out of memory");
            return GST_FLOW_ERROR;
        }
        gst_buffer_unmap(buffer, &map);
    }
    gst_buffer_unref(buffer);
    return DrainPushed(self);
}

gboolean SinkEvent(GstPad* pad, GstObject* parent, GstEvent* event) {
    auto* self = PELMORA_MOVIE_DECODER(parent);
    DecoderState& state = *self->state;
    switch (GST_EVENT_TYPE(event)) {
        case GST_EVENT_CAPS:
        case GST_EVENT_SEGMENT:
        case GST_EVENT_STREAM_START:
            // Upstream speaks of bytes; downstream hears of video from this element alone.
            gst_event_unref(event);
            return TRUE;
        case GST_EVENT_EOS:
            gst_event_unref(event);
            if (!state.pullMode && !state.failed && !state.endSent) {
                state.pushed.EndOfStream();
                DrainPushed(self);
                // A stream that ends before the movie's last frame has been read was cut
                // short: the read of the missing bytes has reported it.
            }
            if (!state.endSent) SendEndOfStream(self);
            return TRUE;
        default:
            return gst_pad_event_default(pad, parent, event);
    }
}

// ---- Source pad ----

gboolean SrcEvent(GstPad* pad, GstObject* parent, GstEvent* event) {
    auto* self = PELMORA_MOVIE_DECODER(parent);
    if (GST_EVENT_TYPE(event) == GST_EVENT_SEEK) {
        const gboolean done = Seek(self, event);
        gst_event_unref(event);
        return done;
    }
    return gst_pad_event_default(pad, parent, event);
}

gboolean SrcQuery(GstPad* pad, GstObject* parent, GstQuery* query) {
    auto* self = PELMORA_MOVIE_DECODER(parent);
    DecoderState& state = *self->state;
    switch (GST_QUERY_TYPE(query)) {
        case GST_QUERY_POSITION: {
            GstFormat format;
            gst_query_parse_position(query, &format, nullptr);
            const std::int64_t position = state.position;
            if (format != GST_FORMAT_TIME || position < 0) return FALSE;
            gst_query_set_position(query, GST_FORMAT_TIME, position);
            return TRUE;
        }
        case GST_QUERY_DURATION: {
            GstFormat format;
            gst_query_parse_duration(query, &format, nullptr);
            const std::int64_t duration = state.duration;
            if (format != GST_FORMAT_TIME || duration < 0) return FALSE;
            gst_query_set_duration(query, GST_FORMAT_TIME, duration);
            return TRUE;
        }
        case GST_QUERY_SEEKING: {
            GstFormat format;
            gst_query_parse_seeking(query, &format, nullptr, nullptr, nullptr);
            if (format != GST_FORMAT_TIME) return FALSE;
            const std::int64_t duration = state.duration;
            const bool seekable = state.pullMode && state.opened && duration >= 0;
            gst_query_set_seeking(query, GST_FORMAT_TIME, seekable, 0, seekable ? duration : -1);
            return TRUE;
        }
        default:
            return gst_pad_query_default(pad, parent, query);
    }
}

// ---- Activation ----

gboolean SinkActivate(GstPad* sinkPad, GstObject*) {
    GstQuery* query = gst_query_new_scheduling();
    gboolean pull = FALSE;
    if (gst_pad_peer_query(sinkPad, query)) {
        pull = gst_query_has_scheduling_mode_with_flags(query, GST_PAD_MODE_PULL,
                                                        GST_SCHEDULING_FLAG_SEEKABLE);
    }
    gst_query_unref(query);
    return gst_pad_activate_mode(sinkPad, pull ? GST_PAD_MODE_PULL : GST_PAD_MODE_PUSH, TRUE);
}

gboolean SinkActivateMode(GstPad* sinkPad, GstObject* parent, GstPadMode mode, gboolean active) {
    auto* self = PELMORA_MOVIE_DECODER(parent);
    switch (mode) {
        case GST_PAD_MODE_PUSH:
            if (active) self->state->pullMode = false;
            return TRUE;
        case GST_PAD_MODE_PULL:
            if (!active) return gst_pad_stop_task(sinkPad);
            self->state->pullMode = true;
            return gst_pad_start_task(sinkPad, PullLoop, sinkPad, nullptr);
        default:
            return FALSE;
    }
}

GstStateChangeReturn ChangeState(GstElement* element, GstStateChange transition) {
    auto* self = PELMORA_MOVIE_DECODER(element);
    if (transition == GST_STATE_CHANGE_READY_TO_PAUSED) self->state->Reset();
    const GstStateChangeReturn result =
        GST_ELEMENT_CLASS(pelmora_movie_decoder_parent_class)->change_state(element, transition);
    // The pads are inactive now and the task has stopped: the movie can close.
    if (transition == GST_STATE_CHANGE_PAUSED_TO_READY) {
        self->state->Reset();
        RemoveSourcePad(self);
    }
    return result;
}

enum Property { kPropertyNone, kPropertyMaxFramePixels };

void SetProperty(GObject* object, guint id, const GValue* value, GParamSpec* pspec) {
    auto* self = PELMORA_MOVIE_DECODER(object);
    if (id == kPropertyMaxFramePixels) {
        self->maxFramePixels = g_value_get_uint64(value);
    } else {
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
    }
}

void GetProperty(GObject* object, guint id, GValue* value, GParamSpec* pspec) {
    auto* self = PELMORA_MOVIE_DECODER(object);
    if (id == kPropertyMaxFramePixels) {
        g_value_set_uint64(value, self->maxFramePixels);
    } else {
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
    }
}

void Finalize(GObject* object) {
    auto* self = PELMORA_MOVIE_DECODER(object);
    delete self->state;
    self->state = nullptr;
    G_OBJECT_CLASS(pelmora_movie_decoder_parent_class)->finalize(object);
}

}  // namespace

static void pelmora_movie_decoder_class_init(PelmoraMovieDecoderClass* klass) {
    GST_DEBUG_CATEGORY_INIT(pelmora_movie_decoder_debug, "pelmoradec", 0,
                            "VDT, SVD and XVD movie decoder");
    GObjectClass* objectClass = G_OBJECT_CLASS(klass);
    objectClass->finalize = Finalize;
    objectClass->set_property = SetProperty;
    objectClass->get_property = GetProperty;
    g_object_class_install_property(
        objectClass, kPropertyMaxFramePixels,
        g_param_spec_uint64("max-frame-pixels", "Largest frame",
                            "Movies whose frames have more pixels than this are refused before "
                            "any memory is taken for them",
                            1, G_MAXUINT64, pelmora::gst::kDefaultMaxFramePixels,
                            static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
    GstElementClass* elementClass = GST_ELEMENT_CLASS(klass);
    elementClass->change_state = ChangeState;
    GstCaps* movies = pelmora::gst::MovieCaps();
    gst_element_class_add_pad_template(
        elementClass, gst_pad_template_new("sink", GST_PAD_SINK, GST_PAD_ALWAYS, movies));
    gst_caps_unref(movies);
    gst_element_class_add_static_pad_template(elementClass, &srcTemplate);
    gst_element_class_set_static_metadata(
        elementClass, "Pelmora movie decoder", "Codec/Demuxer/Decoder/Video",
        "Plays VDT, SVD and XVD movies: every frame exactly as the Pelmora viewer shows it",
        "Pelmora developers");
}

static void pelmora_movie_decoder_init(PelmoraMovieDecoder* self) {
    self->state = new DecoderState();
    self->maxFramePixels = pelmora::gst::kDefaultMaxFramePixels;
    self->sinkPad = gst_pad_new_from_template(
        gst_element_class_get_pad_template(GST_ELEMENT_GET_CLASS(self), "sink"), "sink");
    gst_pad_set_activate_function(self->sinkPad, SinkActivate);
    gst_pad_set_activatemode_function(self->sinkPad, SinkActivateMode);
    gst_pad_set_chain_function(self->sinkPad, Chain);
    gst_pad_set_event_function(self->sinkPad, SinkEvent);
    gst_element_add_pad(GST_ELEMENT(self), self->sinkPad);
    self->srcPad = nullptr;
}
