// What the contract fixes without any object behind it: the identifiers in their written form, the typed
// interfaces as the type library describes them (the library embedded here, as a server embeds it), and
// the framework's error codes.
#include "contracts/kavcs/KavCs.h"

#include "framework/Handles.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

// The written form has 38 characters with braces and hyphens, which with the terminator fits the
// 40. StringFromGUID2 writes capital hex digits, so the expected texts must use capitals too.
std::wstring GuidText(REFGUID guid)
{
    wchar_t text[40] = {};
    ::StringFromGUID2(guid, text, 40);
    return text;
}

// Pairs the address of a constant from the contract with its text written out by hand. The text is
// what gives the check its worth: it does not come from the header, so an edited GUID there shows
// up as a difference.
struct IdRow {
    const wchar_t* name;
    const GUID* id;
    const wchar_t* text;
};

TEST(ContractIds, EveryIdentifierIsTheOneTheFrameworkUses)
{
    const IdRow rows[] = {
        {L"IKavCsClass", &IID_IKavCsClass, L"{23706F5B-80D1-4544-A2FD-504AC941C9DE}"},
        {L"IKavCsMedia", &IID_IKavCsMedia, L"{8FFCDCA9-65D4-43B0-997A-B8FD4076BF62}"},
        {L"IKavCsObject", &IID_IKavCsObject, L"{BB0BBD7C-275A-4CF1-9124-41BB61DD25A1}"},
        {L"IKavCsItem", &IID_IKavCsItem, L"{D3F05CEC-A092-40C6-A553-95C4117FBD3F}"},
        {L"IKavCsContainer", &IID_IKavCsContainer, L"{501E28D6-3FA8-4B87-909C-2D494F6449BC}"},
        {L"IKavCsConverter", &IID_IKavCsConverter, L"{5150E462-F8A2-4199-965F-4F632BD6A64F}"},
        {L"IKavCsPlayer", &IID_IKavCsPlayer, L"{8A803A4D-CC5A-47BB-8DEF-6EF042830621}"},
        {L"IKavCsBinaryProperty", &IID_IKavCsBinaryProperty, L"{1C001FDC-EE2A-4AFE-B606-17ED9D6BBCD5}"},
        {L"IKavCsCdObject", &IID_IKavCsCdObject, L"{AEBFEB10-7D47-48C3-AFC7-1C5EF504F23D}"},
        {L"IKavCsConverterCallback", &IID_IKavCsConverterCallback, L"{ABE96D96-FCE7-40CD-B456-2C421CC5946E}"},
        {L"IKavCsDeviceCallback", &IID_IKavCsDeviceCallback, L"{B24A748C-E322-4773-87B0-D9D2ABF80342}"},
        {L"IKavCsDeviceClass", &IID_IKavCsDeviceClass, L"{390EBDB6-B304-49DD-93C6-753DCB887A2C}"},
        {L"IKavCsMediaList", &IID_IKavCsMediaList, L"{3CA18D05-7C2E-4CE7-85A6-E710190BF854}"},
        {L"IKavCsTrackControl", &IID_IKavCsTrackControl, L"{ACC08FBF-B825-4CC8-AC49-00F6D5CDE9EC}"},
        {L"IKavCsPlayerGraph", &IID_IKavCsPlayerGraph, L"{910B3FC1-45EC-4814-8443-089DB9BCB855}"},
        {L"IKavCsAudioControl", &IID_IKavCsAudioControl, L"{6BF69207-C153-465F-8EAD-47B676E62276}"},
        {L"IKavCsPlayerOpen", &IID_IKavCsPlayerOpen, L"{93DA183A-7005-4B99-8721-8F438CA3A348}"},
        {L"IKavCsManager", &IID_IKavCsManager, L"{F83FAAE0-3FB9-4444-93B2-EC6A0892C8D8}"},
        {L"KavCsManager", &CLSID_KavCsManager, L"{4E7FC4FF-A849-4D6D-B2A6-D7874A67A4FC}"},
        {L"KavCsMedia", &CLSID_KavCsMedia, L"{60250375-85D9-44BC-9E30-90CF4915F923}"},
        {L"KavCsDeviceMedia", &CLSID_KavCsDeviceMedia, L"{FFEB8952-1311-4A44-B6D7-E3D31F00C4AB}"},
    };
    for (const IdRow& row : rows) {
        // Wrapping the expected text in a wstring makes this a comparison of characters. EXPECT
        // lets the loop go on, so one run names every identifier that differs.
        EXPECT_EQ(std::wstring(row.text), GuidText(*row.id)) << row.name;
    }
}

// Slots count from 0 over the whole method table. IUnknown's three methods take 0 to 2, so an
// interface's first own method is on slot 3.
struct TypedSlot {
    const wchar_t* name;
    int slot;
};

// The list must not be empty, as the test takes its last entry to work out the size of the table.
struct TypedInterface {
    const wchar_t* name;
    const IID* iid;
    std::vector<TypedSlot> slots; // every method after IUnknown's, in slot order
};

