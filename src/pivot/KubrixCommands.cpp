// The pivot grid's context menus as data and the hint rule.

#include "pivot/KubrixCommands.h"

#include <array>

#include "support/Text.h"

namespace kubrix {

namespace {

// Both menus' items in display order, each tagged with its menu: the first eight belong to Caption
// and the last five to Data. The "-" entries carry TKubrixCommand::None, so RunCommand does
// nothing for them.
constexpr std::array<TKubrixMenuItem, 13> kMenu{{
    {"Свернуть все", TKubrixMenu::Caption, TKubrixCommand::CollapseAll},
    {"Раскрыть все", TKubrixMenu::Caption, TKubrixCommand::ExpandAll},
    {"-", TKubrixMenu::Caption, TKubrixCommand::None},
    {"Упорядочить по возрастанию", TKubrixMenu::Caption, TKubrixCommand::SortUp},
    {"Упорядочить по убыванию", TKubrixMenu::Caption, TKubrixCommand::SortDown},
    {"-", TKubrixMenu::Caption, TKubrixCommand::None},
    {"Показать итоги", TKubrixMenu::Caption, TKubrixCommand::ShowTotal},
    {"Скрыть итоги", TKubrixMenu::Caption, TKubrixCommand::HideTotal},
    {"Упорядочить по возрастанию - вертикально", TKubrixMenu::Data, TKubrixCommand::SortUpDataV},
    {"Упорядочить по убыванию - вертикально", TKubrixMenu::Data, TKubrixCommand::SortDownDataV},
    {"-", TKubrixMenu::Data, TKubrixCommand::None},
    {"Упорядочить по возрастанию - горизонтально", TKubrixMenu::Data, TKubrixCommand::SortUpDataG},
    {"Упорядочить по убыванию - горизонтально", TKubrixMenu::Data, TKubrixCommand::SortDownDataG},
}};

}  // namespace

// The span views the static table, so it stays valid for the program's life. It holds both menus'
// items; an item's menu is in its second field.
std::span<const TKubrixMenuItem> KubrixMenuItems() { return kMenu; }

// Trims the text, then cuts it at the byte length that Utf8PrefixBytes gives for kHintMaxChars
// characters of the trimmed text.
std::string HintText(std::string_view text) {
    std::string s = Trim(text);
    const std::size_t cut = Utf8PrefixBytes(s, kHintMaxChars);
    // "..." is appended only when something was cut off, so a cut hint is three bytes longer than
    // the cut; a short text comes back only trimmed.
    if (cut < s.size()) {
        s.resize(cut);
        s += "...";
    }
    return s;
}

}  // namespace kubrix
