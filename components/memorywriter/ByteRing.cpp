/*
 * Moves bytes in and out of the ring in at most two copies, one up to the end of the storage and
 * one from its start.
 */
#include "ByteRing.h"

#include <algorithm>
#include <cstring>
#include <new>

ByteRing::ByteRing(size_t size) : m_storage(new uint8_t[size]), m_size(size) {}

bool ByteRing::Reset(size_t size) noexcept
{
    // Allocated before any member changes, so a failure leaves the old bytes and positions usable.
    std::unique_ptr<uint8_t[]> storage(new (std::nothrow) uint8_t[size]);
    if (!storage) {
        return false;
    }
    m_storage = std::move(storage);
    m_size = size;
    Clear();
    return true;
}

void ByteRing::Clear() noexcept
{
    m_read = 0;
    m_write = 0;
    m_filled = 0;
}

bool ByteRing::Write(const uint8_t* data, size_t n) noexcept
{
    if (n > Space()) {
        return false;
    }
    if (n == 0) {
        return true;
    }
    size_t first = std::min(n, m_size - m_write);
    std::memcpy(m_storage.get() + m_write, data, first);
    std::memcpy(m_storage.get(), data + first, n - first);
    // With size 10 and m_write 8, writing 5 copies 2, then 3 at the start, and m_write becomes 3;
    // writing 2 gives 10, which wraps to 0.
    m_write = n - first ? n - first : m_write + first;
    if (m_write == m_size) {
        m_write = 0;
    }
    m_filled += n;
    return true;
}

size_t ByteRing::Read(uint8_t* out, size_t n) noexcept
{
    n = std::min(n, m_filled);
    if (n == 0) {
        return 0;
    }
    size_t first = std::min(n, m_size - m_read);
    std::memcpy(out, m_storage.get() + m_read, first);
    std::memcpy(out + first, m_storage.get(), n - first);
    m_read = n - first ? n - first : m_read + first;
    if (m_read == m_size) {
        m_read = 0;
    }
    m_filled -= n;
    return n;
}
