#include "table.h"

#include <algorithm>

#include "output.h"
#include "text.h"

namespace zeltool {

std::string Table::text() const
{
    // Control characters are shown escaped, so that a cell stays one line
    // and the columns stay aligned.
    std::vector<std::vector<std::string>> grid;
    if (!headers_.empty())
        grid.push_back(headers_);
    for (const auto &row : rows_) {
        grid.emplace_back();
        for (const std::string &cell : row)
            grid.back().push_back(printable(cell));
    }
    std::vector<size_t> widths;
    for (const auto &row : grid) {
        widths.resize(std::max(widths.size(), row.size()));
        for (size_t i = 0; i < row.size(); ++i)
            widths[i] = std::max(widths[i], display_width(row[i]));
    }
    std::string text;
    for (const auto &row : grid) {
        for (size_t i = 0; i < row.size(); ++i) {
            text += row[i];
            if (i + 1 < row.size())
                text += std::string(widths[i] - display_width(row[i]) + 2, ' ');
        }
        text += "\n";
    }
    return text;
}

void Table::print() const { out(text()); }

} // namespace zeltool
