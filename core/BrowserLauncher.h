#pragma once
// Starting the browser for a link of the movie: the browser chosen in the settings program through its
// registered open command, Internet Explorer replaced by the full-screen remote-control tool where that is
// installed and enabled, else the shell's own handler of the link.
#include "framework/StringList.h"

#include <string>

// True for a text whose scheme is http or https (any case); nothing else is ever started.
bool IsWebUrl(const std::wstring& url);
// The URL with every double quote as %22, between double quotes: one argument whatever it holds.
std::wstring QuoteUrl(const std::wstring& url);
// True when a directory search for the path finds an entry that is not a folder.
bool PathExistsFind(const std::wstring& path);
// Splits a registered command line into the program and its arguments, without quotes. The program part
// ends only at a double quote or the end of the text, so an unquoted path may hold spaces. True when at
// least one part was found.
bool SplitCommandLine(const std::wstring& commandLine, fw::CStringList& parts);
// Starts the program of the parts with the URL in place of a "%1" part (or appended); false, with nothing
// started, when the list is empty or its program file does not exist.
bool RunBrowserCommand(const fw::CStringList& parts, const std::wstring& url);
// Puts the remote-control tool in place of Internet Explorer when it is installed and its mode is 3.
void GetBrowserOverride(std::wstring& program, std::wstring& parameters);
// The whole browser start for a link; false when the link is not an HTTP or HTTPS URL (nothing started).
bool LaunchBrowser(const std::wstring& url);
