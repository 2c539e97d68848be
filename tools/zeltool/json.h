// JSON as the tool prints it.
#ifndef ZELTOOL_JSON_H
#define ZELTOOL_JSON_H

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zeltool {

// `text` as a JSON string, quotes included, appended to `json`: the
// quotation mark, the backslash and control characters escaped, everything
// else (UTF-8) as it is.
void append_json_string(std::string &json, std::string_view text);

// A JSON value built from strings, numbers, booleans, arrays and objects
// (keys in insertion order).
class Json {
public:
    static Json string(std::string_view text);
    static Json number(long long value);
    static Json boolean(bool value);
    static Json null();
    static Json array();
    static Json object();
    Json &push(Json value);
    Json &set(const std::string &key, Json value);
    std::string text() const;

private:
    void append_to(std::string &json) const;
    std::string literal_;
    std::vector<std::pair<std::string, Json>> members_;
    bool array_ = false, object_ = false;
};

} // namespace zeltool

#endif
