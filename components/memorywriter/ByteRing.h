#pragma once
// A fixed ring of bytes: what is written is read back in order, wrapping at the end of the storage.
// Not locked: its owner guards it.
#include <cstddef>
#include <cstdint>
#include <memory>

class ByteRing {
public:
    // Throws std::bad_alloc.
    explicit ByteRing(size_t size);

    // New storage of `size` bytes, empty; false (the old ring kept) when the memory cannot be had.
    bool Reset(size_t size) noexcept;
    void Clear() noexcept;
    size_t Size() const { return m_size; }
    size_t Filled() const { return m_filled; }
    size_t Space() const { return m_size - m_filled; }
    size_t ReadPosition() const { return m_read; }
    size_t WritePosition() const { return m_write; }
    // All n bytes, or nothing when they do not fit.
    bool Write(const uint8_t* data, size_t n) noexcept;
    // Up to n bytes into `out`; the number taken.
    size_t Read(uint8_t* out, size_t n) noexcept;

private:
    std::unique_ptr<uint8_t[]> m_storage;
    size_t m_size = 0;
    size_t m_read = 0;
    size_t m_write = 0;
    size_t m_filled = 0;
};
