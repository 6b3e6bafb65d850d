// The plug-in framework in one include.
#pragma once

#include "platform/iplug/host_notifications.h"
#include "platform/iplug/ibyte_chunk.h"
#include "platform/iplug/iparam.h"
#include "platform/iplug/iplug_api_base.h"
#include "platform/iplug/iplug_config.h"
#include "platform/iplug/iplug_constants.h"
#include "platform/iplug/iplug_processor.h"
#include "platform/iplug/iplugin_base.h"
#include "platform/iplug/make_plug.h"
