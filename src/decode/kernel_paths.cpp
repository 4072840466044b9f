/*
 * Tells which kernel variants can run here, by asking the processor on x86 and from the build's
 * settings elsewhere, and lists the runnable ones for kernel selection.
 */
#include "decode/kernel_paths.h"

#include <array>

namespace pelmora {

const char* KernelPathName(KernelPath path) {
    switch (path) {
        case KernelPath::Portable:
            return "portable";
        case KernelPath::Sse41:
            return "sse4.1";
        case KernelPath::Avx2:
            return "avx2";
    }
    return "unknown";
}

bool KernelPathSupported(KernelPath path) {
#if defined(__x86_64__) || defined(__i386__)
    switch (path) {
        case KernelPath::Portable:
            return true;
        case KernelPath::Sse41:
            // Kernels of this path are compiled for both instruction sets, so having just one is
            // not enough.
            return __builtin_cpu_supports("ssse3") && __builtin_cpu_supports("sse4.1");
        case KernelPath::Avx2:
            return __builtin_cpu_supports("avx2");
    }
    return false;
#elif PELMORA_SSE41_KERNELS
    return path == KernelPath::Portable || path == KernelPath::Sse41;
#else
    return path == KernelPath::Portable;
#endif
}

std::span<const KernelPath> PortableAndSse41Paths() {
    // Built on the first call; static storage keeps the returned span valid afterwards.
    static const auto paths = [] {
        struct Paths {
            std::array<KernelPath, 2> list{};
            std::size_t count = 0;
        } result;
        result.list[result.count++] = KernelPath::Portable;
        if (KernelPathSupported(KernelPath::Sse41)) result.list[result.count++] = KernelPath::Sse41;
        return result;
    }();
    // Without Sse41 the length is 1, hiding the zero-initialised second slot, which would read as
    // Portable again.
    return {paths.list.data(), paths.count};
}

}  // namespace pelmora
