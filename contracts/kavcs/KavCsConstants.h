#pragma once
// The values that cross the boundary between the media framework, its plug-ins and their users: property
// identifiers, media kinds, converter and device events, player states, time formats and error codes.
#include <windows.h>

namespace kavcs {

// Property identifiers (signed 32-bit); every value travels in a VARIANT of the type noted. A getter clears
// the caller's VARIANT before filling it; an identifier that an object or item does not know is answered
// with KAVCS_E_UNSUPPORTED (some class objects answer E_FAIL).
enum PropertyId : LONG {
    kPropTitle = -3,             // VT_BSTR: track, disc, or the display name of a drive in a device list
    kPropWritable = 102,         // VT_I4: 1 when the file can be written
    kPropFileType = 107,         // VT_I4 FileType; of a binary property VT_BSTR, the MIME type
    kPropCodec = 108,            // VT_I4 Codec, within the file type
    kPropBitRate = 110,          // VT_I4
    kPropVariableRate = 112,     // VT_I4 flag
    kPropBitsPerSample = 113,    // VT_I4
    kPropSamplingRate = 114,     // VT_I4
    kPropChannelVariant = 115,   // VT_I4: 1 mono, 2 stereo
    kPropTrackNumber = 129,      // VT_I4; in the CD plug-in the track index, 0 for the first
    kPropChannels = 130,         // VT_I4
    kPropGenre = 212,            // VT_BSTR
    kPropArtist = 214,           // VT_BSTR
    kPropAlbum = 216,            // VT_BSTR
    kPropCopyright = 218,        // VT_BSTR
    kPropIsrc = 226,             // VT_BSTR
    kPropSize = 400,             // VT_I8 bytes; in a ripper's item details the item's length in ms
    kPropDuration = 401,         // VT_I8 milliseconds
    kPropPath = 500,             // VT_BSTR full path
    kPropDescription = 501,      // VT_BSTR
    kPropJacketPath = 504,       // VT_BSTR, "" when the disc has none
    kPropUrl = 511,              // VT_BSTR
    kPropCategory = 11110,       // VT_I4, always kCategory
    kPropMediaKind = 11112,      // VT_I4 MediaKind
    kPropDrive = 11113,          // VT_I4 (VT_I2 in some lists), 0 = drive A:; readers take the low 16 bits
    kPropKey = 11114,            // VT_BSTR key of a source, copied by every converter into its events
    kPropOwnerClass = 11121,     // VT_BSTR braced CLSID of the plug-in class that owns the descriptor
    kPropDeviceName = 11122,     // VT_BSTR "%s %c": the owning class's CLSID string, a space, the drive letter
    kPropUseMciPlayer = 11130,   // VT_I4 1: play this CD source with the MCI player
    kPropDriveType = 11137,      // VT_I4 1 to 10
    kPropDiscState = 11138,      // VT_I4 0 to 3, -1 unknown
    kPropMediumType = 11139,     // VT_I4, one medium-type bit
    kPropSupportedMedia = 11140, // VT_I4 medium-type bits
    kPropDiscFormat = 11141,     // VT_I4: 4 Enhanced CD, 5 CD-TEXT
    kPropDiscSubFormat = 11142,  // VT_I4
    kPropTextLanguage = 11143,   // VT_I4: 0 western, 1 or -1 Japanese
    kPropTextCharsets = 11144,   // VT_I4 character sets in the disc's CD-TEXT
    // Pictures: VT_UNKNOWN values that offer IKavCsBinaryProperty.
    kPropPicture = 11182, // the picture embedded in the file
    // 11183 is a picture of the item kept outside the file's own tags, such as a picture file beside the
    // track; a plug-in without one answers KAVCS_E_UNSUPPORTED. Users that want any cover ask 11182, then
    // 11184, then 11183, and take the first that answers.
    kPropOutsidePicture = 11183,
    kPropPicture2 = 11184,
    kPropPicture3 = 11185,
    kPropPicture4 = 11186,
    kPropYear = 11193, // VT_I4
};

// Property 11110 of every class, object, item and descriptor.
constexpr LONG kCategory = 1;

// Property 11112.
enum MediaKind : LONG {
    kKindCd = 1,
    kKindFile = 2,
    kKindSoundDevice = 3, // a player's destination
};

// IKavCsManager::CreateMedia.
enum DescriptorKind : LONG {
    kDescriptorPlain = 1,
    kDescriptorList = 2, // also answers IKavCsMediaList
};

// Property 107.
enum FileType : LONG {
    kFileProtectedAudio = 257,
    kFileMp3 = 263,
    kFileWav = 264,
    kFileWma = 265,
};

// Property 108.
enum Codec : LONG {
    kCodecCdAudio = 256,
    kCodecMp3 = 263,
    kCodecWma = 269,
    kCodecOwn = 270,
    kCodecWmaLossless = 273,
};

// IKavCsConverterCallback::OnEvent. The key is the converter's copy of its source's 11114.
enum ConverterEvent : LONG {
    // The converter's state changed on its own. The framework's file player and the protected-audio player
    // send it once each time a track starts playing (VT_I4 0), at Play from a stop, never for a pause, a
    // resume or a seek: the first with state 1, the second with state 0 (it sends every event with state 0);
    // the WMA player sends none. Users count a file player's played tracks by it. A converter that an error or an
    // ejected disc stopped sends it with
    // state 2 and VT_I4 the failure (the ripper's HRESULT, the CD source's value). The CD players send it only
    // then: their tracks are counted by a Play from a stop and by each event 8 that comes while they play. An
    // ejected disc gives event 5 and then an event 8 that comes stopped, back on track 1.
    kEventStateChange = 5,
    kEventPlayer6 = 6, // further events of the protected-audio player
    kEventPlayer7 = 7,
    // The current track or item ended and the next follows (a repeated track starts again). A file player,
    // whose order is its one file, sends one event 8 with state 2 at the end of the file and never also 9.
    // Data VT_I4 (the CD source's value, else 0), or VT_UNKNOWN the descriptor of the file just written.
    kEventItemEnded = 8,
    kEventOrderEnded = 9, // the end of the play order or of the conversion; the converter has stopped
    // The ripper starts the next output file (VT_UNKNOWN its descriptor); the CD player's backward scan
    // reached the start of a track and stopped (VT_I4 the track to continue with).
    kEventNextOutput = 10,
    kEventItemStarted = 256, // the ripper starts an item: VT_UNKNOWN with 500, 400 and 11114
};

// IKavCsDeviceCallback::OnDeviceEvent.
enum DeviceEvent : LONG {
    kDeviceAdded = 1,
    kDeviceRemoved = 2,
    kDiscInserted = 3,
    kDiscRemoved = 4,
};

// IKavCsPlayer::GetState. Further values are the players' own: the ripper's 7 and 8, the protected-audio
// player's 6 to 9, the WMA player's 0 and 9; users read 0 as stopped and 4 to 6 as seeking.
enum PlayerState : LONG {
    kStatePlaying = 1,
    kStateStopped = 2, // also the state of a new CD player or ripper
    kStatePaused = 3,
    kStateFastForward = 4,
    kStateRewind = 5,
    kStateRipping = 7,
    kStateRipPaused = 8,
};

// Time-format bits of GetTimeFormatCaps, GetTimeFormat and SetTimeFormat.
enum TimeFormat : LONG {
    kTimeMilliseconds = 32,
    kTimePercent = 64, // of the current item
};

} // namespace kavcs

