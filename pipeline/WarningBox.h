// The warning box, and where its text goes instead when a test or service
// redirects it.
#pragma once
#include <windows.h>
#include <dshow.h>
#include <dvdmedia.h>
#include <cstddef>
#include "platform/dshowbase/streams.h"

// Warning box: printf-style text in a task-modal box with the warning icon.
void ShowErrorMessage(const char *format, ...) __attribute__((format(__MINGW_PRINTF_FORMAT, 1, 2)));
// Where the warning box's text goes instead of a message box (tests, services);
// null restores the box. Returns the previous sink.
typedef void (*ErrorMessageSink)(const char *text, UINT style);
ErrorMessageSink SetErrorMessageSink(ErrorMessageSink sink);
