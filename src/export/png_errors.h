#pragma once

// libpng reports an error by calling back and never returning: the callback keeps the text and
// jumps back to the setjmp of the function that started the work, which destroys libpng's state
// and reports the failure once it is out of libpng. Both the writer and the reader install these
// callbacks with a PngErrorText as libpng's error pointer.

#include <png.h>

namespace pelmora {

struct PngErrorText {
    char text[200] = {};
};

// Keeps message in the PngErrorText that png's error pointer names and jumps back.
[[noreturn]] void KeepPngErrorAndJump(png_structp png, png_const_charp message);

// Warnings are about the file's niceties (a CRC of an ancillary chunk, an sRGB profile); the
// picture is read or written all the same.
void IgnorePngWarning(png_structp png, png_const_charp message);

}  // namespace pelmora
