// An open descriptor that closes itself, so that no path through the file
// module, an exception's included, leaves one open.
#pragma once

#include <unistd.h>

#include <utility>

namespace files {

class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    Descriptor(Descriptor&& other) noexcept : fd_(other.release()) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = other.release();
        }
        return *this;
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() { reset(); }

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int release() { return std::exchange(fd_, -1); }
    // Closes now; false when the close failed (a write error can first show
    // up here). The descriptor is gone either way.
    bool close() { return ::close(release()) == 0; }

private:
    void reset() {
        if (fd_ >= 0) ::close(release());
    }
    int fd_;
};

}  // namespace files
