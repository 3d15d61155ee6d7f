#pragma once
// A movie under construction: frames of tags and the placements of display objects, saved as one movie.
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

class SwfDisplayObject;
class SwfPlaceObject2;
class SwfRemoveObject;
class SwfScript;
class SwfTag;
class SwfTimeline;

class SwfFrame {
public:
    explicit SwfFrame(SwfTimeline& timeline) : m_timeline(&timeline) {}
    SwfFrame(const SwfFrame&) = delete;
    SwfFrame& operator=(const SwfFrame&) = delete;

    // Defines the object when it is not yet defined, and places it unless it is marked not to be placed.
    void AddObject(SwfDisplayObject& object);
    // A DoAction tag with the script's actions.
    void AddActions(const SwfScript& script);
    // color is 0xAABBGGRR (red in the low byte); alpha is ignored.
    void SetBackgroundColor(std::uint32_t color);

    // Appends a tag and returns it; the frame owns it until the timeline is saved.
    template <typename T> T* AddTag(std::unique_ptr<T> tag)
    {
        T* added = tag.get();
        m_tags.push_back(std::move(tag));
        return added;
    }
    std::vector<std::unique_ptr<SwfTag>> TakeTags();

private:
    SwfTimeline* m_timeline;
    std::vector<std::unique_ptr<SwfTag>> m_tags;
};

class SwfTimeline {
public:
    static constexpr int kDefaultFrameRate = 12;
    static constexpr int kDefaultStageWidth = 11000;
    static constexpr int kDefaultStageHeight = 8000;

    SwfTimeline();
    ~SwfTimeline();
    SwfTimeline(const SwfTimeline&) = delete;
    SwfTimeline& operator=(const SwfTimeline&) = delete;

    // Frames up to index are created; the frame count becomes at least index + 1.
    SwfFrame& GetFrame(int index);
    int GetFrameCount() const { return m_frameCount; }
    // Written as the header's frame size: at most 16383 each.
    void SetStageSize(int width, int height);
    // Frames per second, at most 255.
    void SetFrameRate(int rate) { m_frameRate = rate; }

    // Writes the movie and empties the timeline, also when the file cannot be written; the next movie's
    // character ids start at 1 again. False when the file could not be opened or a write fell short.
    bool Save(const char* path);
    // The same into a file the caller opened for binary writing (null: one that could not be opened).
    bool Save(std::FILE* file);

    // The movie's own character ids, 1 first, in the order the objects define their characters. Each movie
    // counts its own, so that movies made at once on several threads never share a counter.
    std::uint16_t NextCharacterId() { return ++m_lastCharacterId; }

    // Bookkeeping of the display objects: depths are given out at save time, by layer.
    void AddPlacement(int characterId, SwfPlaceObject2* place, std::uint16_t layer);
    void SetRemoveTag(int characterId, SwfRemoveObject* remove);

private:
    struct Placement {
        SwfPlaceObject2* place;
        SwfRemoveObject* remove;
        std::uint16_t layer;
    };

    template <typename SaveMovie> bool SaveWith(const SaveMovie& save);

    std::vector<std::unique_ptr<SwfFrame>> m_frames;
    int m_frameCount = 0;
    int m_frameRate = kDefaultFrameRate;
    int m_stageWidth = kDefaultStageWidth;
    int m_stageHeight = kDefaultStageHeight;
    std::map<int, std::vector<Placement>> m_placements;
    std::uint16_t m_lastCharacterId = 0;
};
