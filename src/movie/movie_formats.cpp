/*
 * Keeps one constant table of movie formats and answers from it: lookups by code or name,
 * extension lists, format names and signature detection. The row order sets the order of the lists
 * and the order in which signatures are tried. Lookups return pointers into the table, which has
 * static storage, so callers must not free them. DetectFormat yields a code, and FindMovieFormat
 * turns that code into the row whose read function parses the header.
 */
#include "movie/movie_formats.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>

namespace pelmora {

namespace {

// .v16 and .svx are offered for movies of every format, after VDT's and SVD's own extensions.
constexpr std::array<MovieExtension, 2> kVdtExtensions = {{{"vdt", true}, {"v16", false}}};
constexpr std::array<MovieExtension, 2> kSvdExtensions = {{{"svd", true}, {"svx", false}}};
constexpr std::array<MovieExtension, 1> kXvdExtensions = {{{"xvd", true}}};

// The VDT and SVD readers take no report, so captureless lambdas, which convert to plain function
// pointers, adapt them to the signature of read.
const std::array<MovieFormatEntry, 3> kMovieFormats = {{
    {kFormatVdt, "VDT", "SiV",
     [](File& MovieFile, MovieHeader& header, const MessageFn&) {
         return ReadVdtHeader(MovieFile, header);
     },
     kVdtExtensions, "application/x-pelmora-vdt", MovieContainer::Vdt},
    {kFormatSvd, "SVD", "SjV",
     [](File& MovieFile, MovieHeader& header, const MessageFn&) {
         return ReadSvdHeader(MovieFile, header);
     },
     kSvdExtensions, "application/x-pelmora-svd", MovieContainer::Svd},
    {kFormatXvd, "XVD", "XVDF", ReadXvdHeader, kXvdExtensions, "application/x-pelmora-xvd",
     MovieContainer::Xvd},
}};

bool SameInAnyCase(std::string_view a, std::string_view b) {
    // The sizes must be compared first, because std::equal reads as many characters from b as a
    // has. The casts matter too: std::tolower is undefined for negative char values other than
    // EOF.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

std::span<const MovieFormatEntry> MovieFormats() { return kMovieFormats; }

const MovieFormatEntry* FindMovieFormat(std::int32_t code) {
    for (const MovieFormatEntry& format : kMovieFormats) {
        if (format.code == code) return &format;
    }
    return nullptr;
}

const MovieFormatEntry* FindMovieFormatNamed(std::string_view name) {
    for (const MovieFormatEntry& format : kMovieFormats) {
        if (SameInAnyCase(format.name, name)) return &format;
    }
    return nullptr;
}

std::vector<std::string_view> MovieExtensions() {
    std::vector<std::string_view> all;
    for (const MovieFormatEntry& format : kMovieFormats) {
        for (const MovieExtension& extension : format.extensions) all.push_back(extension.name);
    }
    return all;
}

std::vector<std::string_view> MovieExtensionsOf(const MovieFormatEntry& format) {
    std::vector<std::string_view> own;
    for (const MovieExtension& extension : format.extensions) {
        if (extension.namesFormat) own.push_back(extension.name);
    }
    // This pass covers every row, the format's own included, so SVD gets svd, v16, svx.
    for (const MovieFormatEntry& any : kMovieFormats) {
        for (const MovieExtension& extension : any.extensions) {
            if (!extension.namesFormat) own.push_back(extension.name);
        }
    }
    return own;
}

std::vector<std::string> WrittenFormatNames() {
    std::vector<std::string> names;
    for (const MovieFormatEntry& format : kMovieFormats) {
        if (format.container == MovieContainer::None) continue;
        // A copy, so that lowering the case leaves the table's name as it is.
        std::string name = format.name;
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        names.push_back(std::move(name));
    }
    return names;
}

std::string Joined(const std::vector<std::string_view>& parts, std::string_view separator) {
    std::string joined;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) joined += separator;
        joined += parts[i];
    }
    return joined;
}

std::string Listed(const std::vector<std::string>& parts, std::string_view lastJoin) {
    std::string listed;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) {
            // Only the last part is preceded by lastJoin, so two parts give "a or b" without a
            // comma, and one part stands alone.
            if (i + 1 < parts.size()) {
                listed += ", ";
            } else {
                listed += ' ';
                listed += lastJoin;
                listed += ' ';
            }
        }
        listed += parts[i];
    }
    return listed;
}

std::string MovieFormatNamesListed() {
    std::vector<std::string> names;
    for (const MovieFormatEntry& format : kMovieFormats) names.emplace_back(format.name);
    return Listed(names, "and");
}

std::int32_t DetectFormat(File& MovieFile) {
    MovieFile.seek(0);
    std::uint8_t magic[4] = {};
    const std::size_t got = MovieFile.readUpTo(magic, sizeof magic);
    std::int32_t result = kFormatUnknown;
    if (got != 4) {
        result = kFormatTooShort;
    } else {
        for (const MovieFormatEntry& format : kMovieFormats) {
            // Compares the signature's own length, which must not exceed the four bytes in magic.
            // The first matching row wins, so a signature that begins with another one has to
            // stand before it.
            if (std::memcmp(magic, format.signature.data(), format.signature.size()) == 0) {
                result = format.code;
                break;
            }
        }
    }
    MovieFile.seek(0);
    return result;
}

}  // namespace pelmora
