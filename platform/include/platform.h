// Host-side services of the layer that have no Windows name, one header per
// topic; this one brings them all. Include the topic's header where one is enough.
#pragma once

#include "platform_clock.h"
#include "platform_desktop.h"
#include "platform_display.h"
#include "platform_fence.h"
#include "platform_files.h"
#include "platform_loads.h"
#include "platform_paths.h"
#include "platform_signals.h"
