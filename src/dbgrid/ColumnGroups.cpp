/*
 * Keeps a grid's column-group tree and its TAB-indented text form in step: SetText parses lines
 * into groups owned by their parent's Children with raw Parent pointers back up, and Text writes
 * the tree out in pre-order. Depth counts the group rows above the titles, and the two PathOf
 * forms turn a group, or a column's list of names, into one comparable string.
 */
#include "dbgrid/ColumnGroups.h"

#include <algorithm>
#include <functional>

#include "support/Text.h"

namespace kubrix {

namespace {

// The white space of a text box's trimming: controls TAB to CR, the space separators, and the
// line and paragraph separators.
bool IsSpace(char16_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
           c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

bool IsBlank(std::string_view line) {
    const std::u16string wide = Utf8ToUtf16(line);
    return std::all_of(wide.begin(), wide.end(), IsSpace);
}

// At most MaxGroupName UTF-16 units, a surrogate pair kept whole or dropped whole.
std::string CutName(std::string_view name) {
    std::u16string wide = Utf8ToUtf16(name);
    if (wide.size() <= TColumnGroups::MaxGroupName) return std::string(name);
    std::size_t keep = TColumnGroups::MaxGroupName;
    // Example: a 300-unit name whose 255th unit is a high surrogate keeps 254 units, so the pair
    // is dropped whole.
    if (wide[keep - 1] >= 0xD800 && wide[keep - 1] <= 0xDBFF) --keep;
    wide.resize(keep);
    return Utf16ToUtf8(wide);
}

}  // namespace

int TColumnGroups::Depth() const {
    std::function<int(const TColumnGroup&)> depth = [&](const TColumnGroup& g) {
        int d = 0;
        // A group without children counts 0, so a tree of top-level groups only has depth 1; each
        // deeper level adds one row.
        for (const auto& c : g.Children) d = std::max(d, 1 + depth(*c));
        return d;
    };
    return depth(RootGroup);
}

std::string TColumnGroups::Text() const {
    std::string text;
    bool first = true;
    std::function<void(const TColumnGroup&, int)> walk = [&](const TColumnGroup& g, int depth) {
        for (const auto& child : g.Children) {
            if (!first) text += '\n';
            first = false;
            text.append(static_cast<std::size_t>(depth), '\t');
            text += child->Name;
            walk(*child, depth + 1);
        }
    };
    walk(RootGroup, 0);
    return text;
}

void TColumnGroups::SetText(const std::string& text) {
    RootGroup.Children.clear();
    std::vector<std::string_view> lines;
    for (std::size_t start = 0;;) {
        const std::size_t end = text.find('\n', start);
        lines.push_back(std::string_view(text).substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    while (!lines.empty() && IsBlank(lines.back())) lines.pop_back();
    TColumnGroup* last = &RootGroup;
    int lastDepth = -1;
    for (std::string_view line : lines) {
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        int depth = 0;
        while (static_cast<std::size_t>(depth) < line.size() && line[static_cast<std::size_t>(depth)] == '\t') ++depth;
        if (depth > lastDepth + 1) break;
        TColumnGroup* parent = last;
        // Climbs one level per step from the last group: after a depth-2 line, a depth-0 line
        // climbs three times to the root, while a depth-3 line climbs none and becomes the last
        // group's child.
        for (int d = lastDepth; d >= depth; --d) parent = parent->Parent;
        auto g = std::make_unique<TColumnGroup>();
        g->Name = CutName(line.substr(static_cast<std::size_t>(depth)));
        g->Parent = parent;
        last = g.get();
        parent->Children.push_back(std::move(g));
        lastDepth = depth;
    }
}

std::string TColumnGroups::PathOf(const TColumnGroup& group) {
    std::string path;
    // Names are prefixed while climbing, so the outermost comes first and the root adds nothing; B
    // under A gives "A\nB\n".
    for (const TColumnGroup* g = &group; g && g->Parent; g = g->Parent) path.insert(0, g->Name + '\n');
    return path;
}

std::string TColumnGroups::PathOf(const std::vector<std::string>& names) {
    std::string path;
    for (const std::string& name : names) path += name + '\n';
    return path;
}

}  // namespace kubrix
