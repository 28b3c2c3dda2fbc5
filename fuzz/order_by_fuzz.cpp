// Orders a small dataset by any OrderBy text. A text either orders the records or is refused
// with a message, leaving the text and the order as they were; an order, once taken, is the
// same whatever order the records had before (an empty text keeps the order there is).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "dataset/QelODBCClient.h"

using namespace kubrix;

namespace {

struct SmallDataset {
    SmallDataset() {
        ds.FieldDefs().Add("Id", ftInteger, 0);
        ds.FieldDefs().Add("Region", ftString, 6);
        ds.FieldDefs().Add("Year", ftInteger, 0);
        ds.FieldDefs().Add("Amount", ftFloat, 0);
        ds.FieldDefs().Add("Day", ftDateTime, 0);
        ds.FieldDefs().Add("Note", ftMemo, 0);
        ds.FieldDefs().Add("Код", ftString, 4);
        ds.Open();
        const char* regions[] = {"N", "Юг", "E'", "", "юг"};
        for (int i = 0; i < 9; ++i) {
            ds.AddRecord();
            const int r = ds.RealRecordCount() - 1;
            const auto& f = ds.Fields();
            ds.SetFieldValueInBuffer(f[0], r, Variant::FromInt32(i));
            ds.SetFieldValueInBuffer(f[1], r, i == 5 ? Variant::Null() : Variant::FromAnsi(regions[i % 5]));
            ds.SetFieldValueInBuffer(f[2], r, Variant::FromInt32(2019 + i % 3));
            ds.SetFieldValueInBuffer(f[3], r, i == 4 ? Variant::Null() : Variant::FromDouble(i % 4 * 1.5 - 2));
            ds.SetFieldValueInBuffer(f[4], r, Variant::FromDate(45000 + i % 2));
            ds.SetFieldValueInBuffer(f[5], r, i == 7 ? Variant::Null() : Variant::FromAnsi(i % 2 ? "a%b" : "Б"));
            ds.SetFieldValueInBuffer(f[6], r, Variant::FromAnsi(i % 3 ? "ё" : "е"));
        }
    }
    TQelODBCClient ds;
};

std::vector<int> Ids(TQelODBCClient& ds) {
    std::vector<int> ids;
    TField* id = ds.FieldByName("Id");
    for (ds.First(); !ds.Eof(); ds.Next()) ids.push_back(id->AsInteger());
    return ids;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    SmallDataset small;
    TQelODBCClient& ds = small.ds;
    const std::string text(reinterpret_cast<const char*>(data), size);
    ds.SetOrderBy("Year DESC");
    const std::vector<int> before = Ids(ds);
    try {
        ds.SetOrderBy(text);
    } catch (const std::exception& e) {
        if (e.what()[0] == '\0') std::abort();
        if (ds.OrderBy() != "Year DESC" || Ids(ds) != before) std::abort();
        return 0;
    }
    const std::vector<int> ordered = Ids(ds);
    if (ordered.size() != before.size()) std::abort();
    // An empty text orders nothing: the records keep the order they have.
    if (text.empty()) {
        if (ordered != before) std::abort();
        return 0;
    }
    // From another starting order the same text gives the same records in the same order.
    ds.SetOrderBy("Id DESC");
    ds.SetOrderBy(text);
    if (Ids(ds) != ordered) std::abort();
    return 0;
}
