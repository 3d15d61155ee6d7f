#pragma once
// What the plug-in checks of a file before the player control sees it: the control faults inside itself on
// some files it cannot decode, so only files whose container adds up are handed to it. Portable: no
// <windows.h>, so that it can be tested on any bytes.
#include <cstddef>
#include <cstdint>
#include <functional>

namespace wmafile {

// Reads `size` bytes at `offset` of the file into `buffer`; false when they cannot all be read.
using FileReader = std::function<bool(uint64_t offset, void* buffer, size_t size)>;

// True when the file of `fileSize` bytes holds an ASF header whose objects add up (the header's count and
// size match its objects, with file and stream properties) followed by a data object inside the file, or a
// RIFF WAVE file whose chunks add up with a format chunk before its data chunk (the stream the control
// decodes under any name). Everything else is refused.
bool ContainerAddsUp(const FileReader& read, uint64_t fileSize);

} // namespace wmafile
