// A fragment of the kernel files (text/<tier>.cpp), not a header: included
// inside a kernel file's namespace once its lanes are defined, it includes
// nothing itself and is never compiled alone.
//
// The scan of zero-terminated text by aligned blocks, written once for every
// width of vector and every measure taken on the way (length, ASCII, marks,
// UTF-16 units, characters).  Included by each tier's kernel file inside its
// own namespace after its `Lanes`, as utf8_blocks.inl is.  (No include guard.)
//
// Blocks are read from boundaries of their size, and then steps of four or
// eight from boundaries of their size (at most 512 bytes): such a read never
// reaches into a page that the text does not touch, so a scan may read the start of the first block
// (before the text) and the rest of the terminator's step, nothing more.
// A step is tested for the terminator once, in the minimum of its blocks.

// The bits of `mask` below its lowest set bit of `end` (all of them when
// `end` is 0).
inline Mask before_first(Mask mask, Mask end) { return end != 0 ? mask & ((end & (0 - end)) - 1) : mask; }

template <class Unit> Mask ends_in(V block)
{
    if constexpr (sizeof(Unit) == 1)
        return Lanes::movemask(Lanes::cmpeq8(block, Lanes::zero()));
    else
        return Lanes::movemask(Lanes::cmpeq16(block, Lanes::zero()));
}

template <class Unit> V minimum(V a, V b)
{
    if constexpr (sizeof(Unit) == 1)
        return Lanes::min_u8(a, b);
    else
        return Lanes::min_u16(a, b);
}

// The minimum of `n` blocks, as a tree.
template <class Unit, size_t n> V least_of(const V *blocks)
{
    if constexpr (n == 1)
        return blocks[0];
    else
        return minimum<Unit>(least_of<Unit, n / 2>(blocks), least_of<Unit, n - n / 2>(blocks + n / 2));
}

// Calls visit.edge(block, keep) for a block taken in part (the bits of
// `keep`: the first block from the text on, the terminator's before it, and
// single blocks before and after the steps) and visit.step(blocks) for the
// Visit::kStepBlocks whole blocks of each step between, which gather in
// vector lanes (added as a tree, so that no step waits long for the one
// before); visit.flush() empties those lanes every Visit::kMostSteps steps
// and at the end.  The units before the terminator.
template <class Unit, class Visit> size_t scan(const Unit *text, Visit &visit)
{
    constexpr size_t kStep = Visit::kStepBlocks * kBytes;
    const uintptr_t start = reinterpret_cast<uintptr_t>(text);
    const Byte *block = reinterpret_cast<const Byte *>(start & ~uintptr_t(kBytes - 1));
    Mask keep = Lanes::kAllBytes << (start & (kBytes - 1));
    V current = Lanes::load_aligned(block);
    Mask ends = ends_in<Unit>(current) & keep;
    while (ends == 0) {
        visit.edge(current, keep);
        keep = Lanes::kAllBytes;
        current = Lanes::load_aligned(block += kBytes);
        if (reinterpret_cast<uintptr_t>(block) % kStep == 0) {
            for (bool more = true; more;) {
                for (unsigned n = 0; n < Visit::kMostSteps; ++n) {
                    V blocks[Visit::kStepBlocks];
                    [&]<size_t... b>(std::index_sequence<b...>) {
                        ((blocks[b] = Lanes::load_aligned(block + b * kBytes)), ...);
                    }(std::make_index_sequence<Visit::kStepBlocks>{});
                    // A zero in any block is one in their minimum.
                    if (ends_in<Unit>(least_of<Unit, Visit::kStepBlocks>(blocks)) != 0) {
                        more = false;
                        break;
                    }
                    visit.step(blocks);
                    block += kStep;
                }
                visit.flush();
            }
            // The terminator's step, a block at a time.
            current = Lanes::load_aligned(block);
            while ((ends = ends_in<Unit>(current)) == 0) {
                visit.edge(current, Lanes::kAllBytes);
                current = Lanes::load_aligned(block += kBytes);
            }
            break;
        }
        ends = ends_in<Unit>(current);
    }
    visit.edge(current, before_first(keep, ends));
    const uintptr_t end = reinterpret_cast<uintptr_t>(block) + unsigned(std::countr_zero(ends));
    return size_t(end - start) / sizeof(Unit);
}

inline V at_least_f0(V bytes) { return Lanes::cmpeq8(Lanes::max_u8(bytes, Lanes::set1(char(0xF0))), bytes); }

// The length, and whether any unit is 0x80 or more or U+FEFF.
template <class Unit> struct MeasureText {
    static constexpr size_t kStepBlocks = 4;
    static constexpr unsigned kMostSteps = ~0u;
    V seen = Lanes::zero(), seen_marks = Lanes::zero();
    Mask high = 0, marks = 0;
    static V marks_in(V block)
    {
        if constexpr (sizeof(Unit) == 1)
            return Lanes::zero();
        else
            return Lanes::cmpeq16(block, Lanes::set16(0xFEFF));
    }
    // A bit for each byte of the units of 0x80 or more.
    static Mask high_in(V block)
    {
        if constexpr (sizeof(Unit) == 1)
            return Lanes::movemask(block);
        else
            return ~Lanes::movemask(Lanes::cmpeq16(block & Lanes::set16(0xFF80), Lanes::zero())) & Lanes::kAllBytes;
    }
    void edge(V block, Mask keep)
    {
        high |= high_in(block) & keep;
        marks |= Lanes::movemask(marks_in(block)) & keep;
    }
    void step(const V (&b)[kStepBlocks])
    {
        seen |= (b[0] | b[1]) | (b[2] | b[3]);
        if constexpr (sizeof(Unit) == 2)
            seen_marks |= (marks_in(b[0]) | marks_in(b[1])) | (marks_in(b[2]) | marks_in(b[3]));
    }
    void flush() {}
};

