#pragma once
// The files the movie's calendar commands write into the per-user Calendar folder: one plan file per year
// (plan_<year>.xml), the memo (memo.xml), and the sample forecast (forecast.xml). Each file is replaced only once its
// new content is completely written. COM must be initialised.
#include <windows.h>
#include <msxml2.h>

#include <string>

// Adds, replaces (moving it to the end of its month) or, for an empty plan, removes one day's plan, read from
// ./year, ./month, ./day and ./plan of `args`. True also when there was nothing to write. False, with nothing
// written, when an element is missing, the year, month or day is not all decimal digits or names no date of
// the calendar (year 1 to 9999, a day the month has), the year's file exists but does not load (the user's
// other plans are never given up for one day's), or the file could not be saved.
bool WritePlanFile(IXMLDOMNode* args);
// Rewrites the memo with one entry per ./data element of `args`, in order.
bool WriteMemoFile(IXMLDOMNode* args);
// Writes the sample forecast made from `localNow` (its date, weekday and time).
bool WriteForecastFile(const SYSTEMTIME& localNow);
