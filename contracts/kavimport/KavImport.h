#pragma once
// The outside sample-music importer `KavImport.exe`, beside the board: started from its own folder with
// kArguments, it registers the sample music and leaves a marker file in the product's folder of the common
// application data, by which later starts of the board know not to start it again.
namespace kavimport {

constexpr wchar_t kProgram[] = L"KavImport.exe";
constexpr wchar_t kArguments[] = L" import.xml Sample";
// The word of the arguments that asks for the samples.
constexpr wchar_t kSamplesWord[] = L"Sample";
// The marker's name in the product's common folder.
constexpr wchar_t kMarkerName[] = L"SampleMusicRegistered";

} // namespace kavimport
