// The filter text that turns a source's frames into true BT.709 SDR pictures, so that
// the BT.709 tags the encodes write describe the pixels instead of relabelling them.
//
// How a description is read: yuvj* pixel formats are full range; an untagged matrix
// counts as BT.601 up to 576 lines and as BT.709 above; PQ (smpte2084) and HLG
// (arib-std-b67) sources are tone-mapped to SDR. Tagged primaries other than BT.2020
// are taken as nominal: SD primaries lie close to BT.709's and their tags are often
// written by habit, so converting them would move colours more often than it mends.
//
// SDR sources in 8-bit planar YUV go through the colorspace filter, which converts
// matrix and range on the subsampled planes (cheap enough to vanish in an encode's
// cost); deeper ones, BT.2020 ones and other layouts through zscale.
//
// HDR tone mapping: light is measured in units of HDR reference white (203 cd/m2,
// which SDR white stands for); a Moebius curve leaves everything below 0.6 of it
// untouched and rolls the rest off so that an assumed 1000 cd/m2 peak becomes SDR
// white. The knee trades SDR-range fidelity against highlight detail; measured on
// colour bars placed at reference white (PSNR, HLG) and on flat HLG patches (8-bit
// luma of 203/400/600/1000 cd/m2):
//   knee 0.5: 31.7 dB, 212/226/231/235    knee 0.6: 33.7 dB, 217/229/232/235
//   knee 0.7: 35.7 dB, 221/231/233/235    knee 0.8: 37.4 dB, 226/233/234/235
//   hard clip at reference white: 39.4 dB, every highlight 235
// One zscale pass goes from the source to 12-bit BT.709 display-light RGB, the curve
// is a lookup table (lutrgb) and a second zscale pass writes 8-bit YUV with ordered
// dither: about half the filter CPU of the float chain through ffmpeg's tonemap filter
// (same curve, same PSNR within 0.1 dB); bench/colour_bench compares the two encodes.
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
