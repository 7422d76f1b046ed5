// Entry point of morvetilcane.dll only (not of the static library, so that
// users may link that into DLLs of their own). The library has no per-process
// or per-thread state: every notification is accepted and nothing is done.
extern "C" int __stdcall DllMain(void *instance, unsigned long reason, void *reserved) {
    (void)instance;
    (void)reason;
    (void)reserved;
    return 1;  // TRUE
}
