#include "platform/Threads.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <set>
#include <string>
#include <vector>

#include "platform/Atomic.h"
#include "platform/Clock.h"
#include "platform/ThreadStackBlock.h"
#include "tests/TimeBounds.h"

namespace {

using platform::CloseHandle;
using platform::CreateEvent;
using platform::Handle;
using platform::kInfinite;
using platform::kWaitFailed;
using platform::kWaitObject0;
using platform::kWaitTimeout;
using platform::SetEvent;
using platform::StartThread;
using platform::WaitForMultipleObjects;
using platform::WaitForSingleObject;

// Upper bound for waits that must end: long enough never to matter, short
// enough that a fault fails the test instead of hanging it.
constexpr uint32_t kGenerous = timebounds::kEventMs;

// Starts n threads on proc(arg), waits for all of them and closes them.
void RunThreads(int n, platform::ThreadProc proc, void* arg) {
  std::vector<Handle> handles;
  for (int i = 0; i < n; ++i) {
    Handle h = StartThread(proc, arg, 256 * 1024);
    ASSERT_NE(h, nullptr);
    handles.push_back(h);
  }
  ASSERT_EQ(WaitForMultipleObjects(static_cast<uint32_t>(n), handles.data(), true, kGenerous), kWaitObject0);
  for (Handle h : handles) EXPECT_TRUE(CloseHandle(h));
}

struct Shared {
  platform::CriticalSection section;
  int64_t plain = 0;  // changed only inside the critical section
};

TEST(Threads, CriticalSectionSerialisesEightThreads) {
  Shared shared;
  RunThreads(8, [](void* arg) -> uint32_t {
    Shared* s = static_cast<Shared*>(arg);
    for (int i = 0; i < 50000; ++i) {
      if (i % 2 == 0) {
        platform::CriticalSectionLock lock(s->section);
        ++s->plain;
      } else {
        s->section.Enter();
        ++s->plain;
        s->section.Leave();
      }
    }
    return 0;
  }, &shared);
  EXPECT_EQ(shared.plain, 8 * 50000);
}

struct IdRecord {
  platform::CriticalSection section;
  std::vector<uint32_t> ids;
  int32_t unstable = 0;
  std::atomic<int> arrived{0};
};

TEST(Threads, ThreadIdsAreStableAndDistinct) {
  IdRecord record;
  RunThreads(16, [](void* arg) -> uint32_t {
    IdRecord* r = static_cast<IdRecord*>(arg);
    const uint32_t id = platform::GetCurrentThreadId();
    // All sixteen are alive at once: no id can be one an ended thread had.
    r->arrived.fetch_add(1);
    timebounds::WaitUntil([r] { return r->arrived.load() == 16; });
    if (platform::GetCurrentThreadId() != id) platform::InterlockedIncrement(&r->unstable);
    platform::CriticalSectionLock lock(r->section);
    r->ids.push_back(id);
    return 0;
  }, &record);
  record.ids.push_back(platform::GetCurrentThreadId());
  EXPECT_EQ(record.unstable, 0);
  EXPECT_EQ(std::set<uint32_t>(record.ids.begin(), record.ids.end()).size(), record.ids.size());
  EXPECT_EQ(platform::GetCurrentThreadId(), platform::GetCurrentThreadId());
  EXPECT_NE(platform::GetCurrentThreadId(), 0u);
}

uint32_t WaitForGate(void* arg) {
  WaitForSingleObject(static_cast<Handle>(arg), kGenerous);
  return 0;
}

TEST(Threads, ThreadHandleSignalsWhenTheThreadEnds) {
  Handle gate = CreateEvent(true, false, nullptr);
  ASSERT_NE(gate, nullptr);
  Handle thread = StartThread(&WaitForGate, gate, 64 * 1024);
  ASSERT_NE(thread, nullptr);
  EXPECT_EQ(WaitForSingleObject(thread, 0), kWaitTimeout);
  EXPECT_EQ(WaitForSingleObject(thread, 30), kWaitTimeout);
  EXPECT_TRUE(SetEvent(gate));
  EXPECT_EQ(WaitForSingleObject(thread, kGenerous), kWaitObject0);
  EXPECT_EQ(WaitForSingleObject(thread, 0), kWaitObject0);  // stays signalled
  EXPECT_FALSE(SetEvent(thread));                           // a thread is not an event
  EXPECT_TRUE(CloseHandle(thread));
  EXPECT_TRUE(CloseHandle(gate));
}

TEST(Threads, TimeOutWaitsAtLeastItsTime) {
  Handle never = CreateEvent(true, false, nullptr);
  const uint32_t before = platform::GetTickCount();
  EXPECT_EQ(WaitForSingleObject(never, 50), kWaitTimeout);
  EXPECT_GE(platform::GetTickCount() - before, 49u);
  CloseHandle(never);
}

struct StackProbe {
  size_t size = 0;
  size_t usable = 0;  // from the thread procedure's frame down to the stack's end
};

// What the thread start itself takes from the top of a stack (the thread
// descriptor, the C library's and the sanitizers' start frames).
constexpr size_t kStartFrames = 16 * 1024;

// The thread's code gets the stack asked for, also where the C library keeps
// large thread-local storage on it (ThreadSanitizer's per-thread state).
TEST(Threads, StackSizeIsHonoured) {
  for (size_t requested : {size_t{24000}, size_t{256 * 1024}, size_t{1024 * 1024}}) {
    StackProbe probe;
    Handle h = StartThread([](void* arg) -> uint32_t {
      auto* p = static_cast<StackProbe*>(arg);
      pthread_attr_t attr;
      if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        void* low = nullptr;
        pthread_attr_getstack(&attr, &low, &p->size);
        p->usable = reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) -
                    reinterpret_cast<uintptr_t>(low);
        pthread_attr_destroy(&attr);
      }
      return 0;
    }, &probe, requested);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(WaitForSingleObject(h, kGenerous), kWaitObject0);
    CloseHandle(h);
    EXPECT_GE(probe.size, requested);
    EXPECT_GE(probe.usable + kStartFrames, requested) << "the stack left for the thread's code";
#ifndef __SANITIZE_THREAD__  // ThreadSanitizer raises every stack to its own minimum
    EXPECT_LT(probe.size, requested + 64 * 1024) << "the stack is far larger than asked";
#endif
  }
}

