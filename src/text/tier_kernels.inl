// A fragment of the kernel files (text/<tier>.cpp), not a header: included
// inside a kernel file's namespace once its lanes are defined, it includes
// nothing itself and is never compiled alone.
//
// A tier's table of kernels, from the blocks its file included: the last
// header each tier's kernel file includes inside its namespace, after the
// blocks (or, with SSE2 alone, its own utf8_to_utf16 and utf16_to_utf8).
// (No include guard: each inclusion is a separate tier.)

// The compiler for Windows leaves the upper halves of the registers set
// after 256-bit code, which makes every SSE instruction after a kernel slow
// (the caller's): cleared by hand on the way out (Lanes::leave).
template <auto kernel, class... Arguments> auto cleared(Arguments... arguments)
{
    const auto result = kernel(arguments...);
    Lanes::leave();
    return result;
}

// A block a step, the last one ending with the bytes (over the one before).
void copy_bytes(char *to, const char *from, size_t count)
{
    if (count < kBytes) {
        memcpy(to, from, count);
        return;
    }
    for (size_t i = 0; i + kBytes < count; i += kBytes)
        Lanes::store(to + i, Lanes::load(from + i));
    Lanes::store(to + count - kBytes, Lanes::load(from + count - kBytes));
    Lanes::leave();
}

constexpr Kernels make_kernels(const char *name)
{
    return {
        name,
        cleared<measure_utf8, const char *>,
        cleared<measure_text<char>, const char *>,
        cleared<measure_text<Wide>, const Wide *>,
        cleared<count_characters<char>, const char *>,
        cleared<count_characters<Wide>, const Wide *>,
        cleared<utf8_to_utf16, const char *, const Utf8Measure &, Wide *>,
        cleared<utf8_size, const Wide *, size_t, bool>,
        cleared<utf16_to_utf8, const Wide *, size_t, bool, char *, size_t>,
        copy_bytes,
    };
}
