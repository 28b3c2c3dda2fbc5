// Records kept in memory behind a record source.
#include <gtest/gtest.h>

#include "support/MemoryRecordSource.h"

namespace kubrix {
namespace {

// A record whose value does not convert is not added, not even in part: the records before it
// and the next one added keep their places and values, memo texts included.
TEST(MemoryRecordSource, ARecordThatFailsToConvertIsNotAdded) {
    TMemoryRecordSource source({{"id", ftInteger}, {"note", ftMemo}, {"amount", ftInteger}});
    source.Open();
    ASSERT_EQ(source.AddRecord({Variant::FromInt32(1), Variant::FromAnsi("первая"), Variant::FromInt32(10)}), 0);
    EXPECT_ANY_THROW(source.AddRecord({Variant::FromInt32(2), Variant::FromAnsi("вторая"), Variant::FromAnsi("x")}));
    EXPECT_EQ(source.RecordCount(), 1);
    ASSERT_EQ(source.AddRecord({Variant::FromInt32(3), Variant::FromAnsi("третья")}), 1);
    EXPECT_EQ(source.RecordCount(), 2);
    EXPECT_EQ(source.Value(0, 1).ToAnsi(), "первая");
    EXPECT_EQ(source.Value(1, 0).ToInt32(), 3);
    EXPECT_EQ(source.Value(1, 1).ToAnsi(), "третья");
    EXPECT_TRUE(source.Value(1, 2).IsNull());
}

}  // namespace
}  // namespace kubrix
