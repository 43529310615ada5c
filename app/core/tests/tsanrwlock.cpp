// Qt's read-write lock lives in an uninstrumented library, so ThreadSanitizer cannot see the
// order it imposes. The sanitizer build of the store test links with --wrap for the three
// calls the store makes and reports them: every unlock releases, every lock acquires.
#include <QReadWriteLock>

#include <sanitizer/tsan_interface.h>

extern "C" {
void __real__ZN14QReadWriteLock11lockForReadEv(QReadWriteLock *lock);
void __real__ZN14QReadWriteLock12lockForWriteEv(QReadWriteLock *lock);
void __real__ZN14QReadWriteLock6unlockEv(QReadWriteLock *lock);

void __wrap__ZN14QReadWriteLock11lockForReadEv(QReadWriteLock *lock)
{
    __real__ZN14QReadWriteLock11lockForReadEv(lock);
    __tsan_acquire(lock);
}

void __wrap__ZN14QReadWriteLock12lockForWriteEv(QReadWriteLock *lock)
{
    __real__ZN14QReadWriteLock12lockForWriteEv(lock);
    __tsan_acquire(lock);
}

void __wrap__ZN14QReadWriteLock6unlockEv(QReadWriteLock *lock)
{
    __tsan_release(lock);
    __real__ZN14QReadWriteLock6unlockEv(lock);
}
}
