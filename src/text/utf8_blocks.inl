// A fragment of the kernel files (text/<tier>.cpp), not a header: included
// inside a kernel file's namespace once its lanes are defined, it includes
// nothing itself and is never compiled alone.
//
// UTF-8 to UTF-16 by fixed blocks, written once for every width of vector.
// Each tier's kernel file includes this file inside its own namespace,
// after defining its `Lanes`: the vector type `V` of `kBytes` bytes, the
// `Mask` of a bit per byte, and the operations below, and after
// scan_blocks.inl.  (No include guard: each inclusion is a separate tier.)
//
// Each block of the text is read at fixed offsets, with the three bytes
// before it and the one after it read as shifted blocks, so no block waits
// for the one before: a character that a block boundary cuts is simply
// converted in the block where it ends.  A unit is made at the byte that
// ends its character (for four bytes, the lead surrogate at the third and
// the trail one at the fourth), and the table of lane shuffles packs the
// units.  The same pass validates by three table lookups a byte: the
// nibbles of the byte before and the high nibble of the byte itself select
// the faults that pair can show, and a byte two or three after a lead of
// three or four bytes must continue it.

// The faults a byte and the byte before can show, as bits: the three
// lookups each give the faults their nibble allows, and what all three
// allow is a fault.
namespace faults {
constexpr uint8_t kTooShort = 1 << 0;  // a lead followed by a lead or ASCII
constexpr uint8_t kTooLong = 1 << 1;   // ASCII followed by a continuation
constexpr uint8_t kOverlong3 = 1 << 2; // E0 followed by 80..9F
constexpr uint8_t kTooLarge = 1 << 3;  // F4 followed by 90..BF, F5..FF followed by 90..BF
constexpr uint8_t kSurrogate = 1 << 4; // ED followed by A0..BF
constexpr uint8_t kOverlong2 = 1 << 5; // C0 or C1 followed by a continuation
constexpr uint8_t kOverlong4 = 1 << 6; // F0 followed by 80..8F
constexpr uint8_t kTooLarge1000 = 1 << 6; // F5..FF followed by 80..8F: kOverlong4's bit, told apart by the low nibble
constexpr uint8_t kTwoConts = 1 << 7;  // two continuations: a fault unless a lead three or four bytes long wants them
constexpr uint8_t kCarry = kTooShort | kTooLong | kTwoConts; // faults the low nibble of the byte before leaves open

// By the high nibble of the byte before.
alignas(16) constexpr uint8_t kByte1High[16] = {
    kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, // ASCII
    kTwoConts, kTwoConts, kTwoConts, kTwoConts,                                     // continuations
    kTooShort | kOverlong2,                                                         // C0..CF
    kTooShort,                                                                      // D0..DF
    kTooShort | kOverlong3 | kSurrogate,                                            // E0..EF
    kTooShort | kTooLarge | kTooLarge1000 | kOverlong4,                             // F0..FF
};
// By the low nibble of the byte before.
alignas(16) constexpr uint8_t kByte1Low[16] = {
    kCarry | kOverlong3 | kOverlong2 | kOverlong4, // _0
    kCarry | kOverlong2,                           // _1
    kCarry,
    kCarry,
    kCarry | kTooLarge, // _4
    kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000 | kSurrogate, // _D
    kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000,
};
// By the high nibble of the byte itself.
alignas(16) constexpr uint8_t kByte2High[16] = {
    kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, // ASCII
    kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge1000 | kOverlong4,            // 80..8F
    kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge,                             // 90..9F
    kTooLong | kOverlong2 | kTwoConts | kSurrogate | kTooLarge,                             // A0..AF
    kTooLong | kOverlong2 | kTwoConts | kSurrogate | kTooLarge,                             // B0..BF
    kTooShort, kTooShort, kTooShort, kTooShort,                                             // leads
};
} // namespace faults

// The block at `p` with its neighbours, as read from memory.
struct Block {
    V bytes, before, two_before, three_before, next;
};

inline Block block_at(const Byte *p)
{
    return {Lanes::load(p), Lanes::load(p - 1), Lanes::load(p - 2), Lanes::load(p - 3), Lanes::load(p + 1)};
}

