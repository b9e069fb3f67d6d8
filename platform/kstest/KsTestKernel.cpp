// User-mode stand-in for the ntoskrnl services the camera driver calls:
// IRQL, spin locks, pool, dispatcher objects and waits, the virtual clock,
// timers and DPCs, work items, remove locks, IRPs and cancellation, DbgPrint.
#include "platform/kstest/KsTest.h"
#include "platform/kstest/KsTestInternal.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

namespace kstest {
namespace {

// Packs four characters with the first in the lowest byte, so copying the ULONG's bytes back, as
// DescribeOutstandingPool does, gives them in order: Tag('W','o','r','k') prints as Work.
constexpr ULONG Tag(char a, char b, char c, char d) {
  return ULONG(UCHAR(a)) | ULONG(UCHAR(b)) << 8 | ULONG(UCHAR(c)) << 16 | ULONG(UCHAR(d)) << 24;
}

// PoolFree runs with this held and therefore writes g_violations directly; calling Violation there
// would lock it a second time.
std::mutex g_stateMutex;  // violations, debug lines, pool bookkeeping
std::vector<std::string> g_violations;
std::vector<std::string> g_debugLines;

// Dispatcher object types as the kernel numbers them (not in mingw's headers).
constexpr UCHAR MutantObject = 2;
// Consume auto-resets synchronization timers by this value; notification timers stay signalled
// until set again.
constexpr UCHAR TimerNotificationObject = 8;
constexpr UCHAR TimerSynchronizationObject = 9;

thread_local KIRQL t_irql = PASSIVE_LEVEL;
// Never read; only its per-thread address matters, and spin locks and mutex ownership compare
// against it.
thread_local char t_threadIdentity;  // its address names the thread

}  // namespace

void Violation(const std::string& what) {
  std::lock_guard<std::mutex> lock(g_stateMutex);
  g_violations.push_back(what);
}

std::vector<std::string> Violations() {
  std::lock_guard<std::mutex> lock(g_stateMutex);
  return g_violations;
}

void ClearViolations() {
  std::lock_guard<std::mutex> lock(g_stateMutex);
  g_violations.clear();
}

std::vector<std::string> DebugLines() {
  std::lock_guard<std::mutex> lock(g_stateMutex);
  return g_debugLines;
}

bool DebugContains(const char* text) {
  std::lock_guard<std::mutex> lock(g_stateMutex);
  for (const auto& line : g_debugLines)
    if (line.find(text) != std::string::npos) return true;
  return false;
}

void ClearDebugLines() {
  std::lock_guard<std::mutex> lock(g_stateMutex);
  g_debugLines.clear();
}

KIRQL CurrentIrql() { return t_irql; }
void SetIrql(KIRQL irql) { t_irql = irql; }
PKTHREAD CurrentThread() { return reinterpret_cast<PKTHREAD>(&t_threadIdentity); }

void RequirePassive(const char* service) {
  // Only reports; the service still runs at the raised level.
  if (t_irql > PASSIVE_LEVEL) Violation(std::string(service) + " called at IRQL " + std::to_string(t_irql));
}

// ---------------------------------------------------------------- pool

namespace {

// Fresh blocks carry kAllocFill, so memory read before it is written is not zero; freed blocks get
// kFreeFill, which QuarantineIntact checks.
constexpr unsigned char kAllocFill = 0xCD;
constexpr unsigned char kFreeFill = 0xDD;
// Bytes of guard pattern before and after every block; PoolFree reports a change in either as an
// overrun.
constexpr size_t kGuard = 16;
// Freed blocks stay allocated from malloc until their total passes 64 MiB, so malloc cannot reuse
// them and a later write into one can still be seen.
constexpr size_t kQuarantineLimit = 64u << 20;

struct PoolBlock {
  size_t size;
  ULONG tag;
};
// Live blocks by the address the driver got; a pointer not found here, including one already
// freed, is reported on free.
std::map<void*, PoolBlock> g_pool;
std::deque<std::pair<void*, size_t>> g_quarantine;
size_t g_quarantineBytes = 0;
// -1 means no limit; a positive count is spent one per allocation, and at 0 every allocation
// fails.
long g_allocationsLeft = -1;
// Set when a block leaving quarantine had lost its fill, since that block cannot be checked again.
bool g_freedTouched = false;

bool QuarantineIntact(const std::pair<void*, size_t>& block) {
  const unsigned char* p = static_cast<const unsigned char*>(block.first);
  for (size_t i = 0; i < block.second; ++i)
    if (p[i] != kFreeFill) return false;
  return true;
}

}  // namespace

void* PoolAllocate(POOL_TYPE type, SIZE_T size, ULONG tag) {
  // Odd pool type values count as paged, apart from NonPagedPoolNx.
  bool paged = (type & 1) != 0 && type != NonPagedPoolNx;
  // The violation is recorded but the allocation still goes ahead.
  if (paged && t_irql >= DISPATCH_LEVEL) Violation("paged pool allocated at dispatch level");
  std::lock_guard<std::mutex> lock(g_stateMutex);
  // After FailPoolAllocationsAfter(2) the next two calls succeed, and the third and all later ones
  // return null until -1 is set.
  if (g_allocationsLeft == 0) return nullptr;
  if (g_allocationsLeft > 0) --g_allocationsLeft;
  // The layout is guard, block, guard; the driver gets the address just past the first guard.
  unsigned char* raw = static_cast<unsigned char*>(std::malloc(size + 2 * kGuard));
  if (!raw) return nullptr;
  std::memset(raw, 0xAB, kGuard);
  std::memset(raw + kGuard, kAllocFill, size);
  std::memset(raw + kGuard + size, 0xAB, kGuard);
  void* p = raw + kGuard;
  g_pool[p] = PoolBlock{size, tag};
  return p;
}

void PoolFree(void* p) {
  // Checked before g_stateMutex is taken, so Violation may lock it here.
  if (!p) {
    Violation("ExFreePool(NULL)");
    return;
  }
  std::lock_guard<std::mutex> lock(g_stateMutex);
  auto it = g_pool.find(p);
  if (it == g_pool.end()) {
    // Double frees land here too, because a freed block was erased from g_pool.
    g_violations.push_back("free of memory that is not an allocated pool block");
    return;
  }
  size_t size = it->second.size;
  unsigned char* raw = static_cast<unsigned char*>(p) - kGuard;
  // One report per block, however many guard bytes changed.
  for (size_t i = 0; i < kGuard; ++i)
    if (raw[i] != 0xAB || raw[kGuard + size + i] != 0xAB) {
      g_violations.push_back("pool block overrun (guard bytes changed)");
      break;
    }
  g_pool.erase(it);
  std::memset(p, kFreeFill, size);
  g_quarantine.emplace_back(p, size);
  g_quarantineBytes += size;
  // The oldest blocks leave first, each checked one last time before its memory is really freed.
  while (g_quarantineBytes > kQuarantineLimit) {
    auto old = g_quarantine.front();
    g_quarantine.pop_front();
    if (!QuarantineIntact(old)) g_freedTouched = true;
    g_quarantineBytes -= old.second;
    std::free(static_cast<unsigned char*>(old.first) - kGuard);
  }
}

size_t OutstandingPoolBlocks() {
  std::lock_guard<std::mutex> lock(g_stateMutex);
  return g_pool.size();
}

std::string DescribeOutstandingPool() {
  std::lock_guard<std::mutex> lock(g_stateMutex);
  std::string out;
  for (const auto& b : g_pool) {
    char tag[5] = {};
    std::memcpy(tag, &b.second.tag, 4);
    out += std::string(tag) + ":" + std::to_string(b.second.size) + " ";
  }
  return out;
}

bool FreedPoolUntouched() {
  std::lock_guard<std::mutex> lock(g_stateMutex);
  // Blocks already evicted count through g_freedTouched; those still in quarantine are checked
  // now.
  bool intact = !g_freedTouched;
  for (const auto& block : g_quarantine)
    if (!QuarantineIntact(block)) intact = false;
  return intact;
}

void ForgetFreedPool() {
  std::lock_guard<std::mutex> lock(g_stateMutex);
  // Returns the quarantined memory to malloc, so a reset does not keep up to 64 MiB of freed
  // blocks.
  for (const auto& block : g_quarantine) std::free(static_cast<unsigned char*>(block.first) - kGuard);
  g_quarantine.clear();
  g_quarantineBytes = 0;
  g_freedTouched = false;
}

void FailPoolAllocationsAfter(long n) {
  std::lock_guard<std::mutex> lock(g_stateMutex);
  g_allocationsLeft = n;
}

// ---------------------------------------------------------------- clock

namespace {
std::mutex g_clockMutex;
std::condition_variable g_clockChanged;
using Clock = std::chrono::steady_clock;
// Virtual time is g_virtualBase plus scaled real time since g_realBase; every change of scale or
// hold rebases both, so the virtual clock never jumps.
Clock::time_point g_realBase = Clock::now();
LONGLONG g_virtualBase = 132000000000000000LL;  // a plausible system time
// Never zero, because SetTimeScale turns 0 into 1, and the divisions below depend on that.
unsigned g_scale = 1;
bool g_held = false;
// How long anything waits on a held clock before the wait is reported.
constexpr auto kHeldClockCap = std::chrono::seconds(20);

// Needs g_clockMutex held. Units are 100 ns: at scale 1000, one real millisecond adds 1,000,000 /
// 100 * 1000 = 10,000,000 units, one virtual second.
LONGLONG NowLocked() {
  if (g_held) return g_virtualBase;
  auto real = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - g_realBase).count();
  return g_virtualBase + real / 100 * g_scale;
}

bool TimeHeld() {
  std::lock_guard<std::mutex> lock(g_clockMutex);
  return g_held;
}
}  // namespace

