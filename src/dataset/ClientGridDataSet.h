#pragma once
// The in-memory dataset behind a data source as a grid data set: a data link of its own hears
// the dataset (exactly when its other controls do) and tells the one listener. A data source
// whose dataset is not an in-memory one reads as closed.

#include <memory>

#include "support/GridDataSet.h"

namespace kubrix {

class TDataSource;
class TField;
class TQelODBCClient;

class TClientGridDataSet : public TGridDataSet {
public:
    TClientGridDataSet();
    ~TClientGridDataSet() override;

    //! The data source watched (owned elsewhere).
    TDataSource* DataSource() const;
    void SetDataSource(TDataSource* source);
    //! The dataset read, nullptr when none or not an in-memory one.
    TQelODBCClient* Client() const;
    //! Index of a field of the dataset read, -1 for any other (or none).
    int IndexOf(const TField* field) const;

    bool Active() const override;
    bool IsEmpty() const override;
    bool Editing() const override;
    int FieldCount() const override;
    TGridFieldInfo Field(int field) const override;
    int FindField(const std::string& name) const override;
    bool CanModify(int field) const override;
    int RecordCount() const override;
    bool AllRecordsShown() const override;
    bool RecordShown(int record) const override;
    int ActiveRecord() const override;
    void MoveTo(int record) override;
    std::vector<std::string> DisplayTexts(int record, const std::vector<int>& fields) override;
    Variant Value(int record, int field) override;
    std::string CurrentDisplayText(int field) override;
    Variant CurrentValue(int field) override;
    std::string CurrentText(int field) override;
    void SetCurrentText(int field, const std::string& text) override;
    void ToggleCurrentBoolean(int field) override;
    void Cancel() override;
    bool HasTotalSwitch(int field) const override;
    bool TotalSwitch(int field) const override;
    void SetTotalSwitch(int field, bool value) override;
    //! A float field's total is summed here (the dataset keeps none); the others are the
    //! dataset's running totals.
    Variant Total(int field) override;

private:
    class TLink;
    //! The field at an index; raises for an index outside the field list.
    TField* FieldAt(int field) const;

    std::unique_ptr<TLink> link_;
};

//! Whether a field carries a totals switch (its calc_total: a field of the in-memory dataset
//! whose type has a total, FieldTraits), the switch, and setting it (totals summed again on an
//! open dataset).
bool HasTotalSwitch(const TField* field);
bool TotalSwitch(const TField* field);
void SetTotalSwitch(TField* field, bool value);

}  // namespace kubrix
