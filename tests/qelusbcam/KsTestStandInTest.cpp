// The kernel stand-in must itself catch what would crash or hang a machine,
// or the driver tests prove nothing.
#include "DriverTestFixture.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace {

// Adds nothing to KernelTest. Tests that provoke violations on purpose must clear them before
// TearDown.
class StandIn : public KernelTest {};

// Passes when any recorded violation contains the text as a substring.
bool HasViolation(const char *text)
{
    for (const auto &v : kstest::Violations())
        if (v.find(text) != std::string::npos)
            return true;
    return false;
}

// Kernel relative times are negative counts of 100 ns units. One millisecond is 10,000 units, so
// Relative(3000) gives -30,000,000.
LARGE_INTEGER Relative(LONGLONG milliseconds)
{
    LARGE_INTEGER t;
    t.QuadPart = -milliseconds * 10000;
    return t;
}

struct FaultCase {
    const char *name;
    std::function<void()> fault;
    const char *expected;
};

TEST_F(StandIn, CatchesKernelFaults)
{
    const FaultCase cases[] = {
        {"wait at dispatch level",
         [] {
             KEVENT e;
             KeInitializeEvent(&e, NotificationEvent, FALSE);
             LARGE_INTEGER t = Relative(1);
             // The 1 ms timeout keeps the wait short even though waiting at dispatch level is
             // itself the fault.
             AtDispatch([&] { KeWaitForSingleObject(&e, Executive, KernelMode, FALSE, &t); });
         },
         "wait at dispatch level"},
        {"paged allocation at dispatch level",
         [] {
             void *p = nullptr;
             AtDispatch([&] { p = ExAllocatePoolWithTag(PagedPool, 16, 0); });
             // The block is freed afterwards so that only the violation, not a leak, is left.
             ExFreePool(p);
         },
         "paged pool allocated at dispatch level"},
        {"double free",
         [] {
             void *p = ExAllocatePoolWithTag(NonPagedPool, 16, 0);
             ExFreePool(p);
             ExFreePool(p);
         },
         "not an allocated pool block"},
        {"spin lock taken again by its owner",
         [] {
             KSPIN_LOCK lock;
             KeInitializeSpinLock(&lock);
             KIRQL a, b;
             KeAcquireSpinLock(&lock, &a);
             // A second acquire by the same thread would spin forever on a real machine. Releasing
             // with a restores the IRQL from before the first acquire.
             KeAcquireSpinLock(&lock, &b);
             KeReleaseSpinLock(&lock, a);
         },
         "acquired again by its owner"},
        {"spin lock released by another thread",
         [] {
             KSPIN_LOCK lock;
             KeInitializeSpinLock(&lock);
             KIRQL a;
             KeAcquireSpinLock(&lock, &a);
             // The thread raises itself to dispatch, since the release lowers to old. The owning
             // thread then lowers its own IRQL with KeLowerIrql, because its release happened on
             // the other thread.
             std::thread([&] {
                 KIRQL old;
                 KeRaiseIrql(DISPATCH_LEVEL, &old);
                 KeReleaseSpinLock(&lock, old);
             }).join();
             KeLowerIrql(a);
         },
         "does not hold it"},
        {"pool block overrun",
         [] {
             auto *p = static_cast<UCHAR *>(ExAllocatePoolWithTag(NonPagedPool, 16, 0));
             // This writes one byte past the 16 requested, and the overrun is reported when the
             // block is freed.
             p[16] = 1;
             ExFreePool(p);
         },
         "overrun"},
        {"mutex released by a stranger",
         [] {
             KMUTEX m;
             KeInitializeMutex(&m, 0);
             // The mutex was never waited on, so the caller does not own it.
             KeReleaseMutex(&m, FALSE);
         },
         "does not own it"},
    };
    for (const auto &c : cases) {
        kstest::ClearViolations();
        c.fault();
        EXPECT_TRUE(HasViolation(c.expected)) << c.name;
    }
    // Clearing the violations here keeps TearDown from failing the test for the faults provoked
    // above.
    kstest::ClearViolations();
}

