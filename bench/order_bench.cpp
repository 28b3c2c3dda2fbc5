// Ordering, key indexes and totals of the in-memory dataset on 1 000 000 records (or the
// count given as the first argument):
//  - OrderBy on one text key and on one numeric key, each beside a plain std::sort of the
//    same keys extracted from the records, with the same comparison and the same ties;
//  - building a key index with every key distinct and with 100 distinct keys;
//  - CalcTotals over two total fields, and one posted edit that updates the totals.
#include <algorithm>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "dataset/ClientIndex.h"
#include "dataset/Collation.h"
#include "dataset/FieldCompare.h"
#include "dataset/ODBCFields.h"
#include "dataset/QelODBCClient.h"
#include "support/ValueCodec.h"

using namespace kubrix;

namespace {

// Processor time of this process: the machine is shared, so wall time says little.
struct Clock {
    using time_point = double;
    // Reports the CPU time of the whole process, all threads included, in milliseconds as a
    // double. The time_point alias lets the timing code below read like a std::chrono clock.
    static double now() {
        timespec ts;
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
        return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
    }
};

// Both points are already in milliseconds, so the span is a plain difference.
double Ms(double a, double b) { return b - a; }

// The records in a fresh random order, so every sort starts from the same kind of input.
void Shuffle(TQelODBCClient& ds, std::mt19937& rng) {
    // Copies the record pointers, shuffles the copy and hands it back through Arrange. Each
    // ordering and index build below therefore starts from a random arrangement, and it is the
    // same on every run because the generator is seeded with a fixed value.
    std::vector<TMemoryRecord*> records = ds.Records();
    std::shuffle(records.begin(), records.end(), rng);
    ds.Store().Arrange(std::move(records));
}

// Builds a word of 2 to 5 syllables, since n = 2 + rng() % 4, drawn from 20 entries. The entries
// mix Cyrillic (with ё) and Latin, and some are capitalised, so the locale comparison has real
// work to do.
std::string Word(std::mt19937& rng) {
    static const char* syllables[] = {"ка", "ли", "но", "жу", "ё",  "ра", "Ве", "то", "ша", "ми",
                                      "Де", "ло", "ю",  "за", "ре", "Ан", "ol", "Ma", "ri", "ее"};
    std::string w;
    const int n = 2 + static_cast<int>(rng() % 4);
    for (int i = 0; i < n; ++i) w += syllables[rng() % 20];
    return w;
}

}  // namespace

