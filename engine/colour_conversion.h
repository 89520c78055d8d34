// The filter text that turns a source's frames into true BT.709 SDR pictures, so that
// the BT.709 tags the encodes write describe the pixels instead of relabelling them.
//
// How a description is read: yuvj* pixel formats are full range; an untagged matrix
// counts as BT.601 up to 576 lines and as BT.709 above; PQ (smpte2084) and HLG
// (arib-std-b67) sources are tone-mapped to SDR. Tagged primaries other than BT.2020
// are taken as nominal (SD footage tagged SMPTE-C or EBU is shown with BT.709 primaries
// by players, and so is it here).
//
// HDR tone mapping: light is measured in units of HDR reference white (203 cd/m2,
// which SDR white stands for); a Moebius curve leaves everything below 0.6 of it
// untouched and rolls the rest off so that an assumed 1000 cd/m2 peak becomes SDR
// white. Reference white lands at 93% of the signal range, and 400, 600 and 1000 cd/m2
// highlights stay apart instead of all clipping to white; a higher knee matches SDR
// content better but flattens highlights (see bench/README.md for the measurements).
// One zscale pass goes from the source to 12-bit BT.709 display-light RGB, the curve
// is a lookup table (lutrgb) and a second zscale pass writes 8-bit YUV with ordered
// dither: half the CPU of the float chain through the tonemap filter, same match.
#pragma once

#include <string>

#include "engine/colour_description.h"

namespace ovri {

// The filters to put before COLOR_709 in an encode's chain: the source's frames become
// BT.709, limited range, 8-bit yuv420p (a deeper source is dithered down here, once).
// "" for a source that already is BT.709 limited range, and for RGB and grey sources
// (their conversion to yuv420p after COLOR_709 already is BT.709), so such a source
// keeps the plain relabelling chain.
std::string colour_conversion_filter(const ColourDescription& source);

// The filters that make a source's frames ready for a JPEG file: the same BT.709
// picture, written the way every JPEG reader decodes it (BT.601 matrix, full range,
// yuvj420p). ffmpeg would otherwise store BT.709 YCbCr values in the file, and readers
// would show them shifted. "" for RGB and grey sources.
std::string jpeg_colour_filter(const ColourDescription& source);

}  // namespace ovri
