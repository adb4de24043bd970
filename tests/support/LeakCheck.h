#pragma once

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

// Under LeakSanitizer: the leak check now, instead of at the process's end. That one stops every
// thread while Qt's and the libraries' threads are ending, and its checker crashes now and then
// on a thread that goes away under it (no finding, no check made). Called where the process is
// calm (the test's last slot, every window gone), it finds the same leaks: what was lost is
// unreachable whenever it is looked for. It runs once; the end of the process then checks no more.
inline void checkLeaksNow()
{
#if defined(__SANITIZE_ADDRESS__)
    __lsan_do_leak_check();
#endif
}
