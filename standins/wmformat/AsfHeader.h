#pragma once
// The header of an ASF file as the metadata stand-in reads and rewrites it: the attributes of stream 0
// (content description, extended content description and the metadata library), the streams, the codec
// list, and every other object kept byte for byte. Portable: no <windows.h>, so that it is fuzzed natively.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace asf {

struct Guid {
    uint32_t d1;
    uint16_t d2;
    uint16_t d3;
    uint8_t d4[8];
};
bool operator==(const Guid& a, const Guid& b);
inline bool operator!=(const Guid& a, const Guid& b)
{
    return !(a == b);
}

extern const Guid kHeaderObject;
extern const Guid kDataObject;
extern const Guid kFileProperties;
extern const Guid kStreamProperties;
extern const Guid kHeaderExtension;
extern const Guid kContentDescription;
extern const Guid kExtendedContentDescription;
extern const Guid kCodecList;
extern const Guid kContentEncryption;
extern const Guid kExtendedContentEncryption;
extern const Guid kMetadataLibrary;
extern const Guid kAudioMedia;
extern const Guid kVideoMedia;
extern const Guid kCommandMedia;
extern const Guid kJfifMedia;

// The value kinds of the library's attributes, numbered as WMT_ATTR_DATATYPE (the file numbers them otherwise).
enum class DataType : uint16_t { Dword = 0, String = 1, Binary = 2, Bool = 3, Qword = 4, Word = 5, Guid = 6 };

// One attribute of stream 0. Values are held as the library hands them out: strings UTF-16LE with their
// terminator, BOOL in four bytes; "WM/Picture" in its stored form (type, length, MIME type, description, data).
struct Attribute {
    std::u16string name;
    DataType type = DataType::String;
    std::vector<uint8_t> value;
    uint16_t language = 0;
    bool computed = false; // from the file properties or the protection objects: never written back
    // Read from the metadata library: written back there, so that a rewrite keeps which value of a name
    // comes first wherever the file has its header extension.
    bool inLibrary = false;
};

struct Stream {
    uint16_t number = 0;
    Guid type = {};
    std::vector<uint8_t> typeData; // WAVEFORMATEX for audio
};

struct Codec {
    uint16_t type = 0; // 1 video, 2 audio, other unknown
    std::u16string name;
    std::u16string description;
    std::vector<uint8_t> info;
};

// An object that is not rewritten: kept as it was, in its place.
struct RawObject {
    Guid guid = {};
    std::vector<uint8_t> body;
};

struct Header {
    uint64_t size = 0; // of the header object as the file has it
    std::vector<Attribute> attributes;
    std::vector<Stream> streams;
    std::vector<Codec> codecs;
    bool isProtected = false;

    // For the rewrite.
    uint8_t reserved1 = 1;
    uint8_t reserved2 = 2;
    std::vector<RawObject> objects;          // in order; content descriptions and the header extension as placeholders
    std::vector<RawObject> extensionObjects; // inside the header extension, without the metadata library
    std::vector<uint8_t> extensionReserved;  // its 18 reserved bytes
    bool hasExtension = false;
    std::vector<uint8_t> otherMetadata; // metadata library records of other streams, as stored
    uint16_t otherMetadataCount = 0;
};

enum class ParseResult { Ok, NotAsf, Truncated, Damaged };

// The header size that the first 30 bytes of a file announce; 0 when they are not an ASF header object.
uint64_t AnnouncedHeaderSize(const uint8_t* data, size_t size);
// Reads a whole header object (`size` bytes from the start of the file). Every length is checked against
// what encloses it: nothing is read outside `data`.
ParseResult ParseHeader(const uint8_t* data, size_t size, Header& out);
// The header object for `header`, with the file properties' file size set for a file whose part after
// the header keeps `restSize` bytes.
std::vector<uint8_t> WriteHeader(const Header& header, uint64_t restSize);

// The stored form of a picture, and back.
std::vector<uint8_t> PackPicture(const std::u16string& mime, uint8_t pictureType, const std::u16string& description,
                                 const uint8_t* data, size_t dataSize);
struct PictureView {
    std::u16string mime;
    uint8_t pictureType = 0;
    std::u16string description;
    const uint8_t* data = nullptr;
    size_t dataSize = 0;
};
bool UnpackPicture(const std::vector<uint8_t>& stored, PictureView& out);

} // namespace asf
