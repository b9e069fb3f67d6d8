// The last reference to a graph's clock, let go only once the clock's timer
// thread is idle.
//
// Wine's system clock (also the clock inside its audio renderer) ends its
// timer thread on the last Release by setting a flag and waking the thread,
// but the thread looks at that flag only after a wait. A wake that comes
// while the thread is between two waits (just woken by an Unadvise, say, as
// every renderer does when its graph stops) is lost, the thread then sleeps
// without a limit, and Release waits for it for ever: a host that closes its
// media hangs. It happens seldom on a quiet machine and now and then on a
// busy one. The thread is idle, and the wake is never lost, once it has
// answered an advise given after everything else the graph asked of it.
#pragma once
#include <windows.h>
#include <strmif.h>

namespace jov {

// The clock a graph runs on, with a reference of the caller's; nullptr for a
// graph without one. Take it while the graph is stopped and before the
// graph's own references go, so that the clock's last Release is not the
// graph's.
IReferenceClock *TakeGraphClock(IUnknown *graph);

// Waits (up to a few seconds) until the clock has answered an advise that is
// due at once, then releases the caller's reference and sets clock to
// nullptr. Call it once nothing else advises the clock: after the graph's
// references are gone, or its filters are stopped. A clock that holds no
// timer thread answers at once as well.
void ReleaseIdleClock(IReferenceClock *&clock);

}  // namespace jov