using KavCsPropertyId = kavcs::PropertyId;

// The framework's error codes (facility ITF).
constexpr HRESULT KAVCS_E_UNSUPPORTED = static_cast<HRESULT>(0x80040400); // unknown id, operation or format
constexpr HRESULT KAVCS_E_READ_FAILED = static_cast<HRESULT>(0x80040401); // a rip's reader: error kind 1 or 13
constexpr HRESULT KAVCS_E_FILE_MISSING = static_cast<HRESULT>(0x80040402);
constexpr HRESULT KAVCS_E_READ_REFUSED = static_cast<HRESULT>(0x80040403);   // a rip's reader: error kind 9
constexpr HRESULT KAVCS_E_READER_STOPPED = static_cast<HRESULT>(0x80040404); // a rip's reader stopped on its own
constexpr HRESULT KAVCS_E_READER_ERROR = static_cast<HRESULT>(0x80040405);   // a rip's reader: any other kind
constexpr HRESULT KAVCS_E_UNTRANSLATABLE = static_cast<HRESULT>(0x80040408); // an id the plug-in cannot map
constexpr HRESULT KAVCS_E_READ_ONLY = static_cast<HRESULT>(0x80040409);
constexpr HRESULT KAVCS_E_HANDLER_A = static_cast<HRESULT>(0x8004040A); // protected-audio handler failures
constexpr HRESULT KAVCS_E_HANDLER_B = static_cast<HRESULT>(0x8004040B);
constexpr HRESULT KAVCS_E_NOT_STOPPED = static_cast<HRESULT>(0x8004040C);    // a ripper's time format while running
constexpr HRESULT KAVCS_E_ACCESS_REFUSED = static_cast<HRESULT>(0x8004040E); // a protected file
constexpr HRESULT KAVCS_E_HANDLER_C = static_cast<HRESULT>(0x80041400);
constexpr HRESULT KAVCS_E_HANDLER_D = static_cast<HRESULT>(0x80041401);
constexpr HRESULT KAVCS_E_CD_INFO = static_cast<HRESULT>(0x80041402); // an Enhanced-CD information file
