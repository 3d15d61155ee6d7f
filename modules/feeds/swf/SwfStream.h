#pragma once
// Byte stream of the movie writer: bit fields packed most significant bit first, little-endian integers,
// tag record headers, and large blocks kept out of line until the stream is written out.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

class SwfStream {
public:
    SwfStream();
    SwfStream(const SwfStream&) = delete;
    SwfStream& operator=(const SwfStream&) = delete;

    // Writes the low n bits of value (n from 0 to 32), most significant first.
    void WriteBits(std::uint32_t value, int n);
    // Completes a partly written byte with zero bits.
    void Align();
    void WriteUI8(std::uint32_t value);
    void WriteUI16(std::uint32_t value);
    void WriteUI32(std::uint32_t value);
    // Records a block to be spliced in at the current byte count. Not copied and not owned: it must stay
    // valid until the stream has been written out.
    void AddInsert(const std::uint8_t* data, std::size_t size);
    // Complete bytes plus the sizes of all inserts.
    std::size_t GetSize() const;
    // Copies the complete bytes of other and takes its inserts over.
    void Append(SwfStream& other);
    // Short record header for a length below 63, else the long form; then the body, when there is one.
    void WriteTagHeader(int code, std::size_t length, SwfStream* body);
    // Writes the bytes with the inserts spliced in; false when a write fell short.
    bool WriteToFile(std::FILE* file) const;

    // Complete bytes only, inserts not included.
    std::size_t GetByteCount() const { return m_byteCount; }
    const std::uint8_t* GetBytes() const { return m_buffer.data(); }
    // Replaces complete bytes from position on with the complete bytes of source.
    void Overwrite(std::size_t position, const SwfStream& source);

private:
    struct Insert {
        std::size_t position;
        const std::uint8_t* data;
        std::size_t size;
    };

    void CompleteByte();

    // The complete bytes followed by the byte under construction.
    std::vector<std::uint8_t> m_buffer;
    std::size_t m_byteCount = 0;
    int m_freeBits = 8;
    std::uint8_t m_current = 0;
    std::vector<Insert> m_inserts;
};