// The faults of each byte of the block (nonzero where it breaks the rules).
[[gnu::always_inline]] inline V faults_of(const Block &b)
{
    const V low_nibbles = Lanes::set1(0x0F);
    const V byte_1_high = Lanes::lookup(faults::kByte1High, Lanes::srli16<4>(b.before) & low_nibbles);
    const V byte_1_low = Lanes::lookup(faults::kByte1Low, b.before & low_nibbles);
    const V byte_2_high = Lanes::lookup(faults::kByte2High, Lanes::srli16<4>(b.bytes) & low_nibbles);
    const V pair = byte_1_high & byte_1_low & byte_2_high;
    // 0x80 where a lead of three bytes lies two back, or of four three back.
    const V third = Lanes::subs_u8(b.two_before, Lanes::set1(char(0xE0 - 0x80)));
    const V fourth = Lanes::subs_u8(b.three_before, Lanes::set1(char(0xF0 - 0x80)));
    const V wanted = (third | fourth) & Lanes::set1(char(0x80));
    return (wanted ^ pair);
}

// Nonzero when the block ending at `end` ends inside a character: a lead
// among its last three bytes that wants more than the block has.
inline V unfinished(const Byte *end)
{
    return Lanes::subs_u8(Lanes::load(end - kBytes), Lanes::load(kLastBytesBounds.at + sizeof kLastBytesBounds.at - kBytes));
}

// The units of the characters that end in the block, for valid text, among
// the byte positions of `limit`; written at `o` (kBytes units of room), the
// number written.
template <bool kFours> [[gnu::always_inline]] inline unsigned decode(const Block &b, Mask limit, Wide *o)
{
    const V c0 = Lanes::set1(char(0xC0));
    // As signed bytes, continuations are those below -64.
    const V continuations = Lanes::cmpgt8(c0, b.bytes), before_continued = Lanes::cmpgt8(c0, b.before);
    Mask ends = ~Lanes::movemask(Lanes::cmpgt8(c0, b.next)) & limit;
    // The unit that ends at each byte, as its low and high bytes: the byte
    // itself where it is ASCII, else its 6 bits below those of the byte
    // before and, when that one is a continuation too, the lead's 4 bits
    // above (a lead of two bytes has 0 in its sixth bit, so 6 bits of it
    // serve).  Lanes of 16 bits shift bits across bytes; the masks keep
    // each byte's own.
    V low = Lanes::blend(continuations, (b.bytes & Lanes::set1(0x3F)) | (Lanes::slli16<6>(b.before) & c0), b.bytes);
    const V lead_bits = before_continued & Lanes::slli16<4>(b.two_before) & Lanes::set1(char(0xF0));
    V high = continuations & (Lanes::srli16<2>(b.before & Lanes::set1(0x3C)) | lead_bits);
    if constexpr (kFours) {
        // Four bytes: the lead surrogate at the third, 0xD7C0 plus the
        // value's bits from the tenth up, and the trail one at the fourth,
        // 0xDC00 plus the ten below.
        const V leads = at_least_f0(b.two_before), trails = at_least_f0(b.three_before);
        ends = (ends | Lanes::movemask(leads)) & limit;
        const V lead_low =
            (Lanes::slli16<2>(b.before) & Lanes::set1(char(0xFC))) | (Lanes::srli16<4>(b.bytes) & Lanes::set1(0x03));
        low = Lanes::blend(leads, lead_low, low);
        const V trail_high = Lanes::srli16<2>(b.before & Lanes::set1(0x0C));
        high = Lanes::blend(leads, b.two_before & Lanes::set1(0x07), Lanes::blend(trails, trail_high, high));
        const V offsets_low = leads & Lanes::set1(char(0xC0));
        const V offsets_high = (leads & Lanes::set1(char(0xD7))) | (trails & Lanes::set1(char(0xDC)));
        return Lanes::store_units(o, Lanes::add16(Lanes::unpacklo8(low, high), Lanes::unpacklo8(offsets_low, offsets_high)),
                                  Lanes::add16(Lanes::unpackhi8(low, high), Lanes::unpackhi8(offsets_low, offsets_high)),
                                  ends);
    }
    return Lanes::store_units(o, Lanes::unpacklo8(low, high), Lanes::unpackhi8(low, high), ends);
}

// Where the units go, and the faults seen.  Kept apart from any array, so
// that the loop over the middle blocks holds it in registers.
struct Output {
    Wide *at, *last;
    V faults;
};

// One block into the output; false when its units do not fit (refused
// text).  Without room for a whole block the units go through `spare`,
// taking no more than the room left.
template <bool kFours> [[gnu::always_inline]] inline bool put(Output &out, const Block &b, Mask limit, Wide *spare)
{
    out.faults |= faults_of(b);
    const bool roomy = size_t(out.last - out.at) >= kBytes;
    Wide *const to = roomy ? out.at : spare;
    const unsigned units = decode<kFours>(b, limit, to);
    if (!roomy) {
        if (units > size_t(out.last - out.at))
            return false;
        memcpy(out.at, spare, units * sizeof(Wide));
    }
    out.at += units;
    return true;
}

