// SPDX-License-Identifier: Apache-2.0
// A copy of n values that ends exactly where an inaccessible page begins:
// a read or write past the last value faults at once (SIGSEGV), without a
// sanitizer and under qemu-user too. For the vector bodies' bounds.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace tamo::test {

template <class T>
class PageEnd {
public:
    PageEnd(const T *values, std::size_t n) {
        const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        bytes_ = (n * sizeof(T) + page - 1) / page * page + page;
        void *base = mmap(nullptr, bytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (base == MAP_FAILED) std::abort();
        base_ = static_cast<unsigned char *>(base);
        if (mprotect(base_ + bytes_ - page, page, PROT_NONE) != 0) std::abort();
        data_ = reinterpret_cast<T *>(base_ + bytes_ - page) - n;
        if (n > 0) std::memcpy(data_, values, n * sizeof(T));
    }
    PageEnd(const PageEnd &) = delete;
    PageEnd &operator=(const PageEnd &) = delete;
    ~PageEnd() { munmap(base_, bytes_); }

    T *data() { return data_; }

private:
    unsigned char *base_;
    std::size_t bytes_;
    T *data_;
};

}  // namespace tamo::test
