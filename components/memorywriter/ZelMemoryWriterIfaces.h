#pragma once
// The memory-writer filter as its readers see it: the class, its control interfaces and the answer that
// IZelFilterCheck gives to a challenge.
#include <windows.h>

#include <objbase.h>

// {D674A79B-ACBD-4A1E-9DA0-7F193E71F261}
inline constexpr CLSID CLSID_ZelMemoryWriter = {
    0xD674A79B, 0xACBD, 0x4A1E, {0x9D, 0xA0, 0x7F, 0x19, 0x3E, 0x71, 0xF2, 0x61}};
// {8AAA276D-9398-4CF5-9E2E-7F91AF62C13B}
inline constexpr IID IID_IZelMemoryWriter = {
    0x8AAA276D, 0x9398, 0x4CF5, {0x9E, 0x2E, 0x7F, 0x91, 0xAF, 0x62, 0xC1, 0x3B}};
// {DD5A1228-A21B-4055-AE91-4B26BFE4A6E8}
inline constexpr IID IID_IKavCsMemorySource = {
    0xDD5A1228, 0xA21B, 0x4055, {0xAE, 0x91, 0x4B, 0x26, 0xBF, 0xE4, 0xA6, 0xE8}};
// {C1B47A75-1F33-11D3-9C3F-00A024A0EA68}
inline constexpr IID IID_IZelFilterCheck = {
    0xC1B47A75, 0x1F33, 0x11D3, {0x9C, 0x3F, 0x00, 0xA0, 0x24, 0xA0, 0xEA, 0x68}};

struct IZelMemoryWriter : public IUnknown {
    // Replaces the ring (an empty one of `size` bytes).
    virtual HRESULT STDMETHODCALLTYPE SetBufferSize(LONG size) = 0;
    // Waits until `length` bytes are there (or the stream has ended, stopped or been flushed, or no byte has come
    // for a minute), then moves up to `length` bytes into the read buffer; *read is the number moved.
    virtual HRESULT STDMETHODCALLTYPE ReadBuffered(LONG length, ULONG* read) = 0;
    // The caller's block for reads, kept by the caller; null answers S_FALSE.
    virtual HRESULT STDMETHODCALLTYPE SetReadBuffer(void* buffer) = 0;
    // 1: drop what arrives and empty the ring; any value wakes a writer that waits for room.
    virtual HRESULT STDMETHODCALLTYPE SetStop(LONG flag) = 0;
};

struct IKavCsMemorySource : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Unsupported() = 0; // always KAVCS_E_UNSUPPORTED
    virtual HRESULT STDMETHODCALLTYPE SetChunkSize(LONG size) = 0;
    // Set after each write; the caller keeps the handle.
    virtual HRESULT STDMETHODCALLTYPE SetDataEvent(HANDLE event) = 0;
    // A read of the chunk size; *data is the caller's to free with CoTaskMemFree.
    virtual HRESULT STDMETHODCALLTYPE ReadChunk(LONG* hasData, LONG* size, BYTE** data) = 0;
};

struct IZelFilterCheck : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE AnswerChallenge(ULONG challenge, ULONG* answer) = 0;
};

// The answer to a challenge: FNV-1a (32 bits) over the challenge's four bytes, low byte first, then the
// sixteen bytes of the class identifier as it lies in memory. A caller computes the same to know the filter.
inline ULONG ZelFilterCheckAnswer(ULONG challenge, const CLSID& clsid)
{
    ULONG hash = 2166136261u;
    for (int i = 0; i < 4; ++i) {
        hash = (hash ^ ((challenge >> (8 * i)) & 0xFF)) * 16777619u;
    }
    const BYTE* bytes = reinterpret_cast<const BYTE*>(&clsid);
    for (size_t i = 0; i < sizeof(CLSID); ++i) {
        hash = (hash ^ bytes[i]) * 16777619u;
    }
    return hash;
}
