/*
 * Formats each value as text when its entry is made, so printing only chooses the layout. The flag
 * set by Number and Text decides whether JSON quotes the value; plain lines ignore it.
 */
#include "cli/key_values.h"

#include <cstdio>

namespace pelmora::cli {

namespace {

std::string JsonString(const std::string& text) {
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}

}  // namespace

KeyValue Number(std::string key, const char* format, double value) {
    // Room for 63 characters and the terminator; snprintf cuts off the rest.
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return {std::move(key), text, false};
}

KeyValue Number(std::string key, long long value) {
    return {std::move(key), std::to_string(value), false};
}

KeyValue Text(std::string key, std::string value) {
    return {std::move(key), std::move(value), true};
}

void PrintKeyValues(const KeyValues& values, bool json) {
    if (!json) {
        for (const KeyValue& entry : values) {
            std::printf("%s: %s\n", entry.key.c_str(), entry.value.c_str());
        }
        return;
    }
    std::string object = "{";
    for (const KeyValue& entry : values) {
        // Beyond the opening brace alone, an entry is already there and needs a separator.
        if (object.size() > 1) object += ", ";
        object +=
            JsonString(entry.key) + ": " + (entry.text ? JsonString(entry.value) : entry.value);
    }
    std::printf("%s}\n", object.c_str());
}

}  // namespace pelmora::cli
