// The project's own DirectShow base-class layer: one include for filter code.
#pragma once
#include <windows.h>
#include <dshow.h>
#include "platform/dshowbase/wxutil.h"
#include "platform/dshowbase/combase.h"
#include "platform/dshowbase/mtype.h"
#include "platform/dshowbase/allocator.h"
#include "platform/dshowbase/amfilter.h"
#include "platform/dshowbase/transform.h"
#include "platform/dshowbase/source.h"
#include "platform/dshowbase/dispatch.h"
#include "platform/dshowbase/seeking.h"
#include "platform/dshowbase/renderer.h"
#include "platform/dshowbase/window.h"
#include "platform/dshowbase/image.h"
#include "platform/dshowbase/videoctl.h"
#include "platform/dshowbase/factory.h"