LONGLONG Now() {
  std::lock_guard<std::mutex> lock(g_clockMutex);
  return NowLocked();
}

void SetTimeScale(unsigned scale) {
  std::lock_guard<std::mutex> lock(g_clockMutex);
  // Rebasing first keeps the virtual time reached so far, so only the rate changes from here on.
  g_virtualBase = NowLocked();
  g_realBase = Clock::now();
  g_scale = scale ? scale : 1;
}

// Converts a virtual span to real time at the current scale: 3 s of timeout is 30,000,000 units,
// which at scale 1000 is 3,000,000 ns, or 3 ms. Negative spans count as zero.
std::chrono::nanoseconds RealFromVirtual(LONGLONG units) {
  std::lock_guard<std::mutex> lock(g_clockMutex);
  if (units < 0) units = 0;
  return std::chrono::nanoseconds(units * 100 / g_scale);
}

// Sleeps until the virtual clock has moved `units` on; a held clock keeps
// the sleeper waiting until it is let go.
void SleepVirtual(LONGLONG units) {
  // The end is fixed in virtual time up front, and the cap in real time.
  const LONGLONG until = Now() + (units < 0 ? 0 : units);
  const auto cap = Clock::now() + kHeldClockCap;
  std::unique_lock<std::mutex> lock(g_clockMutex);
  for (;;) {
    const LONGLONG left = until - NowLocked();
    if (left <= 0) return;
    // A held clock does not move, so the sleeper waits for HoldTime to notify; only if the cap
    // passes with the clock still held is it reported and released.
    if (g_held) {
      if (g_clockChanged.wait_until(lock, cap) == std::cv_status::timeout && g_held) {
        lock.unlock();
        Violation("delay on a held clock never ended");
        return;
      }
      continue;
    }
    // An early wake-up is harmless, because the loop recomputes what is left from the clock.
    g_clockChanged.wait_for(lock, std::chrono::nanoseconds(left * 100 / g_scale));
  }
}