TEST_F(StandIn, FindsLeaksAndWritesAfterFree)
{
    auto *p = static_cast<UCHAR *>(ExAllocatePoolWithTag(NonPagedPool, 32, 0));
    EXPECT_EQ(kstest::OutstandingPoolBlocks(), 1u);
    ExFreePool(p);
    EXPECT_EQ(kstest::OutstandingPoolBlocks(), 0u);
    EXPECT_TRUE(kstest::FreedPoolUntouched());
    p[3] = 0;  // deliberately after free: the quarantine keeps the block mapped
    EXPECT_FALSE(kstest::FreedPoolUntouched());
    // Forgetting the freed pool keeps TearDown's FreedPoolUntouched check from failing on the
    // write above.
    kstest::ForgetFreedPool();

    // With a budget of 1, the first allocation succeeds and the second returns null. Passing -1
    // turns the failure off again.
    kstest::FailPoolAllocationsAfter(1);
    void *first = ExAllocatePoolWithTag(NonPagedPool, 8, 0);
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(ExAllocatePoolWithTag(NonPagedPool, 8, 0), nullptr);
    kstest::FailPoolAllocationsAfter(-1);
    ExFreePool(first);
}

TEST_F(StandIn, WaitsRunOnTheVirtualClock)
{
    KEVENT e;
    KeInitializeEvent(&e, NotificationEvent, FALSE);
    LARGE_INTEGER before, after;
    KeQuerySystemTime(&before);
    auto start = std::chrono::steady_clock::now();
    // The fixture runs time at scale 100, so a 3000 ms virtual wait takes about 30 ms of real
    // time. It must still advance system time by the full 30,000,000 units.
    LARGE_INTEGER t = Relative(3000);
    EXPECT_EQ(KeWaitForSingleObject(&e, Executive, KernelMode, FALSE, &t), STATUS_TIMEOUT);
    KeQuerySystemTime(&after);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_GE(after.QuadPart - before.QuadPart, 3000LL * 10000);

    std::thread setter([&] { KeSetEvent(&e, 0, FALSE); });
    // The ten-minute virtual timeout is only a ceiling; success shows that the setter thread ended
    // the wait.
    t = Relative(600000);
    EXPECT_EQ(KeWaitForSingleObject(&e, Executive, KernelMode, FALSE, &t), STATUS_SUCCESS);
    setter.join();
    EXPECT_EQ(KeReadStateEvent(&e), 1);  // a notification event stays set

    KEVENT s;
    KeInitializeEvent(&s, SynchronizationEvent, TRUE);
    // A synchronization event starts signalled here. The first wait consumes the signal, so the
    // second times out after 1 ms.
    t = Relative(1);
    EXPECT_EQ(KeWaitForSingleObject(&s, Executive, KernelMode, FALSE, &t), STATUS_SUCCESS);
    EXPECT_EQ(KeWaitForSingleObject(&s, Executive, KernelMode, FALSE, &t), STATUS_TIMEOUT);
}

TEST_F(StandIn, AHeldClockEndsNoWaitByTime)
{
    // A millisecond of virtual time is 10 us of real time here: only a held
    // clock lets the wait outlast the setter thread's start.
    KEVENT e;
    KeInitializeEvent(&e, NotificationEvent, FALSE);
    KTIMER timer;
    KeInitializeTimer(&timer);
    // With the clock held, system time does not move and the 1 ms timer cannot fire. The wait can
    // therefore end only through the setter. Releasing the hold lets the timer expire later.
    kstest::HoldTime(true);
    LARGE_INTEGER before, after;
    KeQuerySystemTime(&before);
    KeSetTimer(&timer, Relative(1), nullptr);
    std::thread setter([&] { KeSetEvent(&e, 0, FALSE); });
    LARGE_INTEGER t = Relative(1);
    EXPECT_EQ(KeWaitForSingleObject(&e, Executive, KernelMode, FALSE, &t), STATUS_SUCCESS);
    setter.join();
    KeQuerySystemTime(&after);
    EXPECT_EQ(after.QuadPart, before.QuadPart);
    EXPECT_FALSE(KeReadStateTimer(&timer));
    kstest::HoldTime(false);
    t = Relative(600000);
    EXPECT_EQ(KeWaitForSingleObject(&timer, Executive, KernelMode, FALSE, &t), STATUS_SUCCESS);
}

