/*
 * Turns a Spec into the bytes of a small ASF file and reads back where its header ends. Numbers,
 * GUIDs and texts become little-endian bytes, object bodies are joined from those, and each object
 * gets its GUID and size in front. Build gathers the header objects while counting them, and makes
 * the file properties last because they hold the size of the whole file.
 */
#include "AsfFixture.h"

#include <cstring>

namespace asffixture {
namespace {

// Lowest byte first, so Le(0x161, 2) gives 61 01. A value too wide for the field keeps only its
// low bytes, so sizes written in 2 bytes must stay below 65536.
std::string Le(uint64_t v, int bytes)
{
    std::string s;
    for (int i = 0; i < bytes; ++i) {
        s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    }
    return s;
}

struct G {
    uint32_t d1;
    uint16_t d2, d3;
    uint8_t d4[8];
};
// The first three parts are stored little-endian and the last eight bytes as they stand, so
// kHeader begins 30 26 B2 75.
std::string Guid(const G& g)
{
    return Le(g.d1, 4) + Le(g.d2, 2) + Le(g.d3, 2) + std::string(reinterpret_cast<const char*>(g.d4), 8);
}

const G kHeader = {0x75B22630, 0x668E, 0x11CF, {0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C}};
const G kData = {0x75B22636, 0x668E, 0x11CF, {0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C}};
const G kFileProps = {0x8CABDCA1, 0xA947, 0x11CF, {0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65}};
const G kStreamProps = {0xB7DC0791, 0xA9B7, 0x11CF, {0x8E, 0xE6, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65}};
const G kContent = {0x75B22633, 0x668E, 0x11CF, {0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C}};
const G kExtended = {0xD2D0A440, 0xE307, 0x11D2, {0x97, 0xF0, 0x00, 0xA0, 0xC9, 0x5E, 0xA8, 0x50}};
const G kCodecList = {0x86D15240, 0x311D, 0x11D0, {0xA3, 0xA4, 0x00, 0xA0, 0xC9, 0x03, 0x48, 0xF6}};
const G kEncryption = {0x2211B3FB, 0xBD23, 0x11D2, {0xB4, 0xB7, 0x00, 0xA0, 0xC9, 0x55, 0xFC, 0x6E}};
const G kAudio = {0xF8699E40, 0x5B4D, 0x11CF, {0xA8, 0xFD, 0x00, 0x80, 0x5F, 0x5C, 0x44, 0x2B}};
const G kVideo = {0xBC19EFC0, 0x5B4D, 0x11CF, {0xA8, 0xFD, 0x00, 0x80, 0x5F, 0x5C, 0x44, 0x2B}};
const G kNoCorrection = {0x20FB5700, 0x5B55, 0x11CF, {0xA8, 0xFD, 0x00, 0x80, 0x5F, 0x5C, 0x44, 0x2B}};

// The stored size counts the 16-byte GUID and the 8-byte size field as well as the body: a 16-byte
// body gives 40.
std::string Object(const G& guid, const std::string& body)
{
    return Guid(guid) + Le(24 + body.size(), 8) + body;
}

// The body is always 80 bytes, which makes the object 104 with its prefix. Build relies on that
// number, so a field added here must change it there too.
std::string FileProperties(const Spec& spec, uint64_t fileSize)
{
    std::string body = std::string(16, '\x11') + Le(fileSize, 8) + Le(0, 8) + Le(1, 8) + Le(spec.playDuration, 8) +
                       Le(spec.playDuration, 8) + Le(spec.prerollMs, 8) + Le(2, 4) + Le(3200, 4) + Le(3200, 4) +
                       Le(spec.bitrate, 4);
    return Object(kFileProps, body);
}

std::string StreamProperties(const StreamSpec& s, int number)
{
    std::string typeData;
    if (!s.formatData) {
        // none
    } else if (s.audio) {
        // Bytes of one sample across all channels: 2 channels of 16 bits give 4, and at 44100 Hz a
        // byte rate of 176400.
        uint32_t block = s.channels * (s.bits / 8);
        typeData = Le(s.formatTag, 2) + Le(s.channels, 2) + Le(s.rate, 4) + Le(s.rate * block, 4) + Le(block, 2) +
                   Le(s.bits, 2) + Le(0, 2);
    } else {
        typeData = Le(320, 4) + Le(240, 4) + std::string(1, '\x02') + Le(40, 2) + std::string(40, '\0');
    }
    // The length of the type-specific data is written even when there is none, as 0.
    std::string body = Guid(s.audio ? kAudio : kVideo) + Guid(kNoCorrection) + Le(0, 8) + Le(typeData.size(), 4) +
                       Le(0, 4) + Le(number, 2) + Le(0, 4) + typeData;
    return Object(kStreamProps, body);
}

} // namespace

// The two closing zero bytes are part of the result, so "ab" takes 6 bytes and an empty string 2.
std::string Text(const std::wstring& s)
{
    std::string out;
    for (wchar_t c : s) {
        out += Le(static_cast<uint16_t>(c), 2);
    }
    return out + std::string(2, '\0');
}

std::string Dword(uint32_t v)
{
    return Le(v, 4);
}

std::string Build(const Spec& spec)
{
    std::string objects;
    int count = 0;
    int number = 1;
    for (const StreamSpec& s : spec.streams) {
        objects += StreamProperties(s, number++);
        ++count;
    }
    if (!spec.codecs.empty()) {
        std::string body = std::string(16, '\0') + Le(spec.codecs.size(), 4);
        for (const CodecSpec& c : spec.codecs) {
            // Name and description lengths count characters with the terminator, not bytes: "ab"
            // is written as 3 before its 6 bytes.
            body += Le(c.type, 2) + Le(c.name.size() + 1, 2) + Text(c.name) + Le(c.description.size() + 1, 2) +
                    Text(c.description) + Le(0, 2);
        }
        objects += Object(kCodecList, body);
        ++count;
    }
    // The fifth field has no source in Spec, and its null entry gives it length 0.
    const std::wstring* fields[5] = {&spec.title, &spec.author, &spec.copyright, &spec.description, nullptr};
    std::string lengths, texts;
    for (const std::wstring* f : fields) {
        // An empty field has length 0 and no terminator, whereas Text alone would give 2 bytes.
        std::string t = f && !f->empty() ? Text(*f) : std::string();
        lengths += Le(t.size(), 2);
        texts += t;
    }
    objects += Object(kContent, lengths + texts);
    ++count;
    if (!spec.extended.empty()) {
        std::string body = Le(spec.extended.size(), 2);
        for (const Extended& e : spec.extended) {
            std::string name = Text(e.name);
            // Unlike in the codec list, the name length here is in bytes, terminator included.
            body += Le(name.size(), 2) + name + Le(static_cast<uint16_t>(e.type), 2) + Le(e.value.size(), 2) + e.value;
        }
        objects += Object(kExtended, body);
        ++count;
    }
    if (spec.encrypted) {
        objects += Object(kEncryption, Le(0, 4) + Le(0, 4) + Le(0, 4) + Le(0, 4));
        ++count;
    }
    // 50 is the fixed part of the data object: 16 + 8 + 16 + 8 + 1 + 1 bytes.
    std::string data = Guid(kData) + Le(50 + spec.payload.size(), 8) + std::string(16, '\x11') + Le(1, 8) +
                       std::string(1, '\x01') + std::string(1, '\x01') + spec.payload;
    // The file size goes into the file properties, whose own size is known beforehand.
    uint64_t headerSize = 30 + objects.size() + 104;
    std::string withProps = FileProperties(spec, headerSize + data.size()) + objects;
    ++count;
    // The two bytes after the count can be appended as a C string because neither is zero. They
    // complete the 30 bytes before the first object.
    std::string header = Guid(kHeader) + Le(30 + withProps.size(), 8) + Le(count, 4) + "\x01\x02" + withProps;
    return header + data;
}

// Reads the header object's size field, which follows its 16-byte GUID. The file must hold at
// least 24 bytes, as nothing checks its length.
size_t HeaderSize(const std::string& file)
{
    uint64_t size = 0;
    std::memcpy(&size, file.data() + 16, 8);
    return static_cast<size_t>(size);
}

} // namespace asffixture
