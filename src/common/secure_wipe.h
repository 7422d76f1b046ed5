// Wiping of secrets that the optimiser may not remove.
#pragma once

#include <cstddef>

namespace mvt {

// Overwrites len bytes at p with zeros; never elided, even right before free.
void secure_wipe(void *p, std::size_t len) noexcept;

// Wipes a stack object when the scope ends, on every path.
template <typename T>
class WipeOnExit {
public:
    explicit WipeOnExit(T &obj) noexcept : obj_(obj) {}
    ~WipeOnExit() { secure_wipe(&obj_, sizeof(T)); }
    WipeOnExit(const WipeOnExit &) = delete;
    WipeOnExit &operator=(const WipeOnExit &) = delete;

private:
    T &obj_;
};

}  // namespace mvt
