#pragma once
// The drive queries that the CD drive object puts to the CD writer components beside the plug-in, each through
// a component created for the one query and released afterwards. A component that cannot be created, or a
// query that fails, gives the fallback of a plain CD-ROM drive with an audio disc; each such failure is traced.
#include "CdRecords.h"

#include <windows.h>

namespace cdplugin {

// Drive type (property 11137: the bit position of the writer's drive type plus one) and the media it supports;
// type 2 and media 2 when the writer cannot answer.
void QueryDriveType(wchar_t letter, LONG* type, LONG* supported);
// The kind of medium inserted (one medium-type bit, 1 unknown); 2 when the writer cannot answer.
LONG QueryMediumType(wchar_t letter);
// Major and minor disc format and the disc state through the disc-information class; 2, 33 and 0 when it
// cannot answer.
void QueryDiscFormat(wchar_t letter, LONG* major, LONG* minor, LONG* state);
// The disc-format map: format code to (major, minor), medium type code to disc state.
void MapDiscFormat(LONG formatCode, LONG mediumType, LONG* major, LONG* minor, LONG* state);

// What one CD-TEXT read of a drive gave.
struct CdTextRead {
    bool charsetsKnown = false; // the character-set query answered
    LONG charsets = 0;          // the character sets the disc's CD-TEXT carries
    bool found = false;         // a title or an artist was taken into the table
};

// Reads the CD-TEXT of the drive into the table with the character set that the language choice (11143)
// asks for. trackCount >= 0: the arrays count only when they hold trackCount + 1 entries; -1: every entry,
// at most the table's size. The read that fails twice, the failing character-set query, or the artist query's
// result; S_OK when the disc carries no CD-TEXT or the component cannot be made (traced).
HRESULT ReadCdText(wchar_t letter, LONG language, LONG trackCount, CdRecordTable* table, CdTextRead* read);

} // namespace cdplugin
