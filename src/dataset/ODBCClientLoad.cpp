#include "dataset/QelODBCClient.h"

#include <algorithm>
#include <memory>

#include <sql.h>
#include <sqlext.h>

#include "odbc/ODBCQuery.h"

#include "dataset/ODBCFields.h"
#include "dataset/StoredValue.h"
#include "support/CursorStack.h"
#include "support/Errors.h"
#include "support/FieldTraits.h"
#include "support/Text.h"
#include "support/ScopeGuard.h"
#include "support/Timings.h"

namespace kubrix {
namespace {

constexpr const char* kMsgNotImplemented = "Не реализовано.";
constexpr const char* kMsgNoRecords = "Запрос не возвращает записей";

// Stored companion entries come from the host's saved settings: each is checked before any
// field is built from it. Empty when the entry can become a field.
std::string CompanionProblem(const TFieldInfo& info) {
    const auto type = static_cast<TFieldType>(info.DataType);
    if (info.Name.empty()) return "пустое имя";
    if (!IsSupportedType(type) || type == ftADT || type == ftDataSet)
        return "неизвестный тип " + std::to_string(info.DataType);
    // Checked before the slot arithmetic, so that no size can overflow it.
    constexpr std::int32_t kMaxSize = 1 << 16;
    if (info.Size < 0 || info.Size > kMaxSize || CalcFieldLenWide(type, info.Size) > 0xFFFF)
        return "недопустимый размер " + std::to_string(info.Size);
    if (info.Precision < 0 || info.Precision > 255) return "недопустимая точность " + std::to_string(info.Precision);
    return {};
}

}  // namespace

void TQelODBCClient::SetConnection(TQelODBCConnection* connection) {
    if (connection == sql_.Connection()) return;
    if (sql_.Connection()) sql_.Connection()->RemoveClient(this);
    sql_.SetConnection(connection);
    if (connection) connection->AddClient(this);
}

void TQelODBCClient::ConnectionDestroyed(TQelODBCConnection* connection) {
    if (connection != sql_.Connection()) return;
    Close();
    sql_.SetConnection(nullptr);
}

const std::string& TQelODBCClient::GetSQL_Select() const { return sql_.Select().SQL(); }

TQelODBCParams& TQelODBCClient::SQL_Select_Params() { return sql_.Select().Parameters(); }

void TQelODBCClient::SetCheckRecordCount(bool value) { sql_.Select().CheckRecordCount = value; }

void TQelODBCClient::SetMaxRecordCount(int value) { sql_.Select().MaxRecordCount = value; }

void TQelODBCClient::SetSQL_Select(const std::string& text) {
    if (sql_.SetSelectText(text)) {
        DescribeSelect();
        CreateFieldObjects();
    }
    if (OnSQL_SelectChange) OnSQL_SelectChange(*this);
}

void TQelODBCClient::DescribeSelect() {
    TimedScope timed(&TLoadTimings::DescribeMs);
    // The select runs once per text and open: where the server describes the prepared select
    // it runs on opening; elsewhere it runs here, to be described from its result, and opening
    // reads that same result.
    if (sql_.Select().DescribePrepared()) {
        CopyStructure(sql_.Select());
        return;
    }
    sql_.Select().OpenCursor();
    ScopeFail close([this] { sql_.Select().CloseCursor(); });
    CopyStructure(sql_.Select());
    // It ran, and there is nothing to load: said now rather than run again on opening.
    if (sql_.Select().StatementHandle() != nullptr && sql_.Select().GetFieldCount() == 0) throw Exception(kMsgNoRecords);
}

void TQelODBCClient::CopyStructure(TQelODBCQuery& statement) {
    BusyCursor busy(crSQLWait);
    CheckInactive();
    DestroyFields();
    FieldDefs().Clear();
    for (int i = 0; i < statement.GetFieldCount(); ++i) {
        const auto& col = *statement.GetField(i);
        if (FieldDefs().Find(col.Name)) continue;
        // Text keeps its declared number of characters; the slot is sized for UTF-8.
        const int declared = FieldTraits(col.FieldType).ColumnSize;
        const int size = declared == kColumnWidth ? static_cast<int>(col.ColumnSize) : declared;
        if (!IsSupportedType(col.FieldType)) continue;
        TFieldDef* def = FieldDefs().Add(col.Name, col.FieldType, size, col.Required);
        if (col.FieldType == ftBCD) def->Precision = 19;
    }
    UpdateFieldDefList();
}

std::string TQelODBCClient::FieldComponentName(const std::string& fieldName, int defIndex) const {
    std::string tail = fieldName;
    if (!tail.empty() && tail[0] >= 'a' && tail[0] <= 'z') tail[0] = static_cast<char>(tail[0] - 'a' + 'A');
    bool plain = !tail.empty();
    for (char ch : tail)
        if (!((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '_'))
            plain = false;
    return plain ? Name() + tail : Name() + "Field" + std::to_string(defIndex);
}

void TQelODBCClient::CreateFieldObjects() {
    TComponent* owner = Owner() ? Owner() : this;
    fieldInfoNotices_.clear();
    const int defCount = FieldDefs().Count();
    for (int i = 0; i < defCount; ++i) {
        TFieldDef* d = FieldDefs().Items(i);
        TField* f = GetFieldClass(d->DataType)(owner);
        f->SetFieldName(d->Name);
        f->SetSize(d->Size);
        f->SetRequired(d->Required);
        f->SetPrecision(d->Precision);
        f->SetDataSet(this);
        if (!Name().empty()) f->SetName(FieldComponentName(d->Name, i));
    }
    // Stored presentation: label and width of known columns, and their companion fields.
    if (!sql_.Connection()) return;
    TFieldInfoStorage& store = sql_.Connection()->FieldInfoStorage();
    for (int i = 0; i < defCount; ++i) {
        TFieldDef* d = FieldDefs().Items(i);
        int hit = store.IndexOf(d->Name, d->DataType, d->Precision, d->Size);
        // Entries saved while 64-bit integer columns were kept in 32 bits name them integer.
        if (hit < 0 && d->DataType == ftLargeint) hit = store.IndexOf(d->Name, ftInteger, d->Precision, d->Size);
        if (hit < 0) continue;
        TField* master = FindField(d->Name);
        TFieldInfo info;
        store.GetFieldInfoM(hit, info);
        master->SetDisplayLabel(info.DisplayLabel);
        master->SetDisplayWidth(info.DisplayWidth);
        for (int k = 0; k < store.Count(hit); ++k) {
            store.GetFieldInfo(hit, k, info);
            if (FindField(info.Name)) continue;
            if (std::string problem = CompanionProblem(info); !problem.empty()) {
                // A bad entry is left out: the columns of the query still open.
                fieldInfoNotices_.push_back("Сведения о поле \"" + info.Name + "\" пропущены: " + problem);
                sql_.AddNotice(fieldInfoNotices_.back());
                continue;
            }
            const auto type = static_cast<TFieldType>(info.DataType);
            // The field is complete before it joins the dataset and its definition is added.
            std::unique_ptr<TField> f(GetFieldClass(type)(owner));
            f->SetFieldName(info.Name);
            f->SetSize(info.Size);
            f->SetPrecision(info.Precision);
            f->SetReadOnly(true);
            f->SetDisplayLabel(info.DisplayLabel);
            f->SetDisplayWidth(std::max(info.DisplayWidth, 0));
            if (IODBCField* odbc = AsODBCField(f.get())) odbc->SetMasterField(master);
            f->SetDataSet(this);
            TField* added = f.release();
            TFieldDef* sub = FieldDefs().Add(info.Name, type, info.Size, false);
            sub->Precision = info.Precision;
            if (!Name().empty()) added->SetName(FieldComponentName(info.Name, FieldDefs().Count() - 1));
        }
    }
    UpdateFieldDefList();
}

void TQelODBCClient::SetActive(bool value) {
    if (loading_) {
        storedActive_ = value;
        return;
    }
    // A select run only to be described is let go when the dataset does not open now: a
    // driver may hold locks for it until it is read.
    ScopeExit release([this] {
        if (!Active()) sql_.Select().CloseCursor();
    });
    // A detail of an empty master stays closed (masterEmpty_) until the master has a record.
    if (value && !Active() && !TakeMasterParams()) return;
    if (value != Active()) ClearChangedRecords();
    if (value && !Active()) {
        // What was left out of the fields stays said while those fields are in use.
        sql_.ResetErrors(fieldInfoNotices_);
    }
    if (value && !Active() && !dataFrom_ && FieldDefs().Count() == 0 && FieldCount() == 0 && sql_.Connection() &&
        !Trim(sql_.Select().SQL()).empty()) {
        DescribeSelect();  // no structure yet
    }
    TDataSet::SetActive(value);
    if (!value) {
        DataLoaded = false;
        sql_.ColumnMap().clear();
    }
}

void TQelODBCClient::OnCreateODBCField(TQelODBCQuery& statement) {
    statement.RowSize = store_.RecordSize();
    statement.MaxRowSize = 0xFFFF;  // store_.RecordSize() is 16-bit
    statement.LongCount = store_.BlobCount();
    for (int i = 0; i < statement.GetFieldCount(); ++i) {
        auto& col = *statement.GetField(i);
        TField* field = FindField(col.Name);
        if (!field) {
            col.Offset = -1;
            continue;
        }
        auto blob = std::find(store_.BlobFields().begin(), store_.BlobFields().end(), field);
        if (blob != store_.BlobFields().end()) {
            col.Offset = static_cast<std::int32_t>(blob - store_.BlobFields().begin());
            col.IsLong = true;
            // Memo text is read as text, other blobs as bytes.
            col.TargetType = field->Codec().FetchType();
            field->SetRequired(col.Required);
            continue;
        }
        field->SetRequired(col.Required);
        IODBCField* odbc = AsODBCField(field);
        if (!odbc) {
            col.Offset = -1;
            continue;
        }
        if (field->DataType() != col.FieldType) {
            // A column is read into a field of another type only as text, integer or boolean.
            const TFieldType to = field->DataType();
            if (to != ftString && to != ftInteger && to != ftLargeint && to != ftBoolean)
                throw Exception(std::string(kMsgNotImplemented) + col.Name);
            // Integers are read whole, so that one the field cannot hold is an error and not a
            // silently wrapped number.
            col.TargetType = to == ftInteger || to == ftLargeint ? fcSBigInt : field->Codec().FetchType();
            col.FieldType = to;
        }
        col.Size = odbc->GetSize_();
        col.Offset = odbc->GetDataOfs();
        col.IsLong = false;
    }
}

void TQelODBCClient::AdoptRowLayout(const TQelODBCQuery& statement) {
    bool widened = false;
    for (int i = 0; i < statement.GetFieldCount(); ++i) {
        const TQelODBCField& col = *statement.GetField(i);
        if (col.Offset < 0 || col.IsLong) continue;
        TField* field = FindField(col.Name);
        if (!field || !AsODBCField(field) || static_cast<std::uint32_t>(col.Size) == field->SlotLength()) continue;
        field->SetSlotLength(static_cast<std::uint32_t>(col.Size));
        widened = true;
    }
    if (!widened) return;
    LayOutSlots();
    if (store_.RecordSize() != statement.RowSize) DatabaseError("The rows read do not match the record layout");
}

void TQelODBCClient::NarrowTextSlots() {
    bool narrowed = false;
    for (TField* f : Fields()) {
        if (f->FieldKind() != fkData || f->DataType() != ftString || !AsODBCField(f)) continue;
        f->SetSlotLength(1);  // the zero of an empty text
        narrowed = true;
    }
    if (narrowed) LayOutSlots();
}

void TQelODBCClient::LoadData() {
    if (dataFrom_) {
        LoadFromSource();
        return;
    }
    if ((!sql_.Connection() && !sql_.Select().Active()) || Trim(sql_.Select().SQL()).empty()) {
        DataLoaded = true;  // nothing to load: opens empty
        return;
    }
    BusyCursor busy(crSQLWait);
    if (!sql_.Select().Active()) {
        // Nothing will be written into the records: each text slot needs only the width of
        // its longest value, a fraction of the declared width's four bytes per character.
        if (readOnly_ && !SqlSettings().DoResyncRecordOnFirstAccess && store_.Empty()) NarrowTextSlots();
        sql_.Select().RowSize = store_.RecordSize();
        sql_.Select().LongCount = store_.BlobCount();
        sql_.Select().OnFieldsCreated = [this](TQelODBCQuery& q) { OnCreateODBCField(q); };
        // The rows read are held until they become records: the limit is checked against what
        // the records will hold, at each progress step, before the host is told.
        const std::int64_t limitMB = EffectiveMemoryLimitMB(SqlSettings());
        const std::uint64_t limit = static_cast<std::uint64_t>(limitMB) * 1024 * 1024;
        const std::uint64_t held = store_.HeldBytes();
        sql_.Select().OnFetchProgress = [this, limitMB, limit, held, progress = OnLoadProgress](std::int64_t rows) {
            const TQelODBCQuery& q = sql_.Select();
            const std::uint64_t bytes =
                held + static_cast<std::uint64_t>(rows) * store_.RecordBytes(q.RowSize) + q.LongBytes();
            if (bytes > limit) throw Exception(MemoryLimitMessage(limitMB, rows));
            return !progress || progress(rows);
        };
        if (OnGetParamValue)
            sql_.Select().SetGetParamValue([this](TQelODBCParam& p) { OnGetParamValue(*this, -1, p); });
        sql_.Select().Open();
    }
    AdoptRowLayout(sql_.Select());
    struct CloseAtEnd {
        TQelODBCQuery& q;
        TQelODBCClient& ds;
        ~CloseAtEnd() {
            ds.store_.SetAllocRecordData(true);
            q.Close();
        }
    } closeAtEnd{sql_.Select(), *this};
    sql_.ColumnMap().clear();
    for (TField* f : Fields()) {
        int column = -1;
        for (int i = 0; i < sql_.Select().GetFieldCount() && column < 0; ++i)
            if (CompareTextIgnoreCase(sql_.Select().GetField(i)->Name, f->FieldName()) == 0) column = i;
        sql_.ColumnMap().push_back(column);
    }
    const int rows = sql_.Select().RowCount();
    SetCapacity(static_cast<int>(store_.List().size()) + rows);
    for (int i = 0; i < rows; ++i) {
        TMemoryRecord* r = store_.AddLoaded(std::move(sql_.Select().Rows[static_cast<std::size_t>(i)]),
                                            store_.BlobCount() > 0 ? std::move(sql_.Select().LongValues[static_cast<std::size_t>(i)])
                                                                   : nullptr);
        r->Loaded = !SqlSettings().DoResyncRecordOnFirstAccess;
    }
    DataLoaded = true;
    RecordPos = 0;
}

}  // namespace kubrix
