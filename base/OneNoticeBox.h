#pragma once
// A program's notice box or question, shown at most once at a time. The box's modal loop dispatches what is
// posted meanwhile: a request that arrives while the box is open is dropped, so that a flood of posts (any
// process can post them) gives one box rather than a stack of boxes, each opened inside the last one's loop.
#include <windows.h>

#include <functional>

class COneNoticeBox {
public:
    // The box's answer; 0 when a box of this object is already open and the request was dropped.
    int Show(UINT stringId, UINT type);
    // The same for a box of the caller's own: `box` runs it modally and answers its button.
    int Show(const std::function<int()>& box);

private:
    bool m_open = false;
};
