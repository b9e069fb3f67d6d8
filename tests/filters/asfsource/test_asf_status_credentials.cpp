// The reader status wait and the fallback credential setting of "ASF Source".
#include <gtest/gtest.h>
#include <algorithm>
#include <thread>
#include "filters/asfsource/ORVASFCredentialSetting.h"
#include "filters/asfsource/ORVASFStatusWait.h"

namespace {
// This is what Wait returns when no matching status arrives in time.
const HRESULT kTimeout = HRESULT_FROM_WIN32(WAIT_TIMEOUT);
}

// Expect arms the wait for one status, and Notify returns true only for that status, whose HRESULT
// becomes Wait's result.
TEST(ORVASFStatusWait, OnlyTheExpectedStatusCompletesTheWait)
{
    CORVASFStatusWait wait;
    wait.Expect(WMT_STARTED);
    // A late stop or end of file from an earlier request must not answer a start.
    EXPECT_FALSE(wait.Notify(WMT_STOPPED, S_OK));
    EXPECT_FALSE(wait.Notify(WMT_END_OF_FILE, S_OK));
    // Neither report matched, so the wait is still armed and runs out its 30 ms.
    EXPECT_EQ(kTimeout, wait.Wait(30));

    wait.Expect(WMT_STARTED);
    EXPECT_FALSE(wait.Notify(WMT_STOPPED, E_ABORT));
    // The failure code arrives with the matching status, so Wait returns it instead of S_OK and
    // the caller learns why the reader call failed.
    EXPECT_TRUE(wait.Notify(WMT_STARTED, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)));
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), wait.Wait(1000));
}

// Notify with nothing armed returns false and stores nothing, so arming afterwards still ends in a
// timeout.
TEST(ORVASFStatusWait, AReportBeforeTheExpectationIsForgotten)
{
    CORVASFStatusWait wait;
    EXPECT_FALSE(wait.Notify(WMT_OPENED, S_OK));  // nobody listens yet
    wait.Expect(WMT_OPENED);
    EXPECT_EQ(kTimeout, wait.Wait(30));

    // A status reported inside the reader call, before the wait starts, counts.
    wait.Expect(WMT_OPENED);
    EXPECT_TRUE(wait.Notify(WMT_OPENED, S_OK));
    // The result is already recorded, so even a zero timeout returns it at once.
    EXPECT_EQ(S_OK, wait.Wait(0));
    // The expectation ends with the wait: a second report finds nobody.
    EXPECT_FALSE(wait.Notify(WMT_OPENED, E_FAIL));
}

// The reader thread reports after 50 ms; Wait must wake on the matching Notify rather than sit out
// its 10 s, skipping the earlier stop and returning the S_FALSE as given.
TEST(ORVASFStatusWait, StatusFromAnotherThread)
{
    CORVASFStatusWait wait;
    wait.Expect(WMT_CLOSED);
    std::thread reader([&] {
        Sleep(50);
        wait.Notify(WMT_STOPPED, S_OK);
        wait.Notify(WMT_CLOSED, S_FALSE);
    });
    DWORD t0 = GetTickCount();
    EXPECT_EQ(S_FALSE, wait.Wait(10000));
    EXPECT_LT(GetTickCount() - t0, 5000u);
    reader.join();

    wait.Expect(WMT_CLOSED);
    // Cancel drops the armed status, so the next Notify has no listener and the wait times out.
    wait.Cancel();
    EXPECT_FALSE(wait.Notify(WMT_CLOSED, S_OK));
    EXPECT_EQ(kTimeout, wait.Wait(10));
}

// Each process gets its own key under HKEY_CURRENT_USER, named with its process id and deleted
// before and after each test, so no stored values carry over.
class CredentialSettingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        wsprintfA(m_key, "Software\\Quendara\\Test ASF Source %lu", GetCurrentProcessId());
        RegDeleteKeyA(HKEY_CURRENT_USER, m_key);
    }
    void TearDown() override { RegDeleteKeyA(HKEY_CURRENT_USER, m_key); }
    char m_key[128] = {};
};

