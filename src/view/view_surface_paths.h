#pragma once

#include <span>

#include "decode/kernel_paths.h"
#include "view/view_surface.h"

namespace pelmora {

// The paths the DIB copy and stretch have that this processor runs, Portable first; the two
// primitives take the last one.
std::span<const KernelPath> DibDrawingPaths();

// CopyDibToSurface and StretchDibToSurface on the given path, one of DibDrawingPaths().
void CopyDibToSurfaceOn(KernelPath path, ViewSurface& surface, int xDest, int yDest, int width,
                        int height, int xSrc, int ySrc, int startScan, int numScans,
                        const DibPicture& picture);
void StretchDibToSurfaceOn(KernelPath path, ViewSurface& surface, int xDest, int yDest,
                           int destWidth, int destHeight, int xSrc, int ySrc, int srcWidth,
                           int srcHeight, const DibPicture& picture);

}  // namespace pelmora
