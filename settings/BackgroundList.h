#pragma once
// bkimglist.dat, the list of background candidates (pictures and movies) as a byte image: magic, count, then
// one counted string per full path. Portable (no system header): the per-user copy that the display page reads
// and writes and the all-users default that the installer's set-up writes share this one form.
#include "base/changes/CountedString.h"

#include <string>
#include <vector>

constexpr std::uint32_t kBackgroundListMagic = 0xEC12EE01u;
constexpr std::int32_t kMaxBackgroundPaths = 10000;
constexpr std::uint32_t kMaxBackgroundPathUnits = 260;

// Writes the paths in order. Paths that the reader would refuse (longer than kMaxBackgroundPathUnits or
// holding a NUL) and those beyond the reader's count limit are left out, so that what is written reads back
// whole instead of ending the reading early.
ByteBuffer EncodeBackgroundList(const std::vector<std::u16string>& paths);
// The paths of a byte image, read one by one; the first path that cannot be read ends the reading, with the
// paths read so far kept. False (and no paths) for a wrong magic or a count outside 0..kMaxBackgroundPaths.
bool DecodeBackgroundList(const ByteBuffer& bytes, std::vector<std::u16string>& paths);
