#include "VltStandinFile.h"

#include "base/FileUtil.h"
#include "framework/Handles.h"

#include <cmath>
#include <cstring>

namespace vaultune_standin {

namespace {

// Records of the chunk that are the stand-in's script, not attributes.
constexpr LONG kRecordTagStatus = -1000;
constexpr LONG kRecordPlayStatus = -1001;
constexpr LONG kRecordInfoA = -1002;
constexpr LONG kRecordInfoB = -1003;
constexpr LONG kRecordClaimedCount = -1004;
constexpr char kChunkId[4] = {'v', 'l', 't', 'A'};

void Put32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
}

void Put16(std::vector<std::uint8_t>& out, std::uint16_t v)
{
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void PutText(std::vector<std::uint8_t>& out, const std::wstring& text)
{
    Put32(out, static_cast<std::uint32_t>(text.size()));
    for (wchar_t c : text) {
        Put16(out, static_cast<std::uint16_t>(c));
    }
}

void PutTag(std::vector<std::uint8_t>& out, const char* tag)
{
    out.insert(out.end(), tag, tag + 4);
}

struct Reader {
    const std::uint8_t* at;
    const std::uint8_t* end;
    bool ok = true;

    std::uint32_t U32()
    {
        if (end - at < 4) {
            ok = false;
            return 0;
        }
        std::uint32_t v = at[0] | (at[1] << 8) | (at[2] << 16) | (static_cast<std::uint32_t>(at[3]) << 24);
        at += 4;
        return v;
    }
    std::uint16_t U16()
    {
        if (end - at < 2) {
            ok = false;
            return 0;
        }
        std::uint16_t v = static_cast<std::uint16_t>(at[0] | (at[1] << 8));
        at += 2;
        return v;
    }
    std::wstring Text()
    {
        std::uint32_t n = U32();
        if (!ok || n > static_cast<std::uint32_t>(end - at) / 2) {
            ok = false;
            return {};
        }
        std::wstring text;
        for (std::uint32_t i = 0; i < n; ++i) {
            text.push_back(static_cast<wchar_t>(U16()));
        }
        return text;
    }
    std::vector<std::uint8_t> Bytes()
    {
        std::uint32_t n = U32();
        if (!ok || n > static_cast<std::uint32_t>(end - at)) {
            ok = false;
            return {};
        }
        std::vector<std::uint8_t> bytes(at, at + n);
        at += n;
        return bytes;
    }
};

void PutRecord(std::vector<std::uint8_t>& out, LONG id, const Value& value)
{
    Put32(out, static_cast<std::uint32_t>(id));
    Put16(out, value.vt);
    switch (value.vt) {
    case VT_I4:
        Put32(out, static_cast<std::uint32_t>(value.number));
        break;
    case VT_I8:
        Put32(out, static_cast<std::uint32_t>(value.number));
        Put32(out, static_cast<std::uint32_t>(static_cast<std::uint64_t>(value.number) >> 32));
        break;
    case VT_DATE: {
        std::uint64_t bits = 0;
        std::memcpy(&bits, &value.date, sizeof(bits));
        Put32(out, static_cast<std::uint32_t>(bits));
        Put32(out, static_cast<std::uint32_t>(bits >> 32));
        break;
    }
    case VT_BSTR:
        PutText(out, value.text);
        break;
    case VT_UNKNOWN:
        PutText(out, value.picture.mime);
        PutText(out, value.picture.path);
        Put32(out, static_cast<std::uint32_t>(value.picture.data.size()));
        out.insert(out.end(), value.picture.data.begin(), value.picture.data.end());
        break;
    default:
        break;
    }
}

bool ReadRecord(Reader& in, LONG* id, Value* value)
{
    *id = static_cast<LONG>(in.U32());
    value->vt = in.U16();
    switch (value->vt) {
    case VT_I4:
        value->number = static_cast<std::int32_t>(in.U32());
        break;
    case VT_I8: {
        std::uint64_t low = in.U32();
        std::uint64_t high = in.U32();
        value->number = static_cast<std::int64_t>(low | (high << 32));
        break;
    }
    case VT_DATE: {
        std::uint64_t low = in.U32();
        std::uint64_t high = in.U32();
        std::uint64_t bits = low | (high << 32);
        std::memcpy(&value->date, &bits, sizeof(bits));
        break;
    }
    case VT_BSTR:
        value->text = in.Text();
        break;
    case VT_UNKNOWN:
        value->picture.mime = in.Text();
        value->picture.path = in.Text();
        value->picture.data = in.Bytes();
        break;
    default:
        return false;
    }
    return in.ok;
}

std::vector<std::uint8_t> ChunkBody(const FileContent& content)
{
    std::vector<std::uint8_t> body;
    PutRecord(body, kRecordTagStatus, Value::I4(static_cast<std::int32_t>(content.tagStatus)));
    PutRecord(body, kRecordPlayStatus, Value::I4(static_cast<std::int32_t>(content.playStatus)));
    PutRecord(body, kRecordInfoA, Value::I4(content.infoA));
    PutRecord(body, kRecordInfoB, Value::I4(content.infoB));
    if (content.claimedCount >= 0) {
        PutRecord(body, kRecordClaimedCount, Value::I4(content.claimedCount));
    }
    for (const Attribute& attribute : content.attributes) {
        for (const Value& value : attribute.values) {
            PutRecord(body, attribute.id, value);
        }
    }
    return body;
}

bool ReadWholeFile(const std::wstring& path, std::vector<std::uint8_t>* bytes)
{
    fw::UniqueHandle file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        return false;
    }
    LARGE_INTEGER size;
    if (!::GetFileSizeEx(file.get(), &size) || size.QuadPart > 64 * 1024 * 1024) {
        return false;
    }
    bytes->resize(static_cast<size_t>(size.QuadPart));
    DWORD read = 0;
    return bytes->empty() ||
           (::ReadFile(file.get(), bytes->data(), static_cast<DWORD>(bytes->size()), &read, nullptr) &&
            read == bytes->size());
}

} // namespace

