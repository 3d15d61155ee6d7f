#pragma once
// ASF files written by the tests themselves, byte by byte from the format (not through the code under test):
// a header with file properties, streams, a codec list, the two content descriptions and optionally an
// encryption object, then a data object with a payload.
#include <cstdint>
#include <string>
#include <vector>

namespace asffixture {

enum class ValueType : uint16_t { String = 0, Bytes = 1, Bool = 2, Dword = 3, Qword = 4, Word = 5 };

struct Extended {
    std::wstring name;
    ValueType type;
    std::string value; // as stored; Text() gives a terminated UTF-16 string
};

struct StreamSpec {
    bool audio = true; // else video
    uint16_t formatTag = 0x161;
    uint16_t channels = 2;
    uint32_t rate = 44100;
    uint16_t bits = 16;
    bool formatData = true; // false: the stream properties carry no type-specific data
};

struct CodecSpec {
    uint16_t type = 2; // 1 video, 2 audio
    std::wstring name;
    std::wstring description;
};

struct Spec {
    std::wstring title, author, copyright, description;
    std::vector<Extended> extended;
    std::vector<StreamSpec> streams = {StreamSpec()};
    std::vector<CodecSpec> codecs;
    bool encrypted = false;
    uint64_t playDuration = 2050000000; // 100 ns
    uint64_t prerollMs = 0;
    uint32_t bitrate = 128000;
    std::string payload = std::string(4096, '\x5A');
};

std::string Text(const std::wstring& s);
std::string Dword(uint32_t v);
std::string Build(const Spec& spec);
// The offset of the data object in a file Build wrote.
size_t HeaderSize(const std::string& file);

} // namespace asffixture
