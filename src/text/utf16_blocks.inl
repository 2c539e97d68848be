// A fragment of the kernel files (text/<tier>.cpp), not a header: included
// inside a kernel file's namespace once its lanes are defined, it includes
// nothing itself and is never compiled alone.
//
// UTF-16 to UTF-8 by fixed blocks, and its size, written once for every
// width of vector.  Included by each tier's kernel file inside its own
// namespace after its `Lanes`, as utf8_blocks.inl is; the conversion needs
// SSSE3's shuffles, the size SSE2 alone.  (No include guard: each inclusion
// is a separate tier.)
//
// Mixed text changes script from word to word, so a step per character
// mispredicts its length at nearly every word.  The blocks convert units of
// any length, in any mix, a block at a time: each unit's bytes are built in
// a 32-bit lane, lengths become keys, and the table of byte shuffles packs
// each group of four.  A block of ASCII is packed in one step.

constexpr size_t kUnits = kBytes / 2, kGroups = kUnits / 4;

// The constants of the forms, read from memory as operands: built in
// registers, as the compiler otherwise does, they cost three instructions
// each in every block, more than the work they serve.
struct WideConstant {
    alignas(kBytes) uint16_t lanes[kUnits];
};
constexpr WideConstant all(uint16_t value)
{
    WideConstant constant{};
    for (uint16_t &lane : constant.lanes)
        lane = value;
    return constant;
}

// With w the lead's ten bits plus 0x40 (the plane) and t the trail's ten, a
// pair is F0|w>>8, 80|(w>>2 & 3F), 80|(w & 3)<<4|t>>6, 80|(t & 3F): the
// two-byte forms made here (x >> 6 ^ C0, then 80|(x & 3F)) of
// 0xC00 + (w >> 2) for the lead, its unit >> 2 plus kLeadForm, and of
// 0x1000 | (w & 3) << 10 | t for the trail, its unit plus kTrailForm plus
// the lead's two lowest bits (those of w) above its ten.  A lone surrogate
// is U+FFFD.
constexpr uint16_t kLeadForm = uint16_t(0xC10 - (0xD800 >> 2)), kTrailForm = uint16_t(0x1000 - 0xDC00);
struct WideConstants {
    WideConstant surrogate_bits, lead_bits, trail_bits, lead_form, trail_form, replacement;
    WideConstant six, continuations, lead2, lead3, sign, flipped_7f, flipped_7ff, high_bits, marks;
};
constexpr WideConstants kWideConstants = {all(0xFC00),     all(0xD800), all(0xDC00), all(kLeadForm), all(kTrailForm),
                                          all(0xFFFD),     all(0x3F),   all(0x8080), all(0xC0),      all(0xE0),
                                          all(0x8000),     all(0x807F), all(0x87FF), all(0xFF80), all(0xFEFF)};
inline V lanes(const WideConstant &constant) { return Lanes::load_aligned(constant.lanes); }

inline V load_units(const Wide *at) { return Lanes::load(at); }
inline bool ascii_block(V units, const WideConstants &c) { return Lanes::none(units & lanes(c.high_bits)); }

