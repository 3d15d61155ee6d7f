// The recording engine stand-in: drives and discs simulated in memory, writes that advance on a virtual clock
// (a fixed number of sectors per running-status poll) or hang where a test says so, CD-TEXT kept as READ TOC
// format 5 packs when an audio disc is burned, and a script and a log for tests (PrimoSdkScript.h). Without a
// script, each drive letter that the system reports as a CD-ROM drive is a CD-RW writer with a blank CD-R in
// it, or, when its root holds a virtual disc, with that pressed audio disc in it.
#include "contracts/primosdk/PrimoSdk.h"
#include "standins/virtualdisc/VirtualDisc.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

using namespace primosdk;

namespace {

#ifdef PRIMOSDK_STANDIN_LEGACY
// Besides the release number, the same macro leaves out PrimoSDK_DiscInfo2, PrimoSDK_GetDiscSpeed
// and PrimoSDK_UnitVxBlock, so the reported release and the exported entries change together.
constexpr DWORD kDefaultRelease = 0x01010140;
#else
constexpr DWORD kDefaultRelease = 0x01010200;
#endif
constexpr DWORD kSectorBytes = 2048;
// An audio sector has no room set aside for error correction, so it holds more bytes than a data
// sector. FileSectors takes one of the two sizes as its divisor.
constexpr DWORD kAudioSectorBytes = 2352;

// Start, length and pregap are counted in sectors. On an audio disc, start leaves out the pregap
// of the first track, so track 1 starts at 0.
struct Track {
    DWORD session, type, preGap, start, length;
};

// A default-made Disc is a blank that is present and not erasable. The fields are independent:
// whoever changes the tracks must also keep used, free and mediumType in step, as Finish does.
struct Disc {
    bool present = true;
    DWORD mediumType = kBlank;
    DWORD format = 177;
    DWORD erasable = 0;
    DWORD used = 0;
    DWORD free = 359847;
    std::vector<Track> tracks;
    std::vector<BYTE> cdText;
};

// Drives live by value in State::drives, keyed by upper-case letter. Handles refer to them by
// letter and not by pointer, so a drive can be replaced or dropped while handles stay open.
struct Drive {
    char letter = 'D';
    DWORD host = 1;
    std::string description;
    DWORD unitType = kCdRw;
    DWORD unitClass = 0;
    std::vector<DWORD> types;
    // Lists 0 to 2 are the CD speeds and 3 to 5 the DVD speeds. PrimoSDK_UnitSpeeds finds them as
    // kind * 3 + list, so the order is part of what callers receive.
    std::vector<DWORD> speeds[6];
    DWORD capabilities = kCapBurnProof | kCapCdText;
    Disc disc;
    // Indexed by lock level: 1 for PrimoSDK_UnitVxBlock and the LockUnlockCd helper, 2 for
    // PrimoSDK_UnitAIN, 3 for PrimoSDK_UnitLock. PrimoStandin_LockCount answers 0 for index 0.
    DWORD locks[4] = {};
    // First byte of the latest command block passed to PrimoSDK_Command; PrimoSDK_UnitStatus
    // reports it back.
    DWORD lastCommand = 0;
    bool heldElsewhere = false; // another program holds the medium access lock
    bool stuck = false;         // its write neither moves on nor heeds an abort

