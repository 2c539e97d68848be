#include "json.h"

#include <stdio.h>

namespace zeltool {

void append_json_string(std::string &json, std::string_view text)
{
    json += '"';
    size_t plain = 0; // the start of a run that needs no escape
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = text[i];
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;
        json.append(text.data() + plain, i - plain);
        plain = i + 1;
        switch (c) {
        case '"':
            json += "\\\"";
            break;
        case '\\':
            json += "\\\\";
            break;
        case '\n':
            json += "\\n";
            break;
        case '\r':
            json += "\\r";
            break;
        case '\t':
            json += "\\t";
            break;
        default: {
            char code[8];
            snprintf(code, sizeof code, "\\u%04x", c);
            json += code;
        }
        }
    }
    json.append(text.data() + plain, text.size() - plain);
    json += '"';
}

Json Json::string(std::string_view text)
{
    Json json;
    append_json_string(json.literal_, text);
    return json;
}
Json Json::number(long long value)
{
    Json json;
    json.literal_ = std::to_string(value);
    return json;
}
Json Json::boolean(bool value)
{
    Json json;
    json.literal_ = value ? "true" : "false";
    return json;
}
Json Json::null()
{
    Json json;
    json.literal_ = "null";
    return json;
}
Json Json::array()
{
    Json json;
    json.array_ = true;
    return json;
}
Json Json::object()
{
    Json json;
    json.object_ = true;
    return json;
}
Json &Json::push(Json value)
{
    members_.push_back({"", std::move(value)});
    return *this;
}
Json &Json::set(const std::string &key, Json value)
{
    members_.push_back({key, std::move(value)});
    return *this;
}

void Json::append_to(std::string &json) const
{
    if (!array_ && !object_) {
        json += literal_;
        return;
    }
    json += array_ ? '[' : '{';
    for (size_t i = 0; i < members_.size(); ++i) {
        if (i != 0)
            json += ',';
        if (object_) {
            append_json_string(json, members_[i].first);
            json += ':';
        }
        members_[i].second.append_to(json);
    }
    json += array_ ? ']' : '}';
}

std::string Json::text() const
{
    std::string json;
    append_to(json);
    return json;
}

} // namespace zeltool
