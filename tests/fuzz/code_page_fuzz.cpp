// Single-byte code-page tables: maps made from the input (refused bytes,
// characters without a byte, marks, ASCII mapped elsewhere or to itself),
// the block path equal to the scalar one, and the bytes' UTF-8 equal to
// their UTF-16 taken on to UTF-8.
#include <stdint.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "guarded.h"
#include "text/transcode.h"

using namespace zel::text;

namespace {

zel::fuzz::Guarded guarded;

// A map drawn from `seed`: mostly ASCII to itself, the high bytes anywhere
// below the surrogates (as the platform's single-byte pages are), some
// refused, one perhaps U+FEFF; for one in four the bytes from a point on
// their own characters (as 0xA0 on in code page 1252).
void draw(uint64_t seed, ByteMap &to_utf16, UnitMap &from_utf16)
{
    auto next = [&seed] {
        seed = seed * 6364136223846793005u + 1442695040888963407u;
        return unsigned(seed >> 33);
    };
    const bool ascii_moves = next() % 4 == 0;
    const unsigned itself_from = next() % 4 == 0 ? 0x80 + next() % 0x81 : 256;
    memset(&to_utf16, 0, sizeof to_utf16);
    for (unsigned byte = 1; byte < 256; ++byte) {
        unsigned unit = byte < 0x80 && !ascii_moves ? byte : next() % 0xD800;
        if (next() % 64 == 0)
            unit = 0xFEFF;
        to_utf16.refused[byte] = byte >= 0x80 && next() % 32 == 0;
        if (byte >= itself_from) {
            unit = byte;
            to_utf16.refused[byte] = 0;
        }
        to_utf16.units[byte] = Wide(unit);
    }
    complete(to_utf16);
    from_utf16.ascii_is_itself = !ascii_moves;
}

// The byte of `unit` in the map drawn from `seed` (only the units of the text
// are looked up, so only they are drawn): none for one in eight.
uint8_t byte_of(uint64_t seed, unsigned unit, bool ascii_is_itself)
{
    if (unit < 0x80 && ascii_is_itself)
        return uint8_t(unit);
    const uint64_t mixed = (seed ^ unit) * 0x9E3779B97F4A7C15u;
    return mixed >> 61 == 0 ? 0 : uint8_t(mixed >> 40 | 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 8 || size > 65536)
        return 0;
    uint64_t seed;
    memcpy(&seed, data, 8);
    static auto to_utf16 = std::make_unique<ByteMap>();
    static auto from_utf16 = std::make_unique<UnitMap>();
    draw(seed, *to_utf16, *from_utf16);
    const std::string input(reinterpret_cast<const char *>(data) + 8, strnlen(reinterpret_cast<const char *>(data) + 8, size - 8));
    const size_t length = input.size();

    for (const ByteMap *map : {static_cast<const ByteMap *>(to_utf16.get()), &widening_map()}) {
        const char *text = guarded.place(input.data(), length, seed % 16);
        std::vector<Wide> blocks(length + 1), scalar(length + 1);
        const bool converted = bytes_to_utf16<Path::Blocks>(*map, text, length, blocks.data());
        ZEL_FUZZ_CHECK(converted == bytes_to_utf16<Path::Scalar>(*map, text, length, scalar.data()));
        const size_t bytes = bytes_utf8_size<Path::Blocks>(*map, text, length);
        ZEL_FUZZ_CHECK(bytes == bytes_utf8_size<Path::Scalar>(*map, text, length));
        ZEL_FUZZ_CHECK(converted == (bytes != zel::kNoCount));
        if (!converted)
            continue;
        ZEL_FUZZ_CHECK(blocks == scalar);
        std::string utf8(bytes, '\0'), by_units(bytes, '\0');
        ZEL_FUZZ_CHECK(bytes_to_utf8<Path::Blocks>(*map, text, length, utf8.data(), utf8.size()) == bytes);
        ZEL_FUZZ_CHECK(bytes_to_utf8<Path::Scalar>(*map, text, length, by_units.data(), by_units.size()) == bytes);
        ZEL_FUZZ_CHECK(utf8 == by_units);
        // The same as through UTF-16, marks dropped.
        const Wide *wide = guarded.place(blocks.data(), length);
        std::string through(utf8_size_scalar(wide, length, true), '\0');
        utf16_to_utf8_scalar(wide, length, true, through.data(), through.size());
        ZEL_FUZZ_CHECK(through == utf8);
    }

    // Back to bytes, from the input read as units.
    const std::u16string units = zel::fuzz::units_of(input.data(), input.size());
    for (char16_t unit : units)
        from_utf16->bytes[unit] = byte_of(seed, unit, from_utf16->ascii_is_itself);
    const Wide *wide = guarded.place(units.data(), units.size(), seed % 8 * 2);
    std::vector<char> blocks(units.size()), scalar(units.size());
    const bool converted = utf16_to_bytes<Path::Blocks>(*from_utf16, wide, units.size(), blocks.data());
    ZEL_FUZZ_CHECK(converted == utf16_to_bytes<Path::Scalar>(*from_utf16, wide, units.size(), scalar.data()));
    bool every_unit_has_a_byte = true;
    for (char16_t unit : units)
        every_unit_has_a_byte = every_unit_has_a_byte && from_utf16->bytes[unit] != 0;
    ZEL_FUZZ_CHECK(converted == every_unit_has_a_byte);
    if (converted) {
        ZEL_FUZZ_CHECK(blocks == scalar);
        for (size_t i = 0; i < units.size(); ++i)
            ZEL_FUZZ_CHECK(uint8_t(blocks[i]) == from_utf16->bytes[units[i]]);
    }
    return 0;
}
