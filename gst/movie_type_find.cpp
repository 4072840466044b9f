#include "movie_type_find.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "frame_limit.h"
#include "movie/movie_formats.h"
#include "movie/movie_reader.h"
#include "movie/xvd_layout.h"

namespace pelmora::gst {

namespace {

// The most a claim looks at: the header and the tables of small movies, a VDT's poster and
// timing block, an SVD's up to 150 x 100 pixels.
constexpr std::size_t kMostPeeked = 64 * 1024;

// The peeked bytes as a file: a read past them ends short, as at the end of a file. Remembers
// where the last read began.
class PeekFile final : public File {
public:
    PeekFile(std::span<const std::uint8_t> bytes, bool whole)
        : File("peek"), bytes_(bytes), whole_(whole) {}

    bool isOpen() const override { return open_; }
    void seek(std::int64_t offset) override {
        if (offset < 0) fail("Seek error", offset, "negative position");
        position_ = offset;
    }
    std::int64_t position() const override { return position_; }
    std::int64_t size() const override {
        return whole_ ? static_cast<std::int64_t>(bytes_.size())
                      : std::numeric_limits<std::int64_t>::max();
    }
    std::size_t readUpTo(void* destination, std::size_t count) override {
        lastRead_ = position_;
        const auto size = static_cast<std::int64_t>(bytes_.size());
        const std::int64_t available = std::max<std::int64_t>(0, size - position_);
        const auto got = static_cast<std::size_t>(
            std::min<std::uint64_t>(static_cast<std::uint64_t>(available), count));
        if (got > 0) std::memcpy(destination, bytes_.data() + position_, got);
        position_ += static_cast<std::int64_t>(got);
        return got;
    }
    void write(const void*, std::size_t) override { fail("Write error", position_, "read only"); }
    void close() override { open_ = false; }

