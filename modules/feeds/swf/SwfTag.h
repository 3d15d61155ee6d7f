#pragma once
// The tag records of a movie and the character ids they carry.
#include <cstdint>

class SwfStream;

class SwfTag {
public:
    virtual ~SwfTag() = default;
    // Writes the whole record, header and body.
    virtual void Write(SwfStream& stream) const = 0;
    virtual bool IsShowFrame() const { return false; }
};

// Process-wide and unlocked: one movie is built and written at a time. The first id is 1.
std::uint16_t NextCharacterId();
// Called once a movie has been written, so that the next movie starts at 1 again.
void ResetCharacterIds();