#if defined(__SSSE3__)
// What the forms need to know of a block before building its bytes: the
// members of pairs, the surrogates, the units of more than one byte and of
// three, and the keys of the groups of four (a byte each, bit i for unit i
// of two bytes or more, bit 4 + i for three).
//
// Only invalid UTF-16 has a lone surrogate, and looking for one in every
// block costs about a tenth of the work: without `lone` every surrogate is
// taken to be paired, and `unpaired` marks each trail not after a lead and
// each unit after a lead that is no trail.
struct WideClasses {
    V lead_pairs, trail_pairs, surrogates, multi, three, unpaired;
    Mask keys;
};
template <bool lone>
[[gnu::always_inline]] inline WideClasses classes_of(V units, V before, V after, const WideConstants &c)
{
    const V kinds = units & lanes(c.surrogate_bits);
    const V leads = Lanes::cmpeq16(kinds, lanes(c.lead_bits)), trails = Lanes::cmpeq16(kinds, lanes(c.trail_bits));
    const V after_lead = Lanes::cmpeq16(before & lanes(c.surrogate_bits), lanes(c.lead_bits));
    WideClasses classes;
    classes.surrogates = leads | trails;
    if constexpr (lone) {
        classes.lead_pairs = leads & Lanes::cmpeq16(after & lanes(c.surrogate_bits), lanes(c.trail_bits));
        classes.trail_pairs = trails & after_lead;
        classes.unpaired = Lanes::zero();
    } else {
        classes.lead_pairs = leads;
        classes.trail_pairs = trails;
        classes.unpaired = trails ^ after_lead;
    }
    // Units compared unsigned as signed values, the sign bit flipped (one
    // instruction fewer than masking, and the key needs no inverting).
    const V flipped = units ^ lanes(c.sign);
    classes.multi = Lanes::cmpgt16(flipped, lanes(c.flipped_7f));
    const V paired = lone ? classes.lead_pairs | classes.trail_pairs : classes.surrogates;
    classes.three = Lanes::cmpgt16(flipped, lanes(c.flipped_7ff)) & ~paired;
    classes.keys = Lanes::keys(classes.multi, classes.three);
    return classes;
}

// Then their forms, a 32-bit lane a unit: the first byte (its lane's high
// byte never packed), then the middle and the last.
struct WideForms {
    V low, high; // by Lanes::group
};
template <bool lone>
[[gnu::always_inline]] inline WideForms forms_of(V units, V before, const WideClasses &classes, const WideConstants &c)
{
    const V as_lead = Lanes::add16(Lanes::srli16<2>(units), lanes(c.lead_form));
    const V as_trail =
        Lanes::add16(Lanes::add16(units, lanes(c.trail_form)), Lanes::srli16<4>(Lanes::slli16<14>(before)));
    V values = units;
    if constexpr (lone)
        values = Lanes::blend(classes.surrogates, lanes(c.replacement), units);
    values = Lanes::blend(classes.trail_pairs, as_trail, Lanes::blend(classes.lead_pairs, as_lead, values));

    const V above_six = Lanes::srli16<6>(values);
    const V lead2 = above_six ^ lanes(c.lead2);
    const V lead3 = Lanes::srli16<12>(values) | lanes(c.lead3);
    const V first = Lanes::blend(classes.multi, Lanes::blend(classes.three, lead3, lead2), values);
    const V ends = (above_six & lanes(c.six)) | Lanes::srli16<2>(Lanes::slli16<10>(values)) | lanes(c.continuations);
    return {Lanes::unpacklo16(first, ends), Lanes::unpackhi16(first, ends)};
}

// One group's bytes at `o`, packed by the shuffle of its key.
inline void store_group(char *o, __m128i forms, unsigned key)
{
    const __m128i shuffle = _mm_load_si128(static_cast<const __m128i *>(kByteShuffles.row(key)));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(o), _mm_shuffle_epi8(forms, shuffle));
}

// One block whose classes are known, packed at `o` (kBlockRoom bytes of
// room: the last group's 16 after the others' 12 at most); its bytes.  A
// group takes 4 bytes and one more for each bit of its key.
constexpr size_t kBlockRoom = 12 * (kGroups - 1) + 16;
template <bool lone>
[[gnu::always_inline]] inline unsigned store_block(char *o, V units, V before, const WideClasses &classes,
                                                   const WideConstants &c)
{
    const WideForms forms = forms_of<lone>(units, before, classes, c);
    const uint64_t keys = classes.keys;
    // Each place counted from `o` by the keys before it, in 64 bits, which
    // the compiler adds to a pointer as they are; one store per group.  The
    // places are all counted before the first store: counted between the
    // stores, they took mixed text about 6% longer with AVX2.
    [&]<unsigned... g>(std::integer_sequence<unsigned, g...>) {
        char *const places[] = {o + 4 * g + (g == 0 ? 0 : _mm_popcnt_u64(keys & ((uint64_t(1) << 8 * g) - 1)))...};
        (store_group(places[g], Lanes::template group<g>(forms.low, forms.high), unsigned(keys >> 8 * g & 0xFF)), ...);
    }(std::make_integer_sequence<unsigned, kGroups>{});
    return unsigned(kUnits + size_t(_mm_popcnt_u64(keys)));
}