// ---------------------------------------------------------------- dispatcher objects

// ---------------------------------------------------------------- dispatcher objects

namespace {
// Guards SignalState and mutex ownership of every dispatcher object; all waiters share
// g_dispatchChanged and recheck their own object on each wake-up.
std::mutex g_dispatchMutex;
std::condition_variable g_dispatchChanged;
constexpr auto kUnboundedWaitCap = std::chrono::seconds(20);

// A mutex is also satisfied for the thread that already owns it, which makes it recursive.
bool Satisfied(DISPATCHER_HEADER* h, PKTHREAD self) {
  if (h->Type == MutantObject) {
    auto* m = reinterpret_cast<PKMUTEX>(h);
    return h->SignalState > 0 || m->OwnerThread == self;
  }
  return h->SignalState > 0;
}

void Consume(DISPATCHER_HEADER* h, PKTHREAD self) {
  if (h->Type == MutantObject) {
    auto* m = reinterpret_cast<PKMUTEX>(h);
    // SignalState goes to 0 on the first acquire and below 0 on each recursive one; KeReleaseMutex
    // counts it back up.
    --h->SignalState;
    m->OwnerThread = self;
  } else if (h->Type == SynchronizationEvent || h->Type == TimerSynchronizationObject) {
    // Synchronization events and timers reset as they satisfy one waiter; notification ones stay
    // signalled.
    h->SignalState = 0;
  }
}
}  // namespace

void SignalDispatcher(DISPATCHER_HEADER* h, LONG state) {
  std::lock_guard<std::mutex> lock(g_dispatchMutex);
  h->SignalState = state;
  g_dispatchChanged.notify_all();
}

NTSTATUS WaitDispatcher(DISPATCHER_HEADER* h, PLARGE_INTEGER timeout) {
  bool bounded = timeout != nullptr;
  // A zero timeout is a poll and is allowed at dispatch level; any other wait there is reported
  // but still performed.
  if (t_irql >= DISPATCH_LEVEL && !(bounded && timeout->QuadPart == 0)) Violation("wait at dispatch level");
  // A bounded wait ends on the virtual clock, so a held clock never ends it;
  // an unbounded wait, or one on a held clock, that lasts the cap in real
  // time is reported and given up.
  LONGLONG deadline = 0;
  // Negative timeouts are relative to now and positive ones absolute; a zero timeout gives
  // deadline 0, so an unsatisfied poll returns STATUS_TIMEOUT on the first pass.
  if (bounded) deadline = timeout->QuadPart < 0 ? Now() - timeout->QuadPart : timeout->QuadPart;
  const auto cap = Clock::now() + kUnboundedWaitCap;
  PKTHREAD self = CurrentThread();
  std::unique_lock<std::mutex> lock(g_dispatchMutex);
  while (!Satisfied(h, self)) {
    auto until = cap;
    bool held = false;
    if (bounded) {
      const LONGLONG left = deadline - Now();
      if (left <= 0) return STATUS_TIMEOUT;
      // While the clock is held the wait sleeps until the cap, since no virtual deadline can
      // arrive; otherwise it sleeps for the real time that is left.
      held = TimeHeld();
      if (!held) until = Clock::now() + RealFromVirtual(left);
    }
    // A timeout alone does not end a bounded wait on a running clock: the loop goes round and
    // returns STATUS_TIMEOUT once the virtual deadline has passed.
    if (g_dispatchChanged.wait_until(lock, until) == std::cv_status::timeout && !Satisfied(h, self) &&
        (!bounded || held) && Clock::now() >= cap) {
      lock.unlock();
      Violation(bounded ? "wait on a held clock never satisfied" : "wait without timeout never satisfied");
      return STATUS_TIMEOUT;
    }
  }
  // Still under g_dispatchMutex, so no other waiter can consume the same signal.
  Consume(h, self);
  return STATUS_SUCCESS;
}

// ---------------------------------------------------------------- DPC and work item threads

