// Linked only into the test variant of the control module: when the module
// loads, the site named by the test environment variable joins the allow list
// of every control the module makes. The shipped module has no such object,
// so no environment of a user's machine can widen its list.
#include <windows.h>

#include "TestSiteAllowance.h"
#include "common/UrlAllowList.h"

namespace {

struct TestSiteAllowance {
    TestSiteAllowance()
    {
        char site[256] = "";
        const DWORD n = GetEnvironmentVariableA(kTestAllowedSiteVariable, site, sizeof site);
        if (n > 0 && n < sizeof site)
            SetExtraAllowedSite(site);
    }
};

const TestSiteAllowance g_testSiteAllowance;

}  // namespace
