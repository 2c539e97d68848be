// The provider factory.  Its one kind, the event-log provider, records
// nothing: apart from Release, which destroys the object, its operations are
// empty.
#include <new>

#include "base/memory.h"
#include "zel.h"

namespace {

constexpr unsigned char kEventLogProvider = 1;

class MyEvlProvider final : public IEventLog {
public:
    void Release() override
    {
        this->~MyEvlProvider();
        zel::release(this);
    }
    void Open(const char *) override {}
    void Write(WORD, DWORD, const char *) override {}
    void Close() override {}
};

// The layout C and MSVC-built callers rely on: the object is its vtable
// pointer, and every base starts where the object does.
static_assert(sizeof(MyEvlProvider) == sizeof(void *));

} // namespace

IZELProvider *ZELGetProvider(unsigned char kind)
{
    if (kind != kEventLogProvider)
        return nullptr;
    void *block = zel::allocate(sizeof(MyEvlProvider));
    return block != nullptr ? new (block) MyEvlProvider : nullptr;
}
