// Whether a module in memory is the image of a held file: its headers and
// the raw data of its read-only sections as the loader maps them.  Names
// cannot tell: after a rename, the module's file name and its mapped file's
// name are the old path, which may now open as another file.
#include <windows.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "base/memory.h"
#include "loader/loader.h"

namespace zel {

namespace {

// The held file's bytes, read through its handle (the trust service may have
// moved its position).  A file too large to hold in memory is not compared.
struct FileBytes {
    BYTE *bytes = nullptr;
    size_t size = 0;
    FileBytes() = default;
    ~FileBytes() { release(bytes); }
    FileBytes(const FileBytes &) = delete;
    FileBytes &operator=(const FileBytes &) = delete;

    bool read(HANDLE file)
    {
        LARGE_INTEGER length;
        if (!platform.GetFileSizeEx(file, &length) || length.QuadPart <= 0 || length.QuadPart > (1LL << 31))
            return false;
        size = size_t(length.QuadPart);
        bytes = static_cast<BYTE *>(allocate(size));
        if (bytes == nullptr)
            return false;
        for (size_t done = 0; done < size;) {
            OVERLAPPED at = {};
            at.Offset = DWORD(done);
            DWORD read = 0;
            if (!platform.ReadFile(file, bytes + done, DWORD(size - done), &read, &at) || read == 0)
                return false;
            done += read;
        }
        return true;
    }

    template <class T> T *at(size_t offset, size_t count = 1) const
    {
        return offset <= size && count <= (size - offset) / sizeof(T) ? reinterpret_cast<T *>(bytes + offset)
                                                                       : nullptr;
    }
};

// The file's layout, every offset checked against the file's size.
struct Layout {
    const FileBytes &file;
    IMAGE_NT_HEADERS64 *nt = nullptr;
    IMAGE_SECTION_HEADER *sections = nullptr;
    WORD section_count = 0;

    explicit Layout(const FileBytes &bytes) : file(bytes) {}

    bool parse()
    {
        const auto *dos = file.at<IMAGE_DOS_HEADER>(0);
        if (dos == nullptr || dos->e_magic != IMAGE_DOS_SIGNATURE || dos->e_lfanew < 0)
            return false;
        nt = file.at<IMAGE_NT_HEADERS64>(size_t(dos->e_lfanew));
        if (nt == nullptr || nt->Signature != IMAGE_NT_SIGNATURE ||
            nt->OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR64_MAGIC)
            return false;
        const size_t table = size_t(dos->e_lfanew) + offsetof(IMAGE_NT_HEADERS64, OptionalHeader) +
                             nt->FileHeader.SizeOfOptionalHeader;
        section_count = nt->FileHeader.NumberOfSections;
        sections = file.at<IMAGE_SECTION_HEADER>(table, section_count);
        return sections != nullptr && nt->OptionalHeader.SizeOfHeaders <= file.size &&
               table + section_count * sizeof(IMAGE_SECTION_HEADER) <= nt->OptionalHeader.SizeOfHeaders;
    }

    static DWORD mapped_size(const IMAGE_SECTION_HEADER &section)
    {
        const DWORD raw = section.SizeOfRawData;
        return section.Misc.VirtualSize != 0 && section.Misc.VirtualSize < raw ? section.Misc.VirtualSize : raw;
    }

    // The file offset of `bytes` bytes at an address of the image, when all
    // of them lie in one section's raw data.
    BYTE *at_address(uint64_t address, size_t bytes) const
    {
        for (WORD i = 0; i < section_count; ++i) {
            const IMAGE_SECTION_HEADER &section = sections[i];
            const uint64_t start = section.VirtualAddress, end = start + mapped_size(section);
            if (address >= start && address + bytes <= end && address + bytes >= address)
                return file.at<BYTE>(section.PointerToRawData + size_t(address - start), bytes);
        }
        return nullptr;
    }

    const IMAGE_DATA_DIRECTORY *directory(int index) const
    {
        return index < int(nt->OptionalHeader.NumberOfRvaAndSizes) ? &nt->OptionalHeader.DataDirectory[index]
                                                                    : nullptr;
    }

    // The file's bytes as the loader leaves them at `base`: every address
    // that the relocation table names moved by the same distance.  False for
    // a table the loader would read otherwise than this.
    bool relocate(uintptr_t base) const
    {
        const uint64_t delta = uint64_t(base) - nt->OptionalHeader.ImageBase;
        const IMAGE_DATA_DIRECTORY *table = directory(IMAGE_DIRECTORY_ENTRY_BASERELOC);
        if (delta == 0 || table == nullptr || table->Size == 0)
            return true;
        for (DWORD offset = 0; offset + sizeof(IMAGE_BASE_RELOCATION) <= table->Size;) {
            const auto *block = reinterpret_cast<const IMAGE_BASE_RELOCATION *>(
                at_address(uint64_t(table->VirtualAddress) + offset, sizeof(IMAGE_BASE_RELOCATION)));
            if (block == nullptr || block->SizeOfBlock < sizeof(IMAGE_BASE_RELOCATION) ||
                block->SizeOfBlock > table->Size - offset)
                return false;
            const size_t entries = (block->SizeOfBlock - sizeof(IMAGE_BASE_RELOCATION)) / sizeof(WORD);
            const auto *entry = reinterpret_cast<const WORD *>(at_address(
                uint64_t(table->VirtualAddress) + offset + sizeof(IMAGE_BASE_RELOCATION), entries * sizeof(WORD)));
            if (entry == nullptr && entries != 0)
                return false;
            for (size_t i = 0; i < entries; ++i) {
                const uint64_t address = uint64_t(block->VirtualAddress) + (entry[i] & 0xFFF);
                switch (entry[i] >> 12) {
                case IMAGE_REL_BASED_ABSOLUTE:
                    break;
                case IMAGE_REL_BASED_DIR64:
                    if (BYTE *value = at_address(address, 8)) {
                        uint64_t moved;
                        memcpy(&moved, value, 8);
                        moved += delta;
                        memcpy(value, &moved, 8);
                    }
                    break;
                case IMAGE_REL_BASED_HIGHLOW:
                    if (BYTE *value = at_address(address, 4)) {
                        uint32_t moved;
                        memcpy(&moved, value, 4);
                        moved += uint32_t(delta);
                        memcpy(value, &moved, 4);
                    }
                    break;
                default:
                    return false;
                }
            }
            offset += block->SizeOfBlock;
        }
        return true;
    }

