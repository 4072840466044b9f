#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "movie/movie_reader.h"

namespace pelmora {

// A movie format the viewer reads: how its files begin, its name and its header reader. A new
// format is a reader file and one row of MovieFormats().
struct MovieFormatEntry {
    std::int32_t code;  // its MovieFormat
    const char* name;   // as the command line prints it
    // The first bytes of its files. DetectFormat reads four bytes and compares only these, so a
    // shorter signature leaves the rest unexamined.
    std::string_view signature;
    // Reads the header from offset 0 into header; report shows the messages that do not end the
    // open. A refusal has closed the file.
    ReaderResult (*read)(File& MovieFile, MovieHeader& header, const MessageFn& report);
};

// The formats in the order DetectFormat tries them.
std::span<const MovieFormatEntry> MovieFormats();

// The row of a MovieFormat code, or null for kFormatUnknown, kFormatTooShort and any other code.
const MovieFormatEntry* FindMovieFormat(std::int32_t code);

}  // namespace pelmora
