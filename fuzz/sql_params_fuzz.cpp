// Turns the ":name" markers of any SQL text into parameters over a small dataset, and fills
// them from a record and from the edit buffer. The first byte chooses whether a handler
// supplies unknown names and whether parameters are appended. A text either converts, with one
// "?" for each marker and each name a field's (or the handler's), or fails with a message.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>

#include "dataset/QelODBCClient.h"
#include "odbc/ODBCQuery.h"

using namespace kubrix;

namespace {

struct SmallDataset {
    SmallDataset() {
        ds.FieldDefs().Add("id", ftInteger, 0);
        ds.FieldDefs().Add("name", ftString, 8);
        ds.FieldDefs().Add("Сумма", ftFloat, 0);
        ds.FieldDefs().Add("note", ftMemo, 0);
        ds.FieldDefs().Add("day", ftDateTime, 0);
        ds.Open();
        for (int i = 0; i < 3; ++i) {
            ds.AddRecord();
            const auto& f = ds.Fields();
            ds.SetFieldValueInBuffer(f[0], i, Variant::FromInt32(i + 1));
            ds.SetFieldValueInBuffer(f[1], i, i == 1 ? Variant::Null() : Variant::FromAnsi("имя"));
            ds.SetFieldValueInBuffer(f[2], i, Variant::FromDouble(i * 2.5));
            ds.SetFieldValueInBuffer(f[3], i, Variant::FromAnsi(i ? "memo" : ""));
            ds.SetFieldValueInBuffer(f[4], i, Variant::FromDate(45000 + i));
        }
    }
    TQelODBCClient ds;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const bool handler = data[0] & 1;
    const bool append = data[0] & 2;
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    SmallDataset small;
    TQelODBCClient& ds = small.ds;
    int handled = 0;
    if (handler) ds.OnGetParamValue = [&handled](TQelODBCClient&, int, TQelODBCParam&) { ++handled; };
    TQelODBCQuery statement;
    statement.Parameters().Add().SetName("first");
    std::string sql;
    try {
        sql = ds.PrepareParams(text, statement, append);
    } catch (const std::exception& e) {
        if (handler || e.what()[0] == '\0') std::abort();
        return 0;
    }
    const int kept = append ? 1 : 0;
    TQelODBCParams& params = statement.Parameters();
    const auto marks = [](const std::string& s) { return std::count(s.begin(), s.end(), '?'); };
    if (marks(sql) != marks(text) + (params.Count() - kept) || sql.size() > text.size()) std::abort();
    for (int i = kept; i < params.Count(); ++i) {
        const std::string& name = params[i].GetName();
        if (name.empty() || text.find(":" + name) == std::string::npos) std::abort();
    }
    // Values from each record, then from the edit buffer of a record being edited.
    for (int r = 0; r < ds.RealRecordCount(); ++r) {
        ds.SetRecordPos(r);
        ds.SetParams(statement);
    }
    ds.First();
    ds.Edit();
    ds.FieldByName("name")->SetAsString("новое");
    for (int i = 0; i < params.Count(); ++i) ds.SetParamValue(params[i]);
    ds.Cancel();
    if (handler && handled != (ds.RealRecordCount() + 1) * params.Count()) std::abort();
    return 0;
}