// Blocks of ASCII from the start of the text, two at a time while they
// come; the blocks after them test for ASCII no more, since a test per
// block costs mixed text a branch mispredicted at each block of ASCII it
// has.  Nothing before them is cut from a pair.
[[gnu::always_inline]] inline void ascii_run(const Wide *&at, const Wide *last, char *&o, const char *limit,
                                             const WideConstants &c)
{
    while (at + kUnits <= last && o <= limit) {
        const V first = load_units(at), second = load_units(at + kUnits);
        if (!ascii_block(first | second, c))
            return;
        Lanes::store_narrowed(o, first, second);
        at += 2 * kUnits;
        o += 2 * kUnits;
    }
}

// Blocks of text with no mark to drop, every surrogate taken to be paired;
// false for text where one is not, whose blocks then hold wrong bytes (and
// are written again by any_blocks).
[[gnu::noinline]] bool paired_blocks(const Wide *text, size_t length, size_t &i, char *&out, const char *end,
                                     const WideConstants &c)
{
    if (length < kUnits || end - out < ptrdiff_t(kBlockRoom))
        return true;
    char *o = out; // in a register through the loop
    V faults = Lanes::zero();
    const Wide *at = text;
    const Wide *const last = text + length - kUnits;
    const char *const limit = end - kBlockRoom;
    ascii_run(at, last, o, limit, c);
    if (at > last || o > limit) {
        i = size_t(at - text);
        out = o;
        return true;
    }
    // The first block has no unit before it: a zero, shifted in.
    V units = load_units(at);
    V before = at != text ? load_units(at - 1) : Lanes::shifted_in(units);
    for (;;) {
        // Without lone surrogates to find, no unit after the block is read.
        const WideClasses classes = classes_of<false>(units, before, units, c);
        faults |= classes.unpaired;
        o += store_block<false>(o, units, before, classes, c);
        at += kUnits;
        if (at > last || o > limit)
            break;
        units = load_units(at);
        before = load_units(at - 1);
    }
    i = size_t(at - text);
    out = o;
    // The last block's lead, if it ends them, is paired by the unit after.
    const bool split = lead_surrogate(text[i - 1]) && !trail_surrogate(text[i]);
    return Lanes::none(faults) && !split;
}

// Blocks of any text; with `drop`, a block with a mark goes to the scalar
// step from its first one.
template <bool drop>
[[gnu::noinline]] void any_blocks(const Wide *text, size_t length, size_t &from, char *&out, const char *end,
                                  const WideConstants &c)
{
    if (length < kUnits)
        return;
    const Wide *at = text + from; // both in registers through the loop
    char *o = out;
    const Wide *const last = text + length - kUnits;
    const char *const limit = end - kBlockRoom;
    if (at == text)
        ascii_run(at, last, o, limit, c);
    while (at <= last && o <= limit) {
        const V units = load_units(at);
        if (drop && !Lanes::none(Lanes::cmpeq16(units, lanes(c.marks)))) {
            const Mask high = MeasureText<Wide>::high_in(units);
            const unsigned ascii = unsigned(std::countr_zero(high)) / 2;
            for (unsigned k = 0; k < ascii; ++k)
                o[k] = char(at[k]);
            size_t i = size_t(at - text) + ascii;
            o += ascii;
            encode_run_after_blocks(text, i, drop, o);
            at = text + i;
            continue;
        }
        const V before = at != text ? load_units(at - 1) : Lanes::shifted_in(units);
        const WideClasses classes = classes_of<true>(units, before, load_units(at + 1), c);
        o += store_block<true>(o, units, before, classes, c);
        at += kUnits;
    }
    from = size_t(at - text);
    out = o;
}

