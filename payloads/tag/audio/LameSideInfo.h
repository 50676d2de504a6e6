// What LAME's mpglib reads of a frame before its audio data: the main-data size of a layer III
// frame (decode_layer3_sideinfo() of mpglib/layer3.c) and the bit allocation that makes it refuse
// a layer I frame (I_step_one() of mpglib/layer1.c).
// No windows.h here: the model also builds natively.
#pragma once

#include "LameFrameHeader.h"

#include <cstddef>
#include <cstdint>

namespace tagtool {
namespace lamemodel {

// The main-data bits a layer III frame needs beyond its reservoir (negative: fewer than the
// reservoir holds), from its side information of size bytes; sets its main_data_begin.
long Layer3SideInfoBits(const Frame& fr, const uint8_t* side, size_t size, unsigned& mainDataBegin);

// Whether a layer I frame's bit allocation holds the value 15, which mpglib refuses.
bool Layer1AllocationIllegal(const Frame& fr, const uint8_t* data, size_t size);

}  // namespace lamemodel
}  // namespace tagtool
