// The composition of a path query's result, R[\S][\F][X] or R[\S]\*X, in a
// caller's buffer of 260 units, never past it.  Free of the platform's
// headers, so that it also builds natively, where it is fuzzed.
#ifndef ZEL_PATH_COMPOSE_H
#define ZEL_PATH_COMPOSE_H

#include <stddef.h>

#include <type_traits>

namespace zel {

constexpr size_t kPathRoom = 260;

// Appends pieces to the caller's buffer, never past its room; a result that
// does not fit leaves the buffer empty.
template <class Char> class PathWriter {
public:
    explicit PathWriter(Char *buffer) : buffer_(buffer) {}

    // Narrow pieces (the sub-folders) widen byte for byte in a wide path.
    template <class From> void append(const From *text)
    {
        for (; *text != 0; ++text) {
            if (length_ + 1 >= kPathRoom) {
                overflow_ = true;
                return;
            }
            buffer_[length_++] = Char(static_cast<std::make_unsigned_t<From>>(*text));
        }
    }
    void append(Char c)
    {
        const Char piece[] = {c, 0};
        append(piece);
    }

    size_t finish()
    {
        if (overflow_)
            length_ = 0;
        buffer_[length_] = 0;
        return length_;
    }

private:
    Char *buffer_;
    size_t length_ = 0;
    bool overflow_ = false;
};

// Root, sub-folder (ASCII; null for none), file name and extension (each
// null for none) joined into `buffer`; the length written, 0 when the path
// would not fit.
template <class Char>
size_t compose_path(Char *buffer, const Char *root, const char *subfolder, const Char *file, const Char *extension)
{
    PathWriter<Char> path(buffer);
    path.append(root);
    if (subfolder != nullptr) {
        path.append(Char('\\'));
        path.append(subfolder);
    }
    if (file != nullptr) {
        path.append(Char('\\'));
        path.append(file);
    } else if (extension != nullptr) {
        path.append(Char('\\'));
        path.append(Char('*'));
    }
    if (extension != nullptr)
        path.append(extension);
    return path.finish();
}

} // namespace zel

#endif
