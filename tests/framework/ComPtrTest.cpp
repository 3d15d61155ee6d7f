#include "framework/Handles.h"

#include <gtest/gtest.h>

#include <type_traits>
#include <utility>

namespace {

// IUnknown with a visible count; deleted at zero.
class Counted final : public IUnknown {
public:
    explicit Counted(bool* deleted) : m_deleted(deleted) {}
    virtual ~Counted() = default;
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        if (!out) {
            return E_POINTER;
        }
        *out = nullptr;
        if (!::IsEqualIID(iid, IID_IUnknown)) {
            return E_NOINTERFACE;
        }
        *out = static_cast<IUnknown*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    // Kept out of line: inlined, the compiler cannot see that the tests never read a deleted object.
    __attribute__((noinline)) STDMETHODIMP_(ULONG) Release() override
    {
        ULONG left = --m_refs;
        if (left == 0) {
            *m_deleted = true;
            delete this;
        }
        return left;
    }
    ULONG Refs() const { return m_refs; }

private:
    ULONG m_refs = 1;
    bool* m_deleted;
};

// An out parameter as COM hands it: one reference for the caller.
HRESULT Create(bool* deleted, IUnknown** out)
{
    *out = new Counted(deleted);
    return S_OK;
}

} // namespace

// A raw pointer never turns into a ComPtr unnoticed.
static_assert(!std::is_convertible<IUnknown*, fw::ComPtr<IUnknown>>::value, "ComPtr(T*) must be explicit");
static_assert(std::is_constructible<fw::ComPtr<IUnknown>, IUnknown*>::value, "ComPtr(T*) exists");

TEST(ComPtr, ReferencesAddedAdoptedAndHandedOver)
{
    bool deleted = false;
    auto* raw = new Counted(&deleted); // the test's own reference
    {
        fw::ComPtr<IUnknown> borrowed(raw);
        EXPECT_EQ(2u, raw->Refs()) << "the constructor adds a reference";
        fw::ComPtr<IUnknown> copy = borrowed;
        EXPECT_EQ(3u, raw->Refs());
        fw::ComPtr<IUnknown> moved = std::move(copy);
        EXPECT_EQ(3u, raw->Refs());
        EXPECT_FALSE(copy);
        moved = borrowed; // self-same object: one released, one added
        EXPECT_EQ(3u, raw->Refs());
        fw::ComPtr<IUnknown> queried;
        ASSERT_EQ(S_OK, borrowed.As(IID_IUnknown, queried));
        EXPECT_EQ(4u, raw->Refs());
        queried.Reset();
        EXPECT_EQ(3u, raw->Refs());
    }
    EXPECT_EQ(1u, raw->Refs());
    {
        fw::ComPtr<IUnknown> adopted;
        adopted.Attach(raw); // takes over the test's reference
        EXPECT_EQ(1u, raw->Refs());
        IUnknown* handed = adopted.Detach();
        EXPECT_EQ(raw, handed);
        adopted.Attach(handed);
    }
    EXPECT_TRUE(deleted);
}

TEST(ComPtr, OutParametersAreAdoptedAndPutReleasesTheOldOne)
{
    bool firstDeleted = false;
    bool secondDeleted = false;
    fw::ComPtr<IUnknown> p;
    ASSERT_EQ(S_OK, Create(&firstDeleted, p.Put()));
    EXPECT_EQ(1u, static_cast<Counted*>(p.Get())->Refs());
    ASSERT_EQ(S_OK, Create(&secondDeleted, p.Put()));
    EXPECT_TRUE(firstDeleted);
    EXPECT_FALSE(secondDeleted);
    p.Reset();
    EXPECT_TRUE(secondDeleted);
}