int main(int argc, char** argv) {
    const int records = argc > 1 ? std::atoi(argv[1]) : 1000000;
    SetCollationLocale("ru_RU");
    // A fixed seed makes the records, the shuffles and so the timings repeatable.
    std::mt19937 rng(2024);

    TQelODBCClient ds;
    // Sets the name, sets the size only when it is nonzero, and attaches the field to ds. All of
    // this happens before Open. Returning the concrete pointer type lets qty and price call
    // Setcalc_total later.
    auto addField = [&](auto* f, const char* name, int size) {
        f->SetFieldName(name);
        if (size) f->SetSize(size);
        f->SetDataSet(&ds);
        return f;
    };
    TField* name = addField(new TQelODBCStringField(&ds), "NAME", 20);
    TField* amount = addField(new TQelODBCIntegerField(&ds), "AMOUNT", 0);
    auto* qty = addField(new TQelODBCIntegerField(&ds), "QTY", 0);
    auto* price = addField(new TQelODBCBCDField(&ds), "PRICE", 2);
    TField* id = addField(new TQelODBCIntegerField(&ds), "ID", 0);
    TField* region = addField(new TQelODBCIntegerField(&ds), "REGION", 0);
    ds.Open();

    auto t0 = Clock::now();
    ds.SetCapacity(records);
    // Names come from a pool of 50 000 words. With 1 000 000 records many names repeat, so ties,
    // broken by RecordID, are common.
    std::vector<std::string> words(50000);
    for (auto& w : words) w = Word(rng);
    for (int i = 0; i < records; ++i) {
        ds.AddRecord();
        // Every 50th record keeps NAME empty (20 000 of 1 000 000), so the nulls-first rule is
        // exercised.
        if (i % 50 != 0) ds.SetFieldValueInBuffer(name, i, Variant::FromAnsi(words[rng() % words.size()]));
        // Values range from -1 000 000 to 999 999, so negative numbers are ordered too.
        ds.SetFieldValueInBuffer(amount, i, Variant::FromInt32(static_cast<std::int32_t>(rng() % 2000000) - 1000000));
        ds.SetFieldValueInBuffer(qty, i, Variant::FromInt32(static_cast<std::int32_t>(rng() % 100)));
        ds.SetFieldValueInBuffer(price, i, Variant::FromCurrency(Currency{static_cast<std::int64_t>(rng() % 100000) * 100}));
        ds.SetFieldValueInBuffer(id, i, Variant::FromInt32(i));
        // REGION = i % 100 gives exactly 100 distinct keys for the index test.
        ds.SetFieldValueInBuffer(region, i, Variant::FromInt32(i % 100));
    }
    auto t1 = Clock::now();
    std::printf("records: %d (filled in %.0f ms; all times are processor time), collation locale \"%s\"\n", records, Ms(t0, t1), CollationLocale().c_str());

    // ---- ordering
    // The plain sorts take the keys out of the records into an array and sort it with the
    // comparison the dataset's order is defined by (nulls first, RecordID on ties).
    {
        Shuffle(ds, rng);
        // A field's slot begins at this offset in each record's Data. As the code below reads it,
        // slot[0] is the presence byte and the value follows it.
        const std::int32_t ofs = AsODBCField(name)->GetDataOfs();
        const TValueCodec codec(ftString, name->Size());
        struct Text {
            std::string_view text;
            std::uint8_t present;
            std::int32_t id;
        };
        auto p0 = Clock::now();
        std::vector<Text> plain(ds.Records().size());
        for (std::size_t i = 0; i < plain.size(); ++i) {
            const std::uint8_t* slot = ds.Records()[i]->Data + ofs;
            // The text is held as a string_view, so the records must stay in place until the sort
            // ends. The timed span p0–p1 includes this extraction.
            plain[i] = {codec.Text(slot), slot[0], ds.Records()[i]->RecordID};
        }
        // Absent values (present 0) come first. Present values compare by locale, and RecordID
        // breaks any remaining tie, so the order is total and matches the dataset's.
        std::sort(plain.begin(), plain.end(), [](const Text& a, const Text& b) {
            if (a.present != b.present) return a.present < b.present;
            if (a.present)
                if (int c = CompareTextByLocale(a.text, b.text, true)) return c < 0;
            return a.id < b.id;
        });
        auto p1 = Clock::now();
        // The same with the collation keys made first (what the dataset does).
        struct Keyed {
            std::size_t key;
            std::int32_t id;
        };
        // All keys live in one string, and each entry stores an offset rather than a pointer
        // because the arena reallocates as it grows. The prefix '\1' for null and '\2' for present
        // makes nulls sort first under strcmp, and the '\0' ends each key.
        std::string arena;
        std::vector<Keyed> keyed(ds.Records().size());
        auto k0 = Clock::now();
        for (std::size_t i = 0; i < keyed.size(); ++i) {
            const std::uint8_t* slot = ds.Records()[i]->Data + ofs;
            keyed[i] = {arena.size(), ds.Records()[i]->RecordID};
            arena += slot[0] ? '\2' : '\1';
            if (slot[0]) AppendCollationKey(codec.Text(slot), true, arena);
            arena += '\0';
        }
        const char* base = arena.data();
        // The data pointer is taken only after the arena stops growing. strcmp orders the keys,
        // and the id breaks ties.
        std::sort(keyed.begin(), keyed.end(), [base](const Keyed& a, const Keyed& b) {
            if (int c = std::strcmp(base + a.key, base + b.key)) return c < 0;
            return a.id < b.id;
        });
        auto k1 = Clock::now();
        // The order is cleared first, so the timed call orders from scratch.
        ds.SetOrderBy("");
        auto o0 = Clock::now();
        ds.SetOrderBy("NAME");
        auto o1 = Clock::now();
        bool same = true;
        // Checks the dataset's order and the collation-key sort against the plain sort, stopping
        // at the first mismatch.
        for (std::size_t i = 0; i < plain.size() && same; ++i)
            same = ds.Records()[i]->RecordID == plain[i].id && keyed[i].id == plain[i].id;
        std::printf("OrderBy text key NAME      %7.0f ms | plain std::sort, locale comparison %7.0f ms (ratio %.2f) | "
                    "plain std::sort of collation keys %7.0f ms (ratio %.2f) | same order: %s\n",
                    Ms(o0, o1), Ms(p0, p1), Ms(o0, o1) / Ms(p0, p1), Ms(k0, k1), Ms(o0, o1) / Ms(k0, k1), same ? "yes" : "NO");
    }
    {
        Shuffle(ds, rng);
        const std::int32_t ofs = AsODBCField(amount)->GetDataOfs();
        const TValueCodec codec(ftInteger, 0);
        // This is the order function the comparator below uses. It receives the address of the
        // copied value, the same bytes that follow the presence byte in a slot.
        const TValueCodec::TValueOrder order = codec.OrderFunction(true);
        struct Number {
            std::int32_t value;
            std::uint8_t present;
            std::int32_t id;
        };
        auto p0 = Clock::now();
        std::vector<Number> plain(ds.Records().size());
        for (std::size_t i = 0; i < plain.size(); ++i) {
            const std::uint8_t* slot = ds.Records()[i]->Data + ofs;
            plain[i].present = slot[0];
            // Copies the 4 value bytes instead of reading through a cast, because slot + 1 need
            // not be aligned.
            std::memcpy(&plain[i].value, slot + 1, 4);
            plain[i].id = ds.Records()[i]->RecordID;
        }
        std::sort(plain.begin(), plain.end(), [&](const Number& a, const Number& b) {
            if (a.present != b.present) return a.present < b.present;
            if (a.present)
                if (int c = order(reinterpret_cast<const std::uint8_t*>(&a.value),
                                  reinterpret_cast<const std::uint8_t*>(&b.value), codec))
                    return c < 0;
            return a.id < b.id;
        });
        auto p1 = Clock::now();
        ds.SetOrderBy("");
        auto o0 = Clock::now();
        ds.SetOrderBy("AMOUNT");
        auto o1 = Clock::now();
        bool same = true;
        for (std::size_t i = 0; i < plain.size() && same; ++i) same = ds.Records()[i]->RecordID == plain[i].id;
        std::printf("OrderBy numeric key AMOUNT %7.0f ms | plain std::sort, same comparison %7.0f ms (ratio %.2f) | same order: %s\n",
                    Ms(o0, o1), Ms(p0, p1), Ms(o0, o1) / Ms(p0, p1), same ? "yes" : "NO");
    }

    // ---- key index
    struct Key {
        const char* label;
        TField* field;
    };
    // Two extremes: ID gives 1 000 000 groups and REGION gives 100.
    for (const Key& key : {Key{"1 000 000 distinct keys (ID)", id}, Key{"100 distinct keys (REGION)", region}}) {
        Shuffle(ds, rng);
        TQelODBCClientIndex index;
        index.SetData(&ds);
        auto i0 = Clock::now();
        // Setting the field name is what builds the index, so only this call is timed.
        index.SetFieldName(key.field->FieldName());
        auto i1 = Clock::now();
        std::printf("key index build, %-30s %8.0f ms   groups %zu\n", key.label, Ms(i0, i1), index.Groups().size());
        // Detaches the index from ds before the index is destroyed at the end of the iteration.
        index.SetData(nullptr);
    }

    // ---- totals
    qty->Setcalc_total(true);
    price->Setcalc_total(true);
    auto c0 = Clock::now();
    ds.CalcTotals();
    auto c1 = Clock::now();
    // The total is read before and after one edit that adds 5 to QTY of the first record. If Post
    // updates the totals, after equals before plus 5.
    Variant before, after;
    ds.GetTotal(qty, before);
    ds.First();
    ds.Edit();
    qty->SetAsInteger(qty->AsInteger() + 5);
    // Only Post is timed, not Edit or the assignment.
    auto e0 = Clock::now();
    ds.Post();
    auto e1 = Clock::now();
    ds.GetTotal(qty, after);
    std::printf("CalcTotals, 2 total fields %8.1f ms;   one posted edit with totals %8.3f ms (total %s -> %s)\n", Ms(c0, c1),
                Ms(e0, e1), before.ToAnsi().c_str(), after.ToAnsi().c_str());
    return 0;
}
