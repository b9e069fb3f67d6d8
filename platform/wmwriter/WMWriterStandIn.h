// Entry points of the Windows Media writer side: the platform's objects when the
// platform has a working writer stack, the project's stand-ins otherwise. Callers
// use these instead of WMCreateProfileManager, WMCreateWriter and
// CoCreateInstance(CLSID_WMAsfWriter).
#pragma once
#include "platform/wmwriter/WMWriterInterfaces.h"

// True when the platform's "WM ASF Writer" filter can be created (a real
// Windows Media run time): then its profile manager and writer are used too,
// so that profiles, writers and sinks all come from one side.
bool JovWMPlatformWriterPresent();

// IWMProfileManager (also IWMProfileManager2). The stand-in loads profiles from
// their PRX text (LoadProfileByData) and makes empty ones.
HRESULT JovWMCreateProfileManager(IWMProfileManager **ppManager);

// IWMWriter (also IWMWriterAdvanced2 and IWMHeaderInfo). The stand-in writes
// ASF with uncompressed video and PCM audio (no Windows Media encoder exists here).
HRESULT JovWMCreateWriter(IWMWriter **ppWriter);

// The DirectShow face of the writer, to be added to a graph as "Encoder":
// IConfigAsfWriter, IFileSinkFilter, IWMHeaderInfo, and IServiceProvider
// answering IWMWriter, IWMWriterAdvanced, IWMWriterAdvanced2 and IWMHeaderInfo.
HRESULT JovCreateWMAsfWriterFilter(IBaseFilter **ppFilter);
