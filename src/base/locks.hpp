#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <shared_mutex>
#include <stop_token>

// Locks whose use the compiler checks: clang's -Wthread-safety knows which lock guards which
// member (GUARDED_BY) and which functions need it held (REQUIRES), and refuses a build that
// reads or writes a guarded member without its lock. The standard library's mutexes carry no
// such marks, so the program's locks are these thin wrappers around them; other compilers see
// the plain mutexes and nothing of the marks.
#if defined(__clang__)
#define TAMZO_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define TAMZO_THREAD_ANNOTATION(x)
#endif

#define CAPABILITY(x) TAMZO_THREAD_ANNOTATION(capability(x))
#define SCOPED_CAPABILITY TAMZO_THREAD_ANNOTATION(scoped_lockable)
#define GUARDED_BY(x) TAMZO_THREAD_ANNOTATION(guarded_by(x))
#define REQUIRES(...) TAMZO_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define REQUIRES_SHARED(...) TAMZO_THREAD_ANNOTATION(requires_shared_capability(__VA_ARGS__))
#define ACQUIRE(...) TAMZO_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define ACQUIRE_SHARED(...) TAMZO_THREAD_ANNOTATION(acquire_shared_capability(__VA_ARGS__))
#define RELEASE(...) TAMZO_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define RELEASE_SHARED(...) TAMZO_THREAD_ANNOTATION(release_shared_capability(__VA_ARGS__))
#define RELEASE_GENERIC(...) TAMZO_THREAD_ANNOTATION(release_generic_capability(__VA_ARGS__))
#define EXCLUDES(...) TAMZO_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define NO_THREAD_SAFETY_ANALYSIS TAMZO_THREAD_ANNOTATION(no_thread_safety_analysis)

namespace tamzo {

class CAPABILITY("mutex") Mutex {
  public:
    void lock() ACQUIRE() { mutex_.lock(); }
    void unlock() RELEASE() { mutex_.unlock(); }

  private:
    std::mutex mutex_;
};

// Held by one writer, or shared by any number of readers.
class CAPABILITY("mutex") SharedMutex {
  public:
    void lock() ACQUIRE() { mutex_.lock(); }
    void unlock() RELEASE() { mutex_.unlock(); }
    void lock_shared() ACQUIRE_SHARED() { mutex_.lock_shared(); }
    void unlock_shared() RELEASE_SHARED() { mutex_.unlock_shared(); }

  private:
    std::shared_mutex mutex_;
};

// A Mutex held for a scope. A condition variable (std::condition_variable_any) may let go of it
// and take it again while it waits: its predicate is then written REQUIRES(the mutex).
class SCOPED_CAPABILITY MutexLock {
  public:
    explicit MutexLock(Mutex& mutex) ACQUIRE(mutex) : mutex_(mutex) { mutex_.lock(); }
    ~MutexLock() RELEASE() { mutex_.unlock(); }
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

    void lock() ACQUIRE() { mutex_.lock(); }
    void unlock() RELEASE() { mutex_.unlock(); }

  private:
    Mutex& mutex_;
};

// A SharedMutex held by one writer for a scope.
class SCOPED_CAPABILITY ExclusiveLock {
  public:
    explicit ExclusiveLock(SharedMutex& mutex) ACQUIRE(mutex) : mutex_(mutex) { mutex_.lock(); }
    ~ExclusiveLock() RELEASE() { mutex_.unlock(); }
    ExclusiveLock(const ExclusiveLock&) = delete;
    ExclusiveLock& operator=(const ExclusiveLock&) = delete;

  private:
    SharedMutex& mutex_;
};

// A SharedMutex shared by a reader for a scope.
class SCOPED_CAPABILITY SharedLock {
  public:
    explicit SharedLock(SharedMutex& mutex) ACQUIRE_SHARED(mutex) : mutex_(mutex) {
        mutex_.lock_shared();
    }
    ~SharedLock() RELEASE() { mutex_.unlock_shared(); }
    SharedLock(const SharedLock&) = delete;
    SharedLock& operator=(const SharedLock&) = delete;

  private:
    SharedMutex& mutex_;
};

// Waits on a condition variable that a stop request may end, as std::condition_variable_any's
// waits with a stop token do, without the stop callback they register: libstdc++ 12 built for
// Windows (MinGW) can wait forever when a callback is removed while request_stop runs it on
// another thread, its wakeup lost in the atomic waits that stand in for a futex there (three
// threads waiting on one condition variable and stopped one after the other hang it under Wine).
// Instead a waiter looks at the stop request every kStopLook, and a stop reaches it that late
// at most. `ready` is called with `lock` held; these helpers, which touch no guarded member, are
// left out of the lock analysis so that it may say REQUIRES(the mutex).
inline constexpr std::chrono::milliseconds kStopLook{20};

// Until `ready()` (true) or a stop request (false unless `ready()` then holds).
template <class Lock, class Ready>
bool wait_unless_stopped(std::condition_variable_any& cv, Lock& lock, const std::stop_token& stop,
                         Ready ready) NO_THREAD_SAFETY_ANALYSIS {
    while (!ready()) {
        if (stop.stop_requested())
            return false;
        cv.wait_for(lock, kStopLook);
    }
    return true;
}

// The same with a deadline: false when it passed, or the stop came, before `ready()`.
template <class Lock, class Ready>
bool wait_until_unless_stopped(std::condition_variable_any& cv, Lock& lock,
                               const std::stop_token& stop,
                               std::chrono::steady_clock::time_point deadline,
                               Ready ready) NO_THREAD_SAFETY_ANALYSIS {
    while (!ready()) {
        const auto now = std::chrono::steady_clock::now();
        if (stop.stop_requested() || now >= deadline)
            return false;
        cv.wait_for(lock, std::min<std::chrono::steady_clock::duration>(deadline - now, kStopLook));
    }
    return true;
}

}  // namespace tamzo
