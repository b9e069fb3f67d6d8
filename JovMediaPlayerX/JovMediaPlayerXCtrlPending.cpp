// Members of the control whose behaviour (conference, capture, broadcast) is
// not built yet. Each answers what it answers on a control with nothing open
// (no camera or capture graph).
#include "JovMediaPlayerX/JovMediaPlayerXCtrl.h"

long CJovMediaPlayerXCtrl::ConferenceConnect(std::string, long, std::string) { return E_FAIL; }
long CJovMediaPlayerXCtrl::ConferenceDuvoCameraSingle(std::string, long, double, std::string, long, std::string)
{
    return E_FAIL;
}
long CJovMediaPlayerXCtrl::ConferenceDuvoCamera(std::string, std::string, short, double, std::string, long,
                                                std::string)
{
    return E_FAIL;
}
long CJovMediaPlayerXCtrl::OpenWMEHttpHost(std::string, long, std::string) { return E_FAIL; }
long CJovMediaPlayerXCtrl::OpenWMEWebHost(long, std::string, long, double, long, long, AxBool, AxBool)
{
    return E_FAIL;
}
long CJovMediaPlayerXCtrl::OpenWMEFileCapture(std::string, std::string, std::string) { return E_FAIL; }
long CJovMediaPlayerXCtrl::OpenWMEFileCapture2(std::string, std::string, std::string, long, double, long, long,
                                               AxBool, AxBool)
{
    return E_FAIL;
}
long CJovMediaPlayerXCtrl::OpenDSFileCapture(std::string, std::string, std::string, std::string) { return E_FAIL; }
// Does nothing, as the capture members define it.
long CJovMediaPlayerXCtrl::OpenDSFileCapture2(std::string, std::string, std::string, std::string, long, double, long,
                                              long, AxBool, AxBool)
{
    return S_OK;
}

