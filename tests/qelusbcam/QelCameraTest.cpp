#include "DriverTestFixture.h"