// The policy is the thread's own from its first line on, on a stack of its
// own and on the caller's alike.
TEST(Threads, PolicyIsSetAtTheThreadsStart) {
  platform::ThreadStackBlock block;
  ASSERT_TRUE(block.Reserve(1, 64 * 1024));
  struct Case {
    platform::ThreadPolicy policy;
    bool onBlock;
    int expected;
  } cases[] = {
      {platform::ThreadPolicy::kNormal, false, SCHED_OTHER},
      {platform::ThreadPolicy::kBatch, false, SCHED_BATCH},
      {platform::ThreadPolicy::kNormal, true, SCHED_OTHER},
      {platform::ThreadPolicy::kBatch, true, SCHED_BATCH},
  };
  for (const Case& c : cases) {
    int seen = -1;
    auto proc = [](void* arg) -> uint32_t {
      *static_cast<int*>(arg) = sched_getscheduler(0);
      return 0;
    };
    Handle h = c.onBlock ? platform::StartThreadOnStack(proc, &seen, block.Slot(0),
                                                        block.SlotSize(), c.policy)
                         : StartThread(proc, &seen, 64 * 1024, c.policy);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(WaitForSingleObject(h, kGenerous), kWaitObject0);
    CloseHandle(h);
    EXPECT_EQ(seen, c.expected) << c.onBlock;
  }
  // The starter's own policy is left as it was.
  EXPECT_EQ(sched_getscheduler(0), SCHED_OTHER);
}

TEST(Threads, WaitArgumentsAreChecked) {
  std::vector<Handle> events;
  for (int i = 0; i < 65; ++i) events.push_back(CreateEvent(true, true, nullptr));
  EXPECT_EQ(WaitForMultipleObjects(65, events.data(), true, 0), kWaitFailed);
  EXPECT_EQ(WaitForMultipleObjects(65, events.data(), false, 0), kWaitFailed);
  EXPECT_EQ(WaitForMultipleObjects(64, events.data(), true, 0), kWaitObject0);
  EXPECT_EQ(WaitForMultipleObjects(0, events.data(), true, 0), kWaitFailed);
  EXPECT_EQ(WaitForMultipleObjects(1, nullptr, true, 0), kWaitFailed);
  Handle withNull[2] = {events[0], nullptr};
  EXPECT_EQ(WaitForMultipleObjects(2, withNull, true, 0), kWaitFailed);
  EXPECT_EQ(WaitForSingleObject(nullptr, 0), kWaitFailed);
  EXPECT_FALSE(CloseHandle(nullptr));
  for (Handle h : events) CloseHandle(h);
}

