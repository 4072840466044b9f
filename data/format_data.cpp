// Writes the data files that list the movie formats, from the format table, so that the
// desktop, the shell and GStreamer hear of a format where the program does.
//
//   pelmora-format-data mime OUT        the shared-mime-info definition
//   pelmora-format-data fill IN OUT     IN with its placeholders filled in:
//     {{MIME_TYPES}}          every format's media type, each followed by ";" (desktop entries)
//     {{EXTENSIONS}}          every extension, space-separated: "vdt v16 ..."
//     {{EXTENSION_CHOICES}}   every extension, "|"-separated (zsh globs)
//     {{SUFFIXES}}            every extension with its dot, space-separated (fish)
//     {{MIME_TYPE}}           a line holding it is written once per format, with its type
//
// The placeholders use braces rather than CMake's @...@, so that a template CMake configures
// first (the AppStream entry) keeps them for this step.

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "movie/movie_formats.h"

namespace pelmora {
namespace {

std::string Replaced(std::string text, const std::string& placeholder, const std::string& value) {
    for (std::size_t at = text.find(placeholder); at != std::string::npos;
         at = text.find(placeholder, at + value.size())) {
        text.replace(at, placeholder.size(), value);
    }
    return text;
}

std::string Prefixed(const std::vector<std::string_view>& parts, std::string_view prefix,
                     std::string_view separator) {
    std::vector<std::string> prefixed;
    for (std::string_view part : parts) prefixed.push_back(std::string(prefix) + std::string(part));
    return Joined(std::vector<std::string_view>(prefixed.begin(), prefixed.end()), separator);
}

std::string FilledLine(const std::string& line) {
    if (line.find("{{MIME_TYPE}}") != std::string::npos) {
        std::string lines;
        for (const MovieFormatEntry& format : MovieFormats()) {
            if (!lines.empty()) lines += '\n';
            lines += Replaced(line, "{{MIME_TYPE}}", format.mimeType);
        }
        return lines;
    }
    std::string mimeTypes;
    for (const MovieFormatEntry& format : MovieFormats())
        mimeTypes += std::string(format.mimeType) + ";";
    const std::vector<std::string_view> extensions = MovieExtensions();
    std::string filled = line;
    filled = Replaced(filled, "{{MIME_TYPES}}", mimeTypes);
    filled = Replaced(filled, "{{EXTENSIONS}}", Joined(extensions, " "));
    filled = Replaced(filled, "{{EXTENSION_CHOICES}}", Joined(extensions, "|"));
    filled = Replaced(filled, "{{SUFFIXES}}", Prefixed(extensions, ".", " "));
    return filled;
}

std::string Fill(std::istream& in) {
    std::string out;
    std::string line;
    while (std::getline(in, line)) out += FilledLine(line) + '\n';
    return out;
}

// The signature as the MIME definition's string match writes it: printable ASCII stays, any
// other byte becomes an escape.
std::string MatchValue(std::string_view signature) {
    std::string value;
    for (const char c : signature) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F && c != '"' && c != '&' && c != '<' && c != '\\') {
            value += c;
        } else {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02x", byte);
            value += escape;
        }
    }
    return value;
}

std::string MimeDefinition() {
    std::ostringstream out;
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!-- Made by pelmora-format-data from the program's table of movie formats.\n"
           "     The viewer tells the formats apart by their first bytes, whatever the file is\n"
           "     called, comparing only the bytes each magic rule below tests. An extension\n"
           "     that movies of any format carry is listed under every type, and the first\n"
           "     bytes decide between them. -->\n"
           "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n";
    for (const MovieFormatEntry& format : MovieFormats()) {
        out << "  <mime-type type=\"" << format.mimeType << "\">\n"
            << "    <comment>" << format.name << " movie</comment>\n"
            << "    <generic-icon name=\"video-x-generic\"/>\n"
            << "    <magic priority=\"50\">\n"
            << "      <match type=\"string\" offset=\"0\" value=\"" << MatchValue(format.signature)
            << "\"/>\n"
            << "    </magic>\n";
        for (std::string_view extension : MovieExtensionsOf(format)) {
            out << "    <glob pattern=\"*." << extension << "\"/>\n";
        }
        out << "  </mime-type>\n";
    }
    out << "</mime-info>\n";
    return out.str();
}

bool WriteText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    return static_cast<bool>(out);
}

}  // namespace
}  // namespace pelmora

int main(int argc, char** argv) {
    const std::string usage =
        "usage: pelmora-format-data mime OUT | pelmora-format-data fill IN OUT";
    const std::vector<std::string> args(argv + 1, argv + argc);
    std::string text;
    std::string out;
    if (args.size() == 2 && args[0] == "mime") {
        text = pelmora::MimeDefinition();
        out = args[1];
    } else if (args.size() == 3 && args[0] == "fill") {
        std::ifstream in(args[1], std::ios::binary);
        if (!in) {
            std::cerr << "pelmora-format-data: cannot read " << args[1] << '\n';
            return 1;
        }
        text = pelmora::Fill(in);
        out = args[2];
    } else {
        std::cerr << usage << '\n';
        return 2;
    }
    if (!pelmora::WriteText(out, text)) {
        std::cerr << "pelmora-format-data: cannot write " << out << '\n';
        return 1;
    }
    return 0;
}