TEST_F(StandIn, MutexIsRecursiveForItsOwnerAndExcludesOthers)
{
    KMUTEX m;
    KeInitializeMutex(&m, 0);
    // The owner takes the mutex twice without blocking and must release it twice. In between,
    // another thread's 100 ms wait times out.
    KeWaitForSingleObject(&m, Executive, KernelMode, FALSE, nullptr);
    KeWaitForSingleObject(&m, Executive, KernelMode, FALSE, nullptr);
    std::atomic<NTSTATUS> other{STATUS_PENDING};
    std::thread t([&] {
        LARGE_INTEGER timeout = Relative(100);
        other = KeWaitForSingleObject(&m, Executive, KernelMode, FALSE, &timeout);
    });
    t.join();
    EXPECT_EQ(other.load(), STATUS_TIMEOUT);
    KeReleaseMutex(&m, FALSE);
    KeReleaseMutex(&m, FALSE);
    std::thread t2([&] {
        LARGE_INTEGER timeout = Relative(100);
        other = KeWaitForSingleObject(&m, Executive, KernelMode, FALSE, &timeout);
        KeReleaseMutex(&m, FALSE);
    });
    t2.join();
    EXPECT_EQ(other.load(), STATUS_SUCCESS);
}

struct DpcRecord {
    std::atomic<int> runs{0};
    std::atomic<int> irql{-1};
};

// Records the IRQL the DPC ran at, then counts the run.
VOID NTAPI RecordDpc(PKDPC, PVOID context, PVOID, PVOID)
{
    auto *r = static_cast<DpcRecord *>(context);
    r->irql = KeGetCurrentIrql();
    ++r->runs;
}

TEST_F(StandIn, TimersQueueTheirDpcAtDispatchLevel)
{
    DpcRecord record;
    KDPC dpc;
    KTIMER timer;
    KeInitializeDpc(&dpc, RecordDpc, &record);
    KeInitializeTimer(&timer);
    KeSetTimer(&timer, Relative(1000), &dpc);
    LARGE_INTEGER t = Relative(600000);
    EXPECT_EQ(KeWaitForSingleObject(&timer, Executive, KernelMode, FALSE, &t), STATUS_SUCCESS);
    ASSERT_TRUE(kstest::WaitIdle());
    EXPECT_EQ(record.runs.load(), 1);
    EXPECT_EQ(record.irql.load(), DISPATCH_LEVEL);

    KeSetTimer(&timer, Relative(100000), &dpc);
    // The first cancel finds the timer pending and returns TRUE. The second returns FALSE because
    // nothing is left to cancel.
    EXPECT_TRUE(KeCancelTimer(&timer));
    EXPECT_FALSE(KeCancelTimer(&timer));
}

struct WorkRecord {
    PIO_WORKITEM item;
    std::atomic<int> irql{-1};
    KEVENT done;
};

VOID NTAPI RecordWork(PDEVICE_OBJECT, PVOID context)
{
    auto *r = static_cast<WorkRecord *>(context);
    r->irql = KeGetCurrentIrql();
    IoFreeWorkItem(r->item);  // a work item may free itself
    KeSetEvent(&r->done, 0, FALSE);
}

