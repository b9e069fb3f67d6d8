// The shared helper unit: free helpers used by the control module and the
// filter library, one header per subject. New code includes the subject's
// header; this one gathers them for callers that use several.
#pragma once
#include "pipeline/GraphHelpers.h"
#include "pipeline/PinHelpers.h"
#include "pipeline/RectHelpers.h"
#include "pipeline/StreamTypeDetection.h"
#include "pipeline/TickHeartbeat.h"
#include "pipeline/WarningBox.h"
#include "pipeline/WindowHelpers.h"
