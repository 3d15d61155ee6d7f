/*
 * Gathers tags frame by frame and hands them to a SwfMovie in frame order on saving. The frames
 * own the tags, while m_placements keeps plain pointers to the place and remove tags, so that
 * depths can be filled in once the layers are known. Both Save overloads go through SaveWith,
 * which assigns the depths, moves the tags out and empties the timeline; a reference from GetFrame
 * must not be used after that.
 */
#include "SwfTimeline.h"

#include "SwfDisplayObject.h"
#include "SwfMovie.h"
#include "SwfTags.h"

#include <algorithm>

void SwfFrame::AddObject(SwfDisplayObject& object)
{
    object.AddToFrame(*this, *m_timeline);
}

void SwfFrame::AddActions(const SwfScript& script)
{
    auto action = std::make_unique<SwfDoAction>();
    script.AddToAction(*action);
    AddTag(std::move(action));
}

void SwfFrame::SetBackgroundColor(std::uint32_t color)
{
    // 0x00FF8000 gives red 0x00, green 0x80 and blue 0xFF.
    SwfColor rgb = SwfColor::Rgb(static_cast<std::uint8_t>(color & 0xFF), static_cast<std::uint8_t>(color >> 8),
                                 static_cast<std::uint8_t>(color >> 16));
    AddTag(std::make_unique<SwfSetBackgroundColor>(rgb));
}

std::vector<std::unique_ptr<SwfTag>> SwfFrame::TakeTags()
{
    std::vector<std::unique_ptr<SwfTag>> tags;
    tags.swap(m_tags);
    return tags;
}

SwfTimeline::SwfTimeline() = default;
SwfTimeline::~SwfTimeline() = default;

SwfFrame& SwfTimeline::GetFrame(int index)
{
    if (index < 0) {
        index = 0;
    }
    std::size_t needed = static_cast<std::size_t>(index) + 1;
    if (m_frames.size() < needed) {
        // Frames are made ahead: index 0 creates 8, and index 8 then extends them to 16. They are
        // held by pointer, so references handed out earlier survive the growth.
        std::size_t grown = static_cast<std::size_t>(index) + 8;
        while (m_frames.size() < grown) {
            m_frames.push_back(std::make_unique<SwfFrame>(*this));
        }
    }
    if (m_frameCount < index + 1) {
        m_frameCount = index + 1;
    }
    return *m_frames[static_cast<std::size_t>(index)];
}

void SwfTimeline::SetStageSize(int width, int height)
{
    m_stageWidth = width;
    m_stageHeight = height;
}

void SwfTimeline::AddPlacement(int characterId, SwfPlaceObject2* place, std::uint16_t layer)
{
    m_placements[characterId].push_back({place, nullptr, layer});
}

void SwfTimeline::SetRemoveTag(int characterId, SwfRemoveObject* remove)
{
    auto found = m_placements.find(characterId);
    // Saving clears the lists but keeps their keys, so a found entry can be empty. The remove tag
    // goes to the character's latest placement.
    if (found != m_placements.end() && !found->second.empty()) {
        found->second.back().remove = remove;
    }
}

bool SwfTimeline::Save(const char* path)
{
    return SaveWith([&](SwfMovie& movie) { return movie.Save(path, m_stageWidth, m_stageHeight, m_frameRate); });
}

bool SwfTimeline::Save(std::FILE* file)
{
    return SaveWith([&](SwfMovie& movie) { return movie.Save(file, m_stageWidth, m_stageHeight, m_frameRate); });
}

template <typename SaveMovie> bool SwfTimeline::SaveWith(const SaveMovie& save)
{
    // The placements point into the frames' tags, which the movie deletes: empty both on every way out.
    struct Emptier {
        SwfTimeline& timeline;
        ~Emptier()
        {
            timeline.m_frames.clear();
            timeline.m_frameCount = 0;
            timeline.m_lastCharacterId = 0;
            for (auto& entry : timeline.m_placements) {
                entry.second.clear();
            }
        }
    };

    // Declared before the emptier and so destroyed after it: the placements are cleared while the
    // tags they point to still exist.
    SwfMovie movie;
    Emptier emptier{*this};

    // Depths follow the layers; equal layers keep the order of character ids, then of placement.
    std::vector<Placement*> ordered;
    for (auto& entry : m_placements) {
        for (Placement& placement : entry.second) {
            ordered.push_back(&placement);
        }
    }
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const Placement* a, const Placement* b) { return a->layer < b->layer; });
    // Placements with layers 5, 2, 5 get depths 1, 0, 2. A remove tag must carry the same depth as
    // its placement to match it.
    for (std::size_t depth = 0; depth < ordered.size(); ++depth) {
        ordered[depth]->place->SetDepth(static_cast<std::uint16_t>(depth));
        if (ordered[depth]->remove) {
            ordered[depth]->remove->SetDepth(static_cast<std::uint16_t>(depth));
        }
    }

    // Frames made ahead lie beyond m_frameCount and are left out; an empty frame within it still
    // gets its ShowFrame.
    for (int index = 0; index < m_frameCount; ++index) {
        for (auto& tag : m_frames[static_cast<std::size_t>(index)]->TakeTags()) {
            movie.AddTag(std::move(tag));
        }
        movie.AddTag(std::make_unique<SwfShowFrame>());
    }
    return save(movie);
}
