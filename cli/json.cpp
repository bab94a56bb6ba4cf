/*
 * Builds JSON text piece by piece. Each add overload renders its value at once and hands it to
 * addRaw, which keeps it beside its key; str then joins the pairs in the order they were added.
 * Strings pass through jsonString, which checks them as UTF-8 one sequence at a time.
 */
#include "cli/json.h"

#include <cmath>
#include <cstdio>

namespace {

// Length of the valid UTF-8 sequence at text[i], or 0 when the bytes there are not one.
size_t utf8Length(const std::string& text, size_t i) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    size_t length;
    uint32_t code;
    if (lead < 0x80) return 1;
    // Leads from 0x80 to 0xC1 fall through to the refusal: they are continuation bytes, or could
    // only begin overlong forms.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is refused before its missing bytes are read.
    if (i + length > text.size()) return 0;
    for (size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        // Each continuation byte adds six bits: C3 A9 gives 3 << 6 | 0x29, which is 0xE9.
        code = code << 6 | (byte(i + k) & 0x3F);
    }
    // Overlong forms, surrogates and code points past U+10FFFF are not valid.
    if ((length == 3 && code < 0x800) || (length == 4 && code < 0x10000) || code > 0x10FFFF ||
        (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

void appendEscaped(std::string& out, unsigned code) {
    // Holds the six characters and the terminator for codes up to 0xFFFF; the callers pass single
    // bytes.
    char buf[8];
    std::snprintf(buf, sizeof buf, "\\u%04X", code);
    out += buf;
}

}  // namespace

std::string jsonString(const std::string& text) {
    std::string out = "\"";
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const size_t length = utf8Length(text, i);
        if (length == 0) {
            appendEscaped(out, c);  // a stray byte, shown as the Latin-1 character it would be
            // Moves on by one byte only, so a valid sequence right after a bad byte is still
            // recognised.
            ++i;
            continue;
        }
        if (length > 1) {
            out.append(text, i, length);
            i += length;
            continue;
        }
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default:
            if (c < 0x20 || c == 0x7F)
                appendEscaped(out, c);
            else
                out += char(c);
        }
        ++i;
    }
    out += '"';
    return out;
}

// The value must already be valid JSON, while the key is escaped later by str. Repeated keys are
// not merged.
JsonObject& JsonObject::addRaw(const std::string& key, std::string json) {
    members_.emplace_back(key, std::move(json));
    return *this;
}

JsonObject& JsonObject::add(const std::string& key, const std::string& value) {
    return addRaw(key, jsonString(value));
}

// Without this overload a string literal would convert to bool in preference to std::string. Null
// becomes an empty string.
JsonObject& JsonObject::add(const std::string& key, const char* value) {
    return addRaw(key, jsonString(value ? value : ""));
}

JsonObject& JsonObject::add(const std::string& key, int64_t value) {
    return addRaw(key, std::to_string(value));
}

JsonObject& JsonObject::add(const std::string& key, uint64_t value) {
    return addRaw(key, std::to_string(value));
}

JsonObject& JsonObject::add(const std::string& key, double value) {
    // JSON has no notation for infinity or NaN.
    if (!std::isfinite(value)) return addRaw(key, "null");
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.6g", value);
    return addRaw(key, buf);
}

JsonObject& JsonObject::add(const std::string& key, bool value) {
    return addRaw(key, value ? "true" : "false");
}

JsonObject& JsonObject::add(const std::string& key, const std::vector<std::string>& values) {
    std::string json = "[";
    for (size_t i = 0; i < values.size(); ++i) {
        if (i) json += ',';
        json += jsonString(values[i]);
    }
    return addRaw(key, json + "]");
}

JsonObject& JsonObject::add(const std::string& key, const JsonObject& value) {
    // Takes the nested object's text now, so members added to it later do not appear here.
    return addRaw(key, value.str());
}

std::string JsonObject::str() const {
    std::string out = "{";
    for (size_t i = 0; i < members_.size(); ++i) {
        if (i) out += ',';
        out += jsonString(members_[i].first);
        out += ':';
        out += members_[i].second;
    }
    return out + "}";
}
