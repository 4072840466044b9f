// encode's reader of the PPM pictures ffmpeg writes into a pipe, on any stream: pictures of the
// size their headers declare, each row filled, until the stream ends or PpmStreamBroken, with
// the pipe's bytes arriving in reads of any length.

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "cli/encode_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::size_t position = 0;
    pelmora::cli::PpmStream stream([&](std::uint8_t* to, std::size_t count) {
        const std::size_t got = std::min(count, size - position);
        std::memcpy(to, data + position, got);
        position += got;
        return got;
    });
    pelmora::RgbPicture picture;
    try {
        while (stream.Next(picture)) {
            if (picture.width < 1 || picture.height < 1 ||
                picture.rgb.size() !=
                    3 * std::size_t(picture.width) * std::size_t(picture.height)) {
                __builtin_trap();
            }
        }
        if (position != size) __builtin_trap();  // only the end of the stream ends it
    } catch (const pelmora::cli::PpmStreamBroken&) {
    }
    return 0;
}
