// The whole VST3 binary interface as declared by this layer.
#pragma once

#include "platform/vst3/vst3_base.h"
#include "platform/vst3/vst3_gui.h"
#include "platform/vst3/vst3_vst.h"
