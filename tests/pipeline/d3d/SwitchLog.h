// The stereo-switch stand-in's call log as text, e.g.
// "Open SetStereo(1) SetLR(0) WaitForAck(0)", so a failure shows the whole conversation.
#pragma once
#include "platform/iwrstdrv/IwrStandIn.h"

#include <algorithm>
#include <string>

inline std::string SwitchLog(const IwrStandIn::Block &block, LONG from = 0)
{
    static const char *names[] = {"?", "Open", "Close", "SetStereo", "SetLR", "WaitForAck"};
    std::string s;
    const LONG n = std::min(block.callCount, IwrStandIn::kMaxCalls);
    for (LONG i = from; i < n; ++i) {
        const IwrStandIn::Call &c = block.calls[i];
        if (!s.empty())
            s += ' ';
        s += c.kind >= IwrStandIn::Open && c.kind <= IwrStandIn::WaitForAck ? names[c.kind] : names[0];
        if (c.kind >= IwrStandIn::SetStereo)
            s += "(" + std::to_string(c.arg) + ")";
    }
    return s;
}