    std::int64_t lastRead() const { return lastRead_; }

private:
    std::span<const std::uint8_t> bytes_;
    bool whole_;
    bool open_ = true;
    std::int64_t position_ = 0;
    std::int64_t lastRead_ = 0;
};

// The bytes before which a stream of this format is not told apart from other data: the XVD
// header, or the magic line and the size field of VDT and SVD. None when the peek holds no
// line feed: a first line longer than the peek is not claimed by its content.
std::optional<std::int64_t> IdentifyingBytes(const MovieFormatEntry& format,
                                             std::span<const std::uint8_t> peek) {
    if (format.container == MovieContainer::Xvd) return kXvdHeaderBytes;
    const void* feed = std::memchr(peek.data(), 0x0A, peek.size());
    if (feed == nullptr) return std::nullopt;
    return static_cast<const std::uint8_t*>(feed) - peek.data() + 1 + 4;
}

// An SVD size field (YSize, XSize; 00 00 C0 00 for 192 x 128) is claimed only for a frame
// within the plugin's limit and not of text: four printable or white-space bytes are a text
// file's second line, not a picture size.
bool SvdSizeFieldFits(std::span<const std::uint8_t> peek, std::int64_t identifying) {
    if (static_cast<std::int64_t>(peek.size()) < identifying) return true;  // the reader tells
    const std::span<const std::uint8_t> field =
        peek.subspan(static_cast<std::size_t>(identifying - 4), 4);
    const bool text = std::all_of(field.begin(), field.end(), [](std::uint8_t b) {
        return b >= 0x20 || b == 0x09 || b == 0x0A || b == 0x0D;
    });
    const guint64 height = field[0] << 8 | field[1];
    const guint64 width = field[2] << 8 | field[3];
    return !text && width * height <= kDefaultMaxFramePixels;
}

}  // namespace

TypeGuess GuessMovieType(std::span<const std::uint8_t> peek, bool whole) {
    if (peek.size() < 4) return {};
    PeekFile file(peek, whole);
    // One header for every claim, its tables (too large for a stack) taken once: the type finder
    // runs on every file an application meets, and fresh pages for a megabyte of tables cost
    // more than the claim itself. The description starts afresh, so that a reader cut short
    // leaves nothing of the claim before.
    static std::mutex headerInUse;
    static const auto header = std::make_unique<MovieHeader>();
    const std::lock_guard<std::mutex> lock(headerInUse);
    header->info = MovieInfo{};
    const MovieFormatEntry* format = FindMovieFormat(DetectFormat(file));
    if (format == nullptr) return {};
    const std::optional<std::int64_t> identifying = IdentifyingBytes(*format, peek);
    if (!identifying) return {};
    const bool svd = format->container == MovieContainer::Svd;
    if (svd && !SvdSizeFieldFits(peek, *identifying)) return {};
    // The viewer's own reader over the peeked bytes, so the two can never disagree: what it
    // refuses is not claimed; what it accepts, or reads past its identifying bytes before the
    // peek or the stream ends, is.
    bool accepted = false;
    try {
        accepted = ReadMovieHeader(file, *header, [](const std::string&) {}).accepted;
        if (!accepted) return {};
    } catch (const IoError&) {
        if (file.lastRead() < *identifying) return {};
    }
    const MovieInfo& info = header->info;
    if (static_cast<guint64>(info.FrameWidth) * static_cast<guint64>(info.FrameHeight) >
        kDefaultMaxFramePixels) {
        return {};
    }
    // XVD and VDT fix many bytes (magic, revision or the exact frame size); an SVD only its
    // magic and a size that fits.
    const bool firm = !svd;
    TypeGuess guess;
    guess.format = format->code;
    if (accepted) {
        guess.probability = firm ? GST_TYPE_FIND_NEARLY_CERTAIN : GST_TYPE_FIND_LIKELY;
    } else {
        guess.probability = firm ? GST_TYPE_FIND_LIKELY : GST_TYPE_FIND_POSSIBLE;
    }
    return guess;
}

namespace {

void FindMovieType(GstTypeFind* find, gpointer) {
    // As much of the stream as the claim looks at, or all of it when it is shorter; a pushed
    // stream of unknown length offers what has arrived.
    const guint64 length = gst_type_find_get_length(find);
    const std::size_t wanted =
        length > 0 ? static_cast<std::size_t>(std::min<guint64>(length, kMostPeeked)) : kMostPeeked;
    const auto peek = [&](std::size_t count) {
        return gst_type_find_peek(find, 0, static_cast<guint>(count));
    };
    // Without a length, the most that has arrived: a peek of more fails, so halve the gap.
    std::size_t got = 0;
    if (peek(wanted) != nullptr) {
        got = wanted;
    } else {
        std::size_t tooMany = wanted;
        while (tooMany - got > 1) {
            const std::size_t middle = got + (tooMany - got) / 2;
            (peek(middle) != nullptr ? got : tooMany) = middle;
        }
    }
    const guint8* bytes = got >= 4 ? peek(got) : nullptr;
    if (bytes == nullptr) return;
    const bool whole = length > 0 && got == length;
    const TypeGuess guess = GuessMovieType({bytes, got}, whole);
    if (const MovieFormatEntry* format = FindMovieFormat(guess.format)) {
        gst_type_find_suggest_empty_simple(find, guess.probability, format->mimeType);
    }
}

}  // namespace

GstCaps* MovieCaps() {
    GstCaps* caps = gst_caps_new_empty();
    for (const MovieFormatEntry& format : MovieFormats()) {
        gst_caps_append_structure(caps, gst_structure_new_empty(format.mimeType));
    }
    return caps;
}

gboolean RegisterMovieTypeFinder(GstPlugin* plugin) {
    const std::string extensions = Joined(MovieExtensions(), ",");
    GstCaps* caps = MovieCaps();
    const gboolean registered =
        gst_type_find_register(plugin, "pelmora-movie", GST_RANK_PRIMARY, FindMovieType,
                               extensions.c_str(), caps, nullptr, nullptr);
    gst_caps_unref(caps);
    return registered;
}

}  // namespace pelmora::gst
