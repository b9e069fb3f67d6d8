// Entry point of the Windows Media network sink: the platform's when the
// platform has a working writer stack, the project's HTTP stand-in otherwise.
#pragma once
#include "platform/wmwriter/WMWriterInterfaces.h"

// IWMWriterNetworkSink (also IWMAddressAccess2). The stand-in serves the
// writer's ASF stream over HTTP (one GET, the header then the live packets) to
// at most the maximum number of clients; later ones get "503 Service Unavailable".
HRESULT JovWMCreateWriterNetworkSink(IWMWriterNetworkSink **ppSink);