TEST_F(StandIn, WorkItemsRunAtPassiveLevel)
{
    DEVICE_OBJECT device = {};
    WorkRecord record;
    KeInitializeEvent(&record.done, NotificationEvent, FALSE);
    record.item = IoAllocateWorkItem(&device);
    ASSERT_NE(record.item, nullptr);
    // The work item is queued from dispatch level but must run at passive level.
    AtDispatch([&] { IoQueueWorkItem(record.item, RecordWork, DelayedWorkQueue, &record); });
    LARGE_INTEGER t = Relative(600000);
    EXPECT_EQ(KeWaitForSingleObject(&record.done, Executive, KernelMode, FALSE, &t), STATUS_SUCCESS);
    EXPECT_EQ(record.irql.load(), PASSIVE_LEVEL);
}

TEST_F(StandIn, RemoveLockWaitsForItsHolders)
{
    IO_REMOVE_LOCK lock;
    IoInitializeRemoveLock(&lock, 0, 0, 0);
    int tag1, tag2;
    ASSERT_EQ(IoAcquireRemoveLock(&lock, &tag1), STATUS_SUCCESS);
    ASSERT_EQ(IoAcquireRemoveLock(&lock, &tag2), STATUS_SUCCESS);
    std::atomic<bool> released{false};
    std::thread holder([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        released = true;
        IoReleaseRemoveLock(&lock, &tag2);
    });
    // This blocks until tag2 is released. The holder sets released before releasing, so a true
    // value proves the wait lasted until then. Any acquire after the wait fails with
    // STATUS_DELETE_PENDING.
    IoReleaseRemoveLockAndWait(&lock, &tag1);
    EXPECT_TRUE(released.load());
    holder.join();
    EXPECT_EQ(IoAcquireRemoveLock(&lock, &tag1), STATUS_DELETE_PENDING);
    kstest::ClearViolations();  // acquiring after the wait is the point of the check
}

// A two-driver stack: the lower one pends every IRP until cancelled or
// completed by the test; the upper one owns the IRP.
struct LowerDriver {
    DRIVER_OBJECT driver = {};
    DEVICE_OBJECT device = {};
    PIRP pending = nullptr;
    // Dispatch marks the IRP pending, keeps it and installs Cancel. The IRP stays with the lower
    // driver until it is cancelled or the test completes it.
    static NTSTATUS NTAPI Dispatch(PDEVICE_OBJECT d, PIRP irp)
    {
        auto *self = static_cast<LowerDriver *>(d->DeviceExtension);
        IoMarkIrpPending(irp);
        self->pending = irp;
        (void)IoSetCancelRoutine(irp, Cancel);
        return STATUS_PENDING;
    }
    static VOID NTAPI Cancel(PDEVICE_OBJECT, PIRP irp)
    {
        // A cancel routine is entered holding the cancel spin lock, so it releases it at
        // CancelIrql before completing the IRP.
        IoReleaseCancelSpinLock(irp->CancelIrql);
        irp->IoStatus.Status = STATUS_CANCELLED;
        IoCompleteRequest(irp, IO_NO_INCREMENT);
    }
    LowerDriver()
    {
        driver.MajorFunction[IRP_MJ_INTERNAL_DEVICE_CONTROL] = Dispatch;
        device.StackSize = 1;
        device.DriverObject = &driver;
        // The device extension points back at this LowerDriver so that Dispatch can find its
        // record.
        device.DeviceExtension = this;
    }
};

struct Completion {
    int calls = 0;
    NTSTATUS status = STATUS_PENDING;
};

NTSTATUS NTAPI OnComplete(PDEVICE_OBJECT, PIRP irp, PVOID context)
{
    auto *c = static_cast<Completion *>(context);
    ++c->calls;
    c->status = irp->IoStatus.Status;
    // STATUS_MORE_PROCESSING_REQUIRED stops completion here, so the test keeps the IRP and can
    // reuse and free it.
    return STATUS_MORE_PROCESSING_REQUIRED;
}

