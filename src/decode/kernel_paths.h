#pragma once

#include <cstdint>
#include <span>

#include "decode/pixel_table.h"

namespace pelmora {

// The instruction sets a frame kernel may be built for. The program is built for the x86-64
// baseline (SSE2); a kernel that gains from later instructions has a variant for them and
// picks, once, the best one this processor runs. Every variant writes the same bytes: the tests
// run each one that the processor offers against the plain reference kernels.
enum class KernelPath {
    Portable,  // plain C++ (SSE2 on x86-64, whatever the compiler makes of it elsewhere)
    Sse41,     // SSSE3 byte shuffles and SSE4.1 inserts
    Avx2,
};

const char* KernelPathName(KernelPath path);

// True when this processor can run the path (Portable always).
bool KernelPathSupported(KernelPath path);

// Portable, then Sse41 when this processor runs it: the paths of the kernels that have these two.
std::span<const KernelPath> PortableAndSse41Paths();

// The paths ConvertFrame has that this processor runs, Portable first; ConvertFrame takes the
// last one.
std::span<const KernelPath> ConvertFramePaths();

// ConvertFrame on the given path, which must be one of ConvertFramePaths().
void ConvertFrameOn(KernelPath path, std::int32_t width, std::int32_t height,
                    const std::uint8_t* source, std::uint8_t* destination, const PixelTable& table,
                    ColumnSpan columns = {});

}  // namespace pelmora
