// Format detection and the three header readers on arbitrary file bytes.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "movie/movie_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    pelmora::MemoryFile file(std::vector<std::uint8_t>(data, data + size), "fuzz");
    static auto header = std::make_unique<pelmora::MovieHeader>();
    try {
        if (pelmora::ReadMovieHeader(file, *header, [](const std::string&) {}).accepted) {
            if (!file.isOpen()) __builtin_trap();  // an accepted movie keeps its file
        } else if (file.isOpen()) {
            __builtin_trap();  // a refusal closes the file
        }
    } catch (const pelmora::IoError&) {
        if (file.isOpen()) __builtin_trap();  // so does a file error
    }
    return 0;
}