TEST(Threads, WaitAllNeedsEveryObjectWaitAnyTheFirst) {
  Handle e[3] = {CreateEvent(true, false, nullptr), CreateEvent(true, false, nullptr),
                 CreateEvent(false, false, nullptr)};
  EXPECT_EQ(WaitForMultipleObjects(3, e, false, 0), kWaitTimeout);
  SetEvent(e[2]);
  SetEvent(e[1]);
  EXPECT_EQ(WaitForMultipleObjects(3, e, true, 10), kWaitTimeout);
  EXPECT_EQ(WaitForMultipleObjects(3, e, false, 0), kWaitObject0 + 1);  // lowest signalled index
  // The auto-reset event is consumed by the wait it ends, the manual ones are not.
  EXPECT_EQ(WaitForMultipleObjects(1, &e[2], false, 0), kWaitObject0);
  EXPECT_EQ(WaitForMultipleObjects(1, &e[2], false, 0), kWaitTimeout);
  SetEvent(e[0]);
  SetEvent(e[2]);
  EXPECT_EQ(WaitForMultipleObjects(3, e, true, 0), kWaitObject0);
  EXPECT_EQ(WaitForSingleObject(e[2], 0), kWaitTimeout);
  EXPECT_EQ(WaitForSingleObject(e[0], 0), kWaitObject0);
  EXPECT_TRUE(platform::ResetEvent(e[0]));
  EXPECT_EQ(WaitForSingleObject(e[0], 0), kWaitTimeout);
  for (Handle h : e) CloseHandle(h);
}

TEST(Threads, NamedEventIsSharedByName) {
  const std::string name = "DULP start threads event " + std::to_string(platform::GetCurrentThreadId());
  Handle first = CreateEvent(true, false, name.c_str());
  Handle second = CreateEvent(true, true, name.c_str());  // opens the same one: still reset
  Handle other = CreateEvent(true, false, (name + "x").c_str());
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(WaitForSingleObject(second, 0), kWaitTimeout);
  EXPECT_TRUE(SetEvent(first));
  EXPECT_EQ(WaitForSingleObject(second, 0), kWaitObject0);
  EXPECT_EQ(WaitForSingleObject(second, 0), kWaitObject0);  // manual reset: stays set
  EXPECT_EQ(WaitForSingleObject(other, 0), kWaitTimeout);
  CloseHandle(first);
  EXPECT_EQ(WaitForSingleObject(second, 0), kWaitObject0);  // alive while a handle is open
  CloseHandle(second);
  // Once every handle is closed the name is free: a new event starts afresh.
  Handle again = CreateEvent(true, false, name.c_str());
  EXPECT_EQ(WaitForSingleObject(again, 0), kWaitTimeout);
  CloseHandle(again);
  CloseHandle(other);
}

struct Crowd {
  Handle start = nullptr;
  int32_t released = 0;
  int32_t early = 0;
  int32_t gateOpen = 0;
};

// The run loop's pattern: many threads wait on one manual-reset start event,
// the starter signals it once, and all of them go.
TEST(Threads, StartEventReleasesEveryWaiter) {
  Crowd crowd;
  crowd.start = CreateEvent(true, false, "threads test start event");
  std::vector<Handle> threads;
  for (int i = 0; i < 100; ++i) {
    threads.push_back(StartThread([](void* arg) -> uint32_t {
      Crowd* c = static_cast<Crowd*>(arg);
      if (WaitForSingleObject(c->start, kGenerous) != kWaitObject0) return 1;
      if (platform::InterlockedLoad(&c->gateOpen) == 0) platform::InterlockedIncrement(&c->early);
      platform::InterlockedIncrement(&c->released);
      return 0;
    }, &crowd, 256 * 1024));
    ASSERT_NE(threads.back(), nullptr);
  }
  EXPECT_EQ(WaitForMultipleObjects(64, threads.data(), true, 20), kWaitTimeout);
  platform::InterlockedExchange(&crowd.gateOpen, 1);
  SetEvent(crowd.start);
  // Two groups, as the run loop waits on at most 64 at a time.
  EXPECT_EQ(WaitForMultipleObjects(64, threads.data(), true, kGenerous), kWaitObject0);
  EXPECT_EQ(WaitForMultipleObjects(36, threads.data() + 64, true, kGenerous), kWaitObject0);
  EXPECT_EQ(crowd.released, 100);
  EXPECT_EQ(crowd.early, 0);
  for (Handle h : threads) CloseHandle(h);
  CloseHandle(crowd.start);
}

