/*
 * Gives the engine tests the program's folder, a logger that collects its trace as text, and a
 * fixture that joins logger, engine and script.
 */
#include "EngineTestSupport.h"

#include <cstdio>

namespace cdtest {

std::string ProgramFolder()
{
    char path[MAX_PATH] = {};
    DWORD length = ::GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string folder(path, length);
    return folder.substr(0, folder.find_last_of('\\') + 1);
}

void CapturingLogger::VPrintf(const char* format, va_list args)
{
    char piece[8192];
    std::vsnprintf(piece, sizeof piece, format, args);
    text += piece;
}

void EngineFixture::SetUp()
{
    logger = std::make_unique<CapturingLogger>();
    logger->LoadEngine();
    // The script binds to the module that LoadEngine has just loaded, so the order matters.
    ASSERT_TRUE(script.Bind(logger->Engine().Module()));
    script.Reset();
}

void EngineFixture::TearDown()
{
    logger.reset();
}

} // namespace cdtest
