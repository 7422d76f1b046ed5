#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "platform/thread_slot.h"

namespace mvt::platform {

namespace {
INIT_ONCE g_once = INIT_ONCE_STATIC_INIT;
DWORD g_index = TLS_OUT_OF_INDEXES;

BOOL CALLBACK allocate_index(PINIT_ONCE, PVOID, PVOID *) noexcept {
    g_index = TlsAlloc();
    return TRUE;
}

// The process's slot index, or TLS_OUT_OF_INDEXES when the system has none
// left (the messages are then not kept per thread; pubErrmsg still is).
DWORD slot_index() noexcept {
    InitOnceExecuteOnce(&g_once, allocate_index, nullptr, nullptr);
    return g_index;
}
}  // namespace

// The first 64 slots live in the thread's own block; a later one that the
// system cannot extend fails quietly, and the thread then reads null.
void thread_slot_set(const char *value) noexcept {
    const DWORD index = slot_index();
    if (index != TLS_OUT_OF_INDEXES) TlsSetValue(index, const_cast<char *>(value));
}

const char *thread_slot_get() noexcept {
    const DWORD index = slot_index();
    return index == TLS_OUT_OF_INDEXES ? nullptr : static_cast<const char *>(TlsGetValue(index));
}

}  // namespace mvt::platform
