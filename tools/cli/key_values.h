#pragma once

// A report as a list of keys and values, printed either as "Key: value" lines or as one JSON
// object with the keys in the same order.

#include <string>
#include <vector>

namespace pelmora::cli {

struct KeyValue {
    std::string key;
    std::string value;  // as printed: a number already formatted, or a text
    bool text = false;  // JSON puts a text in quotes
};
using KeyValues = std::vector<KeyValue>;

// The value as a JSON number or string; the numbers are formatted as printf's format says.
KeyValue Number(std::string key, const char* format, double value);
KeyValue Number(std::string key, long long value);
KeyValue Text(std::string key, std::string value);

// Prints the list on standard output: "Key: value" lines, or one JSON object on one line.
void PrintKeyValues(const KeyValues& values, bool json);

}  // namespace pelmora::cli
