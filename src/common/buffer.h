// Owning heap buffer (from heap_calloc) for the facade and the cores: zero-filled on allocation,
// wiped and freed when it goes out of scope. Allocation failure is reported by
// an empty buffer, never by an exception.
#pragma once

#include <cstddef>

#include "common/heap.h"
#include "common/secure_wipe.h"

namespace mvt {

class SecureBuffer {
public:
    SecureBuffer() noexcept = default;
    // len 0 is valid and yields an empty, usable buffer (ok() is true).
    explicit SecureBuffer(std::size_t len) noexcept
        : data_(static_cast<unsigned char *>(heap_calloc(len))), len_(data_ ? len : 0) {}
    ~SecureBuffer() { release(); }
    SecureBuffer(const SecureBuffer &) = delete;
    SecureBuffer &operator=(const SecureBuffer &) = delete;
    SecureBuffer(SecureBuffer &&o) noexcept : data_(o.data_), len_(o.len_) {
        o.data_ = nullptr;
        o.len_ = 0;
    }

    bool ok() const noexcept { return data_ != nullptr; }
    unsigned char *data() noexcept { return data_; }
    const unsigned char *data() const noexcept { return data_; }
    std::size_t size() const noexcept { return len_; }

    void release() noexcept {
        if (data_) {
            secure_wipe(data_, len_);
            heap_free(data_);
        }
        data_ = nullptr;
        len_ = 0;
    }

private:
    unsigned char *data_ = nullptr;
    std::size_t len_ = 0;
};

}  // namespace mvt
