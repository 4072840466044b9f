#pragma once

#include <cstdint>
#include <span>

#include "decode/pixel_table.h"

// Which kernel variants are built. On x86 each is built for its instructions and picked at run
// time. WebAssembly has no AVX2; its 128-bit SIMD runs the SSE4.1 variants through the compiler's
// translation of those intrinsics (-msse4.1 -msimd128), which every engine with SIMD runs, so
// there they are built whenever the compiler is asked for them.
#if defined(__x86_64__) || defined(__i386__)
#define PELMORA_SSE41_KERNELS 1
#define PELMORA_AVX2_KERNELS 1
#define PELMORA_TARGET_SSE41 __attribute__((target("ssse3,sse4.1")))
#elif defined(__EMSCRIPTEN__) && defined(__SSE4_1__) && defined(__wasm_simd128__)
#define PELMORA_SSE41_KERNELS 1
#define PELMORA_TARGET_SSE41
#endif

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
