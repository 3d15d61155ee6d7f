/*
 * Turns the header of an ASF file into an editable structure and back into bytes, and packs and
 * unpacks picture values. ParseHeader checks the preamble and hands the objects to ParseObjects,
 * which decodes the known ones and keeps raw bytes for those to be written back. Text and metadata
 * objects leave their content in one attribute list instead. WriteHeader shares that list out
 * again among the objects that can hold each value. Reading goes through Reader, whose failure
 * flag sticks, so parsers may read several fields and test once; Writer collects the output.
 */
#include "AsfHeader.h"

#include <cstring>

namespace asf {

bool operator==(const Guid& a, const Guid& b)
{
    return a.d1 == b.d1 && a.d2 == b.d2 && a.d3 == b.d3 && std::memcmp(a.d4, b.d4, 8) == 0;
}

const Guid kHeaderObject = {0x75B22630, 0x668E, 0x11CF, {0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C}};
const Guid kDataObject = {0x75B22636, 0x668E, 0x11CF, {0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C}};
const Guid kFileProperties = {0x8CABDCA1, 0xA947, 0x11CF, {0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65}};
const Guid kStreamProperties = {0xB7DC0791, 0xA9B7, 0x11CF, {0x8E, 0xE6, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65}};
const Guid kHeaderExtension = {0x5FBF03B5, 0xA92E, 0x11CF, {0x8E, 0xE3, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65}};
const Guid kContentDescription = {0x75B22633, 0x668E, 0x11CF, {0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C}};
const Guid kExtendedContentDescription = {0xD2D0A440, 0xE307, 0x11D2, {0x97, 0xF0, 0x00, 0xA0, 0xC9, 0x5E, 0xA8, 0x50}};
const Guid kCodecList = {0x86D15240, 0x311D, 0x11D0, {0xA3, 0xA4, 0x00, 0xA0, 0xC9, 0x03, 0x48, 0xF6}};
const Guid kContentEncryption = {0x2211B3FB, 0xBD23, 0x11D2, {0xB4, 0xB7, 0x00, 0xA0, 0xC9, 0x55, 0xFC, 0x6E}};
const Guid kExtendedContentEncryption = {0x298AE614, 0x2622, 0x4C17, {0xB9, 0x35, 0xDA, 0xE0, 0x7E, 0xE9, 0x28, 0x9C}};
const Guid kMetadataLibrary = {0x44231C94, 0x9498, 0x49D1, {0xA1, 0x41, 0x1D, 0x13, 0x4E, 0x45, 0x70, 0x54}};
const Guid kAudioMedia = {0xF8699E40, 0x5B4D, 0x11CF, {0xA8, 0xFD, 0x00, 0x80, 0x5F, 0x5C, 0x44, 0x2B}};
const Guid kVideoMedia = {0xBC19EFC0, 0x5B4D, 0x11CF, {0xA8, 0xFD, 0x00, 0x80, 0x5F, 0x5C, 0x44, 0x2B}};
const Guid kCommandMedia = {0x59DACFC0, 0x59E6, 0x11D0, {0xA3, 0xAC, 0x00, 0xA0, 0xC9, 0x03, 0x48, 0xF6}};
const Guid kJfifMedia = {0xB61BE100, 0x5B4E, 0x11CF, {0xA8, 0xFD, 0x00, 0x80, 0x5F, 0x5C, 0x44, 0x2B}};

namespace {

// In the order in which the content description object stores its five lengths and texts; the
// index serves both parsing and writing.
const char16_t* const kContentFields[5] = {u"Title", u"Author", u"Copyright", u"Description", u"Rating"};
// A 16-byte GUID and an 8-byte size; the size counts these 24 bytes too.
constexpr size_t kObjectHeader = 24;
// The object header, a 4-byte object count and two reserved bytes.
constexpr size_t kHeaderPreamble = 30;

// Reads little-endian values inside [data, data + size); any read past the end sets `failed`.
class Reader {
public:
    Reader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    bool Failed() const { return m_failed; }
    // Nothing is left after a failure, so a loop that runs until the reader is empty stops there
    // as well; it must then ask Failed to tell the two ends apart.
    size_t Left() const { return m_failed ? 0 : m_size - m_pos; }
    size_t Position() const { return m_pos; }
    const uint8_t* Base() const { return m_data; }
    // The lowest byte comes first: 34 12 reads as 0x1234. A failed read gives 0 and does not move
    // the position, so a 0 means something only while Failed is false.
    uint64_t Uint(size_t bytes)
    {
        if (!Has(bytes)) {
            return 0;
        }
        uint64_t v = 0;
        for (size_t i = 0; i < bytes; ++i) {
            v |= static_cast<uint64_t>(m_data[m_pos + i]) << (8 * i);
        }
        m_pos += bytes;
        return v;
    }
    uint16_t U16() { return static_cast<uint16_t>(Uint(2)); }
    uint32_t U32() { return static_cast<uint32_t>(Uint(4)); }
    uint64_t U64() { return Uint(8); }
    Guid ReadGuid()
    {
        Guid g = {};
        g.d1 = U32();
        g.d2 = U16();
        g.d3 = U16();
        const uint8_t* b = Bytes(8);
        if (b) {
            std::memcpy(g.d4, b, 8);
        }
        return g;
    }
    // Points into the caller's buffer without copying, so the result lives no longer than that
    // buffer.
    const uint8_t* Bytes(size_t n)
    {
        if (!Has(n)) {
            return nullptr;
        }
        const uint8_t* p = m_data + m_pos;
        m_pos += n;
        return p;
    }
    // An empty result can mean a length of 0 or a failed read; Failed tells which.
    std::vector<uint8_t> Vector(size_t n)
    {
        const uint8_t* p = Bytes(n);
        return p ? std::vector<uint8_t>(p, p + n) : std::vector<uint8_t>();
    }
    // A UTF-16LE text of `bytes` bytes; a trailing terminator is dropped.
    std::u16string Text(size_t bytes)
    {
        const uint8_t* p = Bytes(bytes);
        std::u16string s;
        if (!p) {
            return s;
        }
        // An odd last byte is passed over but not turned into a character.
        for (size_t i = 0; i + 1 < bytes; i += 2) {
            s.push_back(static_cast<char16_t>(p[i] | (p[i + 1] << 8)));
        }
        while (!s.empty() && s.back() == u'\0') {
            s.pop_back();
        }
        return s;
    }

private:
    bool Has(size_t n)
    {
        // Compared with what is left rather than by adding to the position, so a huge length from
        // the file cannot wrap around. The position never exceeds the size, which keeps the
        // subtraction valid.
        if (m_failed || n > m_size - m_pos) {
            m_failed = true;
            return false;
        }
        return true;
    }
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
    bool m_failed = false;
};

class Writer {
public:
    void Uint(uint64_t v, size_t bytes)
    {
        for (size_t i = 0; i < bytes; ++i) {
            m_out.push_back(static_cast<uint8_t>(v >> (8 * i)));
        }
    }
    void U16(uint64_t v) { Uint(v, 2); }
    void U32(uint64_t v) { Uint(v, 4); }
    void U64(uint64_t v) { Uint(v, 8); }
    void WriteGuid(const Guid& g)
    {
        U32(g.d1);
        U16(g.d2);
        U16(g.d3);
        Bytes(g.d4, 8);
    }
    void Bytes(const uint8_t* p, size_t n) { m_out.insert(m_out.end(), p, p + n); }
    void Bytes(const std::vector<uint8_t>& v) { m_out.insert(m_out.end(), v.begin(), v.end()); }
    // Puts the object header before a finished body, since the size has to be known first: a body
    // of 10 bytes is stored with size 34.
    void Object(const Guid& g, const std::vector<uint8_t>& body)
    {
        WriteGuid(g);
        U64(kObjectHeader + body.size());
        Bytes(body);
    }
    // The live buffer, not a copy: WriteHeader changes bytes in it and moves it out at the end.
    std::vector<uint8_t>& Out() { return m_out; }

private:
    std::vector<uint8_t> m_out;
};

// UTF-16LE with one terminator: "AB" gives 41 00 42 00 00 00. An empty text still takes 2 bytes,
// so callers that mean "absent" must not call this.
std::vector<uint8_t> TextBytes(const std::u16string& s)
{
    std::vector<uint8_t> v;
    for (char16_t c : s) {
        v.push_back(static_cast<uint8_t>(c));
        v.push_back(static_cast<uint8_t>(c >> 8));
    }
    v.push_back(0);
    v.push_back(0);
    return v;
}

// Makes an attribute derived from other header fields. The computed mark keeps WriteHeader from
// storing it as a tag.
Attribute Computed(const char16_t* name, DataType type, uint64_t value, size_t bytes)
{
    Attribute a;
    a.name = name;
    a.type = type;
    a.computed = true;
    for (size_t i = 0; i < bytes; ++i) {
        a.value.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
    return a;
}

// The file's numbering of the value kinds: string, bytes, BOOL, DWORD, QWORD, WORD, GUID.
const DataType kFileTypes[7] = {DataType::String, DataType::Binary, DataType::Bool, DataType::Dword,
                                DataType::Qword,  DataType::Word,   DataType::Guid};

// The reverse of kFileTypes: the index is the code. A type outside the table is stored as plain
// bytes, code 1.
uint16_t FileCode(DataType type)
{
    for (uint16_t i = 0; i < 7; ++i) {
        if (kFileTypes[i] == type) {
            return i;
        }
    }
    return 1;
}

// The library's form of a stored value; false when the stored length does not suit the type.
bool ToLibraryValue(DataType type, std::vector<uint8_t>& value, bool boolInWord)
{
    switch (type) {
    case DataType::Bool:
        // A BOOL takes 2 bytes in the metadata library and 4 in the extended content description;
        // in memory it has 4 in both cases.
        if (value.size() != (boolInWord ? 2u : 4u)) {
            return false;
        }
        // Zeros added at the end keep a little-endian value: 01 00 becomes 01 00 00 00.
        value.resize(4, 0);
        return true;
    case DataType::Dword:
        return value.size() == 4;
    case DataType::Qword:
        return value.size() == 8;
    case DataType::Word:
        return value.size() == 2;
    case DataType::Guid:
        return value.size() == 16;
    case DataType::String:
    case DataType::Binary:
        return true;
    }
    return false;
}

bool ParseContentDescription(Reader& r, Header& h)
{
    // All five lengths come before the first text, so they are collected first.
    uint16_t lengths[5];
    for (uint16_t& l : lengths) {
        l = r.U16();
    }
    for (int i = 0; i < 5 && !r.Failed(); ++i) {
        std::vector<uint8_t> bytes = r.Vector(lengths[i]);
        if (r.Failed()) {
            return false;
        }
        // Length 0 means the field is absent and gives no attribute; a text of just a terminator
        // does give one, with an empty text.
        if (lengths[i] == 0) {
            continue;
        }
        Attribute a;
        a.name = kContentFields[i];
        a.type = DataType::String;
        // Decoding and encoding again leaves exactly one terminator, whether the file stored none
        // or several.
        Reader text(bytes.data(), bytes.size());
        a.value = TextBytes(text.Text(bytes.size()));
        h.attributes.push_back(std::move(a));
    }
    return !r.Failed();
}

bool ParseExtendedContent(Reader& r, Header& h)
{
    uint16_t count = r.U16();
    for (uint16_t i = 0; i < count && !r.Failed(); ++i) {
        Attribute a;
        uint16_t nameLength = r.U16();
        a.name = r.Text(nameLength);
        uint16_t type = r.U16();
        uint16_t valueLength = r.U16();
        a.value = r.Vector(valueLength);
        // Code 6, the GUID, is accepted in the metadata library but not in this object.
        if (r.Failed() || type > 5) {
            return false;
        }
        a.type = kFileTypes[type];
        if (!ToLibraryValue(a.type, a.value, false)) {
            return false;
        }
        h.attributes.push_back(std::move(a));
    }
    return !r.Failed();
}

bool ParseMetadataLibrary(Reader& r, Header& h)
{
    uint16_t count = r.U16();
    for (uint16_t i = 0; i < count && !r.Failed(); ++i) {
        // Remembered so that a whole record can be copied as raw bytes once its length is known.
        size_t start = r.Position();
        uint16_t language = r.U16();
        uint16_t stream = r.U16();
        uint16_t nameLength = r.U16();
        uint16_t type = r.U16();
        uint32_t dataLength = r.U32();
        std::u16string name = r.Text(nameLength);
        std::vector<uint8_t> value = r.Vector(dataLength);
        if (r.Failed() || type > 6) {
            return false;
        }
        if (stream != 0) {
            // Kept as stored: the editor works on stream 0 only.
            h.otherMetadata.insert(h.otherMetadata.end(), r.Base() + start, r.Base() + r.Position());
            // WriteHeader starts its record count from this number, so it has to grow with each
            // record copied.
            ++h.otherMetadataCount;
            continue;
        }
        Attribute a;
        a.name = std::move(name);
        a.type = kFileTypes[type];
        a.value = std::move(value);
        a.language = language;
        a.inLibrary = true;
        if (!ToLibraryValue(a.type, a.value, true)) {
            return false;
        }
        h.attributes.push_back(std::move(a));
    }
    return !r.Failed();
}

bool ParseObjects(Reader& r, size_t count, bool insideExtension, Header& h);

bool ParseExtension(Reader& r, Header& h)
{
    const uint8_t* reserved = r.Bytes(18);
    uint32_t dataSize = r.U32();
    // The data size must cover the rest of the object exactly; the failure test also guards the
    // reserved pointer, which is null after a short read.
    if (r.Failed() || dataSize != r.Left()) {
        return false;
    }
    h.hasExtension = true;
    h.extensionReserved.assign(reserved, reserved + 18);
    // The extension stores no object count, so its objects are read until the data is used up.
    return ParseObjects(r, SIZE_MAX, true, h);
}

bool ParseFileProperties(Reader& r, Header& h)
{
    r.Bytes(16); // file id
    r.U64();     // file size
    r.U64();     // creation date
    r.U64();     // packets
    uint64_t play = r.U64();
    r.U64(); // send duration
    uint64_t preroll = r.U64();
    uint32_t flags = r.U32();
    r.U32();
    r.U32();
    uint32_t bitrate = r.U32();
    if (r.Failed()) {
        return false;
    }
    // The preroll is in milliseconds and the play duration in units of 100 ns, hence 10000. A play
    // duration of 50000000 with a preroll of 3000 leaves 20000000, which is 2 seconds; a preroll
    // longer than the play duration gives 0.
    uint64_t prerollUnits = preroll * 10000;
    uint64_t duration = play > prerollUnits ? play - prerollUnits : 0;
    // Put at the front in this fixed order, even when tag objects came earlier in the file.
    // ParseHeader inserts a fourth attribute right behind these three.
    h.attributes.insert(h.attributes.begin(), Computed(u"Duration", DataType::Qword, duration, 8));
    h.attributes.insert(h.attributes.begin() + 1, Computed(u"Bitrate", DataType::Dword, bitrate, 4));
    h.attributes.insert(h.attributes.begin() + 2, Computed(u"Seekable", DataType::Bool, (flags & 2) ? 1 : 0, 4));
    return true;
}

bool ParseStream(Reader& r, Header& h)
{
    Stream s;
    s.type = r.ReadGuid();
    r.Bytes(16); // error correction type
    r.U64();     // time offset
    uint32_t typeLength = r.U32();
    uint32_t correctionLength = r.U32();
    uint16_t flags = r.U16();
    r.U32();
    s.typeData = r.Vector(typeLength);
    r.Bytes(correctionLength);
    if (r.Failed()) {
        return false;
    }
    // The low seven bits hold the stream number: flags of 0x8002 give stream 2.
    s.number = flags & 0x7F;
    h.streams.push_back(std::move(s));
    return true;
}

bool ParseCodecs(Reader& r, Header& h)
{
    r.Bytes(16);
    uint32_t count = r.U32();
    for (uint32_t i = 0; i < count && !r.Failed(); ++i) {
        Codec c;
        c.type = r.U16();
        // The two text lengths count UTF-16 characters and are doubled to bytes; the length of the
        // info that follows is already in bytes.
        c.name = r.Text(size_t(r.U16()) * 2);
        c.description = r.Text(size_t(r.U16()) * 2);
        c.info = r.Vector(r.U16());
        if (r.Failed()) {
            return false;
        }
        h.codecs.push_back(std::move(c));
    }
    return !r.Failed();
}

// `count` objects, or as many as fill the reader when SIZE_MAX.
bool ParseObjects(Reader& r, size_t count, bool insideExtension, Header& h)
{
    // Serves both levels: the top level passes the count from the preamble, the extension passes
    // SIZE_MAX. An extension inside an extension is not parsed, so the recursion goes one level
    // deep.
    for (size_t i = 0; count == SIZE_MAX ? r.Left() > 0 : i < count; ++i) {
        Guid guid = r.ReadGuid();
        uint64_t size = r.U64();
        // The lower bound comes first, because a size under 24 would wrap in the subtraction.
        if (r.Failed() || size < kObjectHeader || size - kObjectHeader > r.Left()) {
            return false;
        }
        size_t bodySize = static_cast<size_t>(size - kObjectHeader);
        const uint8_t* body = r.Bytes(bodySize);
        // Each object gets a reader limited to its own body, so a wrong length inside it cannot
        // run into the next object.
        Reader inner(body, bodySize);
        RawObject raw;
        raw.guid = guid;
        bool ok = true;
        // False for objects whose content moves into the header's own fields; keeping their bytes
        // too would write old values back.
        bool keep = true;
        if (!insideExtension && guid == kContentDescription) {
            ok = ParseContentDescription(inner, h);
            keep = false;
        } else if (!insideExtension && guid == kExtendedContentDescription) {
            ok = ParseExtendedContent(inner, h);
            keep = false;
        } else if (!insideExtension && guid == kHeaderExtension) {
            // A second header extension is refused: there is one set of fields for its content.
            ok = !h.hasExtension && ParseExtension(inner, h);
            keep = false;
        } else if (insideExtension && guid == kMetadataLibrary) {
            ok = ParseMetadataLibrary(inner, h);
            keep = false;
        } else if (!insideExtension && guid == kFileProperties) {
            ok = ParseFileProperties(inner, h);
        } else if (!insideExtension && guid == kStreamProperties) {
            ok = ParseStream(inner, h);
        } else if (!insideExtension && guid == kCodecList) {
            ok = ParseCodecs(inner, h);
        } else if (guid == kContentEncryption || guid == kExtendedContentEncryption) {
            // Tested at both levels. The object itself is kept unchanged, so rewriting tags does
            // not lose it.
            h.isProtected = true;
        }
        if (!ok) {
            return false;
        }
        if (!keep) {
            raw.body.clear(); // a placeholder: written anew
        } else {
            raw.body.assign(body, body + bodySize);
        }
        if (insideExtension) {
            // The metadata library leaves no placeholder here, as WriteHeader puts a new one after
            // the kept extension objects.
            if (keep) {
                h.extensionObjects.push_back(std::move(raw));
            }
        } else if (keep || guid == kContentDescription || guid == kExtendedContentDescription ||
                   guid == kHeaderExtension) {
            // The order of this list is the order of writing; an empty placeholder marks where a
            // rebuilt object goes.
            h.objects.push_back(std::move(raw));
        }
    }
    return !r.Failed();
}

// The content description has no room for a language or a type, so only a string of language 0
// with one of the five names qualifies.
bool IsContentField(const Attribute& a, int* field)
{
    for (int i = 0; i < 5; ++i) {
        if (a.name == kContentFields[i] && a.type == DataType::String && a.language == 0) {
            *field = i;
            return true;
        }
    }
    return false;
}

// Undoes the widening done by ToLibraryValue: a BOOL goes back to 2 bytes for the metadata library
// and keeps 4 elsewhere. Other types pass unchanged.
std::vector<uint8_t> StoredValue(const Attribute& a, bool boolInWord)
{
    std::vector<uint8_t> v = a.value;
    if (a.type == DataType::Bool) {
        v.resize(boolInWord ? 2 : 4, 0);
    }
    return v;
}

} // namespace

// Needs just the first 24 bytes, so a caller can learn how much to read before it has the header.
// The result is 0 for another GUID, for too little data and for a size below 30; it may well
// exceed the data given.
uint64_t AnnouncedHeaderSize(const uint8_t* data, size_t size)
{
    Reader r(data, size);
    Guid guid = r.ReadGuid();
    uint64_t headerSize = r.U64();
    if (r.Failed() || guid != kHeaderObject || headerSize < kHeaderPreamble) {
        return 0;
    }
    return headerSize;
}

// Fills the result in two steps: on damage the caller gets at most the size and the reserved
// bytes, never a partly parsed object list.
ParseResult ParseHeader(const uint8_t* data, size_t size, Header& out)
{
    out = Header();
    uint64_t announced = AnnouncedHeaderSize(data, size);
    if (announced == 0) {
        return ParseResult::NotAsf;
    }
    if (announced > size) {
        return ParseResult::Truncated;
    }
    // Limited to the announced size, so bytes after the header in the same buffer are not taken
    // for objects.
    Reader r(data, static_cast<size_t>(announced));
    r.Bytes(24);
    uint32_t count = r.U32();
    out.reserved1 = static_cast<uint8_t>(r.Uint(1));
    out.reserved2 = static_cast<uint8_t>(r.Uint(1));
    out.size = announced;
    Header h = out;
    // The objects must match the count and also use up the header exactly; leftover bytes count as
    // damage.
    if (r.Failed() || !ParseObjects(r, count, false, h) || r.Left() != 0) {
        return ParseResult::Damaged;
    }
    bool hasFileProperties = false;
    for (const RawObject& o : h.objects) {
        hasFileProperties = hasFileProperties || o.guid == kFileProperties;
    }
    // Without file properties the three leading attributes do not exist, and the insertion behind
    // them would go past the end of the list.
    if (!hasFileProperties) {
        return ParseResult::Damaged;
    }
    // After the file properties' Duration, Bitrate and Seekable.
    h.attributes.insert(h.attributes.begin() + 3, Computed(u"Is_Protected", DataType::Bool, h.isProtected, 4));
    out = std::move(h);
    return ParseResult::Ok;
}

// Works in three passes: it sorts the attributes into content description, extended content and
// metadata library, builds those bodies, then writes the objects in their old order with the
// rebuilt ones in place. The file size field is filled in last, as it depends on the finished
// length.
std::vector<uint8_t> WriteHeader(const Header& header, uint64_t restSize)
{
    Writer content;
    Writer extended;
    Writer library;
    std::u16string fields[5];
    bool haveContent = false;
    uint16_t extendedCount = 0;
    // Records of other streams were kept as raw bytes; they go first and are already counted.
    uint16_t libraryCount = header.otherMetadataCount;
    library.Bytes(header.otherMetadata);
    for (const Attribute& a : header.attributes) {
        if (a.computed) {
            continue;
        }
        int field = -1;
        // The first non-empty value takes the field. With two "Title" attributes the second one
        // goes to the extended content, so it is not lost; an empty one goes there too and leaves
        // the field open.
        if (!a.inLibrary && IsContentField(a, &field) && fields[field].empty()) {
            Reader text(a.value.data(), a.value.size());
            fields[field] = text.Text(a.value.size());
            haveContent = haveContent || !fields[field].empty();
            if (!fields[field].empty()) {
                continue;
            }
        }
        std::vector<uint8_t> name = TextBytes(a.name);
        // The extended content has 16-bit lengths and no place for a language or a GUID. A picture
        // of 70000 bytes therefore goes to the metadata library, whose value length has 32 bits.
        // Attributes that came from the library stay there.
        bool fitsExtended = !a.inLibrary && a.type != DataType::Guid && a.language == 0 && a.value.size() <= 0xFFFF &&
                            name.size() <= 0xFFFF && extendedCount < 0xFFFF;
        if (fitsExtended) {
            std::vector<uint8_t> value = StoredValue(a, false);
            extended.U16(name.size());
            extended.Bytes(name);
            extended.U16(FileCode(a.type));
            extended.U16(value.size());
            extended.Bytes(value);
            ++extendedCount;
        } else {
            std::vector<uint8_t> value = StoredValue(a, true);
            library.U16(a.language);
            // Stream 0: the value belongs to the file as a whole, which is also what the parser
            // looks for.
            library.U16(0);
            library.U16(name.size());
            library.U16(FileCode(a.type));
            library.U32(value.size());
            library.Bytes(name);
            library.Bytes(value);
            ++libraryCount;
        }
    }
    std::vector<uint8_t> contentBody;
    if (haveContent) {
        Writer w;
        std::vector<uint8_t> texts[5];
        for (int i = 0; i < 5; ++i) {
            // An absent field needs length 0, so TextBytes, which always adds a terminator, is
            // skipped for it.
            texts[i] = fields[i].empty() ? std::vector<uint8_t>() : TextBytes(fields[i]);
            w.U16(texts[i].size());
        }
        for (const auto& t : texts) {
            w.Bytes(t);
        }
        contentBody = w.Out();
    }
    std::vector<uint8_t> extendedBody;
    if (extendedCount) {
        Writer w;
        w.U16(extendedCount);
        w.Bytes(extended.Out());
        extendedBody = w.Out();
    }
    // An extension the file already had is written even if it is now empty; a new one is made when
    // there are library records to hold.
    bool needExtension = header.hasExtension || libraryCount > 0;
    std::vector<uint8_t> extensionBody;
    if (needExtension) {
        Writer objects;
        for (const RawObject& o : header.extensionObjects) {
            objects.Object(o.guid, o.body);
        }
        if (libraryCount) {
            Writer w;
            w.U16(libraryCount);
            w.Bytes(library.Out());
            objects.Object(kMetadataLibrary, w.Out());
        }
        Writer w;
        // Reserved bytes read from the file go back as they were.
        if (header.extensionReserved.size() == 18) {
            w.Bytes(header.extensionReserved);
        } else {
            // Reserved field 1 and 2 of a new header extension.
            w.WriteGuid({0xABD3D211, 0xA9BA, 0x11CF, {0x8E, 0xE6, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65}});
            w.U16(6);
        }
        w.U32(objects.Out().size());
        w.Bytes(objects.Out());
        extensionBody = w.Out();
    }

    Writer objects;
    uint32_t count = 0;
    bool wroteContent = false, wroteExtended = false, wroteExtension = false;
    // The three writers below follow one pattern: the first call writes the object if it has
    // content, later calls do nothing. That lets the placeholders and the closing calls share
    // them, and a repeated placeholder does not produce the object twice.
    auto writeContent = [&] {
        if (!contentBody.empty() && !wroteContent) {
            objects.Object(kContentDescription, contentBody);
            ++count;
        }
        wroteContent = true;
    };
    auto writeExtended = [&] {
        if (!extendedBody.empty() && !wroteExtended) {
            objects.Object(kExtendedContentDescription, extendedBody);
            ++count;
        }
        wroteExtended = true;
    };
    auto writeExtension = [&] {
        if (needExtension && !wroteExtension) {
            objects.Object(kHeaderExtension, extensionBody);
            ++count;
        }
        wroteExtension = true;
    };
    size_t filePropertiesAt = SIZE_MAX;
    for (const RawObject& o : header.objects) {
        if (o.guid == kContentDescription) {
            writeContent();
        } else if (o.guid == kExtendedContentDescription) {
            writeExtended();
        } else if (o.guid == kHeaderExtension) {
            writeExtension();
        } else {
            if (o.guid == kFileProperties) {
                // Offset of this object's body within the object bytes; the preamble is added when
                // the field is patched.
                filePropertiesAt = objects.Out().size() + kObjectHeader;
            }
            objects.Object(o.guid, o.body);
            ++count;
        }
    }
    // For objects that had no placeholder, such as the first tags of an untagged file: they go to
    // the end. Where the placeholder was met, these calls do nothing.
    writeContent();
    writeExtended();
    writeExtension();

    Writer out;
    out.WriteGuid(kHeaderObject);
    uint64_t headerSize = kHeaderPreamble + objects.Out().size();
    out.U64(headerSize);
    // The number of objects really written, which can differ from the count read when a tag object
    // appeared or became empty.
    out.U32(count);
    out.Uint(header.reserved1, 1);
    out.Uint(header.reserved2, 1);
    out.Bytes(objects.Out());
    if (filePropertiesAt != SIZE_MAX) {
        uint64_t fileSize = headerSize + restSize;
        // The file size follows the 16-byte file id in the body. If the file properties come
        // first, their body is at 24 and the field at 30 + 24 + 16 = 70.
        size_t at = kHeaderPreamble + filePropertiesAt + 16;
        for (int i = 0; i < 8; ++i) {
            out.Out()[at + i] = static_cast<uint8_t>(fileSize >> (8 * i));
        }
    }
    return std::move(out.Out());
}

// Layout: type byte, 32-bit data size, the two texts each with a terminator, then the picture
// data. UnpackPicture reads the same order.
std::vector<uint8_t> PackPicture(const std::u16string& mime, uint8_t pictureType, const std::u16string& description,
                                 const uint8_t* data, size_t dataSize)
{
    Writer w;
    w.Uint(pictureType, 1);
    w.U32(dataSize);
    w.Bytes(TextBytes(mime));
    w.Bytes(TextBytes(description));
    if (dataSize) {
        w.Bytes(data, dataSize);
    }
    return std::move(w.Out());
}

// The view's data pointer refers into the stored vector, which must outlive it unchanged; the two
// texts are copies. On failure the view may be partly filled.
bool UnpackPicture(const std::vector<uint8_t>& stored, PictureView& out)
{
    Reader r(stored.data(), stored.size());
    out.pictureType = static_cast<uint8_t>(r.Uint(1));
    uint32_t dataSize = r.U32();
    for (std::u16string* text : {&out.mime, &out.description}) {
        text->clear();
        // The texts have no stored length, so each is read up to its terminator; a missing one
        // runs the reader out of data and fails.
        for (;;) {
            uint16_t c = r.U16();
            if (r.Failed()) {
                return false;
            }
            if (c == 0) {
                break;
            }
            text->push_back(static_cast<char16_t>(c));
        }
    }
    // The size written before the texts must match what follows them exactly, so both cut data and
    // extra bytes are refused.
    if (dataSize != r.Left()) {
        return false;
    }
    out.data = r.Bytes(dataSize);
    out.dataSize = dataSize;
    return !r.Failed();
}

} // namespace asf
