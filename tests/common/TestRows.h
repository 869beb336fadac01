// A Qt Test data row written as one call: the row's name, then its values
// in the order of the columns.
#pragma once

#include <QtTest>

namespace testutil {

// Arrays decay to const char*, which QTest stores as a QString column.
template <typename... Values>
void AddRow(const char* name, Values... values)
{
    (QTest::newRow(name) << ... << values);
}

} // namespace testutil