    // The host adapter goes in the top byte and the letter in the lowest: host 1 with 'D' (0x44)
    // gives 0x01000044. The BYTE cast keeps a negative char from spreading ones into the host
    // byte.
    DWORD Id() const { return (host << 24) | DWORD(BYTE(letter)); }
};

// In each list, entry 0 belongs to the disc as a whole and entry n to track n, which is how
// EncodeCdText numbers them.
struct CdTextBlock {
    int charCode = 0;
    std::vector<std::string> lines[3]; // titles, performers, composers
};

// The one operation that a handle can have under way. PrimoSDK_RunningStatus advances it;
// resetting it to Write() makes the handle idle again.
struct Write {
    bool active = false;
    // Kept apart from Handle::letter, because a query about another drive rebinds the handle while
    // this operation must go on with its own drive.
    char letter = 0;
    int kind = 0; // 1 audio, 2 data, 3 erase, 4 image file, 5 extract, 6 read image
    DWORD total = 0;
    DWORD current = 0;
    DWORD polls = 0;
    DWORD flags = 0;
    // Remembers the request, so that once the drive is no longer stuck the next poll ends the
    // write, even if that poll carries no abort flag.
    bool abortAsked = false; // while the drive is stuck
};

// The project between a New call and its Close call. Kind 0 means none is open, which the Add and
// Write entries answer with kCmdSequence. Finish reads the layout at the last poll, so it has to
// stay open until the write has ended.
struct Layout {
    int kind = 0; // 1 audio, 2 data
    char letter = 0;
    std::vector<DWORD> trackSectors;
    std::vector<CdTextBlock> cdText;
    DWORD dataSectors = 0;
    DWORD trackToLoad = 0;
    DWORD flags = 0;
};

// The letter is the drive last named together with this handle; PrimoSDK_TrackInfo has no unit
// parameter and relies on it.
struct Handle {
    char letter = 0;
    Layout layout;
    Write write;
};

// A positive count is used up call by call, a negative one holds for good, and 0 means the
// override is spent or switched off.
struct Override {
    DWORD result = 0;
    int times = 0;
};

// Everything here except the lock itself is read and changed with the lock held. The call counters
// are kept outside, because they must count callers still waiting for it.
struct State {
    std::recursive_mutex lock;
    DWORD release = kDefaultRelease;
    bool initialised = false;
    std::map<char, Drive> drives;
    std::map<DWORD, Handle> handles;
    // Only counts up, also across PrimoSDK_End and PrimoStandin_Reset, so a stale handle number is
    // not given out again to a new handle.
    DWORD nextHandle = 0x100;
    std::map<std::string, Override> results;
    std::map<std::string, int> faults;
    // Zero means a quarter of the total per poll, rounded up.
    DWORD sectorsPerPoll = 0;
    // Number of first polls of a write that report 0 of 0 sectors before progress begins.
    DWORD preparingPolls = 1;
    std::string log;
};

// A function-local static is built on first use, so an export called early does not depend on the
// order in which globals are initialised.
State& S()
{
    static State state;
    return state;
}

// Calls inside the engine at one time: the product is to call it from one thread at a time.
std::atomic<int> g_inside{0};
// High-water mark of g_inside. PrimoStandin_Reset leaves it alone, so it covers the whole life of
// the module.
std::atomic<int> g_mostInside{0};

// Declare it before the lock guard in each engine entry. A caller blocked on the lock is then
// already counted; the other way round the count could not pass 1 and overlapping calls would go
// unseen. The Sleep(0) gives other threads a chance to come in while this one is counted.
struct Inside {
    Inside()
    {
        int now = ++g_inside;
        // Raises the maximum without a lock. When the exchange fails, `most` is reloaded with the
        // stored value, so the loop ends either with our count stored or with another thread's
        // count that is at least as high.
        int most = g_mostInside.load();
        while (now > most && !g_mostInside.compare_exchange_weak(most, now)) {
        }
        ::Sleep(0);
    }
    ~Inside() { --g_inside; }
};

// The attribute has the compiler check the arguments against the format string, which matters with
// DWORD values that must be cast to match %lu.
void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Log(const char* format, ...)
{
    // A longer line is cut to 2047 characters, since vsnprintf keeps room for the terminator.
    // CD-TEXT arguments are logged in full and can reach that limit.
    char text[2048];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    S().log += text;
    S().log += "\n";
}

// Passing a null pointer to %s is undefined, so every optional string goes through here before it
// is logged.
const char* Str(const char* s)
{
    return s ? s : "(null)";
}

// The list a drive reports through PrimoSDK_UnitInfo2. Unit types without a case of their own get
// the full list, as a DVD rewriter does.
std::vector<DWORD> DefaultTypes(DWORD unitType)
{
    switch (unitType) {
    case kCdRom:
        return {kCdRom};
    case kCdR:
        return {kCdRom, kCdR};
    case kCdRw:
        return {kCdRom, kCdR, kCdRw};
    case kDvdRom:
        return {kCdRom, kDvdRom};
    case kDvdR:
        return {kCdRom, kCdR, kDvdRom, kDvdR};
    default:
        return {kCdRom, kCdR, kCdRw, kDvdRom, kDvdR, kDvdRw};
    }
}

// Builds a drive with a default Disc, which is a blank. Speeds follow from the unit type and can
// be replaced later with PrimoStandin_SetSpeeds.
Drive MakeDrive(char letter, const std::string& description, DWORD unitType, DWORD host, DWORD capabilities)
{
    Drive drive;
    drive.letter = letter;
    drive.description = description;
    drive.unitType = unitType;
    drive.host = host;
    drive.capabilities = capabilities;
    drive.types = DefaultTypes(unitType);
    drive.speeds[0] = {8, 16, 24, 32};
    // Read-only drives keep lists 1 and 2 empty; PrimoSDK_UnitSpeeds then writes a bare end mark
    // for each.
    if (unitType != kCdRom && unitType != kDvdRom) {
        drive.speeds[1] = {4, 8, 16};
        drive.speeds[2] = {4};
    }
    // Relies on the numeric order of the unit type constants, with kRobotics taken out by name. A
    // new constant above kDvdR would get a DVD speed list too.
    if (unitType >= kDvdR && unitType != kRobotics) {
        drive.speeds[3] = {4, 8};
    }
    return drive;
}

// A virtual disc in the drive's root is a pressed audio disc: its WAVE files are the tracks, laid out as a burn
// lays them (a pregap of 150 sectors before each), in whole audio sectors. The virtual disc carries no titles,
// so the disc has no CD-TEXT. The disc is read once, when the drive is first asked for.
void PressVirtualDisc(Drive& drive)
{
    vdisc::Disc source;
    // The path is the drive's root, such as D:\. When no virtual disc loads from it, the drive
    // keeps the blank that MakeDrive gave it.
    if (!source.Load(std::wstring{wchar_t(drive.letter), L':', L'\\'})) {
        return;
    }
    Disc& disc = drive.disc;
    disc.mediumType = kSilver;
    disc.format = 161;
    disc.erasable = 0;
    disc.tracks.clear();
    DWORD at = 0;
    for (const vdisc::Track& track : source.Tracks()) {
        // Rounds up, so that a part-filled last sector counts: 2352 bytes make 1 sector and 2353
        // make 2.
        DWORD sectors = (track.bytes + kAudioSectorBytes - 1) / kAudioSectorBytes;
        disc.tracks.push_back({1, 0, 150, at, sectors});
        // The next start skips the next track's pregap. Tracks of 1000 and 2000 sectors start at 0
        // and 1150, and used ends at 3300.
        at += sectors + 150;
    }
    disc.used = at;
    // With nothing free and type kSilver, StartWrite refuses to burn onto this disc.
    disc.free = 0;
}

// The drive of a unit id or letter; a CD-ROM drive letter of the system that is not scripted gets the default.
Drive* FindDrive(DWORD unit)
{
    // Only the low byte counts, so a full unit id such as 0x01000044 and a bare 'D' find the same
    // drive.
    char letter = char(unit & 0xFF);
    // Folds a lower-case letter to upper case before the lookup, as the map is keyed by upper-case
    // letters.
    if (letter >= 'a' && letter <= 'z') {
        letter = char(letter - 0x20);
    }
    auto it = S().drives.find(letter);
    if (it != S().drives.end()) {
        return &it->second;
    }
    if (letter < 'A' || letter > 'Z') {
        return nullptr;
    }
    char root[] = {letter, ':', '\\', 0};
    // Asks the system only for letters not yet in the map. A letter that is no CD-ROM drive is not
    // remembered and is asked about again next time.
    if (::GetDriveTypeA(root) != DRIVE_CDROM) {
        return nullptr;
    }
    // Stored at once, so later calls see the same drive with its disc, locks and burns. Map
    // elements stay in place when others are added; the pointer handed out holds until the drives
    // are cleared.
    Drive& drive = S().drives[letter] =
        MakeDrive(letter, "NORVSIM CDRW-SIM1 1.00", kCdRw, 1, kCapBurnProof | kCapCdText);
    PressVirtualDisc(drive);
    return &drive;
}

// Null for an unknown or released handle. The pointer lasts only until that handle is released or
// PrimoSDK_End clears the map, so callers look it up afresh on each call.
Handle* FindHandle(DWORD handle)
{
    auto it = S().handles.find(handle);
    return it == S().handles.end() ? nullptr : &it->second;
}

// A scripted result or fault for this call of `entry`; true when the call is to do nothing more.
bool Scripted(const char* entry, DWORD& result)
{
    // Faults are looked at before results, so an entry with both set faults until its fault count
    // is used up.
    auto fault = S().faults.find(entry);
    if (fault != S().faults.end() && fault->second != 0) {
        if (fault->second > 0) {
            // Counted down before the bad write, because nothing after that write runs. With a
            // count of 1, a caller that survives the fault gets a normal call next time.
            --fault->second;
        }
        Log("%s fault", entry);
        // Volatile keeps the compiler from dropping or assuming away the write through null, which
        // is meant to raise a real access violation.
        volatile int* nowhere = nullptr;
        *nowhere = 1;
    }
    auto it = S().results.find(entry);
    if (it != S().results.end() && it->second.times != 0) {
        // A count of 2 overrides two calls and then rests at 0 in the map; a negative count is
        // left as it is.
        if (it->second.times > 0) {
            --it->second.times;
        }
        result = it->second.result;
        return true;
    }
    return false;
}

// Returns from the function it stands in. It goes after the lock guard, since Scripted changes the
// shared state, and after the entry's own Log call, so a scripted call still shows its arguments.
// With a result set for PrimoSDK_UnitReady and times 2, two calls return it without touching the
// drive and the third runs normally.
#define SCRIPTED(entry)                                                                                                \
    do {                                                                                                               \
        DWORD scripted_ = 0;                                                                                           \
        if (Scripted(entry, scripted_)) {                                                                              \
            Log("%s -> %lu (scripted)", entry, (unsigned long)scripted_);                                              \
            return scripted_;                                                                                          \
        }                                                                                                              \
    } while (0)

// Unit from a handle's call: binds the handle to the drive for the calls that name only the handle.
Drive* UnitOf(DWORD handle, PDWORD unit)
{
    if (!unit) {
        return nullptr;
    }
    Drive* drive = FindDrive(*unit);
    if (drive) {
        // An unknown handle does not fail here; the drive is still returned. Entries that keep
        // something in the handle look it up themselves and check it.
        if (Handle* h = FindHandle(handle)) {
            h->letter = drive->letter;
        }
    }
    return drive;
}

// One level of a drive's lock count: taken once per lock, given back once per unlock, never below zero.
void CountLock(Drive* drive, int level, bool lock)
{
    DWORD& count = drive->locks[level];
    if (lock) {
        ++count;
    } else if (count) {
        // The count is unsigned, so going below zero would wrap to 4294967295; an unlock without a
        // lock is ignored instead.
        --count;
    }
}

// Sectors that a file is taken to need, from its whole length, any header included. A null path, a
// missing file or a directory clears `exists`, which callers must test, since the 0 returned then
// is no size.
DWORD FileSectors(const char* path, DWORD sectorBytes, bool& exists)
{
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    exists = path && ::GetFileAttributesExA(path, GetFileExInfoStandard, &data) &&
             !(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    if (!exists) {
        return 0;
    }
    DWORD bytes = data.nFileSizeLow;
    // One sector more than the whole ones, so even an empty file takes up space: 0 bytes give 1
    // sector, 5000 bytes at 2048 give 3, and exactly 2048 give 2.
    return bytes / sectorBytes + 1;
}

// Splits at CR LF. An empty line in the middle is kept, because the position tells which track a
// line is for: "A\r\n\r\nC" gives "A", "" and "C". A line end at the very end adds nothing, and
// null or empty text gives no lines.
std::vector<std::string> SplitLines(const char* text)
{
    std::vector<std::string> lines;
    if (!text) {
        return lines;
    }
    std::string s = text;
    size_t start = 0;
    while (start <= s.size()) {
        size_t end = s.find("\r\n", start);
        if (end == std::string::npos) {
            if (start < s.size()) {
                lines.push_back(s.substr(start));
            }
            break;
        }
        lines.push_back(s.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

// The checksum of a CD-TEXT pack: polynomial 0x1021, high bit first, starting at 0, with the
// result inverted. Callers pass the first 16 bytes of the pack and store the result high byte
// first in the last two.
WORD Crc16(const BYTE* data, size_t size)
{
    WORD crc = 0;
    for (size_t i = 0; i < size; ++i) {
        crc ^= WORD(data[i] << 8);
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 0x8000) ? WORD((crc << 1) ^ 0x1021) : WORD(crc << 1);
        }
    }
    return WORD(~crc);
}

// READ TOC format 5 data of the blocks: each block's title and performer packs, then its size information.
// The 0x80 block is written as double-byte text (its strings are taken to be whole double-byte characters).
std::vector<BYTE> EncodeCdText(const std::vector<CdTextBlock>& blocks, int tracks)
{
    std::vector<BYTE> packs;
    int blockCount = int(blocks.size());
    // Eight entries because the size information has eight slots for blocks, so there can be at
    // most eight blocks. The entries above add one or two.
    std::vector<int> lastSeq(8, 0);
    // One counter for each pack type from 0x80 to 0x8F, for each block; the low half of the type
    // byte is the index.
    std::vector<std::vector<int>> counts(blocks.size(), std::vector<int>(16, 0));
    int seq = 0;
    for (int b = 0; b < blockCount; ++b) {
        const CdTextBlock& block = blocks[size_t(b)];
        const bool doubleByte = block.charCode == 0x80;
        // A string ends with one null character of its own width, so double-byte text needs two
        // zero bytes.
        const size_t termBytes = doubleByte ? 2 : 1;
        for (int kind = 0; kind < 2; ++kind) {
            BYTE type = BYTE(0x80 + kind);
            // All strings of one kind run together in `stream`. The two lists beside it note, for
            // each byte, its track and its character position, so that a pack's header can be read
            // off at the pack's first byte.
            std::vector<BYTE> stream;
            std::vector<int> trackAt;
            std::vector<int> charAt;
            for (int t = 0; t <= tracks; ++t) {
                // Round 0 is the disc itself. A missing line becomes a lone terminator rather than
                // being left out, which keeps later strings with their own tracks.
                std::string line = size_t(t) < block.lines[kind].size() ? block.lines[kind][size_t(t)] : "";
                for (size_t i = 0; i < line.size() + termBytes; ++i) {
                    stream.push_back(i < line.size() ? BYTE(line[i]) : 0);
                    trackAt.push_back(t);
                    charAt.push_back(int(i / termBytes));
                }
            }
            // Twelve text bytes per pack, cut without regard to string ends. Titles "Album", "One"
            // and "Two" make 6 + 4 + 4 = 14 bytes and so two packs; the second begins with the "o"
            // of "Two", hence track 2, character position 2.
            for (size_t at = 0; at < stream.size(); at += 12) {
                BYTE pack[18] = {};
                pack[0] = type;
                pack[1] = BYTE(trackAt[at]);
                pack[2] = BYTE(seq++);
                // Bit 7 marks double-byte text, bits 4 to 6 hold the block number, and the low
                // four bits tell how many characters of the current string earlier packs carried,
                // capped at 15. Block 1 in double-byte text at position 2 gives 0x92.
                pack[3] = BYTE((doubleByte ? 0x80 : 0) | (b << 4) | (charAt[at] > 15 ? 15 : charAt[at]));
                for (size_t i = 0; i < 12; ++i) {
                    // The last pack is filled up with zeros past the end of the stream.
                    pack[4 + i] = at + i < stream.size() ? stream[at + i] : 0;
                }
                WORD crc = Crc16(pack, 16);
                pack[16] = BYTE(crc >> 8);
                pack[17] = BYTE(crc);
                packs.insert(packs.end(), pack, pack + 18);
                ++counts[size_t(b)][kind];
            }
        }
        // The three size packs count themselves, so their number must be set before the table
        // below is copied from `counts`.
        counts[size_t(b)][15] = 3;
        // `seq` is now the number of the first size pack, so the third has seq + 2. After text
        // packs 0 to 4, the size packs are 5, 6 and 7, and 7 is stored.
        lastSeq[size_t(b)] = seq + 2;
        // Three packs of 12 bytes in one piece: character code, first and last track, then pack
        // counts from byte 4, last sequence numbers from byte 20 and language codes from byte 28.
        BYTE info[36] = {};
        info[0] = BYTE(block.charCode);
        info[1] = 1;
        info[2] = BYTE(tracks);
        for (int k = 0; k < 16; ++k) {
            info[4 + k] = BYTE(counts[size_t(b)][size_t(k)]);
        }
        for (int k = 0; k < 8; ++k) {
            info[20 + k] = BYTE(k < blockCount ? lastSeq[size_t(k)] : 0);
            // The language code goes by the block's character code; slots past the last block stay
            // 0.
            info[28 + k] = BYTE(k < blockCount ? (blocks[size_t(k)].charCode == 0x80 ? 0x69 : 0x09) : 0);
        }
        for (int p = 0; p < 3; ++p) {
            BYTE pack[18] = {};
            pack[0] = 0x8F;
            // In a size pack this byte is the part number, 0 to 2, in place of a track number.
            pack[1] = BYTE(p);
            pack[2] = BYTE(seq++);
            pack[3] = BYTE(b << 4);
            std::memcpy(pack + 4, info + p * 12, 12);
            WORD crc = Crc16(pack, 16);
            pack[16] = BYTE(crc >> 8);
            pack[17] = BYTE(crc);
            packs.insert(packs.end(), pack, pack + 18);
        }
    }
    std::vector<BYTE> data(4);
    // The length field does not count its own two bytes but does count the two after it. Five
    // packs are 90 bytes, so it holds 92 and the whole reply is 94 bytes long.
    DWORD length = DWORD(packs.size() + 2);
    data[0] = BYTE(length >> 8);
    data[1] = BYTE(length);
    data.insert(data.end(), packs.begin(), packs.end());
    return data;
}

// What a finished write leaves on the disc.
void Finish(Handle& h, Drive& drive)
{
    Write& w = h.write;
    Disc& disc = drive.disc;
    // Taken before used grows, so a data track starts where the earlier contents end.
    DWORD start = disc.used;
    switch (w.kind) {
    case 1: {
        // An audio burn replaces the track list and lays the tracks out as PressVirtualDisc does.
        // The end position equals the total that PrimoSDK_WriteAudio worked out, as both add 150
        // per track.
        DWORD at = 0;
        disc.tracks.clear();
        for (size_t i = 0; i < h.layout.trackSectors.size(); ++i) {
            disc.tracks.push_back({1, 0, 150, at, h.layout.trackSectors[i]});
            at += h.layout.trackSectors[i] + 150;
        }
        disc.mediumType = kSilver;
        disc.format = 161;
        disc.used = at;
        disc.free = 0;
        // A burn without titles also clears text left from before, so a later READ TOC does not
        // show old titles.
        disc.cdText = h.layout.cdText.empty() ? std::vector<BYTE>()
                                              : EncodeCdText(h.layout.cdText, int(h.layout.trackSectors.size()));
        break;
    }
    case 2: {
        // Each data write makes a session of its own: 1 on an empty disc, otherwise one above that
        // of the last track.
        DWORD session = disc.tracks.empty() ? 1 : disc.tracks.back().session + 1;
        disc.tracks.push_back({session, (h.layout.flags & kMode2) ? 2u : 1u, 150, start, w.total});
        disc.used += w.total;
        disc.free = disc.free > w.total ? disc.free - w.total : 0;
        // Both the close and the mode choice come from the flags given to PrimoSDK_NewImage, which
        // the layout carries.
        bool closed = (h.layout.flags & kCloseDisc) != 0;
        // A disc left open becomes kCompliantGold, which StartWrite accepts for another session; a
        // closed one becomes kSilver and is refused.
        disc.mediumType = closed ? kSilver : kCompliantGold;
        disc.format = (h.layout.flags & kMode2) ? (closed ? 212 : 217) : (closed ? 211 : 216);
        break;
    }
    case 3:
        disc.mediumType = kBlank;
        disc.format = 177;
        // Must come before used is set to 0. With 100 used and 900 free, the blank ends up with
        // 1000 free.
        disc.free += disc.used;
        disc.used = 0;
        disc.tracks.clear();
        disc.cdText.clear();
        break;
    default:
        // The remaining kinds leave the simulated disc as it was; only their progress is played
        // out.
        break;
    }
    // Makes the handle idle, so the next status poll answers kOk without running Finish a second
    // time.
    w = Write();
}

// Checks the drive and sets up the handle's operation. kOk here means started, not done: nothing
// moves and the disc does not change until PrimoSDK_RunningStatus is polled. A refusal leaves the
// handle's Write untouched.
DWORD StartWrite(Handle& h, Drive& drive, int kind, DWORD total, DWORD flags)
{
    if (!drive.disc.present) {
        return kNotReady;
    }
    // Only burns of a layout need a blank or still open disc; erasing must also work on a closed
    // one, and reading has no need of a blank.
    if ((kind == 1 || kind == 2) && drive.disc.mediumType != kBlank && drive.disc.mediumType != kCompliantGold) {
        return kInvalidMedium;
    }
    if ((kind == 1 || kind == 2) && total > drive.disc.free) {
        return kNoSpace;
    }
    h.letter = drive.letter;
    h.write.active = true;
    h.write.letter = drive.letter;
    h.write.kind = kind;
    // At least 1, so that a write past its preparing polls does not report a total of 0, which is
    // what preparing looks like.
    h.write.total = total ? total : 1;
    h.write.current = 0;
    h.write.polls = 0;
    h.write.flags = flags;
    return kOk;
}

} // namespace

extern "C" {

// Success is reported as kCdDvdVersion, where the other entries use kOk. The release pointer may
// be null.
DWORD WINAPI PrimoSDK_Init(PDWORD pdwRelease)
{
    Inside inside;
    std::lock_guard<std::recursive_mutex> guard(S().lock);
    Log("PrimoSDK_Init");
    SCRIPTED("PrimoSDK_Init");
    if (pdwRelease) {
        *pdwRelease = S().release;
    }
    S().initialised = true;
    return kCdDvdVersion;
}

// Drops all handles, with any layout or running write they hold. Drives, discs and lock counts
// stay, so a later session finds them as they were left.
DWORD WINAPI PrimoSDK_End()
{
    Inside inside;
    std::lock_guard<std::recursive_mutex> guard(S().lock);
    Log("PrimoSDK_End");
    SCRIPTED("PrimoSDK_End");
    S().initialised = false;
    S().handles.clear();
    return kOk;
}

DWORD WINAPI PrimoSDK_GetHandle(PDWORD pdwHandle)
{
    Inside inside;
    std::lock_guard<std::recursive_mutex> guard(S().lock);
    Log("PrimoSDK_GetHandle");
    SCRIPTED("PrimoSDK_GetHandle");
    if (!pdwHandle) {
        return kBadParam;
    }
    DWORD handle = S().nextHandle++;
    S().handles[handle] = Handle();
    *pdwHandle = handle;
    return kOk;
}

// A handle released during a write takes the write with it: Finish is not reached and the disc
// stays unchanged. Releasing the same handle twice gives kBadHandle.
DWORD WINAPI PrimoSDK_ReleaseHandle(DWORD dwHandle)
{
    Inside inside;
    std::lock_guard<std::recursive_mutex> guard(S().lock);
    Log("PrimoSDK_ReleaseHandle 0x%08lX", (unsigned long)dwHandle);
    SCRIPTED("PrimoSDK_ReleaseHandle");
    return S().handles.erase(dwHandle) ? kOk : kBadHandle;
}

// The unit parameter works both ways: the caller may pass a bare drive letter and gets the full id
// with the host adapter back. The type, description and ready pointers may be null.
DWORD WINAPI PrimoSDK_UnitInfo(DWORD dwHandle, PDWORD pdwUnit, PDWORD pdwType, LPSTR szDescr, PDWORD pdwReady)
{
    Inside inside;
    std::lock_guard<std::recursive_mutex> guard(S().lock);
    Log("PrimoSDK_UnitInfo 0x%08lX", pdwUnit ? (unsigned long)*pdwUnit : 0ul);
    SCRIPTED("PrimoSDK_UnitInfo");
    Drive* drive = UnitOf(dwHandle, pdwUnit);
    if (!drive) {
        return kBadUnit;
    }
    *pdwUnit = drive->Id();
    if (pdwType) {
        *pdwType = drive->unitType;
    }
    if (szDescr) {
        // The caller's buffer must hold 64 bytes; a longer description is cut to 63 characters.
        std::snprintf(szDescr, 64, "%s", drive->description.c_str());
    }
    if (pdwReady) {
        *pdwReady = drive->disc.present ? 1 : 0;
    }
    return kOk;
}

DWORD WINAPI PrimoSDK_UnitInfo2(DWORD dwHandle, PDWORD pdwUnit, PDWORD pdwTypes, PDWORD pdwClass, PDWORD pdwRFU1,
                                PDWORD pdwRFU2)
{
    Inside inside;
    std::lock_guard<std::recursive_mutex> guard(S().lock);
    Log("PrimoSDK_UnitInfo2 0x%08lX", pdwUnit ? (unsigned long)*pdwUnit : 0ul);
    SCRIPTED("PrimoSDK_UnitInfo2");
    Drive* drive = UnitOf(dwHandle, pdwUnit);
    if (!drive) {
        return kBadUnit;
    }
    if (pdwTypes) {
        size_t i = 0;
        // Stops at kMaxTypes, so an array of kMaxTypes + 1 entries has room for the list and its
        // end mark.
        for (; i < drive->types.size() && i < size_t(kMaxTypes); ++i) {
            pdwTypes[i] = drive->types[i];
        }
        pdwTypes[i] = kListEnd;
    }
    if (pdwClass) {
        *pdwClass = drive->unitClass;
    }
    if (pdwRFU1) {
        *pdwRFU1 = 0;
    }
    if (pdwRFU2) {
        *pdwRFU2 = 0;
    }
    return kOk;
}

DWORD WINAPI PrimoSDK_UnitSpeeds(DWORD dwHandle, PDWORD pdwUnit, PDWORD pdwCDSpeeds, PDWORD pdwDVDSpeeds,
                                 PDWORD pdwCapabilities)
{
    Inside inside;
    std::lock_guard<std::recursive_mutex> guard(S().lock);
    Log("PrimoSDK_UnitSpeeds 0x%08lX", pdwUnit ? (unsigned long)*pdwUnit : 0ul);
    SCRIPTED("PrimoSDK_UnitSpeeds");
    Drive* drive = UnitOf(dwHandle, pdwUnit);
    if (!drive) {
        return kBadUnit;
    }
    // Each array receives three lists in a row, each closed by kListEnd, empty ones too. A default
    // kCdRw drive fills the CD array with 8 16 24 32 end, 4 8 16 end, 4 end, 11 entries in all.
    // The caller's array must be large enough, as no size is passed.
    for (int kind = 0; kind < 2; ++kind) {
        PDWORD out = kind == 0 ? pdwCDSpeeds : pdwDVDSpeeds;
        if (!out) {
            continue;
        }
        size_t at = 0;
        for (int list = 0; list < 3; ++list) {
            for (DWORD s : drive->speeds[kind * 3 + list]) {
                out[at++] = s;
            }
            out[at++] = kListEnd;
        }
    }
    if (pdwCapabilities) {
        *pdwCapabilities = drive->capabilities;
    }
    return kOk;
}

DWORD WINAPI PrimoSDK_UnitReady(DWORD dwHandle, PDWORD pdwUnit)
{
    Inside inside;
    std::lock_guard<std::recursive_mutex> guard(S().lock);
    Log("PrimoSDK_UnitReady 0x%08lX", pdwUnit ? (unsigned long)*pdwUnit : 0ul);
    SCRIPTED("PrimoSDK_UnitReady");
    Drive* drive = UnitOf(dwHandle, pdwUnit);
    if (!drive) {
        return kBadUnit;
    }
    return drive->disc.present ? kOk : kNotReady;
}

DWORD WINAPI PrimoSDK_DiscInfo(DWORD dwHandle, PDWORD pdwUnit, PDWORD pdwMediumType, PDWORD pdwMediumFormat,
                               PDWORD pdwErasable, PDWORD pdwTracks, PDWORD pdwUsed, PDWORD pdwFree)
{
    Inside inside;
    std::lock_guard<std::recursive_mutex> guard(S().lock);
    Log("PrimoSDK_DiscInfo 0x%08lX", pdwUnit ? (unsigned long)*pdwUnit : 0ul);
    SCRIPTED("PrimoSDK_DiscInfo");
    Drive* drive = UnitOf(dwHandle, pdwUnit);
    if (!drive) {
        return kBadUnit;
    }
    const Disc& disc = drive->disc;
    // Checked before anything is written, so without a disc the caller's variables keep their old
    // values.
    if (!disc.present) {
        return kNotReady;
    }
    if (pdwMediumType) {
        *pdwMediumType = disc.mediumType;
    }
    if (pdwMediumFormat) {
        *pdwMediumFormat = disc.format;
    }
    if (pdwErasable) {
        *pdwErasable = disc.erasable;
    }
    if (pdwTracks) {
        *pdwTracks = DWORD(disc.tracks.size());
    }
    if (pdwUsed) {
        *pdwUsed = disc.used;
    }
    if (pdwFree) {
        *pdwFree = disc.free;
    }
    return kOk;
}

#ifndef PRIMOSDK_STANDIN_LEGACY
DWORD WINAPI PrimoSDK_DiscInfo2(DWORD dwHandle, PDWORD pdwUnit, PDWORD pdwType, PDWORD pdwProtectedDVD, PDWORD pdwFlags,
                                PDWORD pdwType2, PDWORD pdwRFU3)
{
    Inside inside;
    std::lock_guard<std::recursive_mutex> guard(S().lock);
    Log("PrimoSDK_DiscInfo2 0x%08lX", pdwUnit ? (unsigned long)*pdwUnit : 0ul);
    SCRIPTED("PrimoSDK_DiscInfo2");
    Drive* drive = UnitOf(dwHandle, pdwUnit);
    if (!drive) {
        return kBadUnit;
    }
    const Disc& disc = drive->disc;
    if (!disc.present) {
        return kNotReady;
    }
    // The erasable mark is tested first, so a rewritable disc stays kCdRw even after a burn turns
    // it kSilver. The default blank is kCdR and, once an audio burn closes it, kCdRom.
    DWORD kind = disc.erasable                                                      ? kCdRw
                 : (disc.mediumType == kCompliantGold || disc.mediumType == kBlank) ? kCdR
                                                                                    : kCdRom;
    if (pdwType) {
        *pdwType = kind;
    }
    if (pdwProtectedDVD) {
        *pdwProtectedDVD = 0;
    }
    if (pdwFlags) {
        *pdwFlags = 0;
    }
    if (pdwType2) {
        *pdwType2 = kind;
    }
    if (pdwRFU3) {
        *pdwRFU3 = 0;
    }
    return kOk;
}

DWORD WINAPI PrimoSDK_GetDiscSpeed(DWORD dwHandle, PDWORD pdwUnit, DWORD dwRequestedSpeed100thX,
                                   PDWORD pdwGottenSpeed100thX)
{
    Inside inside;
    std::lock_guard<std::recursive_mutex> guard(S().lock);
    Log("PrimoSDK_GetDiscSpeed 0x%08lX %lu", pdwUnit ? (unsigned long)*pdwUnit : 0ul,
        (unsigned long)dwRequestedSpeed100thX);
    SCRIPTED("PrimoSDK_GetDiscSpeed");
    Drive* drive = UnitOf(dwHandle, pdwUnit);
    // A missing result pointer is answered like an unknown drive. Otherwise the requested speed
    // comes back unchanged.
    if (!drive || !pdwGottenSpeed100thX) {
        return kBadUnit;
    }
    *pdwGottenSpeed100thX = dwRequestedSpeed100thX;
    return kOk;
}

DWORD WINAPI PrimoSDK_UnitVxBlock(DWORD dwHandle, PDWORD pdwUnit, DWORD dwFlags, LPSTR szAppName)
{
    Inside inside;
    std::lock_guard<std::recursive_mutex> guard(S().lock);
    Log("PrimoSDK_UnitVxBlock %c %lu %s", pdwUnit ? char(*pdwUnit & 0xFF) : '?', (unsigned long)dwFlags,
        Str(szAppName));
    SCRIPTED("PrimoSDK_UnitVxBlock");
    Drive* drive = UnitOf(dwHandle, pdwUnit);
    if (!drive) {
        return kBadUnit;
    }
    // Only taking the lock is refused while another program holds it; giving back one's own lock
    // still works.
    if (dwFlags == kLock && drive->heldElsewhere) {
        return kNotReady;
    }
    // Any flag value other than kLock counts as an unlock.
    CountLock(drive, 1, dwFlags == kLock);
    return kOk;
}
#endif

DWORD WINAPI PrimoSDK_TrackInfo(DWORD dwHandle, DWORD dwTrackNumber, PDWORD pdwSessionNumber, PDWORD pdwTrackType,
                                PDWORD pdwPreGap, PDWORD pdwStart, PDWORD pdwLength)
{
    Inside inside;
    std::lock_guard<std::recursive_mutex> guard(S().lock);
    Log("PrimoSDK_TrackInfo %lu", (unsigned long)dwTrackNumber);
    SCRIPTED("PrimoSDK_TrackInfo");
    Handle* h = FindHandle(dwHandle);
    // The drive comes from the handle, so a call that names a unit, such as PrimoSDK_DiscInfo,
    // must come first on the same handle. A fresh handle has letter 0, for which no default drive
    // is made, and gets kBadHandle.
    Drive* drive = h ? FindDrive(DWORD(BYTE(h->letter))) : nullptr;
    if (!drive) {
        return kBadHandle;
    }
    const Disc& disc = drive->disc;
    if (!disc.present) {
        return kNotReady;
    }
    // Track numbers start at 1. The test for 0 also keeps the subtraction below from wrapping.
    if (dwTrackNumber < 1 || dwTrackNumber > disc.tracks.size()) {
        return kBadParam;
    }
    const Track& t = disc.tracks[dwTrackNumber - 1];
    if (pdwSessionNumber) {
        *pdwSessionNumber = t.session;
    }
    if (pdwTrackType) {
        *pdwTrackType = t.type;
    }
    if (pdwPreGap) {
        *pdwPreGap = t.preGap;
    }
    if (pdwStart) {
        *pdwStart = t.start;
    }
    if (pdwLength) {
        *pdwLength = t.length;
    }
    return kOk;
}

DWORD WINAPI PrimoSDK_MoveMedium(DWORD dwHandle, PDWORD pdwUnit, DWORD dwFlags)
{
    Inside inside;
    std::lock_guard<std::recursive_mutex> guard(S().lock);
    Log("PrimoSDK_MoveMedium %c %lu", pdwUnit ? char(*pdwUnit & 0xFF) : '?', (unsigned long)dwFlags);
    SCRIPTED("PrimoSDK_MoveMedium");
    Drive* drive = UnitOf(dwHandle, pdwUnit);
    if (!drive) {
        return kBadUnit;
    }
    // Eject wins when both flags are set. Only the presence mark changes, so closing the tray
    // brings back the same disc with its tracks and text, also after PrimoStandin_RemoveDisc.
    if (dwFlags & kOpenTrayEject) {
        drive->disc.present = false;
    } else if (dwFlags & kCloseTray) {
        drive->disc.present = true;
    }
    return kOk;
}

DWORD WINAPI PrimoSDK_UnitAIN(DWORD dwHandle, PDWORD pdwUnit, DWORD dwFlags)
{
    Inside inside;
    std::lock_guard<std::recursive_mutex> guard(S().lock);
    Log("PrimoSDK_UnitAIN %c %lu", pdwUnit ? char(*pdwUnit & 0xFF) : '?', (unsigned long)dwFlags);
    SCRIPTED("PrimoSDK_UnitAIN");
    Drive* drive = UnitOf(dwHandle, pdwUnit);
    if (!drive) {
        return kBadUnit;
    }
    // Level 2 is counted apart from the other levels, so a test can check that each kind of lock
    // is given back.
    CountLock(drive, 2, dwFlags == kLock);
    return kOk;
}

DWORD WINAPI PrimoSDK_UnitLock(DWORD dwHandle, PDWORD pdwUnit, DWORD dwFlags)
{
    Inside inside;
    std::lock_guard<std::recursive_mutex> guard(S().lock);
    Log("PrimoSDK_UnitLock %c %lu", pdwUnit ? char(*pdwUnit & 0xFF) : '?', (unsigned long)dwFlags);
    SCRIPTED("PrimoSDK_UnitLock");
    Drive* drive = UnitOf(dwHandle, pdwUnit);
    if (!drive) {
        return kBadUnit;
    }
    CountLock(drive, 3, dwFlags == kLock);
    return kOk;
}

DWORD WINAPI PrimoSDK_EraseMedium(DWORD dwHandle, PDWORD pdwUnit, DWORD dwFlags)
{
    Inside inside;
    std::lock_guard<std::recursive_mutex> guard(S().lock);
    Log("PrimoSDK_EraseMedium %c %lu", pdwUnit ? char(*pdwUnit & 0xFF) : '?', (unsigned long)dwFlags);
    SCRIPTED("PrimoSDK_EraseMedium");
    Drive* drive = UnitOf(dwHandle, pdwUnit);
    Handle* h = FindHandle(dwHandle);
    if (!drive || !h) {
        return kBadUnit;
    }
    if (!drive->disc.erasable) {
        return kInvalidMedium;
    }
    // The total is a made-up length that only shapes the progress: with the default step, a quick
    // erase moves 500 sectors per poll. A missing disc is caught in StartWrite.
    return StartWrite(*h, *drive, 3, (dwFlags & kEraseFull) ? 20000 : 2000, dwFlags);
}

DWORD WINAPI PrimoSDK_NewAudio(DWORD dwHandle, PDWORD pdwUnits)
{
    Inside inside;
    std::lock_guard<std::recursive_mutex> guard(S().lock);
    Log("PrimoSDK_NewAudio %c", pdwUnits ? char(pdwUnits[0] & 0xFF) : '?');
    SCRIPTED("PrimoSDK_NewAudio");
    Handle* h = FindHandle(dwHandle);
    // Only the first unit of the list is used.
    Drive* drive = pdwUnits ? FindDrive(pdwUnits[0]) : nullptr;
    if (!h || !drive) {
        return kBadUnit;
    }
    h->letter = drive->letter;
    // Starts from an empty layout, so tracks and titles of an earlier project on this handle are
    // gone.
    h->layout = Layout();
    h->layout.kind = 1;
    h->layout.letter = drive->letter;
    return kOk;
}

DWORD WINAPI PrimoSDK_AddAudioTrack(DWORD dwHandle, LPSTR szTrack, DWORD dwPreGap, PDWORD pdwSize)
{
    Inside inside;
    std::lock_guard<std::recursive_mutex> guard(S().lock);
    Log("PrimoSDK_AddAudioTrack %s %lu", Str(szTrack), (unsigned long)dwPreGap);
    SCRIPTED("PrimoSDK_AddAudioTrack");
    Handle* h = FindHandle(dwHandle);
    if (!h || h->layout.kind != 1) {
        return kCmdSequence;
    }
    bool exists = false;
    DWORD sectors = FileSectors(szTrack, kAudioSectorBytes, exists);
    if (!exists) {
        return kInvalidSource;
    }
    // The order of the calls sets the track numbers, and with them which CD-TEXT line belongs to
    // which track.
    h->layout.trackSectors.push_back(sectors);
    if (pdwSize) {
        *pdwSize = sectors;
    }
    return kOk;
}

namespace {
// The caller has already checked that `h` is valid and an audio layout is open. The text is copied
// into strings, so the caller's buffers may be freed after the call.
DWORD AddCdTextBlock(Handle* h, int charCode, LPSTR title, LPSTR performer, LPSTR composer)
{
    CdTextBlock block;
    block.charCode = charCode;
    block.lines[0] = SplitLines(title);
    block.lines[1] = SplitLines(performer);
    block.lines[2] = SplitLines(composer);
    h->layout.cdText.push_back(block);
    return kOk;
}
} // namespace

DWORD WINAPI PrimoSDK_AddCDText(DWORD dwHandle, DWORD dwFlags, LPSTR szTitle, LPSTR szPerformer, LPSTR szComposer)
{
    Inside inside;
    std::lock_guard<std::recursive_mutex> guard(S().lock);
    Log("PrimoSDK_AddCDText [%s] [%s] [%s]", Str(szTitle), Str(szPerformer), Str(szComposer));
    SCRIPTED("PrimoSDK_AddCDText");
    Handle* h = FindHandle(dwHandle);
    if (!h || h->layout.kind != 1) {
        return kCmdSequence;
    }
    // A new call replaces the titles set before instead of adding blocks to them.
    h->layout.cdText.clear();
    return AddCdTextBlock(h, 0x00, szTitle, szPerformer, szComposer);
}

DWORD WINAPI PrimoSDK_AddCDTextEJ(DWORD dwHandle, DWORD dwFlags, LPSTR szTitleE, LPSTR szPerformerE, LPSTR szComposerE,
                                  LPSTR szTitleJ, LPSTR szPerformerJ, LPSTR szComposerJ)
{
    Inside inside;
    std::lock_guard<std::recursive_mutex> guard(S().lock);
    Log("PrimoSDK_AddCDTextEJ [%s] [%s] [%s] [%s] [%s] [%s]", Str(szTitleE), Str(szPerformerE), Str(szComposerE),
        Str(szTitleJ), Str(szPerformerJ), Str(szComposerJ));
    SCRIPTED("PrimoSDK_AddCDTextEJ");
    Handle* h = FindHandle(dwHandle);
    if (!h || h->layout.kind != 1) {
        return kCmdSequence;
    }
    h->layout.cdText.clear();
    // The order fixes the block numbers: the first set of strings becomes block 0 and the
    // double-byte set block 1.
    AddCdTextBlock(h, 0x00, szTitleE, szPerformerE, szComposerE);
    return AddCdTextBlock(h, 0x80, szTitleJ, szPerformerJ, szComposerJ);
}

DWORD WINAPI PrimoSDK_WriteAudio(DWORD dwHandle, DWORD dwFlags, DWORD dwSpeed)
{
    Inside inside;
    std::lock_guard<std::recursive_mutex> guard(S().lock);
    Log("PrimoSDK_WriteAudio 0x%08lX %lu", (unsigned long)dwFlags, (unsigned long)dwSpeed);
    SCRIPTED("PrimoSDK_WriteAudio");
    Handle* h = FindHandle(dwHandle);
    // Needs an open audio layout with at least one track.
    if (!h || h->layout.kind != 1 || h->layout.trackSectors.empty()) {
        return kCmdSequence;
    }
    // Takes the drive named in PrimoSDK_NewAudio, even if later calls bound the handle to another
    // one.
    Drive* drive = FindDrive(DWORD(BYTE(h->layout.letter)));
    if (!drive) {
        return kBadUnit;
    }
    DWORD total = 0;
    for (DWORD s : h->layout.trackSectors) {
        // Each track costs its pregap as well: 1000 and 2000 sectors add up to 3300, which
        // StartWrite compares with the free space.
        total += s + 150;
    }
    return StartWrite(*h, *drive, 1, total, dwFlags);
}

DWORD WINAPI PrimoSDK_CloseAudio(DWORD dwHandle)
{
    Inside inside;
    std::lock_guard<std::recursive_mutex> guard(S().lock);
    Log("PrimoSDK_CloseAudio");
    SCRIPTED("PrimoSDK_CloseAudio");
    Handle* h = FindHandle(dwHandle);
    if (!h) {
        return kBadHandle;
    }
    // Closes an audio layout only; an open data image on the same handle is left alone and the
    // call still returns kOk. Poll a running burn to its end first, as Finish takes the tracks
    // from the layout.
    if (h->layout.kind == 1) {
        h->layout = Layout();
    }
    return kOk;
}

DWORD WINAPI PrimoSDK_NewImage(DWORD dwHandle, PDWORD pdwUnits, LPSTR szVolumeName, DWORD dwTrackToLoad, DWORD dwFlags,
                               DWORD dwSwapThreshold, LPSTR szTemp)
{
    Inside inside;
    std::lock_guard<std::recursive_mutex> guard(S().lock);
    Log("PrimoSDK_NewImage %c [%s] %lu 0x%08lX %lu", pdwUnits ? char(pdwUnits[0] & 0xFF) : '?', Str(szVolumeName),
        (unsigned long)dwTrackToLoad, (unsigned long)dwFlags, (unsigned long)dwSwapThreshold);
    SCRIPTED("PrimoSDK_NewImage");
    Handle* h = FindHandle(dwHandle);
    Drive* drive = pdwUnits ? FindDrive(pdwUnits[0]) : nullptr;
    if (!h || !drive) {
        return kBadUnit;
    }
    // A temporary path is required, though nothing is written there.
    if (!szTemp || !*szTemp) {
        return kBadParam;
    }
    h->letter = drive->letter;
    h->layout = Layout();
    h->layout.kind = 2;
    h->layout.letter = drive->letter;
    h->layout.trackToLoad = dwTrackToLoad;
    h->layout.flags = dwFlags;
    // Size of the image before any folder or file is added.
    h->layout.dataSectors = 200;
    return kOk;
}

DWORD WINAPI PrimoSDK_AddFolder(DWORD dwHandle, LPSTR szFolder)
{
    Inside inside;
    std::lock_guard<std::recursive_mutex> guard(S().lock);
    Log("PrimoSDK_AddFolder %s", Str(szFolder));
    SCRIPTED("PrimoSDK_AddFolder");
    Handle* h = FindHandle(dwHandle);
    if (!h || h->layout.kind != 2) {
        return kCmdSequence;
    }
    h->layout.dataSectors += 1;
    return kOk;
}

DWORD WINAPI PrimoSDK_AddFile(DWORD dwHandle, LPSTR szFileOnCD, LPSTR szSourceFile)
{
    Inside inside;
    std::lock_guard<std::recursive_mutex> guard(S().lock);
    Log("PrimoSDK_AddFile %s %s", Str(szFileOnCD), Str(szSourceFile));
    SCRIPTED("PrimoSDK_AddFile");
    Handle* h = FindHandle(dwHandle);
    if (!h || h->layout.kind != 2) {
        return kCmdSequence;
    }
    bool exists = false;
    DWORD sectors = FileSectors(szSourceFile, kSectorBytes, exists);
    if (!exists) {
        return kInvalidSource;
    }
    // With the starting 200 sectors, one folder and one file of 5000 bytes, the image comes to 200
    // + 1 + 3 = 204 sectors.
    h->layout.dataSectors += sectors;
    return kOk;
}

DWORD WINAPI PrimoSDK_WriteImage(DWORD dwHandle, DWORD dwFlags, DWORD dwSpeed, PDWORD pdwSize)
{
    Inside inside;
    std::lock_guard<std::recursive_mutex> guard(S().lock);
    Log("PrimoSDK_WriteImage 0x%08lX %lu", (unsigned long)dwFlags, (unsigned long)dwSpeed);
    SCRIPTED("PrimoSDK_WriteImage");
    Handle* h = FindHandle(dwHandle);
    if (!h || h->layout.kind != 2) {
        return kCmdSequence;
    }
    Drive* drive = FindDrive(DWORD(BYTE(h->layout.letter)));
    if (!drive) {
        return kBadUnit;
    }
    // Set before the write is tried, so the caller learns the size even when StartWrite answers
    // kNoSpace.
    if (pdwSize) {
        *pdwSize = h->layout.dataSectors;
    }
    return StartWrite(*h, *drive, 2, h->layout.dataSectors, dwFlags);
}

DWORD WINAPI PrimoSDK_CloseImage(DWORD dwHandle)
{
    Inside inside;
    std::lock_guard<std::recursive_mutex> guard(S().lock);
    Log("PrimoSDK_CloseImage");
    SCRIPTED("PrimoSDK_CloseImage");
    Handle* h = FindHandle(dwHandle);
    if (!h) {
        return kBadHandle;
    }
    // Closing during a write would lose the flags from which Finish picks the track type and
    // whether the disc is closed, so poll the write to its end first.
    if (h->layout.kind == 2) {
        h->layout = Layout();
    }
    return kOk;
}

// The only place where time passes for a write: each call is one tick. It returns kRunning until
// the write ends, then gives the outcome once; after that the handle is idle and the answer is
// kOk. A caller has to keep the first outcome, since a later poll no longer shows an abort or a
// failure.
DWORD WINAPI PrimoSDK_RunningStatus(DWORD dwHandle, DWORD dwFlags, PDWORD pdwCurSector, PDWORD pdwTotSector)
{
    Inside inside;
    std::lock_guard<std::recursive_mutex> guard(S().lock);
    Log("PrimoSDK_RunningStatus 0x%08lX", (unsigned long)dwFlags);
    SCRIPTED("PrimoSDK_RunningStatus");
    Handle* h = FindHandle(dwHandle);
    if (!h) {
        return kBadHandle;
    }
    Write& w = h->write;
    // An idle handle reports kOk and leaves both sector variables as they were.
    if (!w.active) {
        return kOk;
    }
    Drive* drive = FindDrive(DWORD(BYTE(w.letter)));
    if (!drive) {
        w = Write();
        return kBadUnit;
    }
    // Tested before the abort, so a stuck drive goes on reporting kRunning at the same sector
    // whatever the flags say. The poll count stands still as well.
    if (drive->stuck) {
        if (dwFlags & kAbort) {
            w.abortAsked = true;
            Log("abort ignored at %lu of %lu", (unsigned long)w.current, (unsigned long)w.total);
        }
        if (pdwCurSector) {
            *pdwCurSector = w.current;
        }
        if (pdwTotSector) {
            *pdwTotSector = w.total;
        }
        return kRunning;
    }
    if ((dwFlags & kAbort) || w.abortAsked) {
        Log("write aborted at %lu of %lu", (unsigned long)w.current, (unsigned long)w.total);
        // An abort skips Finish, so the disc looks as if the write had not begun.
        w = Write();
        return kUserAbort;
    }
    if (!drive->disc.present) {
        w = Write();
        return kNotReady;
    }
    ++w.polls;
    // Both numbers are 0 while preparing, so a caller working out a percentage must allow for a
    // total of 0.
    if (w.polls <= S().preparingPolls) {
        if (pdwCurSector) {
            *pdwCurSector = 0;
        }
        if (pdwTotSector) {
            *pdwTotSector = 0;
        }
        return kRunning;
    }
    // Rounding up makes the default finish within four moving polls: a total of 10 gives a step of
    // 3 and the positions 3, 6, 9 and 10.
    DWORD step = S().sectorsPerPoll ? S().sectorsPerPoll : (w.total + 3) / 4;
    // Compares what is left with the step rather than adding first, so a very large step cannot
    // overflow and the position stops exactly at the total.
    w.current = w.total - w.current > step ? w.current + step : w.total;
    if (pdwCurSector) {
        *pdwCurSector = w.current;
    }
    if (pdwTotSector) {
        *pdwTotSector = w.total;
    }
    if (w.current < w.total) {
        return kRunning;
    }
    Log("write finished %lu sectors", (unsigned long)w.total);
    // Has to come last, as it resets `w`, from which the log line and the caller's numbers are
    // taken.
    Finish(*h, *drive);
    return kOk;
}

DWORD WINAPI PrimoSDK_UnitStatus(DWORD dwHandle, PDWORD pdwUnit, PDWORD pdwCommand, PDWORD pdwSense, PDWORD pdwASC,
                                 PDWORD pdwASCQ)
{
    Inside inside;
    std::lock_guard<std::recursive_mutex> guard(S().lock);
    Log("PrimoSDK_UnitStatus %c", pdwUnit ? char(*pdwUnit & 0xFF) : '?');
    SCRIPTED("PrimoSDK_UnitStatus");
    Drive* drive = UnitOf(dwHandle, pdwUnit);
    if (!drive) {
        return kBadUnit;
    }
    if (pdwCommand) {
        *pdwCommand = drive->lastCommand;
    }
    // Sense values are reported as 0; only PrimoSDK_Command hands out others, and it does so
    // directly.
    for (PDWORD p : {pdwSense, pdwASC, pdwASCQ}) {
        if (p) {
            *p = 0;
        }
    }
    return kOk;
}

DWORD WINAPI PrimoSDK_ReadGI(DWORD dwHandle, PDWORD pdwUnit, LPSTR szGIFileName, DWORD dwFlags)
{
    Inside inside;
    std::lock_guard<std::recursive_mutex> guard(S().lock);
    Log("PrimoSDK_ReadGI %c %s 0x%08lX", pdwUnit ? char(*pdwUnit & 0xFF) : '?', Str(szGIFileName),
        (unsigned long)dwFlags);
    SCRIPTED("PrimoSDK_ReadGI");
    Drive* drive = UnitOf(dwHandle, pdwUnit);
    Handle* h = FindHandle(dwHandle);
    if (!drive || !h) {
        return kBadUnit;
    }
    // Creates the file empty, or empties an existing one, just so that it exists and a bad path
    // shows as kFileError. No disc contents are put in it.
    HANDLE file = ::CreateFileA(szGIFileName, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return kFileError;
    }
    ::CloseHandle(file);
    return StartWrite(*h, *drive, 6, drive->disc.used ? drive->disc.used : 1, dwFlags);
}

DWORD WINAPI PrimoSDK_WriteGI(DWORD dwHandle, PDWORD pdwUnits, LPSTR szGIFileName, DWORD dwFlags, DWORD dwSpeed)
{
    Inside inside;
    std::lock_guard<std::recursive_mutex> guard(S().lock);
    Log("PrimoSDK_WriteGI %c %s 0x%08lX %lu", pdwUnits ? char(pdwUnits[0] & 0xFF) : '?', Str(szGIFileName),
        (unsigned long)dwFlags, (unsigned long)dwSpeed);
    SCRIPTED("PrimoSDK_WriteGI");
    Handle* h = FindHandle(dwHandle);
    Drive* drive = pdwUnits ? FindDrive(pdwUnits[0]) : nullptr;
    if (!h || !drive) {
        return kBadUnit;
    }
    bool exists = false;
    // A missing image file gives kFileError here, whereas PrimoSDK_AddFile answers kInvalidSource
    // for a missing source.
    DWORD sectors = FileSectors(szGIFileName, kSectorBytes, exists);
    if (!exists) {
        return kFileError;
    }
    return StartWrite(*h, *drive, 4, sectors, dwFlags);
}

DWORD WINAPI PrimoSDK_ExtractAudioTrack(DWORD dwHandle, PDWORD pdwUnit, DWORD dwNum, LPSTR szWaveFile, PDWORD pdwSize)
{
    Inside inside;
    std::lock_guard<std::recursive_mutex> guard(S().lock);
    Log("PrimoSDK_ExtractAudioTrack %c %lu %s", pdwUnit ? char(*pdwUnit & 0xFF) : '?', (unsigned long)dwNum,
        Str(szWaveFile));
    SCRIPTED("PrimoSDK_ExtractAudioTrack");
    Drive* drive = UnitOf(dwHandle, pdwUnit);
    Handle* h = FindHandle(dwHandle);
    if (!drive || !h) {
        return kBadUnit;
    }
    if (dwNum < 1 || dwNum > drive->disc.tracks.size()) {
        return kBadParam;
    }
    // The wave file is left empty; the track's length appears only in the size and in the
    // progress. Since this comes before StartWrite looks for a disc, the file can exist even when
    // the call returns kNotReady.
    HANDLE file = ::CreateFileA(szWaveFile, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return kFileError;
    }
    ::CloseHandle(file);
    DWORD length = drive->disc.tracks[dwNum - 1].length;
    if (pdwSize) {
        *pdwSize = length;
    }
    return StartWrite(*h, *drive, 5, length, 0);
}

DWORD WINAPI PrimoSDK_Command(DWORD dwHandle, PDWORD pdwUnit, DWORD dwCmdLen, LPBYTE pCmd, DWORD dwDataLen,
                              LPBYTE pData, DWORD dwFlag, DWORD dwTimeOut, PDWORD pdwSense, PDWORD pdwASC,
                              PDWORD pdwASCQ)
{
    Inside inside;
    std::lock_guard<std::recursive_mutex> guard(S().lock);
    Log("PrimoSDK_Command %c 0x%02X %lu", pdwUnit ? char(*pdwUnit & 0xFF) : '?',
        pCmd && dwCmdLen ? unsigned(pCmd[0]) : 0u, (unsigned long)dwDataLen);
    SCRIPTED("PrimoSDK_Command");
    Drive* drive = UnitOf(dwHandle, pdwUnit);
    if (!drive) {
        return kBadUnit;
    }
    for (PDWORD p : {pdwSense, pdwASC, pdwASCQ}) {
        if (p) {
            *p = 0;
        }
    }
    // READ TOC is a ten-byte command and its bytes 7 and 8 are read below, so anything shorter is
    // refused.
    if (!pCmd || dwCmdLen < 10) {
        return kBadParam;
    }
    // Recorded before the disc is checked, so PrimoSDK_UnitStatus also shows a command that failed
    // for want of a disc.
    drive->lastCommand = pCmd[0];
    if (!drive->disc.present) {
        // Sense key 2 with additional code 0x3A is the SCSI answer for a drive with no medium in
        // it.
        if (pdwSense) {
            *pdwSense = 2;
        }
        if (pdwASC) {
            *pdwASC = 0x3A;
        }
        return kNotReady;
    }
    // Commands that are not simulated succeed with an all-zero reply of the size asked for.
    if (pData && dwDataLen && (dwFlag & kDataIn)) {
        std::memset(pData, 0, dwDataLen);
    }
    // READ TOC/PMA/ATIP, format 5: the disc's CD-TEXT, or a header of length 2 without packs.
    if (pCmd[0] == 0x43 && (pCmd[2] & 0x0F) == 5 && pData) {
        std::vector<BYTE> reply = drive->disc.cdText;
        if (reply.empty()) {
            reply = {0x00, 0x02, 0x00, 0x00};
        }
        // The allocation length stands in bytes 7 and 8, high byte first. The copy is the smallest
        // of reply, allocation and buffer, so a caller can ask for 4 bytes, read the length field
        // and ask again for that length plus 2.
        DWORD allocation = (DWORD(pCmd[7]) << 8) | pCmd[8];
        DWORD n = DWORD(reply.size());
        if (n > allocation) {
            n = allocation;
        }
        if (n > dwDataLen) {
            n = dwDataLen;
        }
        std::memcpy(pData, reply.data(), n);
    }
    return kOk;
}

// The medium-lock helpers of older engines call in here, so that one log shows every lock.
__declspec(dllexport) BOOL
    __cdecl PrimoStandin_HelperLock(const char* helper, BOOL lock, char letter, const char* appName)
{
    std::lock_guard<std::recursive_mutex> guard(S().lock);
    Log("%s %s %c %s", helper, lock ? "TRUE" : "FALSE", letter, Str(appName));
    DWORD scripted = 0;
    if (Scripted(helper, scripted)) {
        // The scripted number is read as a truth value: 0 makes the helper fail and anything else
        // makes it succeed.
        return scripted != 0;
    }
    Drive* drive = FindDrive(DWORD(BYTE(letter)));
    if (!drive) {
        return FALSE;
    }
    if (lock && drive->heldElsewhere) {
        return FALSE;
    }
    // Only this helper shares the level 1 count with PrimoSDK_UnitVxBlock; others are logged and
    // succeed without being counted.
    if (std::strcmp(helper, "LockUnlockCd") == 0) {
        CountLock(drive, 1, lock != 0);
    }
    return TRUE;
}

// Puts the script, drives and log back to their defaults. Open handles and the highest call count
// survive; a handle finds its drive by letter, so its next call gets a newly made one.
__declspec(dllexport) void __cdecl PrimoStandin_Reset()
{
    std::lock_guard<std::recursive_mutex> guard(S().lock);
    S().release = kDefaultRelease;
    S().drives.clear();
    S().results.clear();
    S().faults.clear();
    S().sectorsPerPoll = 0;
    S().preparingPolls = 1;
    S().log.clear();
}

__declspec(dllexport) void __cdecl PrimoStandin_SetRelease(DWORD release)
{
    std::lock_guard<std::recursive_mutex> guard(S().lock);
    S().release = release;
}

__declspec(dllexport) void __cdecl PrimoStandin_AddDrive(char letter, const char* description, DWORD unitType,
                                                         DWORD hostAdapter, DWORD capabilities)
{
    std::lock_guard<std::recursive_mutex> guard(S().lock);
    // Pass an upper-case letter, because FindDrive looks up upper case only. An existing drive
    // under the letter is replaced together with its disc and locks.
    S().drives[letter] = MakeDrive(letter, Str(description), unitType, hostAdapter, capabilities);
}

__declspec(dllexport) void __cdecl PrimoStandin_SetSpeeds(char letter, int list, const DWORD* speeds, int count)
{
    std::lock_guard<std::recursive_mutex> guard(S().lock);
    Drive* drive = FindDrive(DWORD(BYTE(letter)));
    if (drive && list >= 0 && list < 6) {
        // Replaces the whole list; a count of 0 or less empties it. List numbers follow
        // Drive::speeds.
        drive->speeds[list].assign(speeds, speeds + (count > 0 ? count : 0));
    }
}

__declspec(dllexport) void __cdecl PrimoStandin_SetUnitClass(char letter, DWORD unitClass)
{
    std::lock_guard<std::recursive_mutex> guard(S().lock);
    if (Drive* drive = FindDrive(DWORD(BYTE(letter)))) {
        drive->unitClass = unitClass;
    }
}

// Puts in a whole new disc, present and without tracks or CD-TEXT. Call it before
// PrimoStandin_AddTrack and PrimoStandin_SetCdText, or what they set is lost.
__declspec(dllexport) void __cdecl PrimoStandin_SetDisc(char letter, DWORD mediumType, DWORD mediumFormat,
                                                        DWORD erasable, DWORD used, DWORD free)
{
    std::lock_guard<std::recursive_mutex> guard(S().lock);
    if (Drive* drive = FindDrive(DWORD(BYTE(letter)))) {
        Disc disc;
        disc.mediumType = mediumType;
        disc.format = mediumFormat;
        disc.erasable = erasable;
        disc.used = used;
        disc.free = free;
        drive->disc = disc;
    }
}

__declspec(dllexport) void __cdecl PrimoStandin_AddTrack(char letter, DWORD session, DWORD type, DWORD preGap,
                                                         DWORD start, DWORD length)
{
    std::lock_guard<std::recursive_mutex> guard(S().lock);
    if (Drive* drive = FindDrive(DWORD(BYTE(letter)))) {
        // Used and free space are not adjusted; give figures that fit the tracks to
        // PrimoStandin_SetDisc.
        drive->disc.tracks.push_back({session, type, preGap, start, length});
    }
}

__declspec(dllexport) void __cdecl PrimoStandin_RemoveDisc(char letter)
{
    std::lock_guard<std::recursive_mutex> guard(S().lock);
    if (Drive* drive = FindDrive(DWORD(BYTE(letter)))) {
        // A write under way that is not stuck ends with kNotReady at its next poll, unless that
        // poll aborts it.
        drive->disc.present = false;
    }
}

__declspec(dllexport) void __cdecl PrimoStandin_SetCdText(char letter, const BYTE* data, DWORD size)
{
    std::lock_guard<std::recursive_mutex> guard(S().lock);
    if (Drive* drive = FindDrive(DWORD(BYTE(letter)))) {
        // The bytes are a complete READ TOC reply, four-byte header included, and are returned as
        // they stand. A size of 0 brings back the header without packs.
        drive->disc.cdText.assign(data, data + size);
    }
}

__declspec(dllexport) void __cdecl PrimoStandin_HoldDrive(char letter, BOOL held)
{
    std::lock_guard<std::recursive_mutex> guard(S().lock);
    if (Drive* drive = FindDrive(DWORD(BYTE(letter)))) {
        drive->heldElsewhere = held != 0;
    }
}

__declspec(dllexport) void __cdecl PrimoStandin_SetWriteStuck(char letter, BOOL stuck)
{
    std::lock_guard<std::recursive_mutex> guard(S().lock);
    if (Drive* drive = FindDrive(DWORD(BYTE(letter)))) {
        // Clearing the mark lets the write go on from where it stood, or ends it with kUserAbort
        // if an abort was asked for meanwhile.
        drive->stuck = stuck != 0;
    }
}

__declspec(dllexport) void __cdecl PrimoStandin_SetResult(const char* entry, DWORD result, int times)
{
    std::lock_guard<std::recursive_mutex> guard(S().lock);
    // The entry must match the exported name or helper name exactly. A second call for the same
    // entry replaces the first, and times 0 switches it off.
    S().results[entry] = {result, times};
}

__declspec(dllexport) void __cdecl PrimoStandin_SetFault(const char* entry, int times)
{
    std::lock_guard<std::recursive_mutex> guard(S().lock);
    // Counts work as for results: 1 faults once, a negative number faults on each call, 0 turns it
    // off.
    S().faults[entry] = times;
}

__declspec(dllexport) void __cdecl PrimoStandin_SetWriteStep(DWORD sectorsPerPoll, DWORD preparingPolls)
{
    std::lock_guard<std::recursive_mutex> guard(S().lock);
    // Both values are read at each poll, so a change also affects a write already under way.
    S().sectorsPerPoll = sectorsPerPoll;
    S().preparingPolls = preparingPolls;
}

__declspec(dllexport) DWORD __cdecl PrimoStandin_LockCount(char letter, int level)
{
    std::lock_guard<std::recursive_mutex> guard(S().lock);
    Drive* drive = FindDrive(DWORD(BYTE(letter)));
    // A level outside 1 to 3 or an unknown drive reads as 0, the same as a drive that is not
    // locked.
    return drive && level >= 1 && level <= 3 ? drive->locks[level] : 0;
}

// Returns the size needed with the terminator, and copies only if the buffer holds all of it. Ask
// with a null buffer first, then compare the second return value with the size passed, as the log
// may have grown between the calls.
__declspec(dllexport) DWORD __cdecl PrimoStandin_GetLog(char* buffer, DWORD size)
{
    std::lock_guard<std::recursive_mutex> guard(S().lock);
    DWORD needed = DWORD(S().log.size() + 1);
    if (buffer && size >= needed) {
        std::memcpy(buffer, S().log.c_str(), needed);
    }
    return needed;
}

__declspec(dllexport) int __cdecl PrimoStandin_MostCallsAtOnce()
{
    // Read without the lock, so it answers even while an engine call holds it. A value above 1
    // means that engine calls overlapped at some time; the calls in this group are not counted.
    return g_mostInside.load();
}

__declspec(dllexport) void __cdecl PrimoStandin_ClearLog()
{
    std::lock_guard<std::recursive_mutex> guard(S().lock);
    S().log.clear();
}

} // extern "C"
