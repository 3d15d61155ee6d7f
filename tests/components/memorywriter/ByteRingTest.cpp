/*
 * Checks a byte ring of fixed size that takes a block whole or not at all and gives back what it
 * holds, up to the length asked for. Blocks of counting bytes go in and are compared on the way
 * out, so a lost, doubled or misplaced byte shows. The positions are checked along with the data.
 */
#include "components/memorywriter/ByteRing.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace {

// The values wrap after 255, as the elements are 8 bits wide.
std::vector<uint8_t> Bytes(size_t n, uint8_t first)
{
    std::vector<uint8_t> bytes(n);
    std::iota(bytes.begin(), bytes.end(), first);
    return bytes;
}

TEST(ByteRing, WriteAcrossTheEndIsReadBackInOrder)
{
    ByteRing ring(4000);
    std::vector<uint8_t> out(4000);
    // Move both positions to 500 bytes before the end.
    ASSERT_TRUE(ring.Write(Bytes(3500, 0).data(), 3500));
    ASSERT_EQ(3500u, ring.Read(out.data(), 3500));
    std::vector<uint8_t> block = Bytes(1000, 7);
    ASSERT_TRUE(ring.Write(block.data(), 1000));
    EXPECT_EQ(500u, ring.WritePosition()); // 500 at the end, 500 at the start
    EXPECT_EQ(1000u, ring.Filled());
    ASSERT_EQ(1000u, ring.Read(out.data(), 4000));
    EXPECT_EQ(block, std::vector<uint8_t>(out.begin(), out.begin() + 1000));
    EXPECT_EQ(500u, ring.ReadPosition());
}

TEST(ByteRing, AWriteThatDoesNotFitChangesNothing)
{
    ByteRing ring(100);
    ASSERT_TRUE(ring.Write(Bytes(60, 0).data(), 60));
    // 60 and 41 make 101, one too many. The 40 bytes that follow fill the ring exactly and
    // continue the count at 60.
    EXPECT_FALSE(ring.Write(Bytes(41, 0).data(), 41));
    EXPECT_EQ(60u, ring.Filled());
    EXPECT_TRUE(ring.Write(Bytes(40, 60).data(), 40));
    std::vector<uint8_t> out(100);
    ASSERT_EQ(100u, ring.Read(out.data(), 100));
    EXPECT_EQ(Bytes(100, 0), out);
}

// Full and empty both leave the two positions at 0, so the ring has to tell them apart by its
// fill.
TEST(ByteRing, ExactFillWrapsBothPositionsToTheStart)
{
    ByteRing ring(64);
    std::vector<uint8_t> out(64);
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(ring.Write(Bytes(64, static_cast<uint8_t>(round)).data(), 64));
        EXPECT_EQ(0u, ring.WritePosition());
        ASSERT_EQ(64u, ring.Read(out.data(), 64));
        EXPECT_EQ(Bytes(64, static_cast<uint8_t>(round)), out);
        EXPECT_EQ(0u, ring.ReadPosition());
    }
}

} // namespace
