// The Windows, COM and DirectShow headers (and the standard containers) that
// nearly every source of the project includes, given first to each of them
// by the build (jov_common_headers).
#pragma once
#include <winsock2.h>
#include <windows.h>
#include <objbase.h>
#include <oleauto.h>
#include <dshow.h>
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>
