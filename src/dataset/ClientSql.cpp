#include "dataset/ClientSql.h"

#include <unistd.h>

#include <algorithm>

#include "odbc/ODBCQuery.h"
#include "support/Text.h"

namespace kubrix {

namespace {

// Diagnostic texts kept per open; a driver may report any number.
constexpr std::size_t kMaxErrors = 1000;

}  // namespace

std::int64_t DefaultMemoryLimitMB() {
    const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGE_SIZE);
    // Unknown memory: no limit worth the name rather than one that stops every load.
    if (pages <= 0 || pageSize <= 0) return INT32_MAX;
    return std::max<std::int64_t>(1, static_cast<std::int64_t>(pages) * pageSize / 2 / (1024 * 1024));
}

std::int64_t EffectiveMemoryLimitMB(const TSqlSettings& settings) {
    return settings.MemoryLimitMB > 0 ? settings.MemoryLimitMB : DefaultMemoryLimitMB();
}

std::string MemoryLimitMessage(std::int64_t limitMB, std::int64_t rows) {
    // After "после": one row (but not eleven) takes the singular.
    const char* word = rows % 10 == 1 && rows % 100 != 11 ? "строки" : "строк";
    return "Загрузка остановлена: данные превысили предел памяти " + std::to_string(limitMB) + " МБ после " +
           std::to_string(rows) + " " + word +
           ". Уменьшите выборку или включите агрегирование на сервере.";
}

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
