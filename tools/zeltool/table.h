// Rows of columns, printed aligned.
#ifndef ZELTOOL_TABLE_H
#define ZELTOOL_TABLE_H

#include <string>
#include <vector>

namespace zeltool {

// Rows of columns, printed aligned by terminal cells with two spaces between
// columns; control characters in a cell are shown escaped.
class Table {
public:
    explicit Table(std::vector<std::string> headers = {}) : headers_(std::move(headers)) {}
    void add(std::vector<std::string> row) { rows_.push_back(std::move(row)); }
    std::string text() const;
    void print() const;

private:
    std::vector<std::string> headers_;
    std::vector<std::vector<std::string>> rows_;
};

} // namespace zeltool

#endif
