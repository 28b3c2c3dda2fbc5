/*
 * Runs the export command. It reads and checks the options, then connects, runs the SQL and lays
 * out the pivot from the field lists and an optional state file. It then writes the grid as csv,
 * text, html or xlsx, or with --drill the records behind one cell, to a file or to standard
 * output. Bad options end with 2 and the usage before anything is read; failures once connecting
 * has begun end with 1 and the exception's text. The steps keep a fixed order: load, Config, state
 * file, the check that a field is placed, save, drill, write.
 */
#include "Export.h"

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <string>

#include "Demo.h"
#include "XlsxExport.h"
#include "session/GridExport.h"
#include "session/KubrixDataSet.h"
#include "session/KubrixSession.h"
#include "session/RecordsExport.h"
#include "pivot/DataSettings.h"
#include "pivot/Kubrix.h"
#include "support/Errors.h"
#include "support/ScopeGuard.h"
#include "support/Text.h"
#include "support/Timings.h"

namespace kubrix::app {
namespace {

// After "usage: kubrix export" or "usage: kubrix-export", which are equally long.
constexpr const char* kUsage =
    " [--connect CONNSTR] --sql SQL [--rows LIST] [--cols LIST] [--data LIST]\n"
    "                     [--agg LIST] [--show LIST] [--captions LIST]\n"
    "                     [--data-place X|Y] [--data-index N] [--state FILE] [--save-state FILE]\n"
    "                     [--format csv|text|html|xlsx] [--output FILE] [--numbers] [--drill ROW,COL] [--timings]\n"
    "                     [--memory-limit MB]\n"
    "LIST: field names, each followed by \";\" (\"region;manager;\")\n"
    "csv writes numbers as programs read them (1234.50); text and html as the locale does;\n"
    "xlsx writes a workbook with the sums as numbers and the subtotal lines in italic\n"
    "--agg, --show, --captions: one entry per --data field, in its order, each followed by \";\"\n"
    "(an empty one keeps the default): aggregates sum (the default), count, avg, min, max, distinct;\n"
    "shown as value (the default), total, row or column (the share of that total); captions\n"
    "--drill ROW,COL: instead of the grid, the records behind the data or total cell at line ROW\n"
    "and cell COL of the output without --numbers (from 0, header lines included), as kubrix records\n"
    "--memory-limit MB: a load that would fill more stops with an error (default: half of the\n"
    "physical memory)\n"
    "--timings: where the time went, on standard error (the driver's execute and fetch calls apart)\n"
    "At least one field must be placed, by the lists or by the --state file.\n";

// The options as given: values holds each option that takes a value, by its name, and a repeated
// option keeps its last value, since Parse overwrites the entry; the two flags take no value and
// stand apart.
struct Options {
    std::map<std::string, std::string> values;
    bool numbers = false;
    bool timings = false;
    bool has(const char* k) const { return values.count(k) != 0; }
    // An absent option gives def, so a missing list reads as an empty string and a missing
    // --format as csv where the caller passes it.
    std::string get(const char* k, const std::string& def = {}) const {
        auto it = values.find(k);
        return it == values.end() ? def : it->second;
    }
};

// Each option followed by a value; Parse steps over that value, so a value that looks like an
// option, as in --sql "--help", is not read as one.
constexpr const char* kWithValue[] = {"--connect", "--sql",        "--rows",   "--cols",       "--data",
                                     "--agg",     "--show",       "--captions", "--data-place", "--data-index",
                                     "--state",   "--save-state", "--format", "--output",     "--drill",
                                     "--memory-limit"};

bool TakesValue(const std::string& a) {
    for (const char* k : kWithValue)
        if (a == k) return true;
    return false;
}

enum class ParseResult { Run, Help, Error };

// Two passes: the first looks only for help, so that --help answers even beside an unknown or
// incomplete option; the second fills o and stops at the first argument it does not know. argv
// holds the options alone from index 0: a program name there would be an unknown argument.
ParseResult Parse(int argc, char** argv, Options& o, std::string& error) {
    // Asked for help anywhere among the options, the usage is all the answer.
    for (int i = 0; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") return ParseResult::Help;
        // Skipping the value keeps "--sql -h" from being taken as a call for help.
        if (TakesValue(a)) ++i;
    }
    for (int i = 0; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--numbers") {
            o.numbers = true;
            continue;
        }
        if (a == "--timings") {
            o.timings = true;
            continue;
        }
        if (!TakesValue(a)) {
            error = "unknown argument: " + a;
            return ParseResult::Error;
        }
        // An option that takes a value but comes last, as in a trailing "--sql", has nothing to
        // take.
        if (i + 1 >= argc) {
            error = "missing value for " + a;
            return ParseResult::Error;
        }
        // A repeated option overwrites the earlier value: "--rows a; --rows b;" keeps "b;".
        o.values[a] = argv[++i];
    }
    if (!o.has("--sql")) {
        error = "--sql is required";
        return ParseResult::Error;
    }
    // A query of blanks only, such as "   ", gets its own message rather than running.
    if (Trim(o.get("--sql")).empty()) {
        error = "--sql is blank: give the query to run";
        return ParseResult::Error;
    }
    return ParseResult::Run;
}

//! A name after the last ";" of a list is not placed; said, so that it is not lost unnoticed.
void WarnUnclosedList(const Options& o, const char* option, const char* program) {
    const std::string list = o.get(option);
    const std::size_t last = list.rfind(';');
    // Example: "region;manager" gives the tail "manager"; "region;" and an empty list give an
    // empty tail and no warning; a list with no ";" at all is all tail.
    const std::string tail = Trim(last == std::string::npos ? list : list.substr(last + 1));
    if (tail.empty()) return;
    std::cerr << program << ": warning: " << option << " \"" << list << "\": \"" << tail
              << "\" is not followed by \";\" and is not placed\n";
}

bool AnyFieldPlaced(const TQelKubrix& grid) {
    return grid.XAxis.Count() > 0 || grid.YAxis.Count() > 0 || grid.DataFields.Count() > 0;
}

// The name lists split at every ";": a column whose name holds one cannot be named in them.
// Said beside a failed Config, so that "Field not found: a" for a column "a;b" explains itself.
std::string SemicolonNamesHint(const TQelKubrix& grid) {
    std::string names;
    for (int i = 0; i < grid.OLAPFields().Count(); ++i) {
        const std::string& name = grid.OLAPFields().Items(i).FieldName;
        // Each such name is quoted and joined with ", ", as "a;b", "c;d"; with none the hint is
        // empty and the message stays as Config gave it.
        if (name.find(';') != std::string::npos) names += (names.empty() ? "\"" : ", \"") + name + "\"";
    }
    if (names.empty()) return "";
    return "\nthe names of columns " + names +
           " hold \";\", which ends a name in --rows, --cols and --data: give them other names in the SQL "
           "(... AS name)";
}

}  // namespace

