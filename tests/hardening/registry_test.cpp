// The registry store under bad input and faults: string reads into
// destinations that end at a no-access page, seeded random rooms, values and
// names around the 259-character limits, and every registry call and
// allocation of every operation failing once in turn.
#include <windows.h>
#include <string.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/fault_plan.h"
#include "support/fault_seam.h"
#include "support/guard_page.h"
#include "support/random_cases.h"
#include "support/scratch_registry.h"
#include "support/seam.h"
#include "zel.h"

namespace {

using zel::platform;
using zel::PlatformCalls;
using zel::test::FailingEntry;
using zel::test::FailingRegistry;
using zel::test::FaultPlan;
using zel::test::GuardedPage;
using zel::test::kProduct;
using zel::test::Swap;
using zel::test::take_list;
using HardRegistry = zel::test::ScratchRegistry;

// The tests prepare and inspect this key through the platform's own calls, while the library
// reaches the same key by the component "App" given to ZELRegOpen. The two must keep naming one
// key, or the reads would find none of the prepared values.
const std::string kApp = std::string(kProduct) + "\\App";

template <class Char> std::basic_string<Char> text_of(size_t length, char fill)
{
    return std::basic_string<Char>(length, Char(fill));
}
// Widens character by character, which is right only for plain ASCII such as the value names built
// here. The length stays the same, so the narrow size also serves for the wide copy.
std::wstring widen(const std::string &text) { return std::wstring(text.begin(), text.end()); }

// ---- string reads against the page end --------------------------------------------------

// Values of every length from 0 to 300 characters, read into destinations
// of random room that end where a no-access page begins, with defaults of
// random length: a value is copied whole when it fits, else the default
// stands; a default that does not fit refuses the call and writes nothing.
template <class Char> void check_random_string_reads(HKEY user)
{
    constexpr size_t kLongest = 300, kCases = 3000;
    HKEY key = nullptr;
    // The 64-bit view is named explicitly so that a 32-bit build writes there as well. A failed
    // ASSERT returns from this helper, and since the tests do nothing after calling it, that ends
    // the test.
    ASSERT_EQ(RegCreateKeyExA(user, kApp.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, &key,
                              nullptr),
              ERROR_SUCCESS);
    // The name carries the length, "v0" to "v300", so a later read knows from the name alone what
    // text to expect. The byte count includes the two-byte terminator: length 3 is stored as 8
    // bytes.
    for (size_t length = 0; length <= kLongest; ++length) {
        const std::wstring value = text_of<wchar_t>(length, 'v');
        RegSetValueExW(key, (L"v" + std::to_wstring(length)).c_str(), 0, REG_SZ,
                       reinterpret_cast<const BYTE *>(value.c_str()), DWORD((length + 1) * 2));
    }
    RegCloseKey(key);

    zel::test::RandomCases random;
    GuardedPage destination_page, default_page, name_page;
    ASSERT_TRUE(destination_page.ready() && default_page.ready() && name_page.ready());
    RegistryHandle *handle = ZELRegOpen("App", 0);
    for (size_t i = 0; i < kCases; ++i) {
        // Room counts the terminator and is at least 1. Choosing it near the value's own length
        // exercises the exact boundary: for length 40, room 41 just fits and room 40 does not.
        const size_t length = random.below(kLongest + 1), room = 1 + random.length_near(random.chance(2) ? length : 260);
        // Either a default that cannot fit, of room to room + 2 characters, or one of at most room
        // - 1 characters, which always leaves space for its terminator.
        const size_t default_length = random.chance(8) ? room + random.below(3) : random.below(room);
        const bool missing = random.chance(10);
        const std::string name = (missing ? "missing" : "v") + std::to_string(length);

        // The destination holds marks that must survive where nothing is copied.
        const std::basic_string<Char> marks = text_of<Char>(room, '#');
        // Exactly room characters are placed, without a terminator, so the last one touches the
        // no-access page and a write one character too far faults at once instead of passing
        // unnoticed.
        Char *destination = destination_page.place_at_end(marks.c_str(), room);
        const std::basic_string<Char> fallback = text_of<Char>(default_length, 'd');
        // The terminator is the last thing before the no-access page, so reading the default
        // beyond its end faults too. The name gets the same treatment below.
        const Char *default_text = default_page.place_at_end(fallback.c_str(), default_length + 1);
        int result;
        // The branch must be resolved at compile time, because each function accepts only its own
        // character type and the other call would not compile.
        if constexpr (sizeof(Char) == 1)
            result = ZELRegGetString(handle, nullptr, name_page.place_at_end(name.c_str(), name.size() + 1),
                                     default_text, destination, DWORD(room));
        else
            result = ZELRegGetStringW(handle, nullptr,
                                      name_page.place_at_end(widen(name).c_str(), name.size() + 1), default_text,
                                      destination, DWORD(room));

        // The search is bounded by room, so a destination left without a terminator yields its
        // whole content rather than a read into the no-access page.
        const std::basic_string<Char> got(destination, std::find(destination, destination + room, Char(0)));
        // This case comes first because an oversized default refuses the call even when the value
        // itself would fit. With room 5, a default of 5 characters needs 6, so all five marks must
        // remain.
        if (default_length >= room) {
            ASSERT_EQ(result, 0) << random.at(i) << "a default that does not fit";
            ASSERT_EQ(std::basic_string<Char>(destination, room), marks) << random.at(i) << "nothing written";
        } else if (!missing && length < room) {
            // An empty value counts as found: length 0 into room 1 returns 1 and an empty text,
            // not the default.
            ASSERT_EQ(result, 1) << random.at(i) << length << " into " << room;
            ASSERT_EQ(got, text_of<Char>(length, 'v')) << random.at(i);
        } else {
            // A missing value and one that is too long look the same to the caller. With room 5, a
            // value of 5 characters gives 0 and the default, never a shortened value.
            ASSERT_EQ(result, 0) << random.at(i) << length << " into " << room;
            ASSERT_EQ(got, fallback) << random.at(i) << "the default stands";
        }
    }
    ZELRegClose(handle);
    testing::Test::RecordProperty("cases", int(kCases));
}

TEST_F(HardRegistry, RandomNarrowReadsStayInsideTheirDestination) { check_random_string_reads<char>(user_); }
TEST_F(HardRegistry, RandomWideReadsStayInsideTheirDestination) { check_random_string_reads<wchar_t>(user_); }

// ---- names around the 259-character limits -------------------------------------------------

// A subkey path of `length` characters in pieces the registry accepts.
std::string subkey_of(size_t length, char fill)
{
    std::string path;
    // Separators fall at indexes 99, 199 and so on, which keeps each piece far below the
    // platform's 255-character limit for one key name. Length 150 gives 99 fill characters, a
    // separator and 50 more.
    while (path.size() < length)
        path += path.size() % 100 == 99 ? '\\' : fill;
    // A length such as 100 would end in a separator. Replacing it, rather than dropping it, keeps
    // the requested length exact, which the limit checks depend on. The empty check guards back()
    // for length 0.
    if (!path.empty() && path.back() == '\\')
        path.back() = fill;
    return path;
}

TEST_F(HardRegistry, RandomNamesAroundTheLimitsWorkOrAreRefused)
{
    constexpr size_t kCases = 600;
    zel::test::RandomCases random;
    GuardedPage page;
    ASSERT_TRUE(page.ready());
    // "SOFTWARE\Arventa\Orvelle\" takes 25 of the 259 characters.
    const size_t product_path = strlen(kProduct) + 1;
    for (size_t i = 0; i < kCases; ++i) {
        // With 25 characters already taken, the boundary lies at a component of 234: that one must
        // open and 235 must be refused. Adding 1 rules out an empty component.
        const std::string component = subkey_of(1 + random.length_near(259 - product_path), 'c');
        const bool component_fits = product_path + component.size() <= 259;
        const char *placed = page.place_at_end(component.c_str(), component.size() + 1);
        RegistryHandle *handle = random.chance(2) ? ZELRegOpen(placed, 0) : ZELRegOpenConfig(placed, 0);
        ASSERT_EQ(handle != nullptr, component_fits) << random.at(i) << component.size();
        if (handle == nullptr) {
            // A refused component leaves no handle to work with, so the case tests the other
            // opening function instead. Its path carries no product prefix, so the full 259
            // characters are its own.
            const std::string path = subkey_of(random.length_near(259) + 1, 'p');
            ASSERT_EQ(ZELRegOpenKeyEx2(HKEY_CURRENT_USER, page.place_at_end(path.c_str(), path.size() + 1)) != nullptr,
                      path.size() <= 259)
                << random.at(i);
            continue;
        }
        // Key path, separator and subkey together hold at most 259.
        const size_t key_path = product_path + component.size();
        // The longest subkey that fits has 258 - key_path characters, one being spent on the
        // separator. From key_path 258 on, the unsigned subtraction would give 0 or wrap around,
        // so 1 is used; even a one-character subkey is then too long.
        const std::string subkey = subkey_of(1 + random.length_near(key_path < 258 ? 258 - key_path : 1), 's');
        const bool subkey_fits = key_path + 1 + subkey.size() <= 259;
        const char *sub = page.place_at_end(subkey.c_str(), subkey.size() + 1);
        ASSERT_EQ(ZELRegSetInt(handle, sub, "Count", int(i)), subkey_fits ? 1 : 0) << random.at(i) << subkey.size();
        // The case number is never negative, so -1 can only be the default. Because it changes
        // with each case, a value left by an earlier case under the same name cannot pass for this
        // one.
        ASSERT_EQ(ZELRegGetInt(handle, subkey.c_str(), "Count", -1), subkey_fits ? int(i) : -1) << random.at(i);
        char text[8];
        // Count holds an integer, so a string read gives 0 and the default even where the subkey
        // fits. Where it does not fit the outcome is the same, hence no distinction here.
        ASSERT_EQ(ZELRegGetString(handle, subkey.c_str(), "Count", "d", text, 8), 0) << random.at(i);
        ASSERT_STREQ(text, "d");
        ZELRegClose(handle);
    }
    RecordProperty("cases", int(kCases));
}

// ---- faults ---------------------------------------------------------------------------------

// Every registry call of the store, failing as the platform fails when the
// plan says so; opened keys are counted so that none stays open.
class HardRegistryFaults : public HardRegistry {
protected:
    void SetUp() override
    {
        HardRegistry::SetUp();
        // Makes allocations failure points alongside the registry calls, while heap_ keeps the
        // blocks still live for the leak check after each run.
        plan_.count_allocations(heap_);
        FailingRegistry::keys_open = 0;
    }

