#pragma once
// The named column groups of a data grid, drawn as rows above the titles: a tree of names with
// its text form, one group per line in tree order, indented by one TAB per level. A column
// belongs to the group whose path (the names from the top level down) equals its Group.

#include <memory>
#include <string>
#include <vector>

namespace kubrix {

struct TColumnGroup {
    std::string Name;
    TColumnGroup* Parent = nullptr;
    std::vector<std::unique_ptr<TColumnGroup>> Children;
};

class TColumnGroups {
public:
    //! Longest group name kept, in UTF-16 units (a longer one is cut, never inside a character).
    static constexpr int MaxGroupName = 255;

    //! The tree's root, which has no name; its children are the top-level groups.
    const TColumnGroup& Root() const { return RootGroup; }
    //! Depth of the tree: the number of group rows.
    int Depth() const;
    //! The text form: a line per group, as many TABs as its depth, then its name.
    std::string Text() const;
    //! Builds the tree from the text form. A line indented more than one level beyond the line
    //! before ends the tree there; blank lines at the end are dropped; a CR before the line
    //! break is no part of a name.
    void SetText(const std::string& text);
    //! The path of a group, or of a column's Group, in one form (each name followed by a line
    //! break): a column belongs to the group of the same path.
    static std::string PathOf(const TColumnGroup& group);
    static std::string PathOf(const std::vector<std::string>& names);

private:
    TColumnGroup RootGroup;
};

}  // namespace kubrix