Value Value::I4(std::int32_t v)
{
    Value value;
    value.vt = VT_I4;
    value.number = v;
    return value;
}

Value Value::I8(std::int64_t v)
{
    Value value;
    value.vt = VT_I8;
    value.number = v;
    return value;
}

Value Value::Date(double v)
{
    Value value;
    value.vt = VT_DATE;
    value.date = v;
    return value;
}

Value Value::Text(const std::wstring& v)
{
    Value value;
    value.vt = VT_BSTR;
    value.text = v;
    return value;
}

Value Value::Image(const Picture& v)
{
    Value value;
    value.vt = VT_UNKNOWN;
    value.picture = v;
    return value;
}

std::vector<std::uint8_t> ToneSamples(const FileContent& content, DWORD milliseconds)
{
    size_t frames = static_cast<size_t>(content.rate) * milliseconds / 1000;
    std::vector<std::uint8_t> samples;
    samples.reserve(frames * content.channels * 2);
    for (size_t i = 0; i < frames; ++i) {
        auto sample = static_cast<std::int16_t>(2000.0 * std::sin(6.283185307 * 440.0 * i / content.rate));
        for (WORD c = 0; c < content.channels; ++c) {
            Put16(samples, static_cast<std::uint16_t>(sample));
        }
    }
    return samples;
}

bool WriteProtectedFile(const std::wstring& path, const FileContent& content)
{
    std::vector<std::uint8_t> body;
    PutTag(body, "WAVE");
    PutTag(body, "fmt ");
    Put32(body, 16);
    Put16(body, 1); // PCM
    Put16(body, content.channels);
    Put32(body, content.rate);
    Put32(body, content.rate * content.channels * 2);
    Put16(body, static_cast<std::uint16_t>(content.channels * 2));
    Put16(body, 16);
    if (content.isProtected) {
        std::vector<std::uint8_t> chunk = ChunkBody(content);
        body.insert(body.end(), kChunkId, kChunkId + 4);
        Put32(body, static_cast<std::uint32_t>(chunk.size()));
        body.insert(body.end(), chunk.begin(), chunk.end());
        if (chunk.size() % 2) {
            body.push_back(0);
        }
    }
    PutTag(body, "data");
    Put32(body, static_cast<std::uint32_t>(content.samples.size()));
    body.insert(body.end(), content.samples.begin(), content.samples.end());
    if (content.samples.size() % 2) {
        body.push_back(0);
    }
    std::vector<std::uint8_t> file;
    PutTag(file, "RIFF");
    Put32(file, static_cast<std::uint32_t>(body.size()));
    file.insert(file.end(), body.begin(), body.end());
    return ReplaceFileSafely(path, L"vlt", [&](const std::wstring& temp) {
        fw::UniqueHandle out(
            ::CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        DWORD written = 0;
        return out && ::WriteFile(out.get(), file.data(), static_cast<DWORD>(file.size()), &written, nullptr) &&
               written == file.size();
    });
}

bool ReadProtectedFile(const std::wstring& path, FileContent* content)
{
    *content = FileContent();
    content->isProtected = false;
    std::vector<std::uint8_t> bytes;
    if (!ReadWholeFile(path, &bytes) || bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
        std::memcmp(bytes.data() + 8, "WAVE", 4) != 0) {
        return false;
    }
    size_t at = 12;
    while (at + 8 <= bytes.size()) {
        const std::uint8_t* tag = bytes.data() + at;
        Reader header{tag + 4, bytes.data() + bytes.size()};
        std::uint32_t size = header.U32();
        size_t start = at + 8;
        if (size > bytes.size() - start) {
            return false;
        }
        Reader chunk{bytes.data() + start, bytes.data() + start + size};
        if (std::memcmp(tag, "fmt ", 4) == 0 && size >= 16) {
            chunk.U16();
            content->channels = chunk.U16();
            content->rate = chunk.U32();
        } else if (std::memcmp(tag, kChunkId, 4) == 0) {
            content->isProtected = true;
            while (chunk.ok && chunk.at < chunk.end) {
                LONG id = 0;
                Value value;
                if (!ReadRecord(chunk, &id, &value)) {
                    return false;
                }
                if (id == kRecordTagStatus) {
                    content->tagStatus = static_cast<ULONG>(value.number);
                } else if (id == kRecordPlayStatus) {
                    content->playStatus = static_cast<ULONG>(value.number);
                } else if (id == kRecordInfoA) {
                    content->infoA = static_cast<LONG>(value.number);
                } else if (id == kRecordInfoB) {
                    content->infoB = static_cast<LONG>(value.number);
                } else if (id == kRecordClaimedCount) {
                    content->claimedCount = static_cast<LONG>(value.number);
                } else {
                    Attribute* attribute = FindAttribute(*content, id);
                    if (!attribute) {
                        content->attributes.push_back({id, {}});
                        attribute = &content->attributes.back();
                    }
                    attribute->values.push_back(std::move(value));
                }
            }
        } else if (std::memcmp(tag, "data", 4) == 0) {
            content->samples.assign(bytes.begin() + static_cast<std::ptrdiff_t>(start),
                                    bytes.begin() + static_cast<std::ptrdiff_t>(start + size));
        }
        at = start + size + (size % 2);
    }
    return true;
}

Attribute* FindAttribute(FileContent& content, LONG id)
{
    for (Attribute& attribute : content.attributes) {
        if (attribute.id == id) {
            return &attribute;
        }
    }
    return nullptr;
}

} // namespace vaultune_standin
