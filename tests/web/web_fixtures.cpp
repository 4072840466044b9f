// pelmora-web-fixtures DIR: writes the movies the page's tests open, each with what the viewer
// makes of it, read by the core on this machine:
//   DIR/malformed/NAME       movies the open refuses, reports on, or fails to read, and
//   DIR/malformed.json       for each, the open's messages in order and the error that ends it;
//   DIR/play-640x480-60.xvd  a compressed movie of 640 x 480 at 60 frames a second;
//   DIR/sparse.xvd           30,000 raw frames of 320 x 240, 4.6 GB of which only the tables and
//                            the last frame are written (the rest are holes), and
//   DIR/sparse-last.bmp      the BMP file the viewer saves for that last frame;
//   DIR/controls.json        the window's controls: name, caption, tooltip, the name read out
//                            for a button of symbols, keys;
//   DIR/extensions.json      the movie files' extensions that the open dialog offers.

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "controls/control_table.h"
#include "export/bmp_writer.h"
#include "fixtures/movie_writer.h"
#include "movie/movie_formats.h"
#include "session/movie_session.h"

namespace {

namespace fs = std::filesystem;
using pelmora::fixtures::XvdDraft;
using Bytes = std::vector<std::uint8_t>;

XvdDraft SmallXvd() {
    XvdDraft draft;
    draft.width = 32;
    draft.height = 16;
    draft.frames = pelmora::fixtures::PatternFrames(32, 16, 6);
    draft.compressMode = 1;
    return draft;
}

Bytes Xvd(const std::function<void(XvdDraft&)>& change) {
    XvdDraft draft = SmallXvd();
    change(draft);
    return pelmora::fixtures::WriteXvd(draft);
}

Bytes Vdt(const std::function<void(pelmora::fixtures::VdtDraft&)>& change) {
    pelmora::fixtures::VdtDraft draft;
    draft.frames = pelmora::fixtures::PatternFrames(128, 120, 3);
    draft.pcmSize = 16;
    change(draft);
    return pelmora::fixtures::WriteVdt(draft);
}

Bytes Cut(Bytes bytes, std::size_t keep) {
    bytes.resize(std::min(keep, bytes.size()));
    return bytes;
}

struct Case {
    const char* name;
    Bytes movie;
};

// Each row shows one way an open ends: refused with its message, reported and opened, or ended
// by a read error; several messages in one open show their order.
std::vector<Case> Cases() {
    const Bytes whole = Xvd([](XvdDraft&) {});
    return {
        {"revision.xvd", Xvd([](XvdDraft& d) { d.formatRevision = 0x00010000; })},
        {"odd-width.xvd", Xvd([](XvdDraft& d) { d.xLength = 33; })},
        {"time-scale-0.xvd", Xvd([](XvdDraft& d) { d.timeScale = 0; })},
        {"aspect-and-sound.xvd", Xvd([](XvdDraft& d) {
             d.aspectRatio = 2;
             d.pcmSizes = {5, 0, 7};
         })},
        {"no-frames.xvd", Xvd([](XvdDraft& d) { d.frameCount = 0; })},
        {"cut-in-header.xvd", Cut(whole, 100)},
        {"cut-after-poster.xvd", Cut(whole, 192 + 32 * 16 * 2)},
        {"frame-size.vdt", Vdt([](auto& d) { d.sizePerFrame = 30000; })},
        {"too-short.svd", Bytes{'X', 'V'}},
        {"unknown.xvd", Bytes{'X', 'V', 'D', 'E', 0, 0, 0, 0}},
    };
}

std::string Quoted(const std::string& text) {
    std::string json = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            json += '\\';
            json += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            json += escaped;
        } else {
            json += c;
        }
    }
    return json + '"';
}

// The open as the viewer runs it, on a file of the name the page knows (the file's own name,
// without its folder): the messages in order, and the text of the error that ends it.
std::string ViewerOutcome(const Case& c) {
    std::vector<std::string> messages;
    std::string error;
    bool opened = false;
    try {
        auto file = std::make_unique<pelmora::MemoryFile>(c.movie, c.name);
        const auto session = pelmora::MovieSession::OpenWithPoster(
            std::move(file), [&](const std::string& text) { messages.push_back(text); });
        opened = static_cast<bool>(session);
        if (!opened) messages.push_back(session.refusal().message);
    } catch (const std::exception& failure) {
        error = failure.what();
    }
    std::string json = "{\"name\":" + Quoted(c.name) + ",\"messages\":[";
    for (std::size_t i = 0; i < messages.size(); ++i) {
        json += (i ? "," : "") + Quoted(messages[i]);
    }
    json += "],\"error\":" + Quoted(error) + ",\"opened\":" + (opened ? "true" : "false") + "}";
    return json;
}