// A thread that tells who it is, so that the test can wait for its end.
struct ToldThread {
  Handle done = nullptr;
  std::atomic<pid_t> tid{0};
};

TEST(Threads, ClosingARunningThreadLetsItFinish) {
  ToldThread told;
  told.done = CreateEvent(true, false, nullptr);
  Handle thread = StartThread([](void* arg) -> uint32_t {
    auto* t = static_cast<ToldThread*>(arg);
    t->tid = timebounds::CurrentThreadId();
    platform::Sleep(20);
    SetEvent(t->done);
    return 0;
  }, &told, 0);
  ASSERT_NE(thread, nullptr);
  EXPECT_TRUE(CloseHandle(thread));
  EXPECT_EQ(WaitForSingleObject(told.done, kGenerous), kWaitObject0);
  // The let-go thread has finished its exit before the check for leaks.
  EXPECT_TRUE(timebounds::WaitUntil([&] { return timebounds::ThreadHasEnded(told.tid.load()); }));
  CloseHandle(told.done);
}

// The short threads of the next test: each counts itself and says who it is.
struct ShortThreads {
  static constexpr int kCount = 400;
  int32_t runs = 0;
  std::atomic<pid_t> tids[kCount] = {};
};

TEST(Threads, ManyShortThreadsStartAndClose) {
  // Closing races with threads that end at the same moment: every order of
  // "thread ends" and "handle closed" must free the object exactly once.
  ShortThreads crowd;
  for (int round = 0; round < 20; ++round) {
    std::vector<Handle> threads;
    for (int i = 0; i < 20; ++i) {
      threads.push_back(StartThread([](void* arg) -> uint32_t {
        auto* c = static_cast<ShortThreads*>(arg);
        const int32_t k = platform::InterlockedIncrement(&c->runs) - 1;
        if (k < ShortThreads::kCount) c->tids[k] = timebounds::CurrentThreadId();
        return 0;
      }, &crowd, 64 * 1024));
    }
    for (size_t i = 0; i < threads.size(); ++i) {
      ASSERT_NE(threads[i], nullptr);
      if (i % 2 == 0) WaitForSingleObject(threads[i], kGenerous);
      CloseHandle(threads[i]);
    }
  }
  // Every thread has run, and ended, before the check for leaks.
  EXPECT_TRUE(timebounds::WaitUntil([&] {
    if (platform::InterlockedLoad(&crowd.runs) < ShortThreads::kCount) return false;
    for (const std::atomic<pid_t>& tid : crowd.tids) {
      if (tid.load() == 0 || !timebounds::ThreadHasEnded(tid.load())) return false;
    }
    return true;
  }));
  EXPECT_EQ(platform::InterlockedLoad(&crowd.runs), ShortThreads::kCount);
}

bool RefuseOdd(void* arg) { return reinterpret_cast<intptr_t>(arg) % 2 == 0; }

TEST(Threads, StartHookCanRefuseAStart) {
  EXPECT_EQ(platform::SetThreadStartHook(&RefuseOdd), nullptr);
  auto proc = [](void*) -> uint32_t { return 0; };
  Handle refused = StartThread(proc, reinterpret_cast<void*>(intptr_t{1}), 0);
  Handle allowed = StartThread(proc, reinterpret_cast<void*>(intptr_t{2}), 0);
  EXPECT_EQ(platform::SetThreadStartHook(nullptr), &RefuseOdd);
  EXPECT_EQ(refused, nullptr);
  ASSERT_NE(allowed, nullptr);
  EXPECT_EQ(WaitForSingleObject(allowed, kGenerous), kWaitObject0);
  CloseHandle(allowed);
  EXPECT_EQ(StartThread(nullptr, nullptr, 0), nullptr);
}

}  // namespace