// The methods that the typed interfaces' slots hold.
const std::vector<TypedInterface>& TypedInterfaces()
{
    // Built on the first call and kept until the process ends, so the returned reference stays
    // valid. The order inside each list matters: the test matches entry i with function i of the
    // type library.
    static const std::vector<TypedInterface> interfaces = {
        {L"IKavCsClass",
         &IID_IKavCsClass,
         {{L"OpenClass", 3},
          {L"CloseClass", 4},
          {L"GetProperty", 5},
          {L"GetObject", 6},
          {L"GetConverter", 7},
          {L"GetReader", 8},
          {L"GetWriter", 9}}},
        {L"IKavCsMedia",
         &IID_IKavCsMedia,
         {{L"GetProperty", 3},
          {L"GetAllProperties", 4},
          {L"PutProperty", 5},
          {L"Clone", 6},
          {L"ClearProperties", 7},
          {L"CopyFrom", 8}}},
        {L"IKavCsObject",
         &IID_IKavCsObject,
         {{L"SetObjectCsManager", 3}, {L"SetObjectSource", 4}, {L"OpenObject", 5}, {L"CloseObject", 6}}},
        {L"IKavCsItem",
         &IID_IKavCsItem,
         {{L"GetProperty", 3},
          {L"GetAllProperties", 4},
          {L"PutProperty", 5},
          {L"GetParentItem", 6},
          {L"CreateItemDescriptor", 7}}},
        {L"IKavCsContainer",
         &IID_IKavCsContainer,
         {{L"GetItemCount", 3}, {L"GetItemMaxCount", 4}, {L"GetItem", 5}, {L"FindItem", 6}}},
        {L"IKavCsConverter",
         &IID_IKavCsConverter,
         {{L"SetConverterCsManager", 3},
          {L"SetConverterSource", 4},
          {L"SetConverterDestination", 5},
          {L"SetConverterCallback", 6},
          {L"OpenConverter", 7},
          {L"CloseConverter", 8}}},
        {L"IKavCsPlayer",
         &IID_IKavCsPlayer,
         {{L"GetPlayCaps", 3},
          {L"Play", 4},
          {L"Stop", 5},
          {L"Pause", 6},
          {L"SetRate", 7},
          {L"GetRate", 8},
          {L"FastForward", 9},
          {L"Rewind", 10},
          {L"StopScan", 11},
          {L"SetScanRate", 12},
          {L"GetScanRate", 13},
          {L"GetDuration", 14},
          {L"GetPosition", 15},
          {L"Seek", 16},
          {L"GetTimeFormatCaps", 17},
          {L"GetTimeFormat", 18},
          {L"SetTimeFormat", 19},
          {L"GetState", 20}}},
        {L"IKavCsBinaryProperty",
         &IID_IKavCsBinaryProperty,
         {{L"GetProperty", 3},
          {L"PutProperty", 4},
          {L"GetData", 5},
          {L"PutData", 6},
          {L"WriteToFile", 7},
          {L"ReadFromFile", 8}}},
        {L"IKavCsCdObject",
         &IID_IKavCsCdObject,
         {{L"GetDrives", 3},
          {L"SelectDrive", 4},
          {L"SetCheckDriveNotifyWindow", 5},
          {L"SetCheckDriveCallbackFunction", 6},
          {L"IsDriveChecked", 7},
          {L"StartCheckDrive", 8},
          {L"StopCheckDrive", 9},
          {L"GetCheckDriveProgress", 10},
          {L"GetCheckDriveStatus", 11},
          {L"SetRecMode", 12},
          {L"GetRecMode", 13},
          {L"SetRecQuality", 14},
          {L"GetRecQuality", 15},
          {L"GetDriveType", 16},
          {L"GetSupportedMedia", 17},
          {L"GetMediaType", 18},
          {L"GetMediaFormat", 19},
          {L"IsMediaInserted", 20},
          {L"SetMinDiskFreeSpace", 21},
          {L"GetMinDiskFreeSpace", 22},
          {L"GetAvailableDstFileTypes", 23},
          {L"GetAvailableDstBitRates", 24},
          {L"EjectDrive", 25},
          {L"SetCdTextLanguage", 26},
          {L"GetCdTextLanguage", 27},
          {L"GetDriveTypeAt", 28},
          {L"IsMediaInsertedAt", 29},
          {L"GetMediaTypeAt", 30},
          {L"GetMediaFormatAt", 31},
          {L"GetMediaInfoAt", 32}}},
    };
    return interfaces;
}

