#include "export/picture_reader.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstring>
#include <fstream>
#include <iterator>
#include <new>

#include "export/png_errors.h"

namespace pelmora {

namespace {

using Bytes = std::vector<std::uint8_t>;

[[noreturn]] void Fail(const std::string& path, const std::string& problem) {
    throw PictureReadError("Cannot read the picture \"" + path + "\": " + problem);
}

Bytes ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) Fail(path, std::strerror(errno));
    Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) Fail(path, "the file cannot be read");
    return bytes;
}

constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

bool IsPng(const Bytes& bytes) {
    return bytes.size() >= 8 && std::memcmp(bytes.data(), kPngSignature, 8) == 0;
}

bool IsBmp(const Bytes& bytes) { return bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M'; }

std::uint32_t Le32(const Bytes& bytes, std::size_t at) {
    return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
           static_cast<std::uint32_t>(bytes[at + 2]) << 16 |
           static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

std::uint16_t Le16(const Bytes& bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

// ---- BMP ----
//
// offset  size  field
// 0       2     "BM"
// 10      4     offset of the pixel rows
// 14      4     info header size (40 or more)
// 18      4     width; 22: height (negative: rows top-down)
// 26      2     planes (1); 28: bits per pixel (24 or 32)
// 30      4     compression (0: none)

struct BmpLayout {
    std::int32_t width = 0;
    std::int64_t height = 0;
    bool topDown = false;
    std::size_t pixelBytes = 0;
    std::size_t rowBytes = 0;
    std::uint32_t pixelOffset = 0;
};

BmpLayout ReadBmpHeader(const std::string& path, const Bytes& bytes) {
    if (bytes.size() < 54) Fail(path, "the BMP header is cut short");
    BmpLayout layout;
    layout.pixelOffset = Le32(bytes, 10);
    const std::uint32_t infoSize = Le32(bytes, 14);
    layout.width = static_cast<std::int32_t>(Le32(bytes, 18));
    const auto storedHeight = static_cast<std::int32_t>(Le32(bytes, 22));
    const std::uint16_t bits = Le16(bytes, 28);
    const std::uint32_t compression = Le32(bytes, 30);
    if (infoSize < 40) Fail(path, "a BMP info header of " + std::to_string(infoSize) + " bytes");
    if ((bits != 24 && bits != 32) || compression != 0) {
        Fail(path,
             "only uncompressed BMP pictures of 24 or 32 bits per pixel are read (this "
             "one has " +
                 std::to_string(bits) + " bits, compression " + std::to_string(compression) + ")");
    }
    layout.topDown = storedHeight < 0;
    layout.height = layout.topDown ? -static_cast<std::int64_t>(storedHeight) : storedHeight;
    if (layout.width < 1 || layout.height < 1 ||
        static_cast<std::int64_t>(layout.width) * layout.height > kMaxPicturePixels) {
        Fail(path, "a BMP picture of " + std::to_string(layout.width) + " x " +
                       std::to_string(layout.height));
    }
    layout.pixelBytes = bits / 8;
    layout.rowBytes =
        (static_cast<std::size_t>(layout.width) * layout.pixelBytes + 3) & ~std::size_t{3};
    const auto rows = static_cast<std::size_t>(layout.height);
    if (layout.pixelOffset > bytes.size() ||
        (bytes.size() - layout.pixelOffset) / layout.rowBytes < rows) {
        Fail(path, "the BMP pixel rows run past the end of the file");
    }
    return layout;
}

RgbPicture DecodeBmp(const std::string& path, const Bytes& bytes) {
    const BmpLayout layout = ReadBmpHeader(path, bytes);
    const auto rows = static_cast<std::size_t>(layout.height);
    const std::size_t width = static_cast<std::size_t>(layout.width);
    RgbPicture picture{layout.width, static_cast<int>(layout.height), {}};
    picture.rgb.resize(3 * width * rows);  // the rows are in the file: checked above
    for (std::size_t y = 0; y < rows; ++y) {
        const std::size_t stored = layout.topDown ? y : rows - 1 - y;
        const std::uint8_t* in = bytes.data() + layout.pixelOffset + stored * layout.rowBytes;
        std::uint8_t* out = picture.rgb.data() + 3 * width * y;
        for (std::size_t x = 0; x < width; ++x) {
            out[3 * x] = in[layout.pixelBytes * x + 2];
            out[3 * x + 1] = in[layout.pixelBytes * x + 1];
            out[3 * x + 2] = in[layout.pixelBytes * x];
        }
    }
    return picture;
}

// ---- PNG through libpng ----

struct PngSource {
    const Bytes* bytes = nullptr;
    std::size_t position = 0;
    PngErrorText error;
};

void ReadPngBytes(png_structp png, png_bytep data, std::size_t length) {
    auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
    if (source->bytes->size() - source->position < length) png_error(png, "the file ends early");
    std::memcpy(data, source->bytes->data() + source->position, length);
    source->position += length;
}

// Makes room for rows rows of picture; false when memory runs out. The picture grows only as
// far as libpng has got, so that a header declaring a huge picture over a few bytes of data
// ends at the missing data, not at a full-size allocation.
bool GrowToRows(RgbPicture& picture, std::size_t rows) noexcept {
    const std::size_t bytes = 3 * static_cast<std::size_t>(picture.width) * rows;
    if (picture.rgb.size() >= bytes) return true;
    try {
        picture.rgb.resize(bytes);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// Reads every pass of the rows into picture (an interlaced PNG fills each row over several
// passes; libpng leaves a row that a pass skips untouched).
void ReadPngRows(png_structp png, RgbPicture& picture, int passes) {
    const auto height = static_cast<std::size_t>(picture.height);
    const std::size_t rowBytes = 3 * static_cast<std::size_t>(picture.width);
    for (int pass = 0; pass < passes; ++pass) {
        for (std::size_t y = 0; y < height; ++y) {
            if (!GrowToRows(picture, y + 1)) png_error(png, "out of memory");
            png_read_row(png, picture.rgb.data() + y * rowBytes, nullptr);
        }
    }
}

// Decodes into picture with libpng's transformations to 8-bit RGB. libpng reports errors by
// jumping back here, past every frame in between: nothing in this function has a destructor;
// picture belongs to the caller. Returns false with source.error set.
bool DecodePngRows(PngSource& source, RgbPicture& picture) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &source.error,
                                             KeepPngErrorAndJump, IgnorePngWarning);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    // Neither side may exceed what a movie frame can hold; the product is checked below.
    png_set_user_limits(png, kMaxPicturePixels, kMaxPicturePixels);
    png_set_read_fn(png, &source, ReadPngBytes);
    png_read_info(png, info);
    // Deflate expands its input at most 1032 times: rows the file's bytes cannot hold are
    // refused here, before libpng and the rows below take memory for them.
    constexpr std::uint64_t kMostDeflateExpansion = 1032;
    const std::uint64_t storedBytes =
        static_cast<std::uint64_t>(png_get_rowbytes(png, info)) * png_get_image_height(png, info);
    if (storedBytes > kMostDeflateExpansion * (source.bytes->size() + 1)) {
        png_error(png, "Not enough image data");
    }
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_strip_alpha(png);
    png_set_gray_to_rgb(png);
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    if (static_cast<std::int64_t>(width) * height > kMaxPicturePixels || width == 0 ||
        height == 0) {
        png_error(png, "the picture is too large for a movie");
    }
    if (png_get_rowbytes(png, info) != 3 * static_cast<std::size_t>(width)) {
        png_error(png, "unexpected row layout");
    }
    picture.width = static_cast<int>(width);
    picture.height = static_cast<int>(height);
    ReadPngRows(png, picture, passes);
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

RgbPicture DecodePng(const std::string& path, const Bytes& bytes) {
    PngSource source;
    source.bytes = &bytes;
    std::strcpy(source.error.text, "out of memory");  // what a failed png_create_* means
    RgbPicture picture;
    if (!DecodePngRows(source, picture)) Fail(path, source.error.text);
    return picture;
}

}  // namespace

RgbPicture ReadPicture(const std::string& path) { return DecodePicture(ReadWholeFile(path), path); }

RgbPicture DecodePicture(const Bytes& bytes, const std::string& name) {
    if (IsPng(bytes)) return DecodePng(name, bytes);
    if (IsBmp(bytes)) return DecodeBmp(name, bytes);
    Fail(name, "it is neither a BMP nor a PNG picture");
}

bool LooksLikePicture(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    Bytes head(8, 0);
    in.read(reinterpret_cast<char*>(head.data()), 8);
    head.resize(static_cast<std::size_t>(in.gcount()));
    return IsPng(head) || IsBmp(head);
}

bool IsPictureExtension(const std::string& lowerCaseExtension) {
    return lowerCaseExtension == ".bmp" || lowerCaseExtension == ".png";
}

}  // namespace pelmora
