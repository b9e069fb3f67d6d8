// The calibration part of the camera multiplexer's control interface: finding
// the camera pair, the alignment corrections and the automatic calibration.
// It has no IID of its own: callers reach it through IJovDuvoMuxSource, which
// derives from it.
#pragma once
#include <windows.h>
#include <unknwn.h>

// Automatic calibration states (GetAutoCalibrateStatus).
enum AutoCalibrateStatus : LONG {
    AutoCalibrate_Cancelled = -1,
    AutoCalibrate_Idle = 0,
    AutoCalibrate_Requested = 1,
    AutoCalibrate_Running = 2,
};

struct IJovDuvoCameraCalibration : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE FindCameras() = 0;
    // Shifts in percent of the view size, theta in degrees, barrel as the
    // radial factor, zoom in percent (0 or below: 100).
    virtual HRESULT STDMETHODCALLTYPE SetCameraCalibration(double x, double y, double theta, double barrel,
                                                           double zoom) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetCameraCalibration(double *x, double *y, double *theta,
                                                           double *barrel, double *zoom) = 0;
    // Two matching points of the composed frame, in output pixels.
    virtual HRESULT STDMETHODCALLTYPE SetCalibrationFromPoints(LONG x1, LONG y1, LONG x2, LONG y2) = 0;
    // Does nothing; answers 1.
    virtual HRESULT STDMETHODCALLTYPE CalibrationStub() = 0;
    virtual HRESULT STDMETHODCALLTYPE StartAutoCalibrate() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetAutoCalibrateStatus(LONG *status) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetAutoCalibrateStatus(LONG status) = 0;
    virtual HRESULT STDMETHODCALLTYPE CancelAutoCalibrate() = 0;
};
