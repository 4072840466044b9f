/*
 * Turns libpng errors into saved text and a jump; drops warnings.
 */
#include "export/png_errors.h"

#include <cstdio>

namespace pelmora {

void KeepPngErrorAndJump(png_structp png, png_const_charp message) {
    auto* error = static_cast<PngErrorText*>(png_get_error_ptr(png));
    // Text past 199 characters is cut off.
    std::snprintf(error->text, sizeof error->text, "%s", message);
    png_longjmp(png, 1);
}

void IgnorePngWarning(png_structp, png_const_charp) {}

}  // namespace pelmora
