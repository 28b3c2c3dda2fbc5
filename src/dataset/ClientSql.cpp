#include "dataset/ClientSql.h"

#include "odbc/ODBCQuery.h"
#include "support/Text.h"

namespace kubrix {

namespace {

// Diagnostic texts kept per open; a driver may report any number.
constexpr std::size_t kMaxErrors = 1000;

}  // namespace

TClientSql::TClientSql(std::function<void(TQelODBCParam&)> paramNameChanged)
    : paramNameChanged_(std::move(paramNameChanged)) {
    for (auto* q : {&select_, &resync_, &delete_, &insert_}) {
        *q = NewStatement();
        (*q)->OnParamNameChange = [this](TQelODBCParam& p) { paramNameChanged_(p); };
    }
    delete_->FetchRows = false;
}

TClientSql::~TClientSql() = default;

std::unique_ptr<TQelODBCQuery> TClientSql::NewStatement() {
    auto statement = std::make_unique<TQelODBCQuery>();
    statement->OnODBCError = [this](const std::string& s, const std::string& m) { AddError(s, m); };
    return statement;
}

void TClientSql::SetConnection(TQelODBCConnection* connection) {
    connection_ = connection;
    for (TQelODBCQuery* q : {select_.get(), resync_.get(), delete_.get(), insert_.get()}) q->SetConnection(connection);
}

bool TClientSql::SetSelectText(const std::string& text) {
    const bool describe = !Trim(text).empty() && settings_.SQL_Select_InitFields && text != select_->SQL();
    select_->SetSQL(text);
    return describe;
}

TQelODBCQuery& TClientSql::Update() {
    if (!update_) {
        update_ = NewStatement();
        // Posts of one form send the same text again: the server plans it once.
        update_->KeepPrepared = true;
    }
    return *update_;
}

void TClientSql::AddError(const std::string& sqlState, const std::string& message) {
    if (errors_.size() < kMaxErrors) errors_.push_back(sqlState + message);
}

}  // namespace kubrix
