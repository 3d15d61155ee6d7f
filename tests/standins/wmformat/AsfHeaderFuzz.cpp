// Fuzz target of the ASF header reader: the input is the body of a header object (behind a valid preamble,
// its first byte the object count), so that the mutations reach the objects. What parses must write back
// and parse again to the same attributes.
#include "standins/wmformat/AsfHeader.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void Check(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

std::vector<asf::Attribute> Stored(const asf::Header& header)
{
    std::vector<asf::Attribute> stored;
    for (const asf::Attribute& a : header.attributes) {
        if (!a.computed) {
            stored.push_back(a);
        }
    }
    return stored;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    asf::Header raw;
    asf::ParseHeader(data, size, raw);
    if (size < 1) {
        return 0;
    }
    std::vector<uint8_t> file(30);
    std::memcpy(file.data(), &asf::kHeaderObject, 16);
    uint64_t total = 30 + (size - 1);
    std::memcpy(file.data() + 16, &total, 8);
    uint32_t count = data[0];
    std::memcpy(file.data() + 24, &count, 4);
    file[28] = 1;
    file[29] = 2;
    file.insert(file.end(), data + 1, data + size);

    asf::Header header;
    if (asf::ParseHeader(file.data(), file.size(), header) != asf::ParseResult::Ok) {
        return 0;
    }
    for (const asf::Attribute& a : header.attributes) {
        asf::PictureView picture;
        asf::UnpackPicture(a.value, picture);
    }
    std::vector<uint8_t> written = asf::WriteHeader(header, 1000);
    asf::Header again;
    Check(asf::ParseHeader(written.data(), written.size(), again) == asf::ParseResult::Ok);
    std::vector<asf::Attribute> before = Stored(header), after = Stored(again);
    Check(before.size() == after.size());
    for (size_t i = 0; i < before.size(); ++i) {
        Check(before[i].name == after[i].name && before[i].type == after[i].type && before[i].value == after[i].value);
    }
    Check(header.streams.size() == again.streams.size() && header.codecs.size() == again.codecs.size());
    return 0;
}
