// A stand-in for the player control as the camera connection wizard uses
// it: the view properties it sets, the camera search with preset head
// counts, a camera picture that runs, pauses and stops as a live camera
// graph does (stop is enabled only while it runs), and a calibration that
// the camera keeps from one program start to the next. Every call is logged
// in order; a member can be made to fail at the automation level.
#pragma once
#include <windows.h>
#include <oleauto.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "mediacenter/JovMediaPlayerXLib.h"

class CFakeCameraPlayer : public IDispatch {
public:
    // Camera search.
    long findAnswer = 1;
    short foundLeft = 1;
    short foundRight = 1;
    // Camera picture.
    long previewAnswer = S_OK;
    bool playStarts = true;  // Play starts a paused or stopped picture
    bool graph = false;
    enum class State { Stopped, Paused, Running } state = State::Stopped;
    // Kept by the camera between program starts.
    double calibration[5] = {};
    // Properties by dispatch id.
    std::map<DISPID, double> properties;
    // Members whose Invoke fails (the wrapper raises).
    std::set<DISPID> failing;
    std::vector<std::string> log;
    LONG refs = 1;

    long Prop(DISPID id) const
    {
        auto it = properties.find(id);
        return it == properties.end() ? 0 : static_cast<long>(it->second);
    }
    // Index of the first log line equal to text at or after from, or -1.
    int Find(const std::string &text, int from = 0) const
    {
        for (size_t i = static_cast<size_t>(from); i < log.size(); ++i)
            if (log[i] == text)
                return static_cast<int>(i);
        return -1;
    }
    int Count(const std::string &text) const
    {
        int n = 0;
        for (const std::string &l : log)
            n += l == text;
        return n;
    }
    static std::string Cal(double x, double y, double t, double b, double z)
    {
        char s[160];
        snprintf(s, sizeof s, "SetCameraCalibration %g %g %g %g %g", x, y, t, b, z);
        return s;
    }

    STDMETHODIMP QueryInterface(REFIID iid, void **ppv) override
    {
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch)) {
            *ppv = static_cast<IDispatch *>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&refs)); }
    STDMETHODIMP_(ULONG) Release() override { return static_cast<ULONG>(InterlockedDecrement(&refs)); }
    STDMETHODIMP GetTypeInfoCount(UINT *n) override
    {
        *n = 0;
        return S_OK;
    }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo **) override { return E_NOTIMPL; }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR *, UINT, LCID, DISPID *) override { return E_NOTIMPL; }

    STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS *params, VARIANT *result, EXCEPINFO *,
                        UINT *) override
    {
        if (failing.count(id))
            return DISP_E_EXCEPTION;
        if (result)
            VariantInit(result);
        // Arguments in declaration order.
        auto arg = [&](UINT i) -> VARIANT & { return params->rgvarg[params->cArgs - 1 - i]; };
        if (flags & DISPATCH_PROPERTYPUT) {
            VARIANT v;
            VariantInit(&v);
            VariantChangeType(&v, &params->rgvarg[0], 0, VT_R8);
            properties[id] = v.dblVal;
            log.push_back(Name(id) + "=" + Number(v.dblVal));
            return S_OK;
        }
        auto answerLong = [&](long v) {
            if (result) {
                result->vt = VT_I4;
                result->lVal = v;
            }
        };
        auto answerShort = [&](short v) {
            if (result) {
                result->vt = VT_I2;
                result->iVal = v;
            }
        };
        switch (id) {
        case JovDispId::FindCameras:
            log.push_back("FindCameras");
            answerLong(findAnswer);
            return S_OK;
        case JovDispId::FoundLeftCamera:
            answerShort(foundLeft);
            return S_OK;
        case JovDispId::FoundRightCamera:
            answerShort(foundRight);
            return S_OK;
        case JovDispId::PreviewVirtualCamera:
            log.push_back("PreviewVirtualCamera " + std::to_string(arg(0).iVal));
            if (previewAnswer >= 0) {
                graph = true;
                state = State::Running;
            } else {
                graph = false;
                state = State::Stopped;
            }
            answerLong(previewAnswer);
            return S_OK;
        case JovDispId::Play:
            log.push_back("Play");
            if (graph && playStarts)
                state = State::Running;
            answerLong(graph ? S_OK : E_FAIL);
            return S_OK;
        case JovDispId::Pause:
            log.push_back("Pause");
            if (graph)
                state = State::Paused;
            answerLong(S_OK);
            return S_OK;
        case JovDispId::Stop:
            log.push_back("Stop");
            state = State::Stopped;
            answerLong(S_OK);
            return S_OK;
        case JovDispId::IsStopEnabled:
            answerShort(graph && state == State::Running ? 1 : 0);
            return S_OK;
        case JovDispId::SetCameraCalibration: {
            double v[5];
            for (UINT i = 0; i < 5; ++i)
                v[i] = arg(i).dblVal;
            log.push_back(Cal(v[0], v[1], v[2], v[3], v[4]));
            // Without a camera graph the control does nothing.
            if (graph)
                for (int i = 0; i < 5; ++i)
                    calibration[i] = v[i];
            answerLong(S_OK);
            return S_OK;
        }
        case JovDispId::GetCameraCalibration:
            log.push_back("GetCameraCalibration");
            if (graph)
                for (UINT i = 0; i < 5; ++i)
                    if (arg(i).vt == (VT_BYREF | VT_R8))
                        *arg(i).pdblVal = calibration[i];
            answerLong(S_OK);
            return S_OK;
        default:
            break;
        }
        if (flags & DISPATCH_PROPERTYGET) {
            if (result) {
                result->vt = VT_R8;
                result->dblVal = properties[id];
                VariantChangeType(result, result, 0, TypeOf(id));
            }
            return S_OK;
        }
        log.push_back(Name(id));
        answerLong(S_OK);
        return S_OK;
    }

private:
    static std::string Number(double v)
    {
        char s[40];
        snprintf(s, sizeof s, "%g", v);
        return s;
    }
    static std::string Name(DISPID id)
    {
        for (size_t i = 0; i < kJovPlayerMemberCount; ++i)
            if (kJovPlayerMembers[i].id == id)
                return kJovPlayerMembers[i].name;
        return std::to_string(id);
    }
    static VARTYPE TypeOf(DISPID id)
    {
        for (size_t i = 0; i < kJovPlayerMemberCount; ++i)
            if (kJovPlayerMembers[i].id == id)
                return kJovPlayerMembers[i].type;
        return VT_I4;
    }
};
