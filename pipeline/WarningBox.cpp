#include "pipeline/WarningBox.h"
#include "platform/com/ComPtr.h"
#include <atomic>
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::atomic<ErrorMessageSink> g_errorSink{nullptr};

}  // namespace

ErrorMessageSink SetErrorMessageSink(ErrorMessageSink sink) { return g_errorSink.exchange(sink); }

void ShowErrorMessage(const char *format, ...)
{
    if (!format)
        return;
    // A buffer per call rather than one for the module: two threads warning at
    // once must not garble each other's text.
    char text[2048];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    text[sizeof text - 1] = '\0';
    const UINT style = MB_TASKMODAL | MB_ICONWARNING;
    if (ErrorMessageSink sink = g_errorSink.load()) {
        sink(text, style);
        return;
    }
    MessageBoxA(nullptr, text, nullptr, style);
}
