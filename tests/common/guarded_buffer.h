// A buffer whose last byte lies right before an inaccessible page, so a
// loop that reads or writes even one byte past its end stops the test with
// a fault, in any build (the vector paths run only outside the sanitizer
// build).
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <stdexcept>

class GuardedBuffer {
public:
    explicit GuardedBuffer(std::size_t bytes) : bytes_(bytes) {
        const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        span_ = (bytes + page - 1) / page * page + page;
        page_ = page;
        void* m = ::mmap(nullptr, span_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (m == MAP_FAILED) throw std::runtime_error("mmap failed");
        base_ = static_cast<std::uint8_t*>(m);
        if (::mprotect(base_ + span_ - page, page, PROT_NONE) != 0) throw std::runtime_error("mprotect failed");
    }
    ~GuardedBuffer() { ::munmap(base_, span_); }
    GuardedBuffer(const GuardedBuffer&) = delete;
    GuardedBuffer& operator=(const GuardedBuffer&) = delete;

    // The first of the `bytes` usable bytes; the guard page follows the last.
    std::uint8_t* data() { return base_ + span_ - page_ - bytes_; }
    template <class T>
    T* as() {
        return reinterpret_cast<T*>(data());
    }

private:
    std::size_t bytes_, span_ = 0, page_ = 0;
    std::uint8_t* base_ = nullptr;
};
