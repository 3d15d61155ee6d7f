#pragma once
// Notices of one kind that any process can post, waiting in the main window's queue together: the first is
// handled at once and posts a note behind the others; those that arrive before the note share one handling
// when it comes. A flood then costs two handlings instead of one a notice, and a close posted behind it is
// reached at once.
class CNoticeBurst {
public:
    // True when the notice is to be handled now: the first of a burst, or any while no note can be posted
    // (`postNote` answers whether it was). False when it joined the handling the note will bring.
    template <class PostNote> bool Arrive(PostNote postNote)
    {
        if (m_noteOnWay) {
            m_joined = true;
            return false;
        }
        m_noteOnWay = postNote();
        return true;
    }
    // The note came: true when notices joined the burst and want their one handling now.
    bool NoteArrived()
    {
        m_noteOnWay = false;
        const bool joined = m_joined;
        m_joined = false;
        return joined;
    }

private:
    bool m_noteOnWay = false;
    bool m_joined = false;
};
