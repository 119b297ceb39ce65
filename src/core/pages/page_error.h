#pragma once

#include <QString>

namespace kestrix {

class Statement;
class Database;

// A failure while building a page: a number, a description, and the step it happened at.
struct PageError
{
    int number = 0;
    QString description;
    int step = 0;
};

PageError QueryError(const Statement &statement, int step);
// The error of a record that is not there.
PageError MissingRecordError(int step);

} // namespace kestrix