namespace {

// due is absolute virtual time in 100 ns units; a periodMs above zero re-arms the timer after each
// expiry.
struct TimerState {
  LONGLONG due;  // virtual time
  LONG periodMs;
  PKDPC dpc;
};

struct WorkItem {
  PDEVICE_OBJECT device;
  PIO_WORKITEM_ROUTINE routine;
  PVOID context;
  // True from QueueWork until WorkLoop takes the item, which happens before its routine runs.
  bool queued;
};

// Two lazily started threads stand in for deferred execution: one expires timers and runs DPCs at
// dispatch level, the other runs work items at passive level. m_mutex guards all queues and
// counters, m_changed wakes the threads and m_idle wakes those waiting for quiet.
class Engine {
 public:
  // The engine is a function-local static, so this runs at process exit and joins both threads.
  ~Engine() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_quit = true;
    }
    m_changed.notify_all();
    if (m_dpcThread.joinable()) m_dpcThread.join();
    if (m_workThread.joinable()) m_workThread.join();
  }

  void SetTimer(PKTIMER timer, LONGLONG due, LONG periodMs, PKDPC dpc) {
    Start();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_timers[timer] = TimerState{due, periodMs, dpc};
    m_changed.notify_all();
  }

  // The clock moved in another way than by running (held, let go, rescaled).
  void ClockChanged() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_changed.notify_all();
  }

  bool CancelTimer(PKTIMER timer) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_timers.erase(timer) != 0;
  }

  bool QueueDpc(PKDPC dpc) {
    Start();
    std::lock_guard<std::mutex> lock(m_mutex);
    // A DPC already in the queue is not queued twice, and the call then returns false.
    if (!EnqueueDpc(dpc)) return false;
    m_changed.notify_all();
    return true;
  }

  bool RemoveDpc(PKDPC dpc) {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto it = m_dpcs.begin(); it != m_dpcs.end(); ++it)
      if (*it == dpc) {
        m_dpcs.erase(it);
        return true;
      }
    return false;
  }

  void QueueWork(WorkItem* item) {
    Start();
    std::lock_guard<std::mutex> lock(m_mutex);
    // A second queue before the first run is reported and ignored.
    if (item->queued) {
      Violation("work item queued twice");
      return;
    }
    item->queued = true;
    m_work.push_back(item);
    m_changed.notify_all();
  }

  bool IsQueued(WorkItem* item) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return item->queued;
  }

  // Waits until no DPC is queued or running (not from the DPC thread).
  void FlushDpcs() {
    // A DPC waiting for DPCs to finish would wait for itself, so the call is refused.
    if (std::this_thread::get_id() == m_dpcThread.get_id()) {
      Violation("KeFlushQueuedDpcs from a DPC");
      return;
    }
    std::unique_lock<std::mutex> lock(m_mutex);
    m_idle.wait_for(lock, std::chrono::seconds(20), [this] { return m_dpcs.empty() && m_dpcBusy == 0; });
  }

  bool WaitIdle(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(m_mutex);
    // Pending timers do not count as busy; only queued or running DPCs and work items do.
    return m_idle.wait_for(lock, limit, [this] { return m_work.empty() && m_dpcs.empty() && m_busy == 0; });
  }

 private:
  // Queues the DPC unless it is queued already; under m_mutex.
  bool EnqueueDpc(PKDPC dpc) {
    for (auto* d : m_dpcs)
      if (d == dpc) return false;
    m_dpcs.push_back(dpc);
    return true;
  }

  // Threads start on the first timer, DPC or work item, so a test that uses none creates none.
  void Start() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_started) return;
    m_started = true;
    m_dpcThread = std::thread([this] { DpcLoop(); });
    m_workThread = std::thread([this] { WorkLoop(); });
  }

  void DpcLoop() {
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_quit) {
      LONGLONG now = Now();
      const bool held = TimeHeld();
      auto next = Clock::now() + std::chrono::milliseconds(50);
      for (auto it = m_timers.begin(); it != m_timers.end();) {
        if (it->second.due <= now) {
          PKTIMER timer = it->first;
          PKDPC dpc = it->second.dpc;
          if (it->second.periodMs > 0) {
            // A periodic timer is re-armed from the time it was seen to expire; milliseconds
            // become 100 ns units by multiplying by 10,000.
            it->second.due = now + LONGLONG(it->second.periodMs) * 10000;
            ++it;
          } else {
            it = m_timers.erase(it);
          }
          // As in the kernel, the DPC is queued at the moment the timer
          // fires, so KeRemoveQueueDpc can still take it back; the signal
          // itself counts as a running DPC, so a flush does not return while
          // the timer is still being touched (its owner may free it then).
          if (dpc) EnqueueDpc(dpc);
          // Counting the signal as busy keeps FlushDpcs and WaitIdle waiting until the timer
          // object is no longer touched.
          ++m_busy;
          ++m_dpcBusy;
          // m_mutex is dropped before SignalDispatcher takes g_dispatchMutex, so the thread never
          // holds the two together here.
          lock.unlock();
          SignalDispatcher(&timer->Header, 1);
          lock.lock();
          --m_busy;
          --m_dpcBusy;
          // Timers may have been set or cancelled meanwhile: scan afresh.
          now = Now();
          it = m_timers.begin();
          continue;
        }
        // With the clock held no timer can come due, so the 50 ms wake-up stays as it is.
        if (!held) {
          const auto due = Clock::now() + RealFromVirtual(it->second.due - now);
          if (due < next) next = due;
        }
        ++it;
      }
      // One DPC runs per pass; the loop then checks the timers again.
      if (!m_dpcs.empty()) {
        PKDPC dpc = m_dpcs.front();
        m_dpcs.pop_front();
        ++m_busy;
        ++m_dpcBusy;
        lock.unlock();
        // The routine runs at dispatch level with m_mutex released, so it may queue further DPCs,
        // timers or work.
        t_irql = DISPATCH_LEVEL;
        dpc->DeferredRoutine(dpc, dpc->DeferredContext, dpc->SystemArgument1, dpc->SystemArgument2);
        if (t_irql != DISPATCH_LEVEL) Violation("DPC returned at another IRQL");
        t_irql = PASSIVE_LEVEL;
        lock.lock();
        --m_busy;
        --m_dpcBusy;
        m_idle.notify_all();
        continue;
      }
      m_idle.notify_all();
      m_changed.wait_until(lock, next);
    }
  }

  void WorkLoop() {
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_quit) {
      if (m_work.empty()) {
        m_idle.notify_all();
        m_changed.wait(lock);
        continue;
      }
      WorkItem* item = m_work.front();
      m_work.pop_front();
      // Cleared before the routine runs, so the routine may queue its own item again.
      item->queued = false;
      ++m_busy;
      PDEVICE_OBJECT device = item->device;
      PIO_WORKITEM_ROUTINE routine = item->routine;
      PVOID context = item->context;
      lock.unlock();
      // The routine may free its own work item, so nothing of it is read after.
      routine(device, context);
      // A routine that leaves IRQL raised is reported, and this thread is put back to passive
      // either way.
      if (t_irql != PASSIVE_LEVEL) Violation("work item returned above passive level");
      t_irql = PASSIVE_LEVEL;
      lock.lock();
      --m_busy;
      m_idle.notify_all();
    }
  }

  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::condition_variable m_idle;
  std::map<PKTIMER, TimerState> m_timers;
  std::deque<PKDPC> m_dpcs;
  std::deque<WorkItem*> m_work;
  // Items running on either thread; m_dpcBusy counts only the DPC thread's, which is all FlushDpcs
  // waits for.
  int m_busy = 0;
  int m_dpcBusy = 0;
  bool m_started = false;
  bool m_quit = false;
  std::thread m_dpcThread;
  std::thread m_workThread;
};