// The units left after the blocks, fewer than a block, as one more block
// from a copy that zeros pad (each of which makes one byte, at the end).
inline void last_block(const Wide *text, size_t length, size_t &i, char *&o, const char *end, bool drop_marks,
                       const WideConstants &c)
{
    const size_t left = length - i;
    if (left == 0 || left >= kUnits || end - o < ptrdiff_t(kBlockRoom))
        return;
    // The unit before, those left and the terminator after them.
    alignas(kBytes) Wide copy[2 * kUnits] = {};
    copy[0] = i != 0 ? text[i - 1] : Wide(0);
    memcpy(copy + 1, text + i, (left + 1) * sizeof(Wide));
    const V units = load_units(copy + 1), before = load_units(copy);
    if (drop_marks && !Lanes::none(Lanes::cmpeq16(units, lanes(c.marks))))
        return;
    o += store_block<true>(o, units, before, classes_of<true>(units, before, load_units(copy + 2), c), c) -
         (kUnits - left);
    i = length;
}

inline size_t utf16_to_utf8(const Wide *text, size_t length, bool drop_marks, char *out, size_t room)
{
    char *o = out;
    char *const end = out + room;
    size_t i = 0;
    const WideConstants *constants = &kWideConstants;
    asm("" : "+r"(constants)); // what it points to is unknown to the compiler, so read, not rebuilt
    if (drop_marks) {
        any_blocks<true>(text, length, i, o, end, *constants);
    } else if (!paired_blocks(text, length, i, o, end, *constants)) {
        i = 0;
        o = out;
        any_blocks<false>(text, length, i, o, end, *constants);
    }
    take_split_pair(text, i, o);
    last_block(text, length, i, o, end, drop_marks, *constants);
    while (i < length)
        encode_run(text, i, drop_marks, o);
    return size_t(o - out);
}

#endif

// Per unit 1, 2 or 3 bytes by its value; a lead surrogate followed by a
// trail one 2 less (the pair's 3 + 3 are 4); a dropped mark 0.  The look at
// the following unit reads at most the terminator.  A pair whose lead ends
// the blocks has its 4 as the lead's 1 here and its trail's 3 after.
inline size_t utf8_size(const Wide *text, size_t length, bool drop_marks)
{
    const WideConstants &c = kWideConstants;
    size_t i = 0, bytes = 0;
    V sums = Lanes::zero();
    // 16-bit lanes of at most 3 a block, summed before they reach 0x8000.
    constexpr unsigned kMostBlocks = 0x7FFF / 3;
    unsigned blocks = 0;
    for (; i + kUnits <= length; i += kUnits) {
        const V units = load_units(text + i);
        if (ascii_block(units, c)) {
            bytes += kUnits;
            continue;
        }
        const V next = load_units(text + i + 1);
        const V below_80 = Lanes::cmpeq16(units & lanes(c.high_bits), Lanes::zero());
        const V below_800 = Lanes::cmpeq16(units & Lanes::set16(0xF800), Lanes::zero());
        const V pair = Lanes::cmpeq16(units & lanes(c.surrogate_bits), lanes(c.lead_bits)) &
                       Lanes::cmpeq16(next & lanes(c.surrogate_bits), lanes(c.trail_bits));
        // 3, less one for each bound the unit is below (masks are -1).
        V size = Lanes::add16(Lanes::add16(Lanes::set16(3), below_80), Lanes::add16(below_800, Lanes::add16(pair, pair)));
        if (drop_marks)
            size = Lanes::sub16(size, Lanes::cmpeq16(units, Lanes::set16(0xFEFF)) & Lanes::set16(3));
        sums = Lanes::add16(sums, size);
        if (++blocks == kMostBlocks) {
            bytes += Lanes::sum16(sums);
            sums = Lanes::zero();
            blocks = 0;
        }
    }
    bytes += Lanes::sum16(sums);
    while (i < length) {
        size_t units;
        bytes += encoded_size(text + i, drop_marks, units);
        i += units;
    }
    return bytes;
}
