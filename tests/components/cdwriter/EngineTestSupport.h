#pragma once
// What the engine and unit tests share: a trace logger that keeps its text, bound to the engine stand-in beside
// the test program, and the stand-in's script.
#include "components/cdwriter/EngineBinding.h"
#include "standins/primosdk/PrimoSdkScript.h"

#include <gtest/gtest.h>

#include <string>

namespace cdtest {

// The folder of the test program, with its trailing backslash.
std::string ProgramFolder();

class CapturingLogger : public cdwriter::TraceLogger {
public:
    explicit CapturingLogger(const std::string& folder = ProgramFolder()) : TraceLogger(folder) {}
    void VPrintf(const char* format, va_list args) override;
    std::string text;
};

// A logger with the stand-in engine loaded and its script bound and reset.
class EngineFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::unique_ptr<CapturingLogger> logger;
    primostandin::Script script{};
};

} // namespace cdtest
