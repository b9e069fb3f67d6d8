// The driver's object root: re-entrant spin lock and reference counting.
#include "DriverTestFixture.h"
#include "qelusbcam/ReferencedObject.h"

#include <atomic>
#include <thread>
#include <vector>

namespace {

class ObjectBase : public KernelTest {};

// A driver object with one locked method.
class Nested : public CReferencedObject {
public:
    // The counter is optional. When one is given, the destructor increments it, so a test can tell
    // exactly which Release destroyed the object.
    explicit Nested(std::atomic<int> *destroyed = nullptr) : m_destroyed(destroyed) {}
    ~Nested() override
    {
        if (m_destroyed)
            ++*m_destroyed;
    }
    void Inner()
    {
        // The guard holds control for the rest of the method and passes the caller's name to the
        // trace lines. Inner stores the IRQL it ran at, so tests can see whether the lock raised
        // it.
        CControlGuard guard(this, "Nested::Inner");
        m_innerIrql = KeGetCurrentIrql();
    }
    KIRQL m_innerIrql = 0;

private:
    std::atomic<int> *m_destroyed;
};

// The owner's outer AcquireControl returns the real IRQL token and raises to DISPATCH_LEVEL. A
// nested acquire by the same owner returns kNotTaken, and releasing with kNotTaken leaves the lock
// held. Only the outer release, with the real token, lowers back to PASSIVE_LEVEL.
TEST_F(ObjectBase, OwnerReentersWithoutDeadlockAndKeepsTheLock)
{
    auto *object = new Nested;
    KIRQL token = object->AcquireControl("test");
    EXPECT_NE(token, CControlledObject::kNotTaken);
    EXPECT_EQ(KeGetCurrentIrql(), DISPATCH_LEVEL);
    // Inner acquire by the owner hands back the marker and leaves the lock held.
    EXPECT_EQ(object->AcquireControl("inner"), CControlledObject::kNotTaken);
    object->ReleaseControl(CControlledObject::kNotTaken, "inner");
    EXPECT_EQ(KeGetCurrentIrql(), DISPATCH_LEVEL);
    object->Inner();
    EXPECT_EQ(object->m_innerIrql, DISPATCH_LEVEL);
    EXPECT_EQ(KeGetCurrentIrql(), DISPATCH_LEVEL);
    object->ReleaseControl(token, "test");
    EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);
    // A new object starts with one reference (the later AddRef returns 2), so this single Release
    // takes the count to 0 and destroys it.
    EXPECT_EQ(object->Release(), 0u);
}

TEST_F(ObjectBase, LockExcludesOtherThreadsUntilTheOuterRelease)
{
    auto *object = new Nested;
    std::atomic<int> phase{0};
    KIRQL token = object->AcquireControl("holder");
    // The thread sets phase 1 before it tries the guard and phase 2 only once it holds it. After
    // the 50 ms sleep, a phase still at 1 shows that the holder kept it out.
    std::thread other([&] {
        phase = 1;
        CControlGuard guard(object, "other");  // spins until the holder lets go
        phase = 2;
    });
    while (phase.load() == 0)
        std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(object->AcquireControl("reenter"), CControlledObject::kNotTaken);
    EXPECT_EQ(phase.load(), 1);
    object->ReleaseControl(token, "holder");
    other.join();
    EXPECT_EQ(phase.load(), 2);
    object->Release();
}

TEST_F(ObjectBase, DisabledLockingTakesNothing)
{
    auto *object = new Nested;
    // With locking disabled, acquire takes nothing: it returns kNotTaken and the IRQL stays
    // passive. Locking is switched back on before the final Release.
    object->SetLockingDisabled(true);
    EXPECT_EQ(object->AcquireControl("x"), CControlledObject::kNotTaken);
    EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);
    object->SetLockingDisabled(false);
    object->Release();
}

TEST_F(ObjectBase, TraceLinesNameTheCaller)
{
    auto *object = new Nested;
    object->SetTrace(true);
    object->Inner();
    // The trace text is matched literally as written, so changing the driver's trace strings
    // breaks this test.
    EXPECT_TRUE(kstest::DebugContains("AcquireDDDDControl Nested::Inner"));
    EXPECT_TRUE(kstest::DebugContains("ReleaseDDDControl Nested::Inner"));
    object->SetTrace(false);
    object->Release();
}

TEST_F(ObjectBase, LastReleaseDestroysAfterTheLockIsFree)
{
    std::atomic<int> destroyed{0};
    auto *object = new Nested(&destroyed);
    // AddRef and Release return the new count. It goes from 1 to 2, back to 1 with no destruction,
    // then to 0, where the destructor runs once.
    EXPECT_EQ(object->AddRef(), 2u);
    EXPECT_EQ(object->GetRefCount(), 2u);
    EXPECT_EQ(object->Release(), 1u);
    EXPECT_EQ(destroyed.load(), 0);
    EXPECT_EQ(object->Release(), 0u);
    EXPECT_EQ(destroyed.load(), 1);
    EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);
    // Releasing a spin lock inside the freed object would have written into
    // freed pool; the fixture checks that it did not.
    EXPECT_FALSE(kstest::DebugContains("bad refcount"));
}

TEST_F(ObjectBase, ConcurrentReferencesBalance)
{
    std::atomic<int> destroyed{0};
    auto *object = new Nested(&destroyed);
    std::vector<std::thread> threads;
    // Four threads each do 2000 balanced AddRef/Release pairs. Any lost update would leave the
    // count off 1, and the last Release would then not destroy exactly once.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([object] {
            for (int i = 0; i < 2000; ++i) {
                object->AddRef();
                object->Release();
            }
        });
    for (auto &t : threads)
        t.join();
    EXPECT_EQ(object->GetRefCount(), 1u);
    object->Release();
    EXPECT_EQ(destroyed.load(), 1);
}

TEST_F(ObjectBase, DestroyingAReferencedObjectIsReported)
{
    auto *object = new Nested;
    object->AddRef();
    // Deleting directly bypasses Release. The destructor reports the nonzero count in the debug
    // output instead of stopping.
    delete object;  // count 2: a bug in some caller, which the trace names
    EXPECT_TRUE(kstest::DebugContains("CReferencedObject being destroyed with bad refcount = 2"));
}

}  // namespace
