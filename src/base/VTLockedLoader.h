#pragma once
// A thread that does slow start-up work (reading a file, asking the keyring, opening a database)
// while holding the lock of the object it fills in.
//
// start() returns once the new thread holds `mutex`: every later user of the mutex waits until
// the work is done, and the caller goes on at once. The work runs under the lock and must not
// take it again; the caller joins the thread.

#include "base/VTExport.h"

#include <functional>
#include <mutex>
#include <thread>

class VANTLE_EXPORT VTLockedLoader {
public:
    static std::thread start(std::mutex& mutex, std::function<void()> work);
};
