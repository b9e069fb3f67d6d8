// Registers the camera test kit in this prefix (the fixture every kit test
// depends on) and checks the registration, so a broken kit fails here first.
// A prefix that already has this build's kit registered is left alone, so
// that tests of other groups enumerating devices meanwhile see no rewrite.
#include <gtest/gtest.h>
#include "FakeCameraKit.h"

TEST(CameraKitRegistration, RegisteredInThePrefix)
{
    ASSERT_TRUE(EnsureFakeCamRegistered()) << FakeCamDllPath();
}
