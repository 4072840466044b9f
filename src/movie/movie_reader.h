#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "movie/movie_info.h"
#include "movie/row_geometry.h"
#include "platform/file.h"

namespace pelmora {

// Shows one message in the open's message box and returns when it is dismissed. The CLI prints
// the text on standard error instead.
using MessageFn = std::function<void(const std::string&)>;

// The description of the movie opened last and the tables that outlive it. Readers write it
// during an open; fields written before a refusal keep their values until the next open.
struct MovieHeader {
    MovieInfo info;
    FrameIndex index;
    RowGeometry geometry;
};

// Why the open refused a movie. Each kind has its own message text; a header refusal names the
// field and its value.
enum class RefusalKind {
    UnknownFormat,      // first bytes of no known format: "Unkown Format"
    TooShort,           // fewer than four bytes: "File Read Error"
    HeaderField,        // a header field the reader cannot use
    OverlappingFrames,  // a frame that starts inside the frame before it
};

// How a header reader ended. A refusal has closed the file; its message is still to be shown.
struct ReaderResult {
    bool accepted = true;
    std::string message;
    RefusalKind kind = RefusalKind::HeaderField;

    static ReaderResult Accept() { return {}; }
    static ReaderResult Refuse(std::string text, RefusalKind kind = RefusalKind::HeaderField) {
        return {false, std::move(text), kind};
    }
};

// Reads the first four bytes and classifies the file by the signatures of MovieFormats(), in
// their order; leaves the position at 0 whatever the result. Returns a MovieFormat code.
std::int32_t DetectFormat(File& MovieFile);

// The three header readers. Each starts at offset 0, fills info and index, and on a format
// problem closes the file and returns the message. File errors throw IoError.
// report shows the messages that do not end the open (XVD only).
ReaderResult ReadVdtHeader(File& MovieFile, MovieHeader& header);
ReaderResult ReadSvdHeader(File& MovieFile, MovieHeader& header);
ReaderResult ReadXvdHeader(File& MovieFile, MovieHeader& header, const MessageFn& report);

// Detects the format and runs the matching reader; report shows the messages that do not end
// the open. A movie the reader accepts whose frames overlap (a frame that starts before the
// one before it ends) is then refused. Returns the outcome: accepted (file still open), or
// refused (file closed, the refusal's message not shown). An IoError closes the file and is
// rethrown.
ReaderResult ReadMovieHeader(File& MovieFile, MovieHeader& header, const MessageFn& report);

}  // namespace pelmora
