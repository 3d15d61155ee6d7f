/*
 * Runs small lambdas through fw::ComGuard and checks the HRESULT that comes back, first with the
 * built-in mapping from exception to result, then with a recording mapping that shows whether it
 * was called and with what.
 */
#include "framework/ComServer.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

namespace {

// Records what the wall handed its mapping.
struct SeenMapping {
    // Address 1 is neither null nor a real exception, so a mapping that never ran can be told from
    // one that was handed null.
    const std::exception* seen = reinterpret_cast<const std::exception*>(1);
    HRESULT operator()(const std::exception* e)
    {
        seen = e;
        return E_ABORT;
    }
};

} // namespace

TEST(ComGuard, TheDefaultMappingNamesAllocationFailuresAndFailsTheRest)
{
    EXPECT_EQ(S_FALSE, fw::ComGuard([]() -> HRESULT { return S_FALSE; }));
    EXPECT_EQ(E_OUTOFMEMORY, fw::ComGuard([]() -> HRESULT { throw std::bad_alloc(); }));
    EXPECT_EQ(E_FAIL, fw::ComGuard([]() -> HRESULT { throw std::runtime_error("x"); }));
    EXPECT_EQ(E_FAIL, fw::ComGuard([]() -> HRESULT { throw 7; }));
}

TEST(ComGuard, AMappingGetsTheStandardExceptionOrNullAndOnlyWhenSomethingWasThrown)
{
    SeenMapping untouched;
    EXPECT_EQ(S_OK, fw::ComGuard(std::ref(untouched), []() -> HRESULT { return S_OK; }));
    EXPECT_EQ(reinterpret_cast<const std::exception*>(1), untouched.seen);

    SeenMapping standard;
    EXPECT_EQ(E_ABORT, fw::ComGuard(std::ref(standard), []() -> HRESULT { throw std::logic_error("y"); }));
    ASSERT_NE(nullptr, standard.seen);

    SeenMapping other;
    // An int does not derive from std::exception, so the mapping runs but has only null to look
    // at.
    EXPECT_EQ(E_ABORT, fw::ComGuard(std::ref(other), []() -> HRESULT { throw 7; }));
    EXPECT_EQ(nullptr, other.seen);
}
