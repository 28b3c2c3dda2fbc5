/*
 * Wires one pivot grid to an ODBC connection, a read-only dataset, a data source and a record
 * source over that dataset. The constructor builds this chain and hands the record source to the
 * grid; the destructor unhooks it in reverse. SetSQL reopens the dataset on new text, DrillDown
 * narrows the dataset to a record list and recomputes its totals, and the state calls pass
 * straight to the grid.
 */
#include "session/KubrixSession.h"

#include "dataset/ClientRecordSource.h"
#include "dataset/DataSource.h"
#include "odbc/ODBCConnection.h"
#include "pivot/Kubrix.h"
#include "session/KubrixDataSet.h"
#include "support/Errors.h"
#include "support/Text.h"

namespace kubrix {

// Only the exact text "Y" gives 1, data fields along the columns; anything else, the empty text
// included, gives 0, along the rows.
std::uint8_t DataPlaceFromText(const std::string& text) { return text == "Y" ? 1 : 0; }

// A new session shows row and column numbers and both totals, and allows editing.
TKubrixSession::TKubrixSession(TQelKubrix& grid) : grid_(grid) {
    grid_.RowNum = true;
    grid_.ColNum = true;
    grid_.CanEditGrid = true;
    grid_.ShowRowTotal = true;
    grid_.ShowColTotal = true;

    connection_ = std::make_unique<TQelODBCConnection>();
    // The host hands over complete connection strings; nobody is there to answer a prompt.
    connection_->LoginPromt = false;

    data_ = std::make_unique<TKubrixDataSet>();
    data_->SetConnection(connection_.get());
    data_->SetReadOnly(true);
    data_->SqlSettings().DoResyncRecordOnFirstAccess = false;
    data_->SetCheckRecordCount(true);
    data_->SetMaxRecordCount(0);
    data_->SqlSettings().SQL_Select_InitFields = true;

    source_ = std::make_unique<TDataSource>();
    source_->SetDataSet(data_.get());
    // The record source reads data_, so it is made after the dataset and given to the grid last.
    records_ = std::make_unique<TClientRecordSource>(*data_);
    grid_.SetRecordSource(records_.get());
}

// The grid gives up the record source before it is freed, and the dataset is closed and detached
// from its connection before the members are released.
TKubrixSession::~TKubrixSession() {
    grid_.SetRecordSource(nullptr);
    records_.reset();
    source_->SetDataSet(nullptr);
    data_->Close();
    data_->SetConnection(nullptr);
}

void TKubrixSession::SetSQL(const std::string& sqlText) {
    data_->Close();
    drillDown_.reset();  // closing gave every record back
    data_->ClearFields();
    // The fields were dropped, so even the same text must be described afresh.
    data_->SetSQL_Select(std::string());
    data_->SetSQL_Select(sqlText);
    // Blank text leaves the dataset closed, with no fields.
    if (!Trim(data_->GetSQL_Select()).empty()) data_->Open();
}

void TKubrixSession::Config(const std::string& xFields, const std::string& yFields, const std::string& dFields,
                            const std::string& dataPlace, std::int32_t dataIndex,
                            const std::vector<TDataSettings>* settings) {
    grid_.Config(xFields, yFields, dFields, DataPlaceFromText(dataPlace),
                 static_cast<std::uint8_t>(static_cast<std::uint32_t>(dataIndex) & 0xFF), settings);
}

std::string TKubrixSession::GetState() const { return grid_.GetFullState(); }

void TKubrixSession::SetState(const std::string& state) {
    // An empty state leaves the grid as it is.
    if (state.empty()) return;
    grid_.SetFullState(state);
}

void TKubrixSession::SaveState(const std::string& fileName) { grid_.SaveFullStateToFile(fileName); }

bool TKubrixSession::LoadState(const std::string& fileName) { return grid_.LoadFullStateFromFile(fileName); }

void TKubrixSession::Connect(const std::string& connectionString) {
    connection_->Disconnect();
    connection_->ConnectionString = connectionString;
    connection_->Connect();
}

void TKubrixSession::ConnectTo1C() { ConnectToBackEnd(*connection_, BackEndLibrary); }

void TKubrixSession::Disconnect() { connection_->Disconnect(); }

void TKubrixSession::Close() { data_->Close(); }

void TKubrixSession::SetMemoryLimitMB(std::int64_t value) {
    // The value is checked before it is stored, so an out-of-range value leaves the setting
    // unchanged.
    if (value < 0 || value > INT32_MAX)
        throw Exception("Недопустимый предел памяти: " + std::to_string(value) + " МБ");
    data_->SqlSettings().MemoryLimitMB = static_cast<std::int32_t>(value);
}

// Reports the effective limit from the settings, which may differ from the value last set.
std::int64_t TKubrixSession::MemoryLimitMB() const { return EffectiveMemoryLimitMB(data_->SqlSettings()); }

void TKubrixSession::DrillDown(const std::optional<std::vector<std::int32_t>>& records) {
    // An empty optional passes nullptr and clears the filter. The list is also kept in drillDown_,
    // which SetSQL resets.
    data_->SetRecordFilter(records ? &*records : nullptr);
    drillDown_ = records;
    data_->CalcTotals();
}

bool TKubrixSession::DrillDownCell(int col, int row) {
    const TKubrixDims d = grid_.Dims();
    // For example, col FixedCols - 1 lies in the header area and yields false, and so does any
    // cell while the dataset is closed.
    if (!data_->Active() || col < d.FixedCols || row < d.FixedRows || col >= d.ColCount || row >= d.RowCount)
        return false;
    // The grand total cell gives no list: every record again.
    DrillDown(grid_.DrillDownRecords(col, row));
    return true;
}

}  // namespace kubrix
