#include "export/png_writer.h"

#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <new>
#include <stdexcept>
#include <string>

#include "export/png_errors.h"

namespace pelmora {

namespace {

// An error jumps back to EncodeRows, which throws once libpng's state is destroyed. No C++
// object with a destructor lives in a frame that the jump skips.
struct Encoding {
    std::vector<std::uint8_t>* out = nullptr;
    PngErrorText error;
};

// Appends libpng's output to the writer's buffer. An allocation failure becomes a libpng
// error, raised outside the catch block so that the jump leaves no exception half handled.
void AppendBytes(png_structp png, png_bytep data, std::size_t length) {
    auto* encoding = static_cast<Encoding*>(png_get_io_ptr(png));
    bool outOfMemory = false;
    try {
        encoding->out->insert(encoding->out->end(), data, data + length);
    } catch (const std::bad_alloc&) {
        outOfMemory = true;
    }
    if (outOfMemory) png_error(png, "out of memory");
}

void FlushNothing(png_structp) {}

// Returns false with encoding.error set when libpng failed.
bool EncodeRows(Encoding& encoding, png_bytepp rows, png_uint_32 width, png_uint_32 height) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &encoding.error,
                                              KeepPngErrorAndJump, IgnorePngWarning);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    // The limits libpng sets by default are meant for reading untrusted files; our pictures
    // may be as wide as the movie.
    png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    png_set_write_fn(png, &encoding, AppendBytes, FlushNothing);
    // Chosen by measurement on frames like camera footage (noise in every pixel): each row
    // less the row above, compressed as runs of repeated bytes only, is several times faster
    // than libpng's default (a filter chosen per row, full deflate) and gives files about a
    // fifth smaller; a flat test pattern comes out about twice as large as by default.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
    png_set_compression_strategy(png, Z_RLE);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_set_bgr(png);  // the picture's pixels are blue, green, red
    png_write_image(png, rows);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

std::span<const std::uint8_t> PngWriter::Encode(const std::uint8_t* image, std::int32_t width,
                                                std::int32_t height, std::int32_t rowBytes) {
    if (width <= 0 || height <= 0) throw std::invalid_argument("PNG picture without pixels");
    if (std::int64_t{rowBytes} < 3 * std::int64_t{width} || image == nullptr) {
        throw std::invalid_argument("PNG picture rows shorter than its width");
    }
    rows_.resize(static_cast<std::size_t>(height));
    for (std::int32_t y = 0; y < height; ++y) {
        // libpng takes non-const rows but only reads them when writing.
        rows_[static_cast<std::size_t>(y)] = const_cast<std::uint8_t*>(
            image + static_cast<std::size_t>(height - 1 - y) * static_cast<std::size_t>(rowBytes));
    }
    encoded_.clear();
    Encoding encoding;
    encoding.out = &encoded_;
    if (!EncodeRows(encoding, rows_.data(), static_cast<png_uint_32>(width),
                    static_cast<png_uint_32>(height))) {
        const std::string error = encoding.error.text;
        if (error == "out of memory" || error.empty()) throw std::bad_alloc();
        throw std::runtime_error("PNG encoding failed: " + error);
    }
    return encoded_;
}

void PngWriter::Write(File& file, const std::uint8_t* image, std::int32_t width,
                      std::int32_t height, std::int32_t rowBytes) {
    const std::span<const std::uint8_t> bytes = Encode(image, width, height, rowBytes);
    file.write(bytes.data(), bytes.size());
    file.close();
}

}  // namespace pelmora