void WriteMalformed(const fs::path& folder) {
    fs::create_directories(folder / "malformed");
    std::ofstream list(folder / "malformed.json");
    list << "[\n";
    bool first = true;
    for (const Case& c : Cases()) {
        pelmora::fixtures::WriteFile((folder / "malformed" / c.name).string(), c.movie);
        list << (first ? "" : ",\n") << ViewerOutcome(c);
        first = false;
    }
    list << "\n]\n";
}

void WriteControls(const fs::path& path) {
    std::ofstream list(path);
    list << "[\n";
    bool first = true;
    for (const pelmora::ControlRow& row : pelmora::ControlTable()) {
        std::string keys;
        for (const std::string_view key : row.keys) {
            if (!key.empty()) keys += (keys.empty() ? "" : ",") + Quoted(std::string(key));
        }
        list << (first ? "" : ",\n") << "{\"name\":" << Quoted(std::string(row.name))
             << ",\"button\":" << (row.kind == pelmora::ControlKind::Button ? "true" : "false")
             << ",\"caption\":" << Quoted(std::string(row.caption))
             << ",\"toolTip\":" << Quoted(pelmora::ControlToolTip(row)) << ",\"accessibleName\":"
             << (row.namedByDescription ? Quoted(std::string(row.description)) : "null")
             << ",\"keys\":[" << keys << "]}";
        first = false;
    }
    list << "\n]\n";
}

void WriteExtensions(const fs::path& path) {
    std::string list;
    for (const std::string_view extension : pelmora::MovieExtensions()) {
        list += (list.empty() ? "" : ",") + Quoted(std::string(extension));
    }
    std::ofstream(path) << "[" << list << "]\n";
}

void WritePlaybackMovie(const fs::path& path) {
    XvdDraft draft;
    draft.width = 640;
    draft.height = 480;
    draft.frames = pelmora::fixtures::PatternFrames(640, 480, 240);
    draft.compressMode = 1;
    draft.timeScale = 60;
    draft.frameDuration = 1;
    pelmora::fixtures::WriteFile(path.string(), pelmora::fixtures::WriteXvd(draft));
}

void WriteSparseMovie(const fs::path& path, const fs::path& lastPicture) {
    constexpr int kWidth = 320;
    constexpr int kHeight = 240;
    constexpr int kFrames = 30000;
    XvdDraft draft;
    draft.width = kWidth;
    draft.height = kHeight;
    draft.frameCount = kFrames;  // frames not given: their entries, no bytes
    const Bytes head = pelmora::fixtures::WriteXvd(draft);
    const std::int64_t frameBytes = std::int64_t{kWidth} * kHeight * 2;
    const auto total = static_cast<std::int64_t>(head.size()) + frameBytes * kFrames;
    pelmora::fixtures::WriteFile(path.string(), head);
    fs::resize_file(path, static_cast<std::uintmax_t>(total));
    // The last frame, a picture of its own, where the movie's index puts it.
    const Bytes last = pelmora::fixtures::PixelBytes(
        pelmora::fixtures::PatternFrames(kWidth, kHeight, 7).back());
    const std::int64_t lastOffset = total - frameBytes;
    const int descriptor = ::open(path.c_str(), O_WRONLY);
    if (descriptor < 0 ||
        ::pwrite(descriptor, last.data(), last.size(), lastOffset) !=
            static_cast<ssize_t>(last.size()) ||
        ::close(descriptor) != 0) {
        throw std::runtime_error("cannot write " + path.string());
    }
    auto session = pelmora::MovieSession::OpenWithPoster(
        pelmora::DiskFile::openReadOnly(path.string()), [](const std::string& text) {
            throw std::runtime_error("sparse movie: " + text);
        });
    if (!session || session->info().LastFrame != kFrames - 1 ||
        session->header().index.FrameOffsetTable[kFrames - 1] != lastOffset) {
        throw std::runtime_error("sparse movie: not laid out as planned");
    }
    session->source().ReadFrame(kFrames - 1);
    const std::int32_t imageBytes = session->header().geometry.ImageBytes;
    auto picture = pelmora::DiskFile::createForWriting(lastPicture.string());
    pelmora::WriteBmpFile(*picture, pelmora::MakeBmpFileHeader(imageBytes),
                          pelmora::MakeBmpInfoHeader(kWidth, kHeight),
                          session->buffers().ImageBuffer(), imageBytes);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: pelmora-web-fixtures DIR\n");
        return 2;
    }
    try {
        const fs::path folder = argv[1];
        fs::create_directories(folder);
        WriteMalformed(folder);
        WriteControls(folder / "controls.json");
        WriteExtensions(folder / "extensions.json");
        WritePlaybackMovie(folder / "play-640x480-60.xvd");
        WriteSparseMovie(folder / "sparse.xvd", folder / "sparse-last.bmp");
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "pelmora-web-fixtures: %s\n", failure.what());
        return 1;
    }
    return 0;
}