// A null module handle gives the path of the running test program, whose embedded library is then
// loaded. REGKIND_NONE keeps the load from registering anything. A failure is only recorded here,
// so the caller has to check the pointer.
fw::ComPtr<ITypeLib> LoadOwnTypeLib()
{
    wchar_t path[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    fw::ComPtr<ITypeLib> lib;
    EXPECT_EQ(S_OK, ::LoadTypeLibEx(path, REGKIND_NONE, lib.Put()));
    return lib;
}

TEST(ContractTypeLibrary, TypedInterfacesHaveTheirMethodsOnTheirSlots)
{
    fw::ComPtr<ITypeLib> lib = LoadOwnTypeLib();
    ASSERT_TRUE(lib);
    for (const TypedInterface& expected : TypedInterfaces()) {
        SCOPED_TRACE(testing::Message() << expected.name);
        fw::ComPtr<ITypeInfo> info;
        // The lookup is by IID, so an interface that is in the library under another identifier
        // counts as missing. That ends the test, because there is nothing to compare.
        ASSERT_EQ(S_OK, lib->GetTypeInfoOfGuid(*expected.iid, info.Put()));
        TYPEATTR* attr = nullptr;
        ASSERT_EQ(S_OK, info->GetTypeAttr(&attr));
        EXPECT_EQ(TKIND_INTERFACE, attr->typekind);
        // cFuncs counts the interface's own methods without those inherited from IUnknown, which
        // is why it must equal the length of the list.
        EXPECT_EQ(expected.slots.size(), static_cast<size_t>(attr->cFuncs));
        // The size covers the inherited slots too. IKavCsClass ends on slot 9, so its table has 10
        // pointers: 80 bytes in a 64-bit build, 40 in a 32-bit one.
        EXPECT_EQ((expected.slots.back().slot + 1) * static_cast<int>(sizeof(void*)), attr->cbSizeVft);
        // The attributes belong to the type information and may not be read after ReleaseTypeAttr,
        // so the count is copied first.
        WORD count = attr->cFuncs;
        info->ReleaseTypeAttr(attr);
        // A wrong count above doesn't stop the test, so the loop is bounded by both lengths and
        // compares what the two have in common.
        for (WORD i = 0; i < count && i < expected.slots.size(); ++i) {
            FUNCDESC* func = nullptr;
            ASSERT_EQ(S_OK, info->GetFuncDesc(i, &func));
            fw::ScopedBstr name;
            // Only the name is asked for. From here to ReleaseFuncDesc the checks are EXPECTs,
            // because an ASSERT would return with the descriptor still held.
            EXPECT_EQ(S_OK, info->GetDocumentation(func->memid, name.Put(), nullptr, nullptr, nullptr));
            // The name stays null if the call above failed, and a wstring can't be built from
            // null. The empty text then simply fails the comparison.
            EXPECT_EQ(std::wstring(expected.slots[i].name), std::wstring(name.Get() ? name.Get() : L""));
            // oVft is an offset in bytes, not an index: slot 3 is at 24 with 8-byte pointers and
            // at 12 with 4-byte ones. Swapping two methods would keep the count and the size
            // right, but not this.
            EXPECT_EQ(expected.slots[i].slot * static_cast<int>(sizeof(void*)), func->oVft) << expected.slots[i].name;
            info->ReleaseFuncDesc(func);
        }
    }
}

TEST(ContractErrorCodes, AreDistinctInterfaceFailuresOfTheFrameworksRange)
{
    struct Row {
        HRESULT code;
        unsigned long value;
    };
    // The values are not consecutive: 0x80040406, 0x80040407 and 0x8004040D have no row, and the
    // last three lie in a separate group from 0x80041400. A new code needs its own row, since only
    // what is listed here is checked.
    const Row rows[] = {
        {KAVCS_E_UNSUPPORTED, 0x80040400},    {KAVCS_E_READ_FAILED, 0x80040401},
        {KAVCS_E_FILE_MISSING, 0x80040402},   {KAVCS_E_READ_REFUSED, 0x80040403},
        {KAVCS_E_READER_STOPPED, 0x80040404}, {KAVCS_E_READER_ERROR, 0x80040405},
        {KAVCS_E_UNTRANSLATABLE, 0x80040408}, {KAVCS_E_READ_ONLY, 0x80040409},
        {KAVCS_E_HANDLER_A, 0x8004040A},      {KAVCS_E_HANDLER_B, 0x8004040B},
        {KAVCS_E_NOT_STOPPED, 0x8004040C},    {KAVCS_E_ACCESS_REFUSED, 0x8004040E},
        {KAVCS_E_HANDLER_C, 0x80041400},      {KAVCS_E_HANDLER_D, 0x80041401},
        {KAVCS_E_CD_INFO, 0x80041402},
    };
    std::set<HRESULT> seen;
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << row.value);
        // HRESULT is signed and these codes are negative, so the code is cast to compare its bits
        // with the written value.
        EXPECT_EQ(row.value, static_cast<unsigned long>(row.code));
        EXPECT_TRUE(FAILED(row.code));
        // The facility is in the upper half of the code: 0x8004 is the failure bit with 4,
        // FACILITY_ITF, the range in which COM lets an interface define its own errors.
        EXPECT_EQ(FACILITY_ITF, HRESULT_FACILITY(row.code));
        // insert reports false when the value is already in the set, so two names that share a
        // code fail at the second one.
        EXPECT_TRUE(seen.insert(row.code).second);
    }
}

} // namespace
