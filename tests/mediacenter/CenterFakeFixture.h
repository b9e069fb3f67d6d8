// The media center's main window driving a recording fake of the player
// control: the calls each action, key, timer and event makes, and the
// window's state that follows what the fake answers.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "FormsTestSupport.h"
#include "RecordingDispatch.h"
#include "mediacenter/MoviePlayerForm.h"
#include "platform/axhost/AxDispatchCall.h"

// Each test gets a new window built around the recording fake, and the window is destroyed before
// TearDown reads the fake's reference count.
struct CenterFake : ::testing::Test {
    CRecordingDialogs dialogs;
    CRecordingDispatch fake;
    std::unique_ptr<TfrmMoviePlayer> form;

    void SetUp() override
    {
        Application().Initialize();
        form.reset(new TfrmMoviePlayer(nullptr, &fake));
        // The fake is reset after the window is built, so what the tests then read in fake.calls
        // starts from the constructed window rather than from its construction.
        fake.Reset();
    }
    void TearDown() override
    {
        // The window goes first so that the count checked next is the one left after the window
        // has let go of the control.
        form.reset();
        EXPECT_EQ(1, fake.refs) << "the window released the control";
    }

    // These set what the fake answers for one DISPID; the three helpers differ only in the VARIANT
    // type that AxVar builds from the argument's C++ type: long, short or double.
    void Answer(DISPID id, long v) { fake.SetAnswer(id, AxVar(v)); }
    void AnswerShort(DISPID id, short v) { fake.SetAnswer(id, AxVar(v)); }
    void AnswerDouble(DISPID id, double v) { fake.SetAnswer(id, AxVar(v)); }
    CAction *Act(const char *name)
    {
        // An unknown action name fails the expectation with the name in the message, but the test
        // goes on and the null is returned.
        CAction *a = form->Action(name);
        EXPECT_NE(nullptr, a) << name;
        return a;
    }

    // A write: a property put or a method that is not a question.
    static bool IsWrite(const CRecordingDispatch::Call &c)
    {
        static const std::set<DISPID> questions = {
            JovDispId::IsOpen,
            JovDispId::GetState,
            JovDispId::IsRewindEnabled,
            JovDispId::IsPlayEnabled,
            JovDispId::IsStopEnabled,
            JovDispId::IsPauseEnabled,
            JovDispId::IsFastForwardEnabled,
            JovDispId::IsOpenGLStereoAvailable,
            JovDispId::GetDurationTime,
            JovDispId::GetPosition,
            JovDispId::IsPreview,
            JovDispId::IsOpenGLDrawLibraryAvailable,
            JovDispId::IsCameraSharing,
            JovDispId::FindCameras,
        };
        // A put counts as a write even on a DISPID listed above, and a get never does; only plain
        // method calls are decided by the list. For example, a method call to GetPosition is a
        // question, while a method call to any unlisted DISPID is a write.
        if (c.flags & DISPATCH_PROPERTYPUT)
            return true;
        if (c.flags & DISPATCH_PROPERTYGET)
            return false;
        return !questions.count(c.id);
    }
    struct Write {
        DISPID id;
        double value;  // the first argument as a number (0 for none)
        bool operator==(const Write &o) const { return id == o.id && value == o.value; }
    };
    std::vector<Write> Writes() const
    {
        std::vector<Write> out;
        // Calls are walked in the order recorded, so the writes keep the order in which the window
        // made them.
        for (const auto &c : fake.calls) {
            if (!IsWrite(c))
                continue;
            double v = 0;
            if (!c.args.empty()) {
                VARIANT d;
                VariantInit(&d);
                // An argument that VT_R8 cannot take, such as a text that is no number, keeps the
                // value 0, the same as a call without arguments.
                if (SUCCEEDED(VariantChangeType(&d, const_cast<VARIANT *>(&c.args[0]), 0, VT_R8)))
                    v = d.dblVal;
            }
            out.push_back({c.id, v});
        }
        return out;
    }
};

// This lets gtest print a Write as {id, value} when a comparison of write lists fails.
inline std::ostream &operator<<(std::ostream &os, const CenterFake::Write &w)
{
    return os << "{" << w.id << ", " << w.value << "}";
}
