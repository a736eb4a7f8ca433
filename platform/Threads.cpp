#include "platform/Threads.h"

#include <link.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <new>
#include <string>
#include <string_view>

namespace platform {

// Every kernel object's state is guarded by one process-wide lock and its
// changes are announced on one condition variable. That keeps a wait on many
// objects at once simple and exact; the objects change state rarely (a thread
// ends once, the start event is set once), so the shared lock is not contended.
struct KernelObject {
  enum class Kind { kThread, kEvent };

  Kind kind = Kind::kEvent;
  bool signalled = false;
  bool manualReset = true;
  int32_t references = 1;  // handles plus, for a thread, the running thread itself
  std::string name;        // events only; empty when unnamed

  // Threads only.
  pthread_t thread{};
  ThreadProc proc = nullptr;
  void* arg = nullptr;
  ThreadPolicy policy = ThreadPolicy::kNormal;
  bool callerStack = false;  // runs on memory the starter owns: joined on close
  std::atomic<uint32_t> threadId{0};  // set by the thread as it begins
};

namespace {

struct ObjectState {
  std::mutex lock;
  std::condition_variable changed;
  std::map<std::string, KernelObject*, std::less<>> namedEvents;  // looked up without copying the name
};

// Never destroyed: threads may still end while the process exits.
ObjectState& State() {
  static ObjectState* state = new ObjectState;
  return *state;
}

std::atomic<ThreadStartHook> g_startHook{nullptr};

// Drops one reference; the caller holds the state lock. Returns the object when
// that was the last reference, for the caller to delete after unlocking.
KernelObject* DropReference(ObjectState& state, KernelObject* object) {
  if (--object->references > 0) return nullptr;
  if (!object->name.empty()) state.namedEvents.erase(object->name);
  return object;
}

// Sets the calling thread's scheduling policy. A refusal (a policy the
// kernel does not know, a sandbox that forbids the call) changes nothing the
// thread does, only how it is scheduled, so it is ignored.
void ApplyPolicy(ThreadPolicy policy) {
  if (policy != ThreadPolicy::kBatch) return;
  sched_param param{};
  param.sched_priority = 0;  // the only priority SCHED_BATCH takes
  (void)pthread_setschedparam(pthread_self(), SCHED_BATCH, &param);
}

void* ThreadMain(void* raw) {
  KernelObject* self = static_cast<KernelObject*>(raw);
  self->threadId.store(GetCurrentThreadId());
  ApplyPolicy(self->policy);
  self->proc(self->arg);
  ObjectState& state = State();
  KernelObject* last;
  {
    std::lock_guard<std::mutex> guard(state.lock);
    self->signalled = true;
    last = DropReference(state, self);
  }
  state.changed.notify_all();
  delete last;
  return nullptr;
}

// glibc places a new thread's static TLS blocks (those of the modules loaded
// at start) at the top of the stack it is given, so they take from the stack
// the thread's code gets. Most modules keep little there, but the
// ThreadSanitizer runtime keeps about 770 KiB of per-thread state: a 1 MiB
// stack would leave a quarter of itself. The blocks' sizes, each with its
// alignment, counted once.
int AddTlsBlocks(dl_phdr_info* info, size_t, void* total) {
  for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& header = info->dlpi_phdr[i];
    if (header.p_type == PT_TLS) *static_cast<size_t*>(total) += header.p_memsz + header.p_align;
  }
  return 0;
}

size_t StaticTlsSize() {
  static const size_t size = [] {
    size_t total = 0;
    dl_iterate_phdr(&AddTlsBlocks, &total);
    return total;
  }();
  return size;
}

// The size to ask pthread for: the stack asked for plus the static TLS taken
// from it, at least the system's minimum, in whole pages.
size_t RoundedStackSize(size_t requested) {
  const auto minimum = sysconf(_SC_THREAD_STACK_MIN);
  const auto page = sysconf(_SC_PAGESIZE);
  const size_t tls = StaticTlsSize();
  size_t size = requested <= SIZE_MAX - tls ? requested + tls : SIZE_MAX;
  if (minimum > 0 && size < static_cast<size_t>(minimum)) size = static_cast<size_t>(minimum);
  if (page > 0) {
    const size_t p = static_cast<size_t>(page);
    // A size no page count can hold stays impossible rather than wrapping.
    if (size > SIZE_MAX - (p - 1)) return SIZE_MAX;
    size = (size + p - 1) / p * p;
  }
  return size;
}

// An auto-reset event is consumed by the wait it ends.
void Consume(KernelObject* object) {
  if (object->kind == KernelObject::Kind::kEvent && !object->manualReset) object->signalled = false;
}

// Checks the wait's condition under the state lock; returns the wait result, or
// kWaitTimeout while the condition does not hold.
uint32_t TryWait(uint32_t count, const Handle* handles, bool waitAll) {
  if (waitAll) {
    for (uint32_t i = 0; i < count; ++i) {
      if (!handles[i]->signalled) return kWaitTimeout;
    }
    for (uint32_t i = 0; i < count; ++i) Consume(handles[i]);
    return kWaitObject0;
  }
  for (uint32_t i = 0; i < count; ++i) {
    if (handles[i]->signalled) {
      Consume(handles[i]);
      return kWaitObject0 + i;
    }
  }
  return kWaitTimeout;
}

// Creates the thread object and the thread with the attributes the caller
// set; destroys attr in every case.
Handle Launch(ThreadProc proc, void* arg, pthread_attr_t& attr, ThreadPolicy policy,
              bool callerStack) {
  KernelObject* object = new (std::nothrow) KernelObject;
  if (object == nullptr) {
    pthread_attr_destroy(&attr);
    return nullptr;
  }
  object->kind = KernelObject::Kind::kThread;
  object->references = 2;  // the returned handle and the thread
  object->proc = proc;
  object->arg = arg;
  object->policy = policy;
  object->callerStack = callerStack;
  const int failed = pthread_create(&object->thread, &attr, &ThreadMain, object);
  pthread_attr_destroy(&attr);
  if (failed != 0) {
    delete object;
    return nullptr;
  }
  return object;
}

// The start hook's verdict, and the attributes every thread starts from.
bool MayStart(ThreadProc proc, void* arg, pthread_attr_t& attr) {
  if (proc == nullptr) return false;
  const ThreadStartHook hook = g_startHook.load();
  if (hook != nullptr && !hook(arg)) return false;
  return pthread_attr_init(&attr) == 0;
}

}  // namespace

