// What every test program's sources see first: the product's common headers
// and GoogleTest (jov_common_headers).
#pragma once
#include "ProductHeaders.h"
#include <gtest/gtest.h>
