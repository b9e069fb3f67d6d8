// Identities of the small filter library that the registration test builds.
#pragma once
#include <windows.h>

// {6A3A2C41-1D55-4E0B-9F3A-1B1C2D3E4F10}
static const GUID CLSID_RegTestRenderer = {
    0x6a3a2c41, 0x1d55, 0x4e0b, {0x9f, 0x3a, 0x1b, 0x1c, 0x2d, 0x3e, 0x4f, 0x10}};
// {6A3A2C41-1D55-4E0B-9F3A-1B1C2D3E4F11}
static const GUID CLSID_RegTestCategory = {
    0x6a3a2c41, 0x1d55, 0x4e0b, {0x9f, 0x3a, 0x1b, 0x1c, 0x2d, 0x3e, 0x4f, 0x11}};

#define REG_TEST_FILTER_NAME L"DShowBase Test Renderer"
#define REG_TEST_CATEGORY_NAME L"DShowBase Test Category"
#define REG_TEST_MODULE "dshowbase_regtest.dll"
