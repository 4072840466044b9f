// The type finder among GStreamer's own: it claims movies, and nothing else, whatever magic
// stands in front of it.

#include <gst/base/gsttypefindhelper.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "cli/cli_process.h"
#include "fixtures/movie_writer.h"
#include "gst/pipeline_support.h"

namespace {

namespace fs = std::filesystem;
using pelmora::testing::Bytes;

// The media type every registered type finder together settles on for bytes (the whole
// stream), or "" when none claims them.
std::string TypeOf(const Bytes& bytes) {
    GstTypeFindProbability probability = GST_TYPE_FIND_NONE;
    GstCaps* caps =
        gst_type_find_helper_for_data(nullptr, bytes.data(), bytes.size(), &probability);
    if (caps == nullptr) return "";
    // The name belongs to the caps, so it is copied into a string before the unref below frees
    // them.
    const std::string type = gst_structure_get_name(gst_caps_get_structure(caps, 0));
    gst_caps_unref(caps);
    return type;
}

// rfind with start position 0 can match only at the very front, so this is a plain prefix test. ""
// gives npos and therefore false: a stream nobody claims counts as not ours.
bool Ours(const std::string& type) { return type.rfind("application/x-pelmora-", 0) == 0; }

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

// With an empty front the result is rest unchanged, which lets the plain file run through the same
// loop as the prefixed ones.
Bytes Join(const std::string& front, const Bytes& rest) {
    Bytes bytes = Text(front);
    bytes.insert(bytes.end(), rest.begin(), rest.end());
    return bytes;
}

// Only ever lengthens: the max keeps bytes already longer than size from being cut. The 33 bytes
// given for the PNG, for example, become 4096, the remaining 4063 being fill.
Bytes Padded(Bytes bytes, std::size_t size, std::uint8_t fill) {
    bytes.resize(std::max(bytes.size(), size), fill);
    return bytes;
}

// The first bytes of other kinds of files, each long enough for its own type finder.
std::vector<std::pair<std::string, Bytes>> OtherFiles() {
    // The seed is fixed and the standard prescribes the generator's sequence, so the noise is the
    // same on every run and a failure can be repeated.
    std::mt19937 random(3);
    Bytes noise(8192);
    for (auto& byte : noise) byte = static_cast<std::uint8_t>(random());
    std::string notes;
    for (int line = 0; line < 100; ++line)
        notes += "Project notes, line " + std::to_string(line) + "\n";
    const Bytes png =
        Padded({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I',  'H',  'D',  'R', 0,
                0,    0,   16,  0,   0,    0,    16,   8,    2, 0, 0, 0,  0x90, 0x91, 0x68, 0x36},
               4096, 0);
    const Bytes mp4 = Padded({0,   0,   0,   0x20, 'f', 't', 'y', 'p', 'i', 's', 'o', 'm', 0,   0,
                              2,   0,   'i', 's',  'o', 'm', 'i', 's', 'o', '2', 'a', 'v', 'c', '1',
                              'm', 'p', '4', '1',  0,   0,   0,   8,   'f', 'r', 'e', 'e'},
                             4096, 0);
    const Bytes wav =
        Padded({'R', 'I', 'F', 'F', 0x24, 0x10, 0,   0,   'W', 'A',  'V',  'E',  'f', 'm',  't',
                ' ', 16,  0,   0,   0,    1,    0,   1,   0,   0x44, 0xAC, 0,    0,   0x88, 0x58,
                1,   0,   2,   0,   16,   0,    'd', 'a', 't', 'a',  0,    0x10, 0,   0},
               4096, 0);
    const Bytes mkv =
        Padded({0x1A, 0x45, 0xDF, 0xA3, 0x9F, 0x42, 0x86, 0x81, 0x01, 0x42, 0xF7, 0x81, 0x01, 0x42,
                0xF2, 0x81, 0x04, 0x42, 0xF3, 0x81, 0x08, 0x42, 0x82, 0x88, 'm',  'a',  't',  'r',
                'o',  's',  'k',  'a',  0x42, 0x87, 0x81, 0x04, 0x42, 0x85, 0x81, 0x02},
               4096, 0);
    return {{"text", Text(notes)}, {"PNG", png}, {"MP4", mp4},
            {"WAV", wav},          {"MKV", mkv}, {"random bytes", noise}};
}

// Tries six kinds of file behind seven fronts, 42 streams in all. Another finder may claim a
// stream or none may; only a claim of ours fails. EXPECT lets the loop go on, so one run lists
// every wrong pair.
TEST(MovieTypeFinder, ClaimsNoOtherFileWithOrWithoutAMagicInFront) {
    for (const auto& [name, bytes] : OtherFiles()) {
        for (const std::string front : {"", "SiV", "SjV", "XVDF", "SiV\n", "SjV\n",
                                        "SiVa project "
                                        "notes\n"}) {
            SCOPED_TRACE(name + " behind \"" + front + "\"");
            EXPECT_FALSE(Ours(TypeOf(Join(front, bytes)))) << TypeOf(Join(front, bytes));
        }
    }
}

// A first line longer than the peek is no claim; the extension still routes such a file.
TEST(MovieTypeFinder, ClaimsValidMoviesOnly) {
    pelmora::fixtures::VdtDraft vdt;
    vdt.frames = pelmora::fixtures::PatternFrames(128, 120, 2);
    pelmora::fixtures::SvdDraft svd;
    svd.width = 8;
    svd.height = 4;
    // The pattern must be made in the size set on the draft, here 8 x 4; the same goes for the XVD
    // drafts below.
    svd.frames = pelmora::fixtures::PatternFrames(8, 4, 3);
    pelmora::fixtures::XvdDraft xvd;
    xvd.width = 640;  // tables beyond the peek
    xvd.height = 480;
    xvd.frames = pelmora::fixtures::PatternFrames(640, 480, 1);
    // Starts as a copy, so width, height and frames have to be replaced together to agree again.
    pelmora::fixtures::XvdDraft small = xvd;
    small.width = 32;
    small.height = 16;
    small.frames = pelmora::fixtures::PatternFrames(32, 16, 2);
    pelmora::fixtures::VdtDraft longLine = vdt;
    // 3 + 70000 + 1 = 70004 bytes of first line. All else equals the VDT that is claimed below, so
    // only the length can cost it the claim.
    longLine.magicLine = "SiV" + std::string(70000, '-') + "\n";
    const Bytes smallBytes = pelmora::fixtures::WriteXvd(small);
    // keep must not exceed the size of smallBytes, or the end iterator would lie outside it. The
    // two cuts used bracket the end of the header: 200 bytes still hold it, 100 do not.
    const auto cut = [&](std::size_t keep) {
        return Bytes(smallBytes.begin(), smallBytes.begin() + keep);
    };
    // Differs from the claimed 32 x 16 movie in the revision alone.
    pelmora::fixtures::XvdDraft refused = small;
    refused.formatRevision = 0x00010000;

    const struct {
        const char* name;
        Bytes movie;
        const char* type;  // "" for none of ours
    } cases[] = {
        {"VDT", pelmora::fixtures::WriteVdt(vdt), "application/x-pelmora-vdt"},
        {"SVD", pelmora::fixtures::WriteSvd(svd), "application/x-pelmora-svd"},
        {"XVD of 640 x 480", pelmora::fixtures::WriteXvd(xvd), "application/x-pelmora-xvd"},
        {"XVD of 32 x 16", smallBytes, "application/x-pelmora-xvd"},
        {"XVD cut after its header", cut(200), "application/x-pelmora-xvd"},
        {"VDT with a first line longer than the peek", pelmora::fixtures::WriteVdt(longLine), ""},
        {"XVD of another revision", pelmora::fixtures::WriteXvd(refused), ""},
        {"XVD header cut short", cut(100), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string type = TypeOf(c.movie);
        // Does not ask for "": some other finder may still put its own name to these bytes, and
        // that is allowed.
        if (*c.type == '\0') {
            EXPECT_FALSE(Ours(type)) << type;
        } else {
            // Compares the full name, since Ours would also accept one of our formats taken for
            // another.
            EXPECT_EQ(type, c.type);
        }
    }
}

TEST(MovieTypeFinder, ClaimsEveryDemoMovie) {
    // The process id keeps test runs going on at the same time out of each other's folder.
    const fs::path scratch =
        fs::temp_directory_path() / ("pelmora-gst-typefind-" + std::to_string(::getpid()));
    fs::create_directories(scratch);
    const auto made = pelmora::testing::RunProgram(PELMORA_MAKE_DEMOS, {"demos"}, scratch);
    // Stops here on failure, because iterating over a folder that was never made would throw.
    ASSERT_EQ(made.status, 0) << made.err;
    int movies = 0;
    for (const auto& entry : fs::directory_iterator(scratch / "demos")) {
        SCOPED_TRACE(entry.path().filename().string());
        std::ifstream in(entry.path(), std::ios::binary);
        const Bytes bytes(std::istreambuf_iterator<char>(in), {});
        EXPECT_TRUE(Ours(TypeOf(bytes))) << TypeOf(bytes);
        ++movies;
    }
    // Without this count an empty folder would pass, as the loop would check nothing.
    EXPECT_GE(movies, 6);
    fs::remove_all(scratch);
}

}  // namespace
