#include <gtest/gtest.h>

#include "decode/kernel_paths.h"
#include "view/view_surface_paths.h"

namespace pelmora {
namespace {

// The module is built with the SSE4.1 kernels translated to WebAssembly SIMD: the kernel tests
// beside this one hold them against the reference kernels only if they are there, and the
// page takes them only if they come last.
TEST(WebAssemblyKernelPaths, TheSse41KernelsAreBuiltAndChosen) {
    EXPECT_TRUE(KernelPathSupported(KernelPath::Sse41));
    EXPECT_FALSE(KernelPathSupported(KernelPath::Avx2));
    EXPECT_EQ(ConvertFramePaths().back(), KernelPath::Sse41);
    EXPECT_EQ(DibDrawingPaths().back(), KernelPath::Sse41);
}

}  // namespace
}  // namespace pelmora
