#pragma once
// The tag records of a movie.
class SwfStream;

class SwfTag {
public:
    virtual ~SwfTag() = default;
    // Writes the whole record, header and body.
    virtual void Write(SwfStream& stream) const = 0;
    virtual bool IsShowFrame() const { return false; }
};
