// Applying a layout from three name lists, as the host and the report editor do.

#include <algorithm>
#include <exception>
#include <functional>
#include <string>

#include "pivot/Kubrix.h"
#include "support/CursorStack.h"
#include "support/Errors.h"
#include "support/ScopeGuard.h"

namespace kubrix {

namespace {

//! Every name followed by ";", in order; what follows the last ";" is no name.
void ForEachName(const std::string& list, const std::function<void(const std::string&)>& place) {
    std::size_t start = 0;
    for (std::size_t end; (end = list.find(';', start)) != std::string::npos; start = end + 1) {
        place(list.substr(start, end - start));
    }
}

}  // namespace

void TQelKubrix::Config(const std::string& xFields, const std::string& yFields, const std::string& dFields,
                        std::uint8_t dataPlace, std::uint8_t dataIndex) {
    Config(xFields, yFields, dFields, dataPlace, dataIndex, nullptr);
}

void TQelKubrix::Config(const std::string& xFields, const std::string& yFields, const std::string& dFields,
                        std::uint8_t dataPlace, std::uint8_t dataIndex, const std::vector<TDataSettings>* settings) {
    TraceScope trace(this, "TQelKubrix.Config");
    // The data entries' settings before the lists are cleared, by field name in order.
    std::vector<std::pair<std::string, TDataSettings>> before;
    for (int i = 0; i < DataFields.Count(); ++i) before.emplace_back(DataFields.Field(i).FieldName, DataFields.Field(i).Settings);
    BusyCursor busy;
    // Every bracket closes, in order, even when one of the closes raises; the first error is
    // the one reported.
    UpdateBracket grid(*this);
    UpdateBracket data(DataFields);
    UpdateBracket x(XAxis);
    UpdateBracket y(YAxis);
    XAxis.Clear();
    YAxis.Clear();
    DataFields.Clear();
    GDataOrderBy = Variant();
    VDataOrderBy = Variant();
    // The axes' dictionaries are filled in one pass over the records before the fields are
    // placed one by one (a name that is no field is left to Add to report).
    std::vector<TQelOLAPField*> axisFields;
    auto collect = [&](const std::string& n) {
        if (TQelOLAPField* f = OLAPFields().FindField(n)) axisFields.push_back(f);
    };
    ForEachName(xFields, collect);
    ForEachName(yFields, collect);
    TQelOLAPField::FillValuesOf(axisFields);
    ForEachName(xFields, [this](const std::string& n) { XAxis.Add(n); });
    ForEachName(yFields, [this](const std::string& n) { YAxis.Add(n); });
    std::size_t d = 0;
    ForEachName(dFields, [&](const std::string& n) {
        TQelOLAPVisibleField& placed = DataFields.Add(n);
        if (settings) {
            if (d < settings->size()) placed.Settings = (*settings)[d];
        } else {
            auto it = std::find_if(before.begin(), before.end(), [&n](const auto& b) { return b.first == n; });
            if (it != before.end()) {
                placed.Settings = it->second;
                before.erase(it);
            }
        }
        ++d;
    });
    SetDataPlace(dataPlace);
    SetDataIndex(dataIndex);
}

void TQelKubrix::SetDataSettings(int index, const TDataSettings& settings) {
    TQelOLAPVisibleField& placed = DataFields.Field(index);
    if (placed.Settings == settings) return;
    placed.Settings = settings;
    // The cells anew, and the orderings by data values again: the values they order by changed.
    BeginUpdate();
    EndUpdate();
}

std::string TQelKubrix::DataSettingsText() const {
    std::string text;
    for (int i = 0; i < DataFields.Count(); ++i) text += DataSettingsToText(DataFields.Field(i).Settings) + "\n";
    return text;
}

void TQelKubrix::SetDataSettingsText(const std::string& text) {
    std::vector<TDataSettings> settings;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        settings.push_back(DataSettingsFromText(text.substr(start, end - start)));
        start = end + 1;
    }
    if (settings.size() > static_cast<std::size_t>(DataFields.Count()))
        throw Exception("Настроек полей данных больше, чем полей данных: " + std::to_string(settings.size()) + " > " +
                        std::to_string(DataFields.Count()));
    settings.resize(static_cast<std::size_t>(DataFields.Count()));
    BeginUpdate();
    ScopeExit close([this] { EndUpdate(); });
    for (int i = 0; i < DataFields.Count(); ++i) DataFields.Field(i).Settings = settings[static_cast<std::size_t>(i)];
}

std::string TQelKubrix::DataFieldCaption(int index) const {
    const TQelOLAPVisibleField& placed = DataFields.Field(index);
    return DataCaption(placed.Settings, placed.OLAPField ? placed.OLAPField->Caption() : placed.FieldName);
}

}  // namespace kubrix