// The same for the first and last blocks, kept out of the loop's way.
template <bool kFours> [[gnu::noinline]] bool put_edge(Output &out, const Byte *p, Mask limit)
{
    Wide spare[kBytes]; // not filled beforehand
    return put<kFours>(out, block_at(p), limit, spare);
}

// The bits of the first `n` bytes of a block.
inline Mask first_bits(size_t n) { return n >= kBytes ? Lanes::kAllBytes : Mask((uint64_t(1) << n) - 1); }

// The middle blocks of a text from `i`, while the output has room for a
// whole block; with kAsciiRuns, blocks of ASCII are widened as they are,
// two at a time.
template <bool kFours, bool kAsciiRuns>
[[gnu::always_inline]] inline void middle_blocks(Output &out, const Byte *text, size_t length, size_t &i)
{
    for (; i + kBytes <= length && size_t(out.last - out.at) >= kBytes; i += kBytes) {
        const Byte *const p = text + i;
        if constexpr (kAsciiRuns) {
            const V bytes = Lanes::load(p);
            if (i + 2 * kBytes <= length && size_t(out.last - out.at) >= 2 * kBytes) {
                const V next = Lanes::load(p + kBytes);
                if (Lanes::movemask(bytes | next) == 0) {
                    // Nothing to check in the blocks themselves, only that
                    // the one before ended its last character.
                    out.faults |= unfinished(p);
                    Lanes::store_widened(out.at, bytes);
                    Lanes::store_widened(out.at + kBytes, next);
                    out.at += 2 * kBytes;
                    i += kBytes;
                    continue;
                }
            }
            if (Lanes::movemask(bytes) == 0) {
                out.faults |= unfinished(p);
                Lanes::store_widened(out.at, bytes);
                out.at += kBytes;
                continue;
            }
        }
        out.faults |= faults_of(block_at(p));
        out.at += decode<kFours>(block_at(p), Lanes::kAllBytes, out.at);
    }
}

// The whole text, valid or refused (kNoCount); `out` has room for `room`
// units.  The first blocks are read from a copy with room before and after
// them, as are short texts whole; the last block of a longer text is the
// one that ends with it, overlapping the one before, of which only the new
// bytes' characters are taken.
template <bool kFours, bool kAsciiRuns> size_t convert(const Byte *text, size_t length, Wide *units, size_t room)
{
    alignas(64) Byte head[4 * kBytes] = {};
    memcpy(head + kBytes, text, length < 2 * kBytes ? length : 2 * kBytes);
    Output out{units, units + room, Lanes::zero()};
    if (length <= 2 * kBytes) {
        if (!put_edge<kFours>(out, head + kBytes, first_bits(length)) ||
            (length > kBytes && !put_edge<kFours>(out, head + 2 * kBytes, first_bits(length - kBytes))))
            return kNoCount;
        out.faults |= unfinished(head + kBytes + length);
    } else {
        if (!put_edge<kFours>(out, head + kBytes, Lanes::kAllBytes))
            return kNoCount;
        size_t i = kBytes;
        // A copy that the edges never see, so that it stays in registers.
        Output run = out;
        middle_blocks<kFours, kAsciiRuns>(run, text, length, i);
        out = run;
        // Blocks near the end of the room go through the spare block.
        for (; i + kBytes <= length; i += kBytes)
            if (!put_edge<kFours>(out, text + i, Lanes::kAllBytes))
                return kNoCount;
        // The rest: the block that ends the text, its new bytes' characters.
        if (i < length &&
            !put_edge<kFours>(out, text + length - kBytes, Lanes::kAllBytes & ~first_bits(kBytes - (length - i))))
            return kNoCount;
        out.faults |= unfinished(text + length);
    }
    return Lanes::none(out.faults) ? size_t(out.at - units) : kNoCount;
}

// The variant for the text: four-byte characters handled only where the
// measure saw a byte of 0xF0 or more, and ASCII runs looked for in text
// that is mostly ASCII (seven of eight bytes or more starting a unit).
inline size_t utf8_to_utf16(const char *text, const Utf8Measure &measure, Wide *out)
{
    const Byte *bytes = reinterpret_cast<const Byte *>(text);
    const bool ascii_runs = measure.units >= measure.length - measure.length / 8;
    if (measure.fours)
        return ascii_runs ? convert<true, true>(bytes, measure.length, out, measure.units)
                          : convert<true, false>(bytes, measure.length, out, measure.units);
    return ascii_runs ? convert<false, true>(bytes, measure.length, out, measure.units)
                      : convert<false, false>(bytes, measure.length, out, measure.units);
}
