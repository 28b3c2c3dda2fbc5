/*
 * Turns a dataset's visible fields into rows of export cells, a header row of field names and then
 * one row per record, and hands them to WriteCells. VisibleRecords drives the dataset's own cursor
 * from First to Eof, so the caller's position in the dataset is not kept.
 */
#include "session/RecordsExport.h"

#include <optional>
#include <ostream>

#include "dataset/QelODBCClient.h"
#include "support/FormatSettings.h"
#include "support/ValueCodec.h"

namespace kubrix {

std::vector<std::vector<TKubrixCell>> VisibleRecords(TQelODBCClient& dataSet) {
    std::vector<std::vector<TKubrixCell>> rows;
    std::vector<TField*> fields;
    for (TField* f : dataSet.Fields())
        if (f->Visible()) fields.push_back(f);
    std::vector<TKubrixCell> header;
    for (TField* f : fields) {
        TKubrixCell cell;
        cell.Text = f->FieldName();
        header.push_back(std::move(cell));
    }
    rows.push_back(std::move(header));
    // An inactive dataset still yields the header row, just with no records after it.
    if (!dataSet.Active()) return rows;
    for (dataSet.First(); !dataSet.Eof(); dataSet.Next()) {
        std::vector<TKubrixCell> row;
        for (TField* f : fields) {
            TKubrixCell cell;
            cell.Text = f->IsNull() ? std::string() : f->DisplayText();
            // Numeric field types are right-aligned and all others left-aligned, header cells keep
            // the default alignment.
            cell.Align = IsNumericType(f->DataType()) ? TKubrixCellAlign::Right : TKubrixCellAlign::Left;
            row.push_back(std::move(cell));
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

void WriteRecords(TQelODBCClient& dataSet, TExportFormat format, std::ostream& out) {
    std::optional<FormatSettingsScope> machine;
    // For CSV a FormatSettingsScope built from MachineNumbers() lives until WriteCells returns;
    // the other formats are written without it.
    if (format == TExportFormat::Csv) machine.emplace(MachineNumbers());
    WriteCells(VisibleRecords(dataSet), format, out);
}

}  // namespace kubrix
