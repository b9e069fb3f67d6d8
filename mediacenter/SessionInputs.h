// Checks of what the user typed for a live session before the control gets
// it: the host (with or without scheme, port and path) and port of a
// broadcast to receive, and the file a capture writes. Each answers the
// text to use, or a message for the user saying what is wrong.
#pragma once
#include <string>

struct TSessionInput {
    bool ok = false;
    std::string value;    // the URL or file name to use when ok
    std::string message;  // what is wrong otherwise
};

// The address of a broadcast from the host text and the port of the connect
// page. The host may be a bare name or address ("camera-pc", "10.0.0.5",
// "[::1]") or a URL ("http://camera-pc/live"); a port written in it (after
// the host, or after the path as "host/live:2001") wins over the page's port.
// Schemes taken: http, mms, rtsp (none: http). Ports must be 1 to 65535.
TSessionInput CheckBroadcastAddress(const std::string &host, long port);

// A capture file name: a full path to a file (not a folder) in a folder that
// exists, without characters that file names cannot hold.
TSessionInput CheckCaptureFileName(const std::string &fileName);