    // Whether the loader writes the byte at this address when it binds the
    // module: the import address tables, and the pointers of the load
    // configuration that it fills (security cookie, control-flow guard).
    bool written_by_loader(uint64_t address) const
    {
        const auto within = [address](uint64_t start, uint64_t bytes) {
            return address >= start && address - start < bytes;
        };
        if (const IMAGE_DATA_DIRECTORY *iat = directory(IMAGE_DIRECTORY_ENTRY_IAT))
            if (within(iat->VirtualAddress, iat->Size))
                return true;
        if (const IMAGE_DATA_DIRECTORY *imports = directory(IMAGE_DIRECTORY_ENTRY_IMPORT))
            for (uint64_t at = imports->VirtualAddress;; at += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
                const auto *descriptor = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR *>(
                    at_address(at, sizeof(IMAGE_IMPORT_DESCRIPTOR)));
                if (descriptor == nullptr || descriptor->Name == 0 || descriptor->FirstThunk == 0)
                    break;
                const DWORD names = descriptor->OriginalFirstThunk != 0 ? descriptor->OriginalFirstThunk
                                                                        : descriptor->FirstThunk;
                uint64_t thunks = 0;
                while (const BYTE *thunk = at_address(uint64_t(names) + thunks * 8, 8)) {
                    uint64_t value;
                    memcpy(&value, thunk, 8);
                    if (value == 0)
                        break;
                    ++thunks;
                }
                if (within(descriptor->FirstThunk, thunks * 8))
                    return true;
            }
        if (const IMAGE_DATA_DIRECTORY *config = directory(IMAGE_DIRECTORY_ENTRY_LOAD_CONFIG)) {
            const BYTE *fields = at_address(config->VirtualAddress, sizeof(DWORD));
            DWORD size = 0;
            if (fields != nullptr)
                memcpy(&size, fields, sizeof size);
            fields = at_address(config->VirtualAddress, size);
            // Offsets in the 64-bit configuration of the slots the loader fills.
            constexpr size_t kSlots[] = {0x58, 0x70, 0x78, 0xD8, 0xE8, 0x118, 0x120, 0x128, 0x138};
            for (size_t slot : kSlots)
                if (fields != nullptr && slot + 8 <= size) {
                    uint64_t pointer;
                    memcpy(&pointer, fields + slot, 8);
                    if (pointer != 0 && within(pointer - nt->OptionalHeader.ImageBase, 8))
                        return true;
                }
        }
        return false;
    }
};

} // namespace

bool image_matches_file(HMODULE module, HANDLE file)
{
    FileBytes bytes;
    Layout layout(bytes);
    if (!bytes.read(file) || !layout.parse())
        return false;
    const auto *image = reinterpret_cast<const BYTE *>(module);
    const auto *image_dos = reinterpret_cast<const IMAGE_DOS_HEADER *>(image);
    const auto *image_nt = reinterpret_cast<const IMAGE_NT_HEADERS64 *>(image + image_dos->e_lfanew);
    const IMAGE_OPTIONAL_HEADER64 &optional = layout.nt->OptionalHeader;
    const size_t base_field = size_t(image_dos->e_lfanew) + offsetof(IMAGE_NT_HEADERS64, OptionalHeader.ImageBase);
    if (image_dos->e_lfanew != reinterpret_cast<const IMAGE_DOS_HEADER *>(bytes.bytes)->e_lfanew ||
        optional.SizeOfHeaders < base_field + 8 ||
        image_nt->OptionalHeader.SizeOfHeaders != optional.SizeOfHeaders ||
        image_nt->OptionalHeader.SizeOfImage != optional.SizeOfImage)
        return false;

    // The headers as the file holds them, but for the base the loader
    // records where it placed the image.
    if (memcmp(image, bytes.bytes, base_field) != 0 ||
        memcmp(image + base_field + 8, bytes.bytes + base_field + 8, optional.SizeOfHeaders - base_field - 8) != 0)
        return false;

    if (!layout.relocate(uintptr_t(module)))
        return false;
    for (WORD i = 0; i < layout.section_count; ++i) {
        const IMAGE_SECTION_HEADER &section = layout.sections[i];
        // Writable sections change as the module runs; unreadable ones cannot
        // be read.  The headers, compared above, hold their places.
        if ((section.Characteristics & IMAGE_SCN_MEM_WRITE) != 0 || (section.Characteristics & IMAGE_SCN_MEM_READ) == 0)
            continue;
        const DWORD length = Layout::mapped_size(section);
        const BYTE *raw = bytes.at<BYTE>(section.PointerToRawData, length);
        if (raw == nullptr || uint64_t(section.VirtualAddress) + length > optional.SizeOfImage)
            return false;
        const BYTE *mapped = image + section.VirtualAddress;
        if (memcmp(mapped, raw, length) == 0)
            continue;
        for (DWORD at = 0; at < length; ++at)
            if (mapped[at] != raw[at] && !layout.written_by_loader(uint64_t(section.VirtualAddress) + at))
                return false;
    }
    return true;
}

} // namespace zel
