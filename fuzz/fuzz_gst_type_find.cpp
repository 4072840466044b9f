// The GStreamer type finder on any first bytes, through GStreamer's own type-finding helper as
// a file of known length and as a stream that goes on past what has arrived. A claim is never
// certain on so few bytes, names the format the viewer's reader sees, and a complete file the
// reader refuses is not claimed.

#include <gst/base/gsttypefindhelper.h>

#include <algorithm>
#include <string>

#include "gst_fuzz_support.h"
#include "movie/movie_formats.h"
#include "movie/movie_reader.h"
#include "movie_type_find.h"

namespace {

using pelmora::gst::GuessMovieType;
using pelmora::gst::TypeGuess;

// As much as the type finder peeks at most.
constexpr std::size_t kPeeked = 64 * 1024;

const char* MediaTypeOf(std::int32_t format) {
    const pelmora::MovieFormatEntry* entry = pelmora::FindMovieFormat(format);
    return entry != nullptr ? entry->mimeType : nullptr;
}

// What GStreamer took the bytes for must be what the guess over the peeked bytes says.
void ExpectCaps(GstCaps* caps, const TypeGuess& guess) {
    const char* expected = MediaTypeOf(guess.format);
    if ((caps == nullptr) != (expected == nullptr)) __builtin_trap();
    if (caps == nullptr) return;
    if (std::string(gst_structure_get_name(gst_caps_get_structure(caps, 0))) != expected) {
        __builtin_trap();
    }
    gst_caps_unref(caps);
}

// A stream of unknown length of which size bytes have arrived: a peek past them fails.
struct ArrivedStream {
    const std::uint8_t* data;
    std::size_t size;
    GstCaps* caps = nullptr;
    guint probability = 0;
};

const guint8* PeekArrived(gpointer stream, gint64 offset, guint count) {
    auto* arrived = static_cast<ArrivedStream*>(stream);
    if (offset < 0 || static_cast<std::uint64_t>(offset) + count > arrived->size) return nullptr;
    return arrived->data + offset;
}

void SuggestArrived(gpointer stream, guint probability, GstCaps* caps) {
    auto* arrived = static_cast<ArrivedStream*>(stream);
    if (probability <= arrived->probability) return;
    if (arrived->caps != nullptr) gst_caps_unref(arrived->caps);
    arrived->caps = gst_caps_ref(caps);
    arrived->probability = probability;
}

GstCaps* FindInStream(const std::uint8_t* data, std::size_t size) {
    static GstTypeFindFactory* const factory = [] {
        GstPluginFeature* feature = gst_registry_find_feature(gst_registry_get(), "pelmora-movie",
                                                              GST_TYPE_TYPE_FIND_FACTORY);
        if (feature == nullptr) __builtin_trap();
        return GST_TYPE_FIND_FACTORY(feature);
    }();
    ArrivedStream arrived{data, size};
    GstTypeFind find{};
    find.peek = PeekArrived;
    find.suggest = SuggestArrived;
    find.data = &arrived;
    find.get_length = nullptr;  // not known
    gst_type_find_factory_call_function(factory, &find);
    return arrived.caps;
}

// A whole file of a format the reader then refuses is no movie of it.
void ExpectReaderAccepts(const std::uint8_t* data, std::size_t size) {
    auto header = std::make_unique<pelmora::MovieHeader>();
    pelmora::MemoryFile file({data, data + size}, "claimed");
    try {
        if (!pelmora::ReadMovieHeader(file, *header, [](const std::string&) {}).accepted) {
            __builtin_trap();
        }
    } catch (const pelmora::IoError&) {
        // A movie cut short is still a movie of its format.
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    pelmora::fuzz::StartGStreamer();
    const std::size_t peeked = std::min(size, kPeeked);

    const TypeGuess asFile = GuessMovieType({data, peeked}, size <= kPeeked);
    GstTypeFindProbability probability = GST_TYPE_FIND_NONE;
    ExpectCaps(gst_type_find_helper_for_data(nullptr, data, size, &probability), asFile);
    if (asFile.format != 0 && size <= kPeeked) ExpectReaderAccepts(data, size);

    const TypeGuess asStream = GuessMovieType({data, peeked}, false);
    ExpectCaps(FindInStream(data, size), asStream);
    for (const TypeGuess& guess : {asFile, asStream}) {
        if (guess.format != 0 && guess.probability >= GST_TYPE_FIND_MAXIMUM) __builtin_trap();
    }
    return 0;
}
