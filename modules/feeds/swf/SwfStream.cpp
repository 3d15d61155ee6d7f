/*
 * Packs bit fields into bytes and keeps large blocks aside as inserts, which are spliced in by
 * position on output. WriteBits gathers bits in m_current, and CompleteByte stores that byte once
 * it is full. Sizes, copies and output cover complete bytes only, so a stream that ends in bit
 * fields needs Align before it is measured, appended or written.
 */
#include "SwfStream.h"

#include <cstring>

namespace {
constexpr std::size_t kInitialCapacity = 1024;
}

SwfStream::SwfStream()
{
    m_buffer.reserve(kInitialCapacity);
    m_buffer.push_back(0);
}

// The last element of m_buffer is the slot for the byte under construction, so the size stays
// m_byteCount + 1.
void SwfStream::CompleteByte()
{
    m_buffer[m_byteCount] = m_current;
    ++m_byteCount;
    if (m_buffer.size() == m_buffer.capacity()) {
        m_buffer.reserve(m_buffer.capacity() + m_buffer.capacity() / 2);
    }
    m_buffer.push_back(0);
    m_current = 0;
    m_freeBits = 8;
}

void SwfStream::WriteBits(std::uint32_t value, int n)
{
    while (n > 0) {
        // Left-aligning the n remaining bits drops the higher ones. With 3 free bits and n = 5,
        // three bits fill the byte and the next pass writes the last two.
        std::uint32_t top = value << (32 - n);
        m_current = static_cast<std::uint8_t>(m_current | (top >> (32 - m_freeBits)));
        if (n <= m_freeBits) {
            m_freeBits -= n;
            if (m_freeBits == 0) {
                CompleteByte();
            }
            return;
        }
        n -= m_freeBits;
        CompleteByte();
    }
}

void SwfStream::Align()
{
    if (m_freeBits != 8) {
        CompleteByte();
    }
}

void SwfStream::WriteUI8(std::uint32_t value)
{
    WriteBits(value & 0xFF, 8);
}

void SwfStream::WriteUI16(std::uint32_t value)
{
    WriteUI8(value);
    WriteUI8(value >> 8);
}

void SwfStream::WriteUI32(std::uint32_t value)
{
    WriteUI16(value);
    WriteUI16(value >> 16);
}

void SwfStream::AddInsert(const std::uint8_t* data, std::size_t size)
{
    m_inserts.push_back({m_byteCount, data, size});
}

std::size_t SwfStream::GetSize() const
{
    std::size_t size = m_byteCount;
    for (const Insert& insert : m_inserts) {
        size += insert.size;
    }
    return size;
}

void SwfStream::Append(SwfStream& other)
{
    std::size_t copied = 0;
    for (const Insert& insert : other.m_inserts) {
        // The bytes before an insert go first, so that AddInsert records its position in this
        // stream.
        for (; copied < insert.position; ++copied) {
            WriteUI8(other.m_buffer[copied]);
        }
        AddInsert(insert.data, insert.size);
    }
    for (; copied < other.m_byteCount; ++copied) {
        WriteUI8(other.m_buffer[copied]);
    }
    other.m_inserts.clear();
}

void SwfStream::WriteTagHeader(int code, std::size_t length, SwfStream* body)
{
    std::uint32_t codeBits = static_cast<std::uint32_t>(code) << 6;
    // 63 in the low six bits marks the long form, so a length of exactly 63 needs it too. Code 26
    // with length 9 gives 1664 | 9 = 0x0689, stored as 89 06.
    if (length >= 63) {
        WriteUI16(codeBits | 63);
        WriteUI32(static_cast<std::uint32_t>(length));
    } else {
        WriteUI16(codeBits | static_cast<std::uint32_t>(length));
    }
    if (body) {
        Append(*body);
    }
}

bool SwfStream::WriteToFile(std::FILE* file) const
{
    bool complete = true;
    auto put = [&](const std::uint8_t* data, std::size_t size) {
        if (size > 0 && std::fwrite(data, 1, size, file) != size) {
            complete = false;
        }
    };
    std::size_t written = 0;
    for (const Insert& insert : m_inserts) {
        put(m_buffer.data() + written, insert.position - written);
        written = insert.position;
        put(insert.data, insert.size);
    }
    put(m_buffer.data() + written, m_byteCount - written);
    return complete;
}

void SwfStream::Overwrite(std::size_t position, const SwfStream& source)
{
    if (position >= m_byteCount) {
        return;
    }
    std::size_t count = source.m_byteCount;
    if (count > m_byteCount - position) {
        count = m_byteCount - position;
    }
    std::memcpy(m_buffer.data() + position, source.m_buffer.data(), count);
}
