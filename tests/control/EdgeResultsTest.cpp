// The control shown offscreen over results at the edges: no rows, one column, NULLs in every
// column, a text value of a megabyte, names with quotes and a ";". Each lays out and paints a
// grid, or Config fails with a message that names the field.

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>

#include "ControlTestEnv.h"
#include "pivot/Kubrix.h"

namespace kubrix::test {
namespace {

int ShownRows(const TQelKubrix& grid) {
    const TGridAxis& rows = grid.Geometry().Rows();
    int shown = 0;
    for (int r = rows.NextVisible(-1); r < rows.Count(); r = rows.NextVisible(r)) ++shown;
    return shown;
}

TEST(EdgeResults, ControlLaysOutAndPaintsOrSaysWhy) {
    TempSqliteDb db;
    {
        auto c = Connect(db.ConnStr());
        Exec(*c, "create table edge (region text, year integer, amount real)");
        Exec(*c, "insert into edge values ('Север', 2023, 10.5), ('Юг', 2024, null)");
    }
    struct Case {
        const char* name;
        const char* sql;
        const char *rows, *cols, *data;
        int gridRows;       // lines the grid shows (the numbers above, headers and totals included)
        const char* error;  // the failing Config's description, or nullptr
    };
    const Case cases[] = {
        {"no rows", "select region, year, amount from edge where 0 = 1", "region;", "year;", "amount;", 4, nullptr},
        {"one column", "select region from edge", "region;", "", "", 6, nullptr},
        {"NULLs in every column", "select null as region, null as year, null as amount from edge", "region;", "year;",
         "amount;", 5, nullptr},
        {"a value of a megabyte",
         "select region || substr(replace(hex(zeroblob(500000)), '00', 'ж'), 1, 500000) as big, year, amount "
         "from edge",
         "big;", "year;", "amount;", 6, nullptr},
        {"quotes in a name", "select region as \"it's \"\"q\"\"\", year as \"\"\"\", amount from edge", "it's \"q\";",
         "\";", "amount;", 6, nullptr},
        {"a \";\" in a name", "select region as \"a;b\", amount from edge", "a;b;", "", "amount;", 0,
         "Field not found: a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto* form = new TKubrixX();
        ComPtr<IKubrixX> control(form);
        ASSERT_EQ(control->Connect(W(db.ConnStr())), S_OK) << LastErrorDescription();
        ASSERT_EQ(control->SetSQL(W(c.sql)), S_OK) << LastErrorDescription();
        const HRESULT hr = control->Config(W(c.rows), W(c.cols), W(c.data), W("X"), 0);
        if (c.error) {
            EXPECT_TRUE(Failed(hr));
            EXPECT_EQ(LastErrorDescription(), c.error);
        } else {
            ASSERT_EQ(hr, S_OK) << LastErrorDescription();
            EXPECT_EQ(ShownRows(form->Grid()), c.gridRows);
        }
        form->resize(900, 500);
        form->show();
        QApplication::processEvents();
        const QImage picture = form->grab().toImage();
        EXPECT_EQ(picture.width(), form->width() * form->devicePixelRatio());
        // The layout survives a round trip through its saved form.
        WideString state;
        ASSERT_EQ(control->get_State(&state), S_OK) << LastErrorDescription();
        EXPECT_EQ(control->put_State(state), S_OK) << LastErrorDescription();
    }
}

}  // namespace
}  // namespace kubrix::test
