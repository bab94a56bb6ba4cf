// One JSON object per line, built by hand: the CLI writes a handful of flat fields.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// `text` as a quoted JSON string. Quotes, backslashes and control characters are escaped;
// bytes that are not valid UTF-8 are taken as Latin-1, so the line is always valid JSON.
std::string jsonString(const std::string& text);

class JsonObject {
public:
    JsonObject& add(const std::string& key, const std::string& value);
    JsonObject& add(const std::string& key, const char* value);
    JsonObject& add(const std::string& key, int64_t value);
    JsonObject& add(const std::string& key, int value) { return add(key, int64_t(value)); }
    JsonObject& add(const std::string& key, unsigned value) { return add(key, int64_t(value)); }
    JsonObject& add(const std::string& key, uint64_t value);
    // Finite numbers as printf's %.6g gives them; infinities and NaN as null.
    JsonObject& add(const std::string& key, double value);
    JsonObject& add(const std::string& key, bool value);
    JsonObject& add(const std::string& key, const std::vector<std::string>& values);
    JsonObject& add(const std::string& key, const JsonObject& value);

    bool empty() const { return members_.empty(); }
    // "{...}" on one line.
    std::string str() const;

private:
    JsonObject& addRaw(const std::string& key, std::string json);
    std::vector<std::pair<std::string, std::string>> members_;
};
