#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "movie/movie_reader.h"

namespace pelmora {

// How write/ stores movies of a format: the container layout its writers follow (the layout
// headers movie/raw_movie_layout.h and movie/xvd_layout.h), or none for a format read only.
enum class MovieContainer { None, Vdt, Svd, Xvd };

// A file name extension that movies carry, without its dot. One that names its format belongs
// to that format alone. One that movies of any format carry (their first bytes decide) is
// written once, in the row after whose own extensions the open dialog offers it, and belongs
// to every format.
struct MovieExtension {
    std::string_view name;
    bool namesFormat;
};

// Everything the program and its data files know of a movie format. A new format is one row of
// MovieFormats() (and its code in MovieFormat); the open dialog's filter, the desktop's MIME
// types, the GStreamer type finder and caps, encode's --format and the shell completions are
// all made from these rows.
struct MovieFormatEntry {
    std::int32_t code;  // its MovieFormat
    const char* name;   // as the command line prints it; in lower case, the --format value
    // The first bytes of its files. DetectFormat reads four bytes and compares only these, so a
    // shorter signature leaves the rest unexamined. The writers store it as the magic.
    std::string_view signature;
    // Reads the header from offset 0 into header; report shows the messages that do not end the
    // open. A refusal has closed the file.
    ReaderResult (*read)(File& MovieFile, MovieHeader& header, const MessageFn& report);
    std::span<const MovieExtension> extensions;
    const char* mimeType;  // the desktop's media type, also GStreamer's
    MovieContainer container;
};

// The formats in the order DetectFormat tries them.
std::span<const MovieFormatEntry> MovieFormats();

// The row of a MovieFormat code, or null for kFormatUnknown, kFormatTooShort and any other code.
const MovieFormatEntry* FindMovieFormat(std::int32_t code);
// The row whose name is name in any case ("xvd", "XVD"), or null.
const MovieFormatEntry* FindMovieFormatNamed(std::string_view name);

// Every extension of every format, each once, in the table's order: the open dialog's order.
std::vector<std::string_view> MovieExtensions();
// The extensions a file of this format may carry: its own, then those of any format.
std::vector<std::string_view> MovieExtensionsOf(const MovieFormatEntry& format);
// The names of the formats write/ writes, lower case, in the table's order.
std::vector<std::string> WrittenFormatNames();

// The parts joined by separator: Joined({"a", "b"}, ";") is "a;b".
std::string Joined(const std::vector<std::string_view>& parts, std::string_view separator);
// The parts as a sentence lists them: Listed({"a", "b", "c"}, "or") is "a, b or c".
std::string Listed(const std::vector<std::string>& parts, std::string_view lastJoin);
// Every format's name in the table's order, as prose names them: "VDT, SVD and XVD".
std::string MovieFormatNamesListed();

}  // namespace pelmora