TEST_F(CredentialSettingTest, DefaultsWhenNothingIsSet)
{
    CORVASFCredentialSetting setting(HKEY_CURRENT_USER, m_key);
    // Lengths are buffer sizes in WCHARs including the terminator, so a 4-character buffer holds
    // three letters and a 3-character one holds two.
    struct Case {
        DWORD userLen, passLen;
        bool wantPassword;
        const WCHAR *user, *password;
    } cases[] = {
        {64, 64, true, L"tvarrow", L"qovin7"},
        {64, 64, false, L"tvarrow", L""},  // empty realm: user name only
        {4, 3, true, L"tva", L"qo"},       // cut to the caller's buffers, terminated
        {1, 1, true, L"", L""},
    };
    for (const Case &c : cases) {
        // Both buffers are filled with '#' so that a write past the given length shows as a
        // changed sentinel at index len; the sentinel in the password buffer is checked only when
        // a password is asked for.
        WCHAR user[80], pass[80];
        wmemset(user, L'#', 80);
        wmemset(pass, L'#', 80);
        pass[0] = 0;
        setting.Fill(user, c.userLen, pass, c.passLen, c.wantPassword);
        EXPECT_STREQ(c.user, user) << c.userLen;
        EXPECT_STREQ(c.password, pass) << c.passLen;
        EXPECT_EQ(L'#', user[c.userLen]) << "wrote past the user buffer";
        if (c.wantPassword) {
            EXPECT_EQ(L'#', pass[c.passLen]) << "wrote past the password buffer";
        }
    }
}

TEST_F(CredentialSettingTest, StoredValuesReplaceTheDefaultsAndThePasswordIsNotInClear)
{
    CORVASFCredentialSetting setting(HKEY_CURRENT_USER, m_key);
    // Store writes both values under the key, and Fill then prefers them to the built-in defaults.
    ASSERT_EQ(S_OK, setting.Store(L"alice", L"s3cret-pass"));

    WCHAR user[64] = {}, pass[64] = {};
    setting.Fill(user, 64, pass, 64, true);
    EXPECT_STREQ(L"alice", user);
    EXPECT_STREQ(L"s3cret-pass", pass);

    // The registry holds a protected blob, not the text.
    HKEY key;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_CURRENT_USER, m_key, 0, KEY_READ, &key));
    BYTE blob[4096];
    DWORD cb = sizeof(blob), type = 0;
    ASSERT_EQ(ERROR_SUCCESS,
              RegQueryValueExA(key, CORVASFCredentialSetting::kPasswordValue, nullptr, &type, blob, &cb));
    RegCloseKey(key);
    EXPECT_EQ(static_cast<DWORD>(REG_BINARY), type);
    // 22 bytes are the 11 UTF-16 characters of the password without their terminator; search
    // reaching the end means that text appears nowhere in the stored value.
    const BYTE *plain = reinterpret_cast<const BYTE *>(L"s3cret-pass");
    EXPECT_EQ(std::search(blob, blob + cb, plain, plain + 22), blob + cb);
}

TEST_F(CredentialSettingTest, AClearTextOrDamagedPasswordValueFallsBackToTheDefault)
{
    // A REG_SZ value under the password name is not a protected blob, so Fill uses the defaults,
    // and with no stored user the default user too.
    HKEY key;
    ASSERT_EQ(ERROR_SUCCESS,
              RegCreateKeyExA(HKEY_CURRENT_USER, m_key, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr));
    const char clear[] = "plain";
    RegSetValueExA(key, CORVASFCredentialSetting::kPasswordValue, 0, REG_SZ,
                   reinterpret_cast<const BYTE *>(clear), sizeof(clear));
    RegCloseKey(key);
    CORVASFCredentialSetting setting(HKEY_CURRENT_USER, m_key);
    WCHAR user[64] = {}, pass[64] = {};
    setting.Fill(user, 64, pass, 64, true);
    EXPECT_STREQ(L"tvarrow", user);
    EXPECT_STREQ(L"qovin7", pass);

    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_CURRENT_USER, m_key, 0, KEY_WRITE, &key));
    // Right type, but eight arbitrary bytes cannot be unprotected, so the password again falls
    // back to the default.
    const BYTE junk[] = {1, 2, 3, 4, 5, 6, 7, 8};
    RegSetValueExA(key, CORVASFCredentialSetting::kPasswordValue, 0, REG_BINARY, junk, sizeof(junk));
    RegCloseKey(key);
    setting.Fill(user, 64, pass, 64, true);
    EXPECT_STREQ(L"qovin7", pass);
}
