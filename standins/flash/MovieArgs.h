#pragma once
// What the demo movie reads of the user's files before it asks the program, as the real movie does: the
// channels of the news sites list and the world clocks of the clock settings, put into a command's
// arguments in place of "{channels}" and "{clocks}".
#include <string>

namespace flash {

// `folder` is the movie's folder (the user's Modules folder); a file that is missing or does not parse
// gives nothing in the place of its mark.
std::wstring ExpandMovieArgs(const std::wstring& args, const std::wstring& folder);

} // namespace flash