Engine& TheEngine() {
  static Engine engine;
  return engine;
}

}  // namespace

void HoldTime(bool hold) {
  {
    std::lock_guard<std::mutex> lock(g_clockMutex);
    // Rebasing before the flag changes freezes the clock at the present virtual time, or resumes
    // it from the frozen value without a jump.
    g_virtualBase = NowLocked();
    g_realBase = Clock::now();
    g_held = hold;
    g_clockChanged.notify_all();
  }
  {
    // Each group of waiters is woken under its own lock in turn, so every sleeper recomputes its
    // deadline against the new clock state.
    std::lock_guard<std::mutex> lock(g_dispatchMutex);
    g_dispatchChanged.notify_all();
  }
  TheEngine().ClockChanged();
}

bool WaitIdle(unsigned realMilliseconds) { return TheEngine().WaitIdle(std::chrono::milliseconds(realMilliseconds)); }

void Reset() {
  ClearViolations();
  ClearDebugLines();
  ForgetFreedPool();
  FailPoolAllocationsAfter(-1);
  // The clock is released before the scale is reset, so the default state is running at scale 1.
  HoldTime(false);
  SetTimeScale(1);
  ResetRegistry();
  ResetKs();
  ResetStreaming();
}

}  // namespace kstest

using namespace kstest;

// ---------------------------------------------------------------- exported services

