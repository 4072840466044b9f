/*
 * Draws one code from 0 to 15 per pixel for a chosen mix, then serializes the codes as a stored
 * frame. The codes pass from MakeCodes to StoreCodes as one byte each; StoreCodes writes a
 * four-byte header, the code stream and two random bytes for every code 0. All randomness comes
 * from generators seeded by the caller, so equal arguments give equal frames with the same
 * standard library.
 */
#include "code_streams.h"

#include <algorithm>
#include <random>
#include <stdexcept>

#include "fixtures/movie_writer.h"

namespace pelmora::bench {

namespace {

// A code and how long its runs tend to be (the mean of a geometric run length).
struct Choice {
    std::uint8_t code;
    // The chance that a run has this code, not its share of the pixels. The share follows weight *
    // meanRun: code 5 in the Typical mix has 0.30 * 24 = 7.2 of a total of 11.47, about 63%.
    double weight;
    double meanRun;
};

// Appends whole runs until exactly count codes exist. choices must not be empty, because the drawn
// index is used without a check.
std::vector<std::uint8_t> DrawRuns(const std::vector<Choice>& choices, std::size_t count,
                                   std::mt19937& random) {
    std::vector<double> weights;
    for (const Choice& choice : choices) weights.push_back(choice.weight);
    // The distribution normalizes the weights, so they need no fixed sum: those of Typical add up
    // to 1, those of Footage to 102.
    std::discrete_distribution<std::size_t> pick(weights.begin(), weights.end());
    std::vector<std::uint8_t> codes;
    codes.reserve(count);
    while (codes.size() < count) {
        const Choice& choice = choices[pick(random)];
        // The distribution counts failures before the first success, with mean meanRun - 1. Adding
        // 1 below restores the mean and rules out empty runs: for meanRun 24 the draw averages 23
        // and the run 24. The min cuts the last run to the codes still missing.
        std::geometric_distribution<std::size_t> length(1.0 / choice.meanRun);
        const std::size_t run = std::min(count - codes.size(), 1 + length(random));
        codes.insert(codes.end(), run, choice.code);
    }
    return codes;
}

}  // namespace

const char* MixName(CodeMix mix) {
    switch (mix) {
        case CodeMix::Typical:
            return "typical";
        case CodeMix::Random:
            return "random";
        case CodeMix::Keyframe:
            return "keyframe";
        case CodeMix::Footage:
            return "footage";
        case CodeMix::Literals:
            return "literals";
    }
    // Reached only by a value that is no enumerator; MakeCodes throws for the same case.
    return "?";
}

std::vector<std::uint8_t> MakeCodes(CodeMix mix, int width, int height, std::uint32_t seed) {
    std::mt19937 random(seed);
    const auto count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    switch (mix) {
        case CodeMix::Typical:
            // About 60% of the pixels in runs of 5, 25% in runs of 15, 6% literals.
            return DrawRuns({{5, 0.30, 24},
                             {15, 0.25, 12},
                             {0, 0.15, 4},
                             {12, 0.10, 3},
                             {4, 0.05, 2},
                             {6, 0.05, 2},
                             {2, 0.04, 2},
                             {8, 0.03, 2},
                             {10, 0.03, 1}},
                            count, random);
        case CodeMix::Random: {
            std::vector<std::uint8_t> codes(count);
            // The low four bits give each of the 16 codes the same chance.
            for (auto& code : codes) code = static_cast<std::uint8_t>(random() & 15);
            return codes;
        }
        case CodeMix::Keyframe:
            // Code 15 covers more pixels than the literals despite its lower weight: 0.25 * 6 =
            // 1.5 against 0.40 * 3 = 1.2.
            return DrawRuns({{0, 0.40, 3},
                             {15, 0.25, 6},
                             {12, 0.15, 4},
                             {10, 0.05, 2},
                             {11, 0.05, 2},
                             {13, 0.05, 2},
                             {14, 0.05, 2}},
                            count, random);
        case CodeMix::Footage:
            // Weights: unchanged 50, literal 20, left 8, above 6, the reference moved by one
            // pixel or one row 3 and 2 each, every other code 1; all runs of mean length 6.
            return DrawRuns({{5, 50, 6},
                             {0, 20, 6},
                             {15, 8, 6},
                             {12, 6, 6},
                             {4, 3, 6},
                             {6, 3, 6},
                             {2, 2, 6},
                             {8, 2, 6},
                             {1, 1, 6},
                             {3, 1, 6},
                             {7, 1, 6},
                             {9, 1, 6},
                             {10, 1, 6},
                             {11, 1, 6},
                             {13, 1, 6},
                             {14, 1, 6}},
                            count, random);
        case CodeMix::Literals:
            return std::vector<std::uint8_t>(count, 0);
    }
    throw std::invalid_argument("unknown code mix");
}

std::vector<std::uint8_t> StoreCodes(const std::vector<std::uint8_t>& codes,
                                     write::CodeStorage storage, std::uint32_t seed) {
    // Room for L, which stays 0 for unpacked codes.
    std::vector<std::uint8_t> frame(4, 0);
    if (storage == write::CodeStorage::Packed) {
        std::vector<std::uint8_t> runs = fixtures::PackCodes(codes);
        // An even L keeps the literals at an even offset; the extra run byte lies past the
        // frame's last code and is never read.
        if (runs.size() % 2 != 0) runs.push_back(0x00);
        const auto length = static_cast<std::uint32_t>(runs.size());
        // Big-endian, as the packed decoders load it: L = 300 is stored as 00 00 01 2C.
        frame[0] = static_cast<std::uint8_t>(length >> 24);
        frame[1] = static_cast<std::uint8_t>(length >> 16);
        frame[2] = static_cast<std::uint8_t>(length >> 8);
        frame[3] = static_cast<std::uint8_t>(length);
        frame.insert(frame.end(), runs.begin(), runs.end());
    } else {
        // The earlier pixel goes into the high nibble, so codes 5 and 15 become 0x5F. The bound
        // keeps codes[i + 1] inside the vector.
        for (std::size_t i = 0; i + 1 < codes.size(); i += 2) {
            frame.push_back(static_cast<std::uint8_t>(codes[i] << 4 | codes[i + 1]));
        }
    }
    std::mt19937 random(seed);
    // Counted from the codes, not from the run bytes, so the padding byte above adds no literal
    // although its code is 0. 300 literals append 600 bytes.
    const auto literals = static_cast<std::size_t>(std::count(codes.begin(), codes.end(), 0));
    for (std::size_t i = 0; i < 2 * literals; ++i) {
        frame.push_back(static_cast<std::uint8_t>(random() >> 24));
    }
    return frame;
}

}  // namespace pelmora::bench
