#pragma once

#include <mutex>
#include <shared_mutex>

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

}  // namespace tamzo