extern "C" {

KIRQL KsTestGetCurrentIrql(void) { return CurrentIrql(); }

KIRQL KsTestRaiseIrql(KIRQL newIrql) {
  KIRQL old = CurrentIrql();
  // Reported, but the IRQL is still changed as asked.
  if (newIrql < old) Violation("KeRaiseIrql to a lower IRQL");
  SetIrql(newIrql);
  return old;
}

VOID KsTestLowerIrql(KIRQL newIrql) {
  if (newIrql > CurrentIrql()) Violation("KeLowerIrql to a higher IRQL");
  SetIrql(newIrql);
}

PKTHREAD KsTestGetCurrentThread(void) { return CurrentThread(); }

VOID KsTestQuerySystemTime(PLARGE_INTEGER currentTime) { currentTime->QuadPart = Now(); }

ULONG __cdecl DbgPrint(PCSTR format, ...) {
  char line[1024];
  va_list args;
  va_start(args, format);
  // Output longer than the buffer is cut to 1023 characters.
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  std::lock_guard<std::mutex> lock(g_stateMutex);
  g_debugLines.emplace_back(line);
  return 0;
}

PVOID NTAPI ExAllocatePoolWithTag(POOL_TYPE type, SIZE_T size, ULONG tag) { return PoolAllocate(type, size, tag); }
PVOID NTAPI ExAllocatePool(POOL_TYPE type, SIZE_T size) { return PoolAllocate(type, size, Tag('N', 'o', 'n', 'e')); }
VOID NTAPI ExFreePoolWithTag(PVOID p, ULONG) { PoolFree(p); }
VOID NTAPI ExFreePool(PVOID p) { PoolFree(p); }

// Spin locks hold the owning thread's identity so that a second acquire by
// the owner (a real dead-lock) and a release by a stranger are caught.
KIRQL NTAPI KeAcquireSpinLockRaiseToDpc(PKSPIN_LOCK lock) {
  KIRQL old = CurrentIrql();
  if (old > DISPATCH_LEVEL) Violation("spin lock acquired above dispatch level");
  SetIrql(DISPATCH_LEVEL);
  KeAcquireSpinLockAtDpcLevel(lock);
  return old;
}

VOID NTAPI KeAcquireSpinLockAtDpcLevel(PKSPIN_LOCK lock) {
  if (CurrentIrql() < DISPATCH_LEVEL) Violation("KeAcquireSpinLockAtDpcLevel below dispatch level");
  ULONG_PTR self = reinterpret_cast<ULONG_PTR>(CurrentThread());
  // A lock word holds the owner's thread identity, or 0 when free; the owner acquiring again would
  // spin forever, so it is reported and the call returns at once.
  if (__atomic_load_n(lock, __ATOMIC_ACQUIRE) == self) {
    Violation("spin lock acquired again by its owner (dead-lock)");
    return;
  }
  ULONG_PTR expected = 0;
  while (!__atomic_compare_exchange_n(lock, &expected, self, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED)) {
    // A failed exchange writes the current owner into expected, so it is set back to 0 before the
    // next try.
    expected = 0;
    std::this_thread::yield();
  }
}

VOID NTAPI KeReleaseSpinLockFromDpcLevel(PKSPIN_LOCK lock) {
  ULONG_PTR self = reinterpret_cast<ULONG_PTR>(CurrentThread());
  if (__atomic_load_n(lock, __ATOMIC_ACQUIRE) != self)
    Violation("spin lock released by a thread that does not hold it");
  if (CurrentIrql() < DISPATCH_LEVEL) Violation("spin lock released below dispatch level");
  __atomic_store_n(lock, 0, __ATOMIC_RELEASE);
}

VOID NTAPI KeReleaseSpinLock(PKSPIN_LOCK lock, KIRQL newIrql) {
  KeReleaseSpinLockFromDpcLevel(lock);
  SetIrql(newIrql);
}

VOID NTAPI KeInitializeEvent(PRKEVENT event, EVENT_TYPE type, BOOLEAN state) {
  std::memset(event, 0, sizeof *event);
  // Type holds the EVENT_TYPE itself, which is what Consume compares with SynchronizationEvent.
  event->Header.Type = static_cast<UCHAR>(type);
  event->Header.Size = sizeof *event / sizeof(LONG);
  event->Header.SignalState = state ? 1 : 0;
  InitializeListHead(&event->Header.WaitListHead);
}

LONG NTAPI KeSetEvent(PRKEVENT event, KPRIORITY, BOOLEAN) {
  LONG old = event->Header.SignalState;
  // Wakes every waiter; for a synchronization event the first one satisfied resets it again.
  SignalDispatcher(&event->Header, 1);
  return old;
}

LONG NTAPI KeResetEvent(PRKEVENT event) {
  LONG old = event->Header.SignalState;
  SignalDispatcher(&event->Header, 0);
  return old;
}

VOID NTAPI KeClearEvent(PRKEVENT event) { SignalDispatcher(&event->Header, 0); }

LONG NTAPI KeReadStateEvent(PRKEVENT event) {
  std::lock_guard<std::mutex> lock(g_dispatchMutex);
  return event->Header.SignalState;
}

VOID NTAPI KeInitializeMutex(PRKMUTEX mutex, ULONG) {
  std::memset(mutex, 0, sizeof *mutex);
  mutex->Header.Type = MutantObject;
  mutex->Header.SignalState = 1;
  InitializeListHead(&mutex->Header.WaitListHead);
}

LONG NTAPI KeReleaseMutex(PRKMUTEX mutex, BOOLEAN) {
  std::lock_guard<std::mutex> lock(g_dispatchMutex);
  if (mutex->OwnerThread != CurrentThread()) {
    Violation("mutex released by a thread that does not own it");
    return 0;
  }
  LONG old = mutex->Header.SignalState;
  // Only the release that brings the state back to 1, the last of any recursive ones, clears
  // ownership.
  if (++mutex->Header.SignalState == 1) mutex->OwnerThread = nullptr;
  g_dispatchChanged.notify_all();
  return old;
}

LONG NTAPI KeReadStateMutex(PRKMUTEX mutex) {
  std::lock_guard<std::mutex> lock(g_dispatchMutex);
  return mutex->Header.SignalState;
}

NTSTATUS NTAPI KeWaitForSingleObject(PVOID object, KWAIT_REASON, KPROCESSOR_MODE, BOOLEAN, PLARGE_INTEGER timeout) {
  return WaitDispatcher(static_cast<DISPATCHER_HEADER*>(object), timeout);
}

NTSTATUS NTAPI KeDelayExecutionThread(KPROCESSOR_MODE, BOOLEAN, PLARGE_INTEGER interval) {
  if (CurrentIrql() > APC_LEVEL) Violation("KeDelayExecutionThread above APC level");
  // Negative intervals are relative and positive ones an absolute virtual time; an absolute time
  // already past gives a negative span, which SleepVirtual treats as zero.
  LONGLONG units = interval->QuadPart < 0 ? -interval->QuadPart : interval->QuadPart - Now();
  SleepVirtual(units);
  return STATUS_SUCCESS;
}

VOID NTAPI KeInitializeTimerEx(PKTIMER timer, TIMER_TYPE type) {
  std::memset(timer, 0, sizeof *timer);
  timer->Header.Type = type == NotificationTimer ? TimerNotificationObject : TimerSynchronizationObject;
  InitializeListHead(&timer->Header.WaitListHead);
}

VOID NTAPI KeInitializeTimer(PKTIMER timer) { KeInitializeTimerEx(timer, NotificationTimer); }

BOOLEAN NTAPI KeSetTimerEx(PKTIMER timer, LARGE_INTEGER due, LONG periodMs, PKDPC dpc) {
  // Any pending expiry is cancelled and the signal cleared first, so a waiter sees only the new
  // one; the result tells whether the timer was still pending.
  bool wasSet = TheEngine().CancelTimer(timer);
  SignalDispatcher(&timer->Header, 0);
  TheEngine().SetTimer(timer, due.QuadPart < 0 ? Now() - due.QuadPart : due.QuadPart, periodMs, dpc);
  return wasSet;
}

BOOLEAN NTAPI KeSetTimer(PKTIMER timer, LARGE_INTEGER due, PKDPC dpc) { return KeSetTimerEx(timer, due, 0, dpc); }

BOOLEAN NTAPI KeCancelTimer(PKTIMER timer) { return TheEngine().CancelTimer(timer); }

BOOLEAN NTAPI KeReadStateTimer(PKTIMER timer) {
  std::lock_guard<std::mutex> lock(g_dispatchMutex);
  return timer->Header.SignalState != 0;
}

VOID NTAPI KeInitializeDpc(PRKDPC dpc, PKDEFERRED_ROUTINE routine, PVOID context) {
  std::memset(dpc, 0, sizeof *dpc);
  dpc->DeferredRoutine = routine;
  dpc->DeferredContext = context;
}

BOOLEAN NTAPI KeInsertQueueDpc(PRKDPC dpc, PVOID a1, PVOID a2) {
  // The arguments are stored even when the DPC is already queued, so the queued run sees the
  // latest pair.
  dpc->SystemArgument1 = a1;
  dpc->SystemArgument2 = a2;
  return TheEngine().QueueDpc(dpc);
}

BOOLEAN NTAPI KeRemoveQueueDpc(PRKDPC dpc) { return TheEngine().RemoveDpc(dpc); }

VOID NTAPI KeFlushQueuedDpcs(VOID) {
  RequirePassive("KeFlushQueuedDpcs");
  TheEngine().FlushDpcs();
}

// ---- work items

PIO_WORKITEM NTAPI IoAllocateWorkItem(PDEVICE_OBJECT device) {
  auto* item = static_cast<WorkItem*>(PoolAllocate(NonPagedPool, sizeof(WorkItem), Tag('W', 'o', 'r', 'k')));
  if (!item) return nullptr;
  *item = WorkItem{device, nullptr, nullptr, false};
  return reinterpret_cast<PIO_WORKITEM>(item);
}

VOID NTAPI IoQueueWorkItem(PIO_WORKITEM workItem, PIO_WORKITEM_ROUTINE routine, WORK_QUEUE_TYPE, PVOID context) {
  auto* item = reinterpret_cast<WorkItem*>(workItem);
  item->routine = routine;
  item->context = context;
  TheEngine().QueueWork(item);
}

VOID NTAPI IoFreeWorkItem(PIO_WORKITEM workItem) {
  auto* item = reinterpret_cast<WorkItem*>(workItem);
  if (TheEngine().IsQueued(item)) Violation("work item freed while queued");
  PoolFree(item);
}

// ---- remove locks (the free-build layout: no debug block)

VOID NTAPI IoInitializeRemoveLockEx(PIO_REMOVE_LOCK lock, ULONG, ULONG, ULONG, ULONG size) {
  if (size != sizeof(IO_REMOVE_LOCK)) Violation("remove lock of unexpected size");
  lock->Common.Removed = FALSE;
  // The count starts at 1, a bias that only IoReleaseRemoveLockAndWait drops.
  lock->Common.IoCount = 1;
  KeInitializeEvent(&lock->Common.RemoveEvent, SynchronizationEvent, FALSE);
}

NTSTATUS NTAPI IoAcquireRemoveLockEx(PIO_REMOVE_LOCK lock, PVOID, PCSTR, ULONG, ULONG) {
  LONG count = __atomic_add_fetch(&lock->Common.IoCount, 1, __ATOMIC_ACQ_REL);
  // A count of 1 or less here means it had already fallen to 0 before this acquire.
  if (count <= 1) Violation("remove lock acquired after it was released and waited for");
  // After removal the acquire is undone; if that drops the last reference it wakes the remover.
  if (lock->Common.Removed) {
    if (__atomic_sub_fetch(&lock->Common.IoCount, 1, __ATOMIC_ACQ_REL) == 0)
      KeSetEvent(&lock->Common.RemoveEvent, 0, FALSE);
    return STATUS_DELETE_PENDING;
  }
  return STATUS_SUCCESS;
}

VOID NTAPI IoReleaseRemoveLockEx(PIO_REMOVE_LOCK lock, PVOID, ULONG) {
  LONG count = __atomic_sub_fetch(&lock->Common.IoCount, 1, __ATOMIC_ACQ_REL);
  if (count < 0) Violation("remove lock released more often than acquired");
  if (count == 0) {
    if (!lock->Common.Removed) Violation("remove lock count reached zero without a remove");
    KeSetEvent(&lock->Common.RemoveEvent, 0, FALSE);
  }
}

VOID NTAPI IoReleaseRemoveLockAndWaitEx(PIO_REMOVE_LOCK lock, PVOID tag, ULONG size) {
  RequirePassive("IoReleaseRemoveLockAndWait");
  // Example: init gives 1 and the caller's acquire 2; the release makes 1 and dropping the bias 0,
  // so no wait. With one more holder the count goes 3, 2, 1 and the wait lasts until that holder's
  // release reaches 0.
  lock->Common.Removed = TRUE;
  // The caller's own acquire, then the bias taken at initialisation.
  IoReleaseRemoveLockEx(lock, tag, size);
  if (__atomic_sub_fetch(&lock->Common.IoCount, 1, __ATOMIC_ACQ_REL) > 0) {
    // Unbounded as in the kernel; the stand-in's cap reports a holder that never lets go.
    KeWaitForSingleObject(&lock->Common.RemoveEvent, Executive, KernelMode, FALSE, nullptr);
  }
}

// ---- IRPs, in the real layout so that the header's inline stack helpers work

VOID NTAPI IoInitializeIrp(PIRP irp, USHORT packetSize, CCHAR stackSize) {
  std::memset(irp, 0, packetSize);
  irp->Type = IO_TYPE_IRP;
  irp->Size = packetSize;
  irp->StackCount = stackSize;
  // Both start one past the stack, so IoGetNextIrpStackLocation gives the last slot: with two
  // locations CurrentLocation is 3 and the next slot has index 1.
  irp->CurrentLocation = stackSize + 1;
  InitializeListHead(&irp->ThreadListEntry);
  // Stack locations follow the IRP header in the same block that IoSizeOfIrp sized.
  irp->Tail.Overlay.CurrentStackLocation =
      reinterpret_cast<PIO_STACK_LOCATION>(reinterpret_cast<char*>(irp) + sizeof(IRP)) + stackSize;
}

PIRP NTAPI IoAllocateIrp(CCHAR stackSize, BOOLEAN) {
  USHORT size = IoSizeOfIrp(stackSize);
  auto* irp = static_cast<PIRP>(PoolAllocate(NonPagedPool, size, Tag('I', 'r', 'p', ' ')));
  if (irp) IoInitializeIrp(irp, size, stackSize);
  return irp;
}

VOID NTAPI IoReuseIrp(PIRP irp, NTSTATUS status) {
  UCHAR allocationFlags = irp->AllocationFlags;
  // Reinitialising zeroes the whole packet, so the allocation flags are carried across by hand.
  IoInitializeIrp(irp, irp->Size, irp->StackCount);
  irp->AllocationFlags = allocationFlags;
  irp->IoStatus.Status = status;
}

VOID NTAPI IoFreeIrp(PIRP irp) {
  if (irp->Type != IO_TYPE_IRP) Violation("IoFreeIrp of something that is not an IRP");
  irp->Type = 0;
  PoolFree(irp);
}

PIRP NTAPI IoBuildDeviceIoControlRequest(ULONG code, PDEVICE_OBJECT device, PVOID input, ULONG inputLength,
                                         PVOID output, ULONG outputLength, BOOLEAN internal, PRKEVENT event,
                                         PIO_STATUS_BLOCK ioStatus) {
  RequirePassive("IoBuildDeviceIoControlRequest");
  PIRP irp = IoAllocateIrp(device->StackSize, FALSE);
  if (!irp) return nullptr;
  PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
  next->MajorFunction = internal ? IRP_MJ_INTERNAL_DEVICE_CONTROL : IRP_MJ_DEVICE_CONTROL;
  next->Parameters.DeviceIoControl.IoControlCode = code;
  next->Parameters.DeviceIoControl.InputBufferLength = inputLength;
  next->Parameters.DeviceIoControl.OutputBufferLength = outputLength;
  next->Parameters.DeviceIoControl.Type3InputBuffer = input;
  irp->UserBuffer = output;
  // IofCompleteRequest copies the status into this block and sets this event once completion
  // reaches the top.
  irp->UserEvent = event;
  irp->UserIosb = ioStatus;
  irp->Tail.Overlay.Thread = reinterpret_cast<PETHREAD>(CurrentThread());
  return irp;
}

NTSTATUS FASTCALL IofCallDriver(PDEVICE_OBJECT device, PIRP irp) {
  // Location 1 is the first stack slot; at or below it there is no next slot to move into.
  if (irp->CurrentLocation <= 1) {
    Violation("IoCallDriver with no stack location left");
    return STATUS_INVALID_PARAMETER;
  }
  --irp->CurrentLocation;
  --irp->Tail.Overlay.CurrentStackLocation;
  PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
  stack->DeviceObject = device;
  // The dispatch routine is chosen by the major function the caller wrote into the location now
  // current.
  return device->DriverObject->MajorFunction[stack->MajorFunction](device, irp);
}

VOID FASTCALL IofCompleteRequest(PIRP irp, CCHAR) {
  if (irp->IoStatus.Status == STATUS_PENDING) Violation("IRP completed with STATUS_PENDING");
  if (irp->CancelRoutine) Violation("IRP completed with a cancel routine still set");
  while (irp->CurrentLocation <= irp->StackCount) {
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(irp);
    // The pending flag of the location just completed is carried to the one above when no routine
    // runs there.
    irp->PendingReturned = (stack->Control & SL_PENDING_RETURNED) != 0;
    ++irp->CurrentLocation;
    ++irp->Tail.Overlay.CurrentStackLocation;
    PIO_COMPLETION_ROUTINE routine = stack->CompletionRoutine;
    NTSTATUS status = irp->IoStatus.Status;
    // A completion routine runs only for the outcomes it asked for: success, error or cancel.
    bool invoke = routine && ((NT_SUCCESS(status) && (stack->Control & SL_INVOKE_ON_SUCCESS)) ||
                              (!NT_SUCCESS(status) && (stack->Control & SL_INVOKE_ON_ERROR)) ||
                              (irp->Cancel && (stack->Control & SL_INVOKE_ON_CANCEL)));
    if (invoke) {
      // The routine receives the device of the location above it, or null at the top.
      PDEVICE_OBJECT upper =
          irp->CurrentLocation <= irp->StackCount ? IoGetCurrentIrpStackLocation(irp)->DeviceObject : nullptr;
      // STATUS_MORE_PROCESSING_REQUIRED stops completion here; whoever set that routine then holds
      // the IRP.
      if (routine(upper, irp, stack->Context) == STATUS_MORE_PROCESSING_REQUIRED) return;
    } else if (irp->PendingReturned && irp->CurrentLocation <= irp->StackCount) {
      IoMarkIrpPending(irp);
    }
  }
  // Only IRPs from IoBuildDeviceIoControlRequest have an event to set; any other reaching the top
  // is reported and left as it is.
  if (!irp->UserEvent) {
    Violation("IRP without an issuing thread completed to the top (its owner must stop completion)");
    return;
  }
  if (irp->UserIosb) *irp->UserIosb = irp->IoStatus;
  // The event pointer is saved because the IRP is freed before the event is set.
  PRKEVENT event = irp->UserEvent;
  IoFreeIrp(irp);
  KeSetEvent(event, 0, FALSE);
}

static KSPIN_LOCK g_cancelLock = 0;

VOID NTAPI IoAcquireCancelSpinLock(PKIRQL irql) { *irql = KeAcquireSpinLockRaiseToDpc(&g_cancelLock); }
VOID NTAPI IoReleaseCancelSpinLock(KIRQL irql) { KeReleaseSpinLock(&g_cancelLock, irql); }

BOOLEAN NTAPI IoCancelIrp(PIRP irp) {
  KIRQL irql;
  IoAcquireCancelSpinLock(&irql);
  irp->Cancel = TRUE;
  // IoSetCancelRoutine exchanges the pointer atomically, so only one caller gets the routine to
  // run.
  PDRIVER_CANCEL routine = IoSetCancelRoutine(irp, nullptr);
  if (!routine) {
    IoReleaseCancelSpinLock(irql);
    return FALSE;
  }
  irp->CancelIrql = irql;
  // The cancel spin lock is still held here; as in the kernel, the cancel routine releases it
  // using CancelIrql.
  routine(IoGetCurrentIrpStackLocation(irp)->DeviceObject, irp);
  return TRUE;
}

VOID NTAPI RtlInitUnicodeString(PUNICODE_STRING target, PCWSTR source) {
  size_t n = 0;
  if (source)
    while (source[n]) ++n;
  target->Buffer = const_cast<PWSTR>(source);
  target->Length = static_cast<USHORT>(n * sizeof(WCHAR));
  // Lengths are in bytes and MaximumLength adds the terminator; a null source gives an empty
  // string with both lengths 0.
  target->MaximumLength = static_cast<USHORT>(source ? target->Length + sizeof(WCHAR) : 0);
}

}  // extern "C"
