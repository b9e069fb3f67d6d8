// Page flipping with Direct3D: each eye is presented as a frame of its own, so
// the display shows the eyes alternately. For the Vuzix iWear VR920 the
// glasses are told before each present which eye it carries; plain software
// page flipping and the Z800 3D Visor take the alternation from the presents.
#pragma once
#include "pipeline/d3d/BaseDirect3DStereoSampleRenderer.h"

class CPageFlippingD3DStereoSampleRenderer : public CBaseDirect3DStereoSampleRenderer {
public:
    ~CPageFlippingD3DStereoSampleRenderer() override { StopDeviceThread(); }
    bool IsPageFlipping() override { return true; }
    int GetColorTransformType() override { return 0; }
    bool NeedsContinuousRedraw() override { return true; }

protected:
    CPageFlippingD3DStereoSampleRenderer();
};

class CIWearVR920D3DStereoSampleRenderer : public CPageFlippingD3DStereoSampleRenderer {
public:
    enum Mode { PlainPageFlipping = 0, VR920 = 1, OtherSync = 2 };

    explicit CIWearVR920D3DStereoSampleRenderer(int mode);
    ~CIWearVR920D3DStereoSampleRenderer() override;

    bool IsOddScreenPosition() override { return false; }
    int GetColorTransformType() override { return 0; }
    bool IsPageFlipping() override { return true; }
    bool NeedsContinuousRedraw() override { return true; }
    void GetOutputSize(SIZE *pOut, SIZE video) override;
    using CPageFlippingD3DStereoSampleRenderer::GetOutputSize;
    void BeforeLeftPresent() override;
    void BeforeRightPresent() override;

    virtual bool UsesVR920Switch() { return m_bVR920; }
    virtual bool UsesOtherSync() { return m_bOtherSync; }

    bool IsSwitchOpen() const { return m_bSwitchOpen; }

private:
    // Opens or closes the stereo switch as the full-screen state asks; false
    // when not full screen (nothing more to do for this present).
    bool FollowFullScreenState();
    void CloseSwitch();

    bool m_bSwitchOpen = false;
    bool m_bVR920 = false;
    bool m_bPlainPageFlipping = false;
    bool m_bOtherSync = false;
};

class CZ800D3DStereoSampleRenderer : public CIWearVR920D3DStereoSampleRenderer {
public:
    CZ800D3DStereoSampleRenderer() : CIWearVR920D3DStereoSampleRenderer(OtherSync) {}
};
