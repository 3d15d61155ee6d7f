#pragma once
// A BEGIN ... END block of a calendar with its own content lines; nested blocks are components of their own.
#include "Content.h"

#include <string>
#include <vector>

namespace iCalendar {

struct CalendarComponent {
    std::wstring name;          // the value of its BEGIN and END lines, e.g. VEVENT
    std::vector<Content> lines; // in file order
};

} // namespace iCalendar
