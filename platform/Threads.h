// Threads, events and waits, plus critical sections.
//
// Threads and events are kernel objects of one kind, reached through a
// Handle. Each object is either signalled or not: a thread becomes signalled
// when its procedure returns, an event when SetEvent is called. The waits
// block until objects are signalled or a time-out passes.
#ifndef DULP_PLATFORM_THREADS_H
#define DULP_PLATFORM_THREADS_H
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace platform {

struct KernelObject;
// nullptr is the invalid handle.
using Handle = KernelObject*;

// Wait results and limits.
constexpr uint32_t kInfinite = 0xFFFFFFFFu;
constexpr uint32_t kWaitObject0 = 0;            // + index of the object that ended the wait
constexpr uint32_t kWaitTimeout = 258;
constexpr uint32_t kWaitFailed = 0xFFFFFFFFu;
constexpr uint32_t kMaximumWaitObjects = 64;

// A thread procedure: gets the argument given to StartThread.
using ThreadProc = uint32_t (*)(void* arg);

// How the system schedules a thread. kBatch is Linux's SCHED_BATCH: the
// thread is treated as work that is not interactive, so its wake-ups do not
// preempt other running threads (a server under test on the same machine)
// and it runs for longer slices. Where the policy cannot be set the thread
// runs under the normal one.
enum class ThreadPolicy { kNormal, kBatch };

// The bytes to map for a thread whose code is to get stackSize bytes of
// stack: that size plus the static thread-local storage that the C library
// places at the top of every thread's stack (large under ThreadSanitizer), at
// least the system's minimum, in whole pages.
size_t ThreadStackBytes(size_t stackSize);

// Starts proc(arg) on a new thread with a stack of at least stackSize bytes
// for its code (0 takes the system's default; small sizes are raised to the
// system minimum; the thread-local storage that the C library keeps on a
// thread's stack comes on top).
// The thread runs at once. Returns a handle that becomes signalled when proc
// returns, or nullptr when the thread cannot be created. Close it with
// CloseHandle; closing does not stop the thread.
Handle StartThread(ThreadProc proc, void* arg, size_t stackSize,
                   ThreadPolicy policy = ThreadPolicy::kNormal);

// As StartThread, but the thread runs on the caller's memory: the `size`
// bytes at `stack` (page aligned, at least the system minimum; see
// ThreadStackBlock), which must stay mapped until the handle is closed. No
// stack is mapped or unmapped for the thread. CloseHandle of such a thread
// waits until it has ended, so that its stack is free once CloseHandle
// returns.
Handle StartThreadOnStack(ThreadProc proc, void* arg, void* stack, size_t size,
                          ThreadPolicy policy = ThreadPolicy::kNormal);

// Called before every StartThread with the thread's argument; returning false
// makes that start fail as if the system had refused it. nullptr (the default)
// lets every start go ahead. For tests that need a thread that will not start.
using ThreadStartHook = bool (*)(void* arg);
ThreadStartHook SetThreadStartHook(ThreadStartHook hook);

// Creates an event. A manual-reset event stays signalled until ResetEvent; an
// auto-reset event is reset by the wait it releases. A non-empty name that is
// already in use in this process opens that same event (manualReset and
// initialState are then ignored); name may be nullptr. Returns nullptr on failure.
Handle CreateEvent(bool manualReset, bool initialState, const char* name);

// Signals or resets an event. Return false for a handle that is not an event.
bool SetEvent(Handle event);
bool ResetEvent(Handle event);

// Waits until handle is signalled: kWaitObject0, kWaitTimeout after timeoutMs
// milliseconds (kInfinite waits without end), kWaitFailed for a null handle.
uint32_t WaitForSingleObject(Handle handle, uint32_t timeoutMs);

// Waits on count handles (1 to kMaximumWaitObjects, none null). With waitAll,
// until every one is signalled at the same time, then kWaitObject0; otherwise
// until any one is, then kWaitObject0 + the lowest signalled index.
// kWaitTimeout when timeoutMs passes first; kWaitFailed for a bad argument.
uint32_t WaitForMultipleObjects(uint32_t count, const Handle* handles, bool waitAll,
                                uint32_t timeoutMs);

// Releases a handle. The object lives on while other handles or its running
// thread still use it (a thread on the caller's stack is waited for first).
// Returns false for nullptr.
bool CloseHandle(Handle handle);

// The calling thread's identifier: the same for the thread's whole life, and
// different from every other live thread's.
uint32_t GetCurrentThreadId();

// The identifier (as GetCurrentThreadId gives it on that thread) of a thread
// started by StartThread or StartThreadOnStack; 0 for another handle, or
// while the thread has not begun to run.
uint32_t GetThreadId(Handle thread);

// A lock for short sections of code shared between threads. Not recursive:
// the owner must not enter it again before leaving.
class CriticalSection {
 public:
  CriticalSection() = default;
  CriticalSection(const CriticalSection&) = delete;
  CriticalSection& operator=(const CriticalSection&) = delete;

  void Enter() { mutex_.lock(); }
  void Leave() { mutex_.unlock(); }

 private:
  std::mutex mutex_;
};

// Holds a critical section for the life of the guard.
class CriticalSectionLock {
 public:
  explicit CriticalSectionLock(CriticalSection& section) : section_(section) { section_.Enter(); }
  ~CriticalSectionLock() { section_.Leave(); }
  CriticalSectionLock(const CriticalSectionLock&) = delete;
  CriticalSectionLock& operator=(const CriticalSectionLock&) = delete;

 private:
  CriticalSection& section_;
};

}  // namespace platform

#endif  // DULP_PLATFORM_THREADS_H