size_t ThreadStackBytes(size_t stackSize) { return RoundedStackSize(stackSize); }

Handle StartThread(ThreadProc proc, void* arg, size_t stackSize, ThreadPolicy policy) {
  pthread_attr_t attr;
  if (!MayStart(proc, arg, attr)) return nullptr;
  if (stackSize > 0 && pthread_attr_setstacksize(&attr, RoundedStackSize(stackSize)) != 0) {
    pthread_attr_destroy(&attr);
    return nullptr;
  }
  return Launch(proc, arg, attr, policy, false);
}

Handle StartThreadOnStack(ThreadProc proc, void* arg, void* stack, size_t size,
                          ThreadPolicy policy) {
  if (stack == nullptr) return nullptr;
  pthread_attr_t attr;
  if (!MayStart(proc, arg, attr)) return nullptr;
  if (pthread_attr_setstack(&attr, stack, size) != 0) {
    pthread_attr_destroy(&attr);
    return nullptr;
  }
  return Launch(proc, arg, attr, policy, true);
}

ThreadStartHook SetThreadStartHook(ThreadStartHook hook) { return g_startHook.exchange(hook); }

Handle CreateEvent(bool manualReset, bool initialState, const char* name) {
  const bool named = name != nullptr && name[0] != '\0';
  ObjectState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  if (named) {
    auto found = state.namedEvents.find(std::string_view(name));
    if (found != state.namedEvents.end()) {
      ++found->second->references;
      return found->second;
    }
  }
  // Out of memory is a failed create, as the callers check for nullptr.
  KernelObject* object = new (std::nothrow) KernelObject;
  if (object == nullptr) return nullptr;
  object->manualReset = manualReset;
  object->signalled = initialState;
  if (named) {
    try {
      object->name = name;
      state.namedEvents.emplace(object->name, object);
    } catch (const std::bad_alloc&) {
      delete object;
      return nullptr;
    }
  }
  return object;
}

bool SetEvent(Handle event) {
  if (event == nullptr || event->kind != KernelObject::Kind::kEvent) return false;
  ObjectState& state = State();
  {
    std::lock_guard<std::mutex> guard(state.lock);
    event->signalled = true;
  }
  state.changed.notify_all();
  return true;
}

bool ResetEvent(Handle event) {
  if (event == nullptr || event->kind != KernelObject::Kind::kEvent) return false;
  std::lock_guard<std::mutex> guard(State().lock);
  event->signalled = false;
  return true;
}

uint32_t WaitForSingleObject(Handle handle, uint32_t timeoutMs) {
  return WaitForMultipleObjects(1, &handle, true, timeoutMs);
}

uint32_t WaitForMultipleObjects(uint32_t count, const Handle* handles, bool waitAll, uint32_t timeoutMs) {
  if (count == 0 || count > kMaximumWaitObjects || handles == nullptr) return kWaitFailed;
  for (uint32_t i = 0; i < count; ++i) {
    if (handles[i] == nullptr) return kWaitFailed;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  ObjectState& state = State();
  std::unique_lock<std::mutex> guard(state.lock);
  for (;;) {
    const uint32_t result = TryWait(count, handles, waitAll);
    if (result != kWaitTimeout || timeoutMs == 0) return result;
    if (timeoutMs == kInfinite) {
      state.changed.wait(guard);
    } else if (state.changed.wait_until(guard, deadline) == std::cv_status::timeout) {
      return TryWait(count, handles, waitAll);
    }
  }
}

bool CloseHandle(Handle handle) {
  if (handle == nullptr) return false;
  ObjectState& state = State();
  if (handle->kind == KernelObject::Kind::kThread) {
    bool ended;
    {
      std::lock_guard<std::mutex> guard(state.lock);
      ended = handle->signalled;
    }
    // An ended thread is reaped here, so that no closed thread is left running
    // the last lines of its exit; a running one is let go and cleans up itself,
    // unless it runs on its starter's memory, which must be free afterwards.
    if (ended || handle->callerStack) {
      pthread_join(handle->thread, nullptr);
    } else {
      pthread_detach(handle->thread);
    }
  }
  KernelObject* last;
  {
    std::lock_guard<std::mutex> guard(state.lock);
    last = DropReference(state, handle);
  }
  delete last;
  return true;
}

uint32_t GetCurrentThreadId() {
  thread_local const uint32_t id = static_cast<uint32_t>(gettid());
  return id;
}

uint32_t GetThreadId(Handle thread) {
  if (thread == nullptr || thread->kind != KernelObject::Kind::kThread) return 0;
  return thread->threadId.load();
}

}  // namespace platform