// program is the name shown in messages and the usage. It returns 0 on success or help, 2 for a
// bad option found before connecting, and 1 for any exception raised from connecting onwards.
int RunExport(int argc, char** argv, const char* program) {
    Options o;
    std::string error;
    switch (Parse(argc, argv, o, error)) {
        case ParseResult::Help: std::cout << "usage: " << program << kUsage; return 0;
        case ParseResult::Error: std::cerr << program << ": " << error << "\nusage: " << program << kUsage; return 2;
        case ParseResult::Run: break;
    }
    // These are warnings only: the run goes on with the names that are closed by ";".
    for (const char* list : {"--rows", "--cols", "--data", "--agg", "--show", "--captions"}) WarnUnclosedList(o, list, program);
    // The data entries' settings, checked before anything is read.
    std::optional<std::vector<TDataSettings>> settings;
    // The settings are built only when one of the three lists is given; otherwise settings stays
    // empty and Config gets nullptr.
    if (o.has("--agg") || o.has("--show") || o.has("--captions")) {
        try {
            settings = DataSettingsFromLists(o.get("--agg"), o.get("--show"), o.get("--captions"));
        } catch (const std::exception& e) {
            std::cerr << program << ": " << e.what() << "\nusage: " << program << kUsage;
            return 2;
        }
        const std::string data = o.get("--data");
        // The --data names are counted by their ";": "amount;qty;" gives 2, so three --agg entries
        // are refused, while fewer than the names are allowed.
        const auto names = static_cast<std::size_t>(std::count(data.begin(), data.end(), ';'));
        if (settings->size() > names) {
            std::cerr << program << ": --agg, --show and --captions take at most one entry per --data field\nusage: "
                      << program << kUsage;
            return 2;
        }
    }
    TExportOptions exportOptions;
    exportOptions.Numbers = o.numbers;
    // xlsx is not passed to ParseExportFormat; it has its own writer, which has no number lines
    // and no record output, hence the refusal of --numbers and --drill.
    const bool xlsx = o.get("--format") == "xlsx";
    if (xlsx && (o.numbers || o.has("--drill"))) {
        std::cerr << program << ": --format xlsx writes the grid without --numbers or --drill\n";
        return 2;
    }
    if (!xlsx && !ParseExportFormat(o.get("--format", "csv"), exportOptions.Format)) {
        std::cerr << program << ": unknown format: " << o.get("--format") << "\nusage: " << program << kUsage;
        return 2;
    }
    std::int32_t dataIndex = 0;
    if (o.has("--data-index")) {
        const std::string s = o.get("--data-index");
        char* end = nullptr;
        const long v = std::strtol(s.c_str(), &end, 10);
        // The whole string must be a number: "", "2x" and values outside int32 are refused (long
        // may be wider than 32 bits); negative values pass.
        if (s.empty() || *end != '\0' || v < INT32_MIN || v > INT32_MAX) {
            std::cerr << program << ": --data-index must be an integer\n";
            return 2;
        }
        dataIndex = static_cast<std::int32_t>(v);
    }
    int drillLine = -1, drillCell = -1;
    if (o.has("--drill")) {
        const std::string s = o.get("--drill");
        char* end = nullptr;
        const long line = std::strtol(s.c_str(), &end, 10);
        const bool lineOk = end != s.c_str() && *end == ',';
        const char* rest = lineOk ? end + 1 : "";
        const long cell = std::strtol(rest, &end, 10);
        if (!lineOk || end == rest || *end != '\0' || line < 0 || cell < 0 || line > INT32_MAX || cell > INT32_MAX) {
            std::cerr << "kubrix export: --drill must be ROW,COL (two numbers from 0)\n";
            return 2;
        }
        drillLine = static_cast<int>(line);
        drillCell = static_cast<int>(cell);
    }
    std::int64_t memoryLimitMB = 0;
    if (o.has("--memory-limit")) {
        const std::string s = o.get("--memory-limit");
        char* end = nullptr;
        const long long v = std::strtoll(s.c_str(), &end, 10);
        // From 1, so a value of 0 cannot be asked for; when the option is absent the session is
        // given 0.
        if (s.empty() || *end != '\0' || v < 1 || v > INT32_MAX) {
            std::cerr << program << ": --memory-limit must be a number of megabytes from 1\n";
            return 2;
        }
        memoryLimitMB = v;
    }
    // The loading code fills LoadTimings only when enabled; its DescribeMs, ExecuteMs and FetchMs
    // feed the report written at the end.
    LoadTimings().Enabled = o.timings;
    using Clock = std::chrono::steady_clock;
    auto since = [](Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); };
    const Clock::time_point start = Clock::now();
    double connectMs = 0, loadMs = 0, configMs = 0;
    // Heap in use before the records, with them, and with the pivot laid out over them.
    auto heap = [] {
        // mallinfo2 is glibc's: uordblks counts bytes in use in the main heap and hblkhd bytes in
        // separately mapped blocks, so large buffers are counted too.
        const struct mallinfo2 m = mallinfo2();
        return static_cast<double>(m.uordblks + m.hblkhd);
    };
    double heapBefore = 0, heapLoaded = 0, heapPivot = 0;
    try {
        TQelKubrix grid;
        TKubrixSession session(grid);
        session.SetMemoryLimitMB(memoryLimitMB);
        Clock::time_point t = Clock::now();
        // Without --connect the demo's connection string is used.
        session.Connect(o.has("--connect") ? o.get("--connect") : DemoConnectionString());
        connectMs = since(t);
        // The heap is read only with --timings; without it the three readings stay 0 and are not
        // reported.
        heapBefore = o.timings ? heap() : 0;
        t = Clock::now();
        // SetSQL runs the query and loads its result; loadMs covers describing and opening
        // together, which the report splits later.
        session.SetSQL(o.get("--sql"));
        loadMs = since(t);
        heapLoaded = o.timings ? heap() : 0;
        t = Clock::now();
        // Without any list Config is not called, so the layout can come from --state alone.
        if (o.has("--rows") || o.has("--cols") || o.has("--data")) {
            try {
                session.Config(o.get("--rows"), o.get("--cols"), o.get("--data"), o.get("--data-place", "X"), dataIndex,
                               settings ? &*settings : nullptr);
            } catch (const std::exception& e) {
                // The hint is appended to whatever Config raised and is empty when no column name
                // holds ";".
                throw kubrix::Exception(e.what() + SemicolonNamesHint(grid));
            }
        }
        configMs = since(t);
        heapPivot = o.timings ? heap() : 0;
        if (o.has("--state")) {
            const std::string file = o.get("--state");
            // A missing file leaves the layout as it is for the control; asked for by name here,
            // it is an error.
            std::ifstream probe(file, std::ios::binary);
            if (!probe) throw kubrix::Exception("Cannot open state file " + file);
            // A false result means the file was read only in part; what was read stays applied and
            // the run goes on with a warning.
            if (!session.LoadState(file))
                std::cerr << program << ": warning: the state file " << file
                          << " could be read only in part; what was read is applied\n";
        }
        // An empty layout would write the whole blank grid: nothing asked for, nothing written.
        if (!AnyFieldPlaced(grid))
            throw kubrix::Exception("no field is placed: give --rows, --cols or --data (names each followed by "
                                    "\";\") or a --state file with a layout");
        // Saved after the placed-field check, so a run that ends there saves nothing; the file
        // holds what Config and --state made.
        if (o.has("--save-state")) session.SaveState(o.get("--save-state"));
        // ROW and COL count the lines and cells of the grid as written without --numbers;
        // VisibleCellAt turns them into the grid's column and row, and a false from it or from
        // DrillDownCell ends with one message.
        if (drillLine >= 0) {
            int col = 0, row = 0;
            if (!VisibleCellAt(grid, false, drillLine, drillCell, col, row) || !session.DrillDownCell(col, row))
                throw kubrix::Exception("--drill " + o.get("--drill") + ": not a data or total cell");
        }
        // One writer for both targets, so a file and standard output get the same bytes; after a
        // drill it writes the session's dataset in the chosen format.
        auto write = [&](std::ostream& out) {
            if (drillLine >= 0) WriteRecords(session.qData(), exportOptions.Format, out);
            else if (xlsx) WriteGridXlsx(grid, out);
            else WriteGrid(grid, exportOptions, out);
        };
        const Clock::time_point writeStart = Clock::now();
        // The report runs when the try block is left, whether writing succeeded or threw, so a
        // failed write still shows where the time went.
        ScopeExit tell([&] {
            if (!o.timings) return;
            const TLoadTimings& lt = LoadTimings();
            const double total = since(start), driver = lt.ExecuteMs + lt.FetchMs;
            // Example: total 1000 ms, connect 100 ms, execute 400 ms and fetch 200 ms give ours
            // 300 ms, 30%.
            const double ours = total - connectMs - driver;
            // Describing and opening: the driver's calls apart, the rest is reading rows into records.
            std::fprintf(stderr,
                         "timings: connect %.0f ms, describe %.0f ms, open %.0f ms, of both: driver execute %.0f ms and "
                         "fetch %.0f ms, store %.0f ms; Config %.0f ms, write %.0f ms; total %.0f ms, ours %.0f ms (%.0f%%)\n",
                         connectMs, lt.DescribeMs, loadMs - lt.DescribeMs, lt.ExecuteMs, lt.FetchMs, loadMs - driver,
                         configMs, since(writeStart), total, ours, total > 0 ? 100.0 * ours / total : 0.0);
            // At least 1, so an empty result divides by 1 and the per-record figures stay finite.
            const double records = std::max(1, grid.RecordCount());
            std::fprintf(stderr, "memory: %d records, %.0f bytes per record in the dataset, %.0f in the pivot\n",
                         grid.RecordCount(), (heapLoaded - heapBefore) / records, (heapPivot - heapLoaded) / records);
        });
        // The file is truncated first; the stream's state after the flush reports a write that
        // failed before the file is closed, which a check at creation alone would miss.
        if (o.has("--output")) {
            std::ofstream out(o.get("--output"), std::ios::binary | std::ios::trunc);
            if (!out) throw kubrix::Exception("Cannot create " + o.get("--output"));
            write(out);
            out.flush();
            if (!out) throw kubrix::Exception("Cannot write " + o.get("--output"));
        } else {
            write(std::cout);
            std::cout.flush();
        }
    } catch (const std::exception& e) {
        std::cerr << program << ": " << e.what() << "\n";
        return 1;
    }
    return 0;
}

}  // namespace kubrix::app
