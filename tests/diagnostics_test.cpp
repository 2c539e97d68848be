// Diagnostics output: the provider factory.
#include <gtest/gtest.h>

#include "support/allocator_log.h"
#include "zel.h"

namespace {

class ProviderTest : public testing::Test {
protected:
    zel::test::AllocatorLog heap;
};

// A caller built by a C or MSVC compiler sees the object as a pointer to a
// table of functions whose first slot is Release, taking the object.
template <class Function> Function slot(void *object, int index)
{
    return reinterpret_cast<Function>((*static_cast<void ***>(object))[index]);
}
using ReleaseSlot = void (*)(void *self);

TEST_F(ProviderTest, KindOneIsAnEventLogWhoseFirstSlotReleasesIt)
{
    IZELProvider *first = ZELGetProvider(1);
    IZELProvider *second = ZELGetProvider(1);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    ASSERT_EQ(heap.allocated.size(), 2u);
    EXPECT_EQ(heap.sizes[0], sizeof(void *)) << "the object is its vtable pointer alone";
    EXPECT_EQ(heap.allocated[0], static_cast<void *>(first));

    slot<ReleaseSlot>(first, 0)(first);
    ASSERT_EQ(heap.released.size(), 1u);
    EXPECT_EQ(heap.released[0], static_cast<void *>(first));

    second->Release();
    ASSERT_EQ(heap.released.size(), 2u);
    EXPECT_EQ(heap.released[1], static_cast<void *>(second));
}

TEST_F(ProviderTest, OtherSlotsDoNothing)
{
    IZELProvider *provider = ZELGetProvider(1);
    ASSERT_NE(provider, nullptr);
    for (int round = 0; round < 3; ++round) {
        slot<void (*)(void *, const char *)>(provider, 1)(provider, "source");
        slot<void (*)(void *, WORD, DWORD, const char *)>(provider, 2)(provider, 1, 1000, "text");
        slot<void (*)(void *)>(provider, 3)(provider);
        auto *log = static_cast<IEventLog *>(provider);
        log->Open(nullptr);
        log->Write(0xFFFF, 0xFFFFFFFF, nullptr);
        log->Close();
    }
    EXPECT_EQ(heap.allocated.size(), 1u);
    EXPECT_TRUE(heap.released.empty());
    provider->Release();
    EXPECT_EQ(heap.released.size(), 1u);
}

TEST_F(ProviderTest, OtherKindsGiveNullAndAllocateNothing)
{
    for (unsigned char kind : {0, 2, 3, 0x81, 0xFF})
        EXPECT_EQ(ZELGetProvider(kind), nullptr) << int(kind);
    EXPECT_TRUE(heap.allocated.empty());
}

TEST_F(ProviderTest, ExhaustedMemoryGivesNull)
{
    heap.exhaust();
    EXPECT_EQ(ZELGetProvider(1), nullptr);
}

} // namespace
