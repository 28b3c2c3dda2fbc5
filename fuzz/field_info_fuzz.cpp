// Reads any byte string as a connection's stored field information. Nothing may crash or
// allocate by a count read from the input, and what was read must read back the same: the
// string form of the entries read is a fixed point of reading and writing.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "support/FieldInfoStorage.h"

using namespace kubrix;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    TFieldInfoStorage storage;
    storage.SetAsString(input);
    // Every entry takes a whole record of the input.
    if (static_cast<std::size_t>(storage.MainCount()) * TFieldInfo::RecordSize > size) std::abort();
    std::size_t records = 0;
    for (int i = 0; i < storage.MainCount(); ++i) {
        TFieldInfo main;
        storage.GetFieldInfoM(i, main);
        if (main.Name.size() > 255 || main.DisplayLabel.size() > 255) std::abort();
        // The last entry of a name and shape is the one found.
        const int found = storage.IndexOf(main.Name, static_cast<TFieldType>(main.DataType), main.Precision, main.Size);
        if (found < i) std::abort();
        records += 1 + static_cast<std::size_t>(storage.Count(i));
    }
    if (records * TFieldInfo::RecordSize > size) std::abort();

    const std::string once = storage.GetAsString();
    TFieldInfoStorage again;
    again.SetAsString(once);
    if (again.MainCount() != storage.MainCount() || again.GetAsString() != once) std::abort();

    // Dropping the sub-entries of each entry leaves only the mains.
    for (int i = 0; i < again.MainCount(); ++i) again.Clear(i);
    if (again.GetAsString().size() != static_cast<std::size_t>(again.MainCount()) * (TFieldInfo::RecordSize + 4))
        std::abort();
    return 0;
}