    // The keys and values every run starts from.
    void lay_out()
    {
        // Earlier runs may have created New\Deep and S or deleted Name and Leaf. Without a fresh
        // tree, a failed write could find the value of a previous success and seem to break its
        // promise.
        RegDeleteTreeA(user_, kApp.c_str());
        put_dword(user_, kApp + "\\Sub", "Count", 42);
        put_string(user_, kApp, "Name", "value");
        for (const char *name : {"One", "Two", "Three"})
            RegCloseKey(create(user_, kApp + "\\Keys\\" + name));
        // Kept without subkeys, since RegDeleteKeyA refuses a key that has some.
        RegCloseKey(create(user_, kApp + "\\Leaf"));
    }

    // Declared before the entries that consult it, so it is constructed before them and destroyed
    // after them.
    FaultPlan plan_;
    zel::test::AllocatorLog heap_;
    zel::test::FailingRegistry registry_;
    // The registry functions report failure through their return value, so a status is all these
    // entries need; no last error is set.
    FailingEntry<&PlatformCalls::RegSetValueExA> set_{ERROR_ACCESS_DENIED};
    FailingEntry<&PlatformCalls::RegSetValueExW> set_wide_{ERROR_ACCESS_DENIED};
    FailingEntry<&PlatformCalls::RegQueryInfoKeyA> info_{ERROR_ACCESS_DENIED};
    FailingEntry<&PlatformCalls::RegEnumKeyA> enum_keys_{ERROR_ACCESS_DENIED};
    FailingEntry<&PlatformCalls::RegEnumValueA> enum_values_{ERROR_ACCESS_DENIED};
    FailingEntry<&PlatformCalls::RegDeleteKeyA> delete_key_{ERROR_ACCESS_DENIED};
    FailingEntry<&PlatformCalls::RegDeleteValueA> delete_value_{ERROR_ACCESS_DENIED};
};

// An operation run against the laid-out keys: its result, and whether what
// it left is what its result promises (a success really done, a failure
// leaving the documented outputs).
struct Outcome {
    int result;
    bool as_promised;
};

TEST_F(HardRegistryFaults, EveryFailingCallGivesTheDocumentedFailureAndLeavesNothingOpen)
{
    using Operation = std::function<Outcome(RegistryHandle *)>;
    const auto value_of = [this](const std::string &path, const char *name) { return stored(user_, path, name); };
    const std::vector<std::pair<const char *, Operation>> operations = {
        {"get int",
         [](RegistryHandle *h) {
             // Both 42 and the default 7 keep the promise, but only 42 counts as success, so a run
             // without a fault cannot pass on the default.
             const int value = ZELRegGetInt(h, "Sub", "Count", 7);
             return Outcome{value == 42, value == 42 || value == 7};
         }},
        {"set int",
         [&](RegistryHandle *h) {
             const int result = ZELRegSetInt(h, "New\\Deep", "Count", 5);
             return Outcome{result, (value_of(kApp + "\\New\\Deep", "Count").status == ERROR_SUCCESS) == (result == 1)};
         }},
        {"vector",
         [](RegistryHandle *h) {
             // The repeated name and the three different defaults show that each result lands in
             // its own slot. If only the first read fails, the array is -1, -2, 42 and the call
             // may still return 1.
             const char *names[] = {"Count", "Missing", "Count"};
             int results[3] = {-1, -2, -3};
             const int result = ZELRegGetIntVec(h, "Sub", names, results, 3);
             // A read that fails leaves its default; the key opened or nothing is touched.
             const bool kept = (results[0] == 42 || results[0] == -1) && results[1] == -2 &&
                               (results[2] == 42 || results[2] == -3);
             return Outcome{result == 1 && results[0] == 42 && results[2] == 42,
                            result == 1 ? kept : results[0] == -1 && results[2] == -3};
         }},
        {"get string",
         [](RegistryHandle *h) {
             // Left uninitialised on purpose of the check: success or failure, the call has to
             // fill it with the value or the default before strcmp reads it.
             char text[16];
             const int result = ZELRegGetString(h, nullptr, "Name", "dflt", text, sizeof text);
             return Outcome{result, strcmp(text, result == 1 ? "value" : "dflt") == 0};
         }},
        {"get wide",
         [](RegistryHandle *h) {
             wchar_t text[16];
             const int result = ZELRegGetStringW(h, nullptr, L"Name", L"dflt", text, 16);
             return Outcome{result, wcscmp(text, result == 1 ? L"value" : L"dflt") == 0};
         }},
        {"set string",
         [&](RegistryHandle *h) {
             const int result = ZELRegSetString(h, "S", "Text", "abc");
             // Four bytes are compared, so the stored data must include the terminator.
             return Outcome{result, (value_of(kApp + "\\S", "Text").data == std::string("abc", 4)) == (result == 1)};
         }},
        {"set wide",
         [&](RegistryHandle *h) {
             const int result = ZELRegSetStringW(h, "S", L"Text", L"abc");
             return Outcome{result, (value_of(kApp + "\\S", "Text").status == ERROR_SUCCESS) == (result == 1)};
         }},
        {"enum keys",
         [](RegistryHandle *h) {
             // Impossible starting values reveal any write: a failed key enumeration must leave
             // both outputs untouched.
             char **list = reinterpret_cast<char **>(1);
             DWORD count = 99;
             const int result = ZELRegEnumKeys(h, "Keys", &list, &count);
             if (result != 1)
                 return Outcome{0, list == reinterpret_cast<char **>(1) && count == 99};
             return Outcome{1, take_list(list, count) == std::set<std::string>{"One", "Two", "Three"}};
         }},
        {"enum values",
         [](RegistryHandle *h) {
             // The same starting values, but the opposite rule: a failed value enumeration must
             // reset the outputs to null and 0.
             char **list = reinterpret_cast<char **>(1);
             DWORD count = 99;
             const int result = ZELRegEnumValue(h, nullptr, &list, &count);
             if (result != 1)
                 return Outcome{0, list == nullptr && count == 0};
             // The second walk stops at the first name it cannot read.
             const std::set<std::string> names = take_list(list, count);
             return Outcome{count == 1, names.empty() || names == std::set<std::string>{"Name"}};
         }},
        {"delete value",
         [&](RegistryHandle *h) {
             // Despite its name, this call removes a value; with a null subkey it is one of the
             // handle's own key.
             const int result = ZELRegDeleteKey(h, nullptr, "Name");
             return Outcome{result, (value_of(kApp, "Name").status == ERROR_FILE_NOT_FOUND) == (result == 1)};
         }},
        {"delete subkey",
         [&](RegistryHandle *h) {
             const int result = ZELRegDelete(h, "Leaf");
             return Outcome{result, exists(user_, kApp + "\\Leaf") == (result != 1)};
         }},
    };
    for (const auto &[name, operation] : operations) {
        SCOPED_TRACE(name);
        // Runs the body again and again with one call or allocation failing each time; in a run
        // where nothing failed, plan_.failed() is empty.
        plan_.each_call_in_turn([&] {
            lay_out(); // through the real registry, not counted
            heap_.clear();
            FailingRegistry::keys_open = 0;
            RegistryHandle *handle = ZELRegOpen("App", 0);
            // Opening the handle can be the step that fails. There is then no operation to judge,
            // but the leak checks below still apply.
            const Outcome outcome = handle != nullptr ? operation(handle) : Outcome{0, true};
            ZELRegClose(handle);
            SCOPED_TRACE(plan_.failed());
            EXPECT_TRUE(outcome.as_promised);
            // Success is demanded only without a fault, as a fault need not prevent it: value
            // enumeration may still report its count of 1 after its second walk stopped early.
            if (plan_.failed().empty()) {
                EXPECT_EQ(outcome.result, 1) << "nothing failed";
            }
            // Checked only after the handle is closed, since until then its own key and block are
            // legitimately held.
            EXPECT_EQ(FailingRegistry::keys_open, 0) << "a key left open";
            EXPECT_TRUE(heap_.live().empty()) << "a block left";
        });
    }
    RecordProperty("faults", int(plan_.injected));
}

} // namespace