template <class Unit> TextMeasure measure_text(const Unit *text)
{
    if (reinterpret_cast<uintptr_t>(text) % sizeof(Unit) != 0)
        return measure_by_units(text);
    MeasureText<Unit> visit;
    const size_t length = scan(text, visit);
    return {length, (visit.high | MeasureText<Unit>::high_in(visit.seen)) == 0,
            (visit.marks | Lanes::movemask(visit.seen_marks)) != 0};
}

// The measure of UTF-8 (see Utf8Measure): a unit for every byte that starts
// a character (as signed bytes, those above -65), another for every one of
// 0xF0 or more, counted in byte lanes (two a block at most).
struct MeasureUtf8 {
    static constexpr size_t kStepBlocks = 4;
    static constexpr unsigned kMostSteps = 255 / (2 * kStepBlocks);
    V sums = Lanes::zero(), any = Lanes::zero(), any_pairs = Lanes::zero();
    size_t units = 0;
    Mask high = 0, fours = 0;
    static V starts(V bytes) { return Lanes::cmpgt8(bytes, Lanes::set1(char(0xBF))); }
    void edge(V bytes, Mask keep)
    {
        const Mask pairs = Lanes::movemask(at_least_f0(bytes)) & keep;
        units += unsigned(std::popcount(Lanes::movemask(starts(bytes)) & keep)) + unsigned(std::popcount(pairs));
        high |= Lanes::movemask(bytes) & keep;
        fours |= pairs;
    }
    void step(const V (&b)[kStepBlocks])
    {
        const V p0 = at_least_f0(b[0]), p1 = at_least_f0(b[1]), p2 = at_least_f0(b[2]), p3 = at_least_f0(b[3]);
        const V units = Lanes::add8(Lanes::add8(Lanes::add8(starts(b[0]), p0), Lanes::add8(starts(b[1]), p1)),
                                    Lanes::add8(Lanes::add8(starts(b[2]), p2), Lanes::add8(starts(b[3]), p3)));
        sums = Lanes::sub8(sums, units);
        any |= (b[0] | b[1]) | (b[2] | b[3]);
        any_pairs |= (p0 | p1) | (p2 | p3);
    }
    void flush()
    {
        units += Lanes::sum_bytes(sums);
        sums = Lanes::zero();
    }
};

inline Utf8Measure measure_utf8(const char *text)
{
    MeasureUtf8 visit;
    const size_t length = scan(text, visit);
    return {length, visit.units, (visit.high | Lanes::movemask(visit.any)) == 0,
            (visit.fours | Lanes::movemask(visit.any_pairs)) != 0};
}

// The units that continue a character (UTF-8 continuation bytes, trail
// surrogates), counted in byte lanes (a unit of two bytes sets both).
template <class Unit> struct CountContinuations {
    // Eight blocks a step: the count does little else than find the terminator.
    static constexpr size_t kStepBlocks = 8;
    static constexpr unsigned kMostSteps = 255 / kStepBlocks;
    V sums = Lanes::zero();
    size_t bytes = 0;
    static V continues(V block)
    {
        if constexpr (sizeof(Unit) == 1)
            return Lanes::cmpgt8(Lanes::set1(char(0xC0)), block); // as signed bytes, those below -64
        else
            return Lanes::cmpeq16(block & Lanes::set16(0xFC00), Lanes::set16(0xDC00));
    }
    void edge(V block, Mask keep) { bytes += unsigned(std::popcount(Lanes::movemask(continues(block)) & keep)); }
    void step(const V (&b)[kStepBlocks])
    {
        const V first = Lanes::add8(Lanes::add8(continues(b[0]), continues(b[1])), Lanes::add8(continues(b[2]), continues(b[3])));
        const V second = Lanes::add8(Lanes::add8(continues(b[4]), continues(b[5])), Lanes::add8(continues(b[6]), continues(b[7])));
        sums = Lanes::sub8(sums, Lanes::add8(first, second));
    }
    void flush()
    {
        bytes += Lanes::sum_bytes(sums);
        sums = Lanes::zero();
    }
};

// The first unit begins a character whatever it is, every later one that
// continues none another: the units less those that continue, the first
// one counted back.
template <class Unit> unsigned count_characters(const Unit *text)
{
    if constexpr (sizeof(Unit) == 2)
        if (reinterpret_cast<uintptr_t>(text) % 2 != 0)
            return count_by_units(text);
    if (*text == 0)
        return 0;
    CountContinuations<Unit> visit;
    const size_t length = scan(text, visit);
    const size_t continuing = visit.bytes / sizeof(Unit);
    const bool first_continues =
        sizeof(Unit) == 1 ? continuation(Byte(text[0])) : trail_surrogate(static_cast<uint16_t>(text[0]));
    return unsigned(length - continuing + (first_continues ? 1 : 0));
}
