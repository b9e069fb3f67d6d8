// A camera head object on a simulated head, started the way the device's
// start does it.
#pragma once
#include "DriverTestFixture.h"
#include "SimCameraHead.h"
#include "qelusbcam/QelCamera.h"
#include "qelusbcam/USBIsoRequestDirector.h"

#include <chrono>
#include <thread>

// Polls until the predicate holds; false after realMs of real time.
template <class P> bool WaitFor(P predicate, int realMs = 5000)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(realMs);
    while (!predicate()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

class CameraTest : public KernelTest {
protected:
    void TearDown() override
    {
        DropCamera();
        delete head;
        head = nullptr;
        KernelTest::TearDown();
    }
    void MakeHead(USHORT productId = SimCameraHead::kLeft, USHORT vendorId = 0xEB1A)
    {
        head = new SimCameraHead(productId, vendorId);
    }
    void StartCamera()
    {
        if (!head)
            MakeHead();
        camera = new CQelCamera(head->KsDevice());
        ASSERT_EQ(camera->InitializeDevice(), STATUS_SUCCESS);
    }
    // Stops and destroys the camera as the device's stop does.
    void DropCamera()
    {
        if (!camera)
            return;
        camera->ShutdownDevice();
        // A resubmission work item or a cancelled transfer's completion may
        // still be on its way out when the members report idle: it drops the
        // member, and with it the director and its camera reference, a moment
        // later on the stand-in's own thread. The device's stop waits for that
        // too (the work item holds the device object).
        EXPECT_TRUE(kstest::WaitIdle());
        EXPECT_EQ(camera->Release(), 0u);
        camera = nullptr;
    }
    CAMERA_CONTEXT Settings()
    {
        CAMERA_CONTEXT c = {};
        EXPECT_EQ(camera->GetSettings(&c), STATUS_SUCCESS);
        return c;
    }
    ULONG Registry(const char *key, const char *name)
    {
        ULONG v = 0xDEAD;
        EXPECT_TRUE(kstest::RegGetDword(head->Pdo(), key, name, &v)) << key << "\\" << name;
        return v;
    }

    SimCameraHead *head = nullptr;
    CQelCamera *camera = nullptr;
};
