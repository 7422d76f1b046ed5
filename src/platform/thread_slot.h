// One pointer per thread (the message of the thread's last failing call),
// set and read without taking memory: no allocation that could fail on a
// thread's first use, whatever the compiler's thread-local storage does
// (MinGW's emulated TLS takes heap memory there and aborts without it), and
// no work at thread exit. A thread that never set it reads null.
#pragma once

namespace mvt::platform {

void thread_slot_set(const char *value) noexcept;
const char *thread_slot_get() noexcept;

}  // namespace mvt::platform
