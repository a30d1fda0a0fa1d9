// SPDX-License-Identifier: Apache-2.0
// The image reader: a cursor over (base, size) of a model image.
//
// Every decoder is written once as a template over the cursor's policy:
//   Trusted  reads directly; has() is always true and compiles away. The
//            plain exported decoders use it, as they receive no image size.
//   Checked  has() proves that a byte range lies inside the image. Offsets
//            are 64-bit, built from 16- and 32-bit fields, so none can wrap,
//            and has() compares them with the remaining size without adding
//            them to anything. A table pointer stored in the record may lie
//            past the end (as the plain decoder would store it); it is
//            never read through unless has() vouched for its bytes.
// A decoder calls has() before it reads a field or walks a table; when it
// fails the decoder returns 9. On an image whose every byte read lies
// inside the size both policies therefore take the same path.
//
// Every field is read on its own, little-endian and byte-wise, so neither
// the host's byte order nor alignment matters.
//
// A checked cursor may carry a Shortfall: the first range has() refuses is
// noted there, so a tool can tell an image that ends too early from one
// that fails a check on its contents (both give 9).
#pragma once

#include <cstddef>
#include <cstdint>

namespace tamo::model {

inline constexpr std::uint32_t kOk = 0;
inline constexpr std::uint32_t kUnsupportedVersion = 1;
inline constexpr std::uint32_t kAcdUnsupportedVersion = 2;
inline constexpr std::uint32_t kMalformed = 9;

// The first byte range a checked read needed beyond the end of the image,
// counted from the start of the image the outermost cursor was made on.
struct Shortfall {
    bool found = false;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
};

struct Trusted {
    static constexpr bool checked = false;
};
struct Checked {
    static constexpr bool checked = true;
};

template <class Policy>
class Cursor {
public:
    // Trusted cursors ignore size and shortfall.
    Cursor(const void *base, std::size_t size, Shortfall *shortfall = nullptr) noexcept
        : base_(static_cast<const std::uint8_t *>(base)), size_(size), shortfall_(shortfall) {}

    // True when the len bytes at off lie inside the cursor's range.
    [[nodiscard]] bool has(std::uint64_t off, std::uint64_t len) const noexcept {
        if constexpr (Policy::checked) {
            const bool inside = off <= size_ && len <= size_ - off;
            if (!inside && shortfall_ && !shortfall_->found) *shortfall_ = {true, origin_ + off, len};
            return inside;
        } else {
            return true;
        }
    }

    // The cursor starting off bytes further on; call only after has(off, 0).
    [[nodiscard]] Cursor sub(std::uint64_t off) const noexcept {
        Cursor c(base_ + off, Policy::checked ? size_ - off : size_, shortfall_);
        c.origin_ = origin_ + off;
        return c;
    }

    // The offset of p, a pointer a decoder stored from this cursor or one of
    // its subs. Checked: false when p lies outside the range.
    [[nodiscard]] bool offset_of(const void *p, std::uint64_t &off) const noexcept {
        const auto a = reinterpret_cast<std::uintptr_t>(p);
        const auto b = reinterpret_cast<std::uintptr_t>(base_);
        if constexpr (Policy::checked)
            if (a < b || a - b > size_) return false;
        off = a - b;
        return true;
    }

    // The cursor at p (see offset_of); trusted cursors start at p directly.
    [[nodiscard]] bool rebase(const void *p, Cursor &out) const noexcept {
        if constexpr (Policy::checked) {
            std::uint64_t off = 0;
            if (!offset_of(p, off)) return false;
            out = sub(off);
        } else {
            out = Cursor(p, size_);
        }
        return true;
    }

    [[nodiscard]] const std::uint8_t *at(std::uint64_t off) const noexcept { return base_ + off; }

    // Typed pointer into the image for a record field (never dereferenced here).
    template <class T>
    [[nodiscard]] const T *ptr(std::uint64_t off) const noexcept {
        return reinterpret_cast<const T *>(base_ + off);
    }

    // Little-endian reads; the caller has proved has(off, width).
    [[nodiscard]] std::uint8_t u8(std::uint64_t off) const noexcept { return base_[off]; }
    [[nodiscard]] std::int8_t s8(std::uint64_t off) const noexcept {
        return static_cast<std::int8_t>(base_[off]);
    }
    [[nodiscard]] std::uint16_t u16(std::uint64_t off) const noexcept {
        return static_cast<std::uint16_t>(base_[off] | (base_[off + 1] << 8));
    }
    [[nodiscard]] std::int16_t s16(std::uint64_t off) const noexcept {
        return static_cast<std::int16_t>(u16(off));
    }
    [[nodiscard]] std::uint32_t u32(std::uint64_t off) const noexcept {
        return static_cast<std::uint32_t>(u16(off)) | (static_cast<std::uint32_t>(u16(off + 2)) << 16);
    }
    [[nodiscard]] std::uint64_t u64(std::uint64_t off) const noexcept {
        return static_cast<std::uint64_t>(u32(off)) | (static_cast<std::uint64_t>(u32(off + 4)) << 32);
    }

    [[nodiscard]] std::int32_t s32(std::uint64_t off) const noexcept {
        return static_cast<std::int32_t>(u32(off));
    }

    // Copies a byte array at off into a record; the caller has proved has(off, n).
    void bytes_to(std::uint8_t *dst, std::uint64_t off, std::size_t n) const noexcept {
        for (std::size_t i = 0; i < n; ++i) dst[i] = base_[off + i];
    }

private:
    const std::uint8_t *base_;
    std::size_t size_;
    Shortfall *shortfall_;
    std::uint64_t origin_ = 0;  // offset of base_ in the outermost image
};

// Rounds n up to a multiple of m (a power of two).
constexpr std::uint64_t round_up(std::uint64_t n, std::uint64_t m) { return (n + m - 1) & ~(m - 1); }

}  // namespace tamo::model