TEST_F(StandIn, IrpsCompleteThroughTheirStackAndCancel)
{
    LowerDriver lower;
    // The stack size comes from the lower device. The completion routine is set to run on success,
    // error and cancel.
    PIRP irp = IoAllocateIrp(lower.device.StackSize, FALSE);
    ASSERT_NE(irp, nullptr);
    Completion completion;
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
    IoSetCompletionRoutine(irp, OnComplete, &completion, TRUE, TRUE, TRUE);
    EXPECT_EQ(IoCallDriver(&lower.device, irp), STATUS_PENDING);
    EXPECT_EQ(lower.pending, irp);
    EXPECT_EQ(completion.calls, 0);
    // Cancelling runs Cancel at once, so the completion routine has been called once, with
    // STATUS_CANCELLED.
    EXPECT_TRUE(IoCancelIrp(irp));
    EXPECT_EQ(completion.calls, 1);
    EXPECT_EQ(completion.status, STATUS_CANCELLED);
    EXPECT_FALSE(IoCancelIrp(irp));  // no cancel routine any more

    // Reused for a second round that the lower driver completes itself.
    IoReuseIrp(irp, STATUS_SUCCESS);
    next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
    IoSetCompletionRoutine(irp, OnComplete, &completion, TRUE, TRUE, TRUE);
    IoCallDriver(&lower.device, irp);
    // A non-null return means the cancel routine had not run yet, so this path owns the
    // completion.
    ASSERT_TRUE(IoSetCancelRoutine(irp, nullptr) != nullptr);
    irp->IoStatus.Status = STATUS_SUCCESS;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    EXPECT_EQ(completion.calls, 2);
    EXPECT_EQ(completion.status, STATUS_SUCCESS);
    // The test allocated the IRP and stopped its completion, so the test also frees it.
    IoFreeIrp(irp);
}

TEST_F(StandIn, RegistryKeysLiveInMemory)
{
    DEVICE_OBJECT pdo = {};
    HANDLE root = nullptr, key = nullptr;
    ASSERT_EQ(IoOpenDeviceRegistryKey(&pdo, PLUGPLAY_REGKEY_DRIVER, KEY_ALL_ACCESS, &root), STATUS_SUCCESS);
    UNICODE_STRING name;
    RtlInitUnicodeString(&name, L"Settings");
    OBJECT_ATTRIBUTES attributes;
    // The Settings key is opened relative to the device's driver key held in root.
    InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, root, nullptr);
    ULONG disposition = 0;
    ASSERT_EQ(ZwCreateKey(&key, KEY_ALL_ACCESS, &attributes, 0, nullptr, 0, &disposition), STATUS_SUCCESS);
    EXPECT_EQ(disposition, ULONG(REG_CREATED_NEW_KEY));
    UNICODE_STRING value;
    RtlInitUnicodeString(&value, L"Contrast");
    ULONG data = 21;
    EXPECT_EQ(ZwSetValueKey(key, &value, 0, REG_DWORD, &data, sizeof data), STATUS_SUCCESS);
    ULONG read = 0;
    // The lookup succeeds with SETTINGS and contrast in different case from how they were written.
    EXPECT_TRUE(kstest::RegGetDword(&pdo, "SETTINGS", "contrast", &read));
    EXPECT_EQ(read, 21u);
    UCHAR small[14];
    ULONG length = 0;
    // KEY_VALUE_PARTIAL_INFORMATION has 12 bytes before Data, so a DWORD needs 16 bytes. The
    // 14-byte buffer gets STATUS_BUFFER_OVERFLOW, and length reports the 16 bytes needed.
    EXPECT_EQ(ZwQueryValueKey(key, &value, KeyValuePartialInformation, small, sizeof small, &length),
              STATUS_BUFFER_OVERFLOW);
    EXPECT_EQ(length, FIELD_OFFSET(KEY_VALUE_PARTIAL_INFORMATION, Data) + 4);
    // Both root and key are open here. Both are closed, and the in-memory keys forgotten, before
    // TearDown checks for zero open handles.
    EXPECT_EQ(kstest::OpenRegistryHandles(), 2);
    ZwClose(key);
    ZwClose(root);
    kstest::RegForget(&pdo);
}

}  // namespace
