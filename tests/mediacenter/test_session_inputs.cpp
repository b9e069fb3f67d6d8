// What the user types for a live session, checked before the control gets
// it: the broadcast host (bare names, URLs, ports after the host or after
// the path, IPv6 literals) with the port of the connect page, and the file a
// capture writes.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "mediacenter/SessionInputs.h"

namespace {

struct AddressCase {
    const char *host;
    long port;
    const char *url;  // null: refused
};
const AddressCase kAddresses[] = {
    {"camera-pc", 2001, "http://camera-pc:2001/"},  // a bare host name opens too
    {"  camera-pc\t", 2001, "http://camera-pc:2001/"},
    {"http://camera-pc", 2001, "http://camera-pc:2001/"},
    {"http://camera-pc/live", 2001, "http://camera-pc:2001/live"},  // not ".../live:2001"
    {"camera-pc/live:8080", 2001, "http://camera-pc:8080/live"},    // the port after the path is kept
    {"http://camera-pc:8080/live", 2001, "http://camera-pc:8080/live"},
    {"http://camera-pc:8080", 2001, "http://camera-pc:8080/"},
    {"10.0.0.5", 80, "http://10.0.0.5:80/"},
    {"[::1]", 2001, "http://[::1]:2001/"},
    {"[::1]:9000/x", 1, "http://[::1]:9000/x"},
    {"MMS://Host", 65535, "mms://Host:65535/"},
    {"rtsp://host/a?b=1", 554, "rtsp://host:554/a?b=1"},
    {"", 2001, nullptr},
    {"   ", 2001, nullptr},
    {"camera-pc", 0, nullptr},
    {"camera-pc", 65536, nullptr},
    {"camera-pc", -1, nullptr},
    {"camera-pc:0", 2001, nullptr},
    {"camera-pc:70000", 2001, nullptr},
    {"camera-pc:abc", 2001, nullptr},
    {"camera-pc:", 2001, "http://camera-pc:2001/"},  // a colon without a port: the page's
    {"ftp://camera-pc", 2001, nullptr},
    {"file://c:/x", 2001, nullptr},
    {"http://", 2001, nullptr},
    {"bad host", 2001, nullptr},
    {"user@camera-pc", 2001, nullptr},
    {"http://evil.com\\@camera-pc", 2001, nullptr},
    {"camera..pc", 2001, nullptr},
    {"[::1", 2001, nullptr},
};

TEST(SessionInputs, BroadcastAddressesAreBuiltFromHostAndPortOrRefusedWithAMessage)
{
    for (const AddressCase &c : kAddresses) {
        SCOPED_TRACE(std::string("\"") + c.host + "\" " + std::to_string(c.port));
        TSessionInput r = CheckBroadcastAddress(c.host, c.port);
        EXPECT_EQ(c.url != nullptr, r.ok) << r.message;
        if (c.url)
            EXPECT_EQ(c.url, r.value);
        else
            EXPECT_FALSE(r.message.empty());
    }
    EXPECT_EQ("The port 70000 is not a number from 1 to 65535.", CheckBroadcastAddress("h:70000", 1).message);
    EXPECT_EQ("The port 0 is not a number from 1 to 65535.", CheckBroadcastAddress("h", 0).message);
}

TEST(SessionInputs, CaptureFileNamesMustNameAFileInAFolderThatExists)
{
    char cwd[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, cwd);
    const std::string here = cwd;
    CreateDirectoryA((here + "\\sub").c_str(), nullptr);
    const struct {
        std::string name;
        bool ok;
    } cases[] = {
        {here + "\\capture.avi", true},
        {"  " + here + "\\capture.wmv ", true},
        {here + "\\sub\\capture.avi", true},
        {"", false},
        {"capture.avi", false},
        {"sub\\capture.avi", false},
        {here + "\\nonexistent\\capture.avi", false},
        {here + "\\", false},
        {here + "\\sub", false},
        {here + "\\a?b.avi", false},
        {here + "\\a:b.avi", false},
        {here + "\\a|b.avi", false},
    };
    for (const auto &c : cases) {
        TSessionInput r = CheckCaptureFileName(c.name);
        EXPECT_EQ(c.ok, r.ok) << c.name << ": " << r.message;
        EXPECT_EQ(c.ok, r.message.empty()) << c.name;
    }
}

}  // namespace
