// The shuffle tables and bounds that the kernels of every tier read: data
// alone, one copy for the whole program.
#ifndef ZEL_TEXT_TABLES_H
#define ZEL_TEXT_TABLES_H

#include <stdint.h>

namespace zel::text {

// A shuffle of 16 bytes for each 8-bit key, the row one aligned load.
struct ShuffleTable {
    alignas(16) uint8_t at[256][16];
    const void *row(unsigned key) const { return at[key]; }
};

// For each byte mask of eight 16-bit lanes to keep, the shuffle that moves
// the kept lanes to the front in order (the rest zero).
constexpr ShuffleTable make_lane_shuffles()
{
    ShuffleTable shuffles{};
    for (unsigned keep = 0; keep < 256; ++keep) {
        unsigned kept = 0;
        for (unsigned lane = 0; lane < 8; ++lane)
            if (keep >> lane & 1) {
                shuffles.at[keep][2 * kept] = uint8_t(2 * lane);
                shuffles.at[keep][2 * kept + 1] = uint8_t(2 * lane + 1);
                ++kept;
            }
        for (unsigned k = 2 * kept; k < 16; ++k)
            shuffles.at[keep][k] = 0x80;
    }
    return shuffles;
}
inline constexpr ShuffleTable kLaneShuffles = make_lane_shuffles();

// For each pair of 4-bit masks of four 32-bit lanes (those of 0x80 or more,
// those of 0x800 or more), the shuffle that packs each lane's UTF-8 bytes in
// order; they are 4 plus the key's bits.  A lane holds the first byte, one
// never packed, then the middle and the last continuation byte: a form of
// one byte takes the first, of two the first and the last, of three all.
constexpr ShuffleTable make_byte_shuffles()
{
    ShuffleTable shuffles{};
    for (unsigned key = 0; key < 256; ++key) {
        unsigned packed = 0;
        for (unsigned lane = 0; lane < 4; ++lane) {
            const unsigned bytes = 1 + (key >> lane & 1) + (key >> (lane + 4) & 1);
            shuffles.at[key][packed++] = uint8_t(4 * lane);
            for (unsigned b = 1; b < bytes; ++b)
                shuffles.at[key][packed++] = uint8_t(4 * lane + 4 - bytes + b);
        }
        for (unsigned k = packed; k < 16; ++k)
            shuffles.at[key][k] = 0x80;
    }
    return shuffles;
}
inline constexpr ShuffleTable kByteShuffles = make_byte_shuffles();

// Subtracted from the last bytes of a block, leaves nonzero a lead that
// wants more bytes than follow it (one of two bytes last, of three among
// the last two, of four among the last three); the block's last bytes are
// the array's last, for blocks of up to 64 bytes.
struct LastBytesBounds {
    alignas(64) uint8_t at[64];
};
constexpr LastBytesBounds make_last_bytes_bounds()
{
    LastBytesBounds bounds{};
    for (uint8_t &bound : bounds.at)
        bound = 0xFF;
    bounds.at[61] = 0xEF;
    bounds.at[62] = 0xDF;
    bounds.at[63] = 0xBF;
    return bounds;
}
inline constexpr LastBytesBounds kLastBytesBounds = make_last_bytes_bounds();

} // namespace zel::text

#endif
