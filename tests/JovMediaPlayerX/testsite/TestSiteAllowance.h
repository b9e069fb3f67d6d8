// For test builds of the control module only: the environment variable whose
// value the test variant of the module lets its controls open as an allowed
// site (for example "127.0.0.1", so that a program in another process can
// open a loopback broadcast). The shipped module never reads it.
#pragma once

constexpr char kTestAllowedSiteVariable[] = "JOV_TEST_ALLOWED_SITE";
