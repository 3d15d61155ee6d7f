#pragma once
// Scaled JPEG copies of pictures: the photo module's copies of large pictures and the music controller's
// album art. Needs GDI+ started; safe on any thread.
#include "base/PictureCheck.h"

#include <windows.h>

#include <string>

namespace Gdiplus {
class Bitmap;
}

// Writes a JPEG copy of source to target (whatever its name), bound pixels wide and in proportion.
// bound 0 means 1280, and then a picture 1280 pixels wide or narrower gets no copy. A picture narrower
// than bound is copied at its own width. An existing target is replaced only when overwrite is exactly 1,
// and only once the new copy has been written: a failure leaves it as it was. 1 when the target was
// written, 0 otherwise.
int ResizeImageFile(const std::wstring& source, const std::wstring& target, int overwrite, UINT bound);

// Why ResizeImageFile wrote a copy or not, for a caller that remembers the answer.
enum class ResizeOutcome {
    kWritten,
    // The picture is within the default bound: it needs no copy.
    kNotNeeded,
    // The file opens but holds no picture GDI+ can decode: trying again gives the same answer.
    kUndecodable,
    // The picture or its copy does not fit in memory: trying again with the same file gives the same answer,
    // after the same long decode.
    kTooLarge,
    // A cause that may pass: the source is missing or cannot be opened now, the target is kept or cannot be
    // written, no encoder, no memory.
    kUnavailable,
};
ResizeOutcome ResizeImageFileOutcome(const std::wstring& source, const std::wstring& target, int overwrite, UINT bound);
// Index of the first installed GDI+ encoder whose MIME type is exactly mimeType, its class id in *clsid;
// -1 when there is none.
int GetEncoderClsid(const std::wstring& mimeType, CLSID* clsid);
// Reduces the whole of source into the whole of target (a 32-bit ARGB bitmap, no larger than source either
// way) by the average of the source area under each target pixel, over the pixels directly: a filtered copy,
// where GDI+'s default bilinear drawing aliases at strong reductions. Alpha weighs the colours. False, target
// untouched, when target is larger or either bitmap cannot be read as pixels.
bool ScaleImageDown(Gdiplus::Bitmap& source, Gdiplus::Bitmap& target);
// What the check of the picture's headers (PictureCheck.h) makes of the open file: the decoder trusts headers
// that lie, and some damaged files end the process inside it. A file read here as damaged is never decoded.
picture::Verdict CheckPictureFile(HANDLE file);
// The same for a file by its name; false also when it cannot be opened.
bool PictureFileDecodable(const std::wstring& path);
