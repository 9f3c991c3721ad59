/*
 * Scans source text by hand, character by character, without a full lexer. There are two ways in:
 * forEachLiteral walks a whole file and hands over the literals with their lines, while
 * readLiterals starts at a given position and joins adjacent pieces into one string. Both rely on
 * readLiteral for decoding, which appends to its output and returns where scanning resumes.
 * sourceFiles and fileText supply the text to scan.
 */
#pragma once

// String literals of the program's own sources, as the compiler sees them: escapes decoded,
// comments and character literals skipped.

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace kvtest {

// Decodes one C string literal starting at `pos` (at the opening quote); returns the end.
inline size_t readLiteral(const std::string& src, size_t pos, std::string& out) {
    // Text is appended to what `out` already holds, which lets readLiterals join several pieces.
    size_t i = pos + 1;
    while (i < src.size() && src[i] != '"') {
        char c = src[i++];
        if (c != '\\') {
            out += c;
            continue;
        }
        const char e = src[i++];
        switch (e) {
            case 'n':
                out += '\n';
                break;
            case 't':
                out += '\t';
                break;
            case 'r':
                out += '\r';
                break;
            case '0':
                out += '\0';
                break;
            case 'x': {
                int value = 0;
                // A hex escape takes all the hex digits that follow, as in C++: for \x41 the value
                // goes 4, then 4 * 16 + 1 = 65, the letter A.
                while (i < src.size() && std::isxdigit(static_cast<unsigned char>(src[i])))
                    value = value * 16 + std::stoi(std::string(1, src[i++]), nullptr, 16);
                out += static_cast<char>(value);
                break;
            }
            default:
                // Covers the escaped quote and backslash, which stand for themselves.
                out += e;
        }
    }
    // One past the closing quote. For an unterminated literal this is one past the end of the
    // text, so forEachLiteral clamps it before counting.
    return i + 1;
}

// Line comments count as space here, so literals with a comment between them still join.
inline size_t skipSpace(const std::string& src, size_t i) {
    while (i < src.size()) {
        if (std::isspace(static_cast<unsigned char>(src[i]))) {
            ++i;
        } else if (src.compare(i, 2, "//") == 0) {
            // Stops on the newline itself, which the next round skips as space.
            i = src.find('\n', i);
            if (i == std::string::npos) return src.size();
        } else {
            break;
        }
    }
    return i;
}

// Adjacent literals (optionally u8-prefixed) starting at `i`; false when the argument is no literal.
inline bool readLiterals(const std::string& src, size_t i, std::string& out) {
    bool any = false;
    for (;;) {
        i = skipSpace(src, i);
        // Steps over the two characters of the prefix and leaves `i` on the quote.
        if (src.compare(i, 3, "u8\"") == 0) ++ ++i;
        // Anything else, such as a comma or bracket, ends the run; the result is true once at
        // least one literal was read.
        if (i >= src.size() || src[i] != '"') return any;
        i = readLiteral(src, i, out);
        any = true;
    }
}

inline std::string fileText(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

// The .cpp and .h files under the given folders of the source tree.
inline std::vector<std::filesystem::path> sourceFiles(const std::string& sourceDir,
                                                      const std::vector<std::string>& folders) {
    std::vector<std::filesystem::path> files;
    for (const std::string& top : folders) {
        const std::filesystem::path root = std::filesystem::path(sourceDir) / top;
        // The directory iterator would throw on a folder that doesn't exist.
        if (!std::filesystem::exists(root)) continue;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
            const auto ext = entry.path().extension();
            if (ext == ".cpp" || ext == ".h") files.push_back(entry.path());
        }
    }
    return files;
}

// Every string literal of a source file, decoded, with the line it starts on.
inline void forEachLiteral(const std::string& src, const std::function<void(const std::string&, size_t)>& visit) {
    size_t line = 1;
    for (size_t i = 0; i < src.size();) {
        if (src.compare(i, 2, "//") == 0) {
            // Leaves `i` on the newline so that the last branch counts it.
            i = src.find('\n', i);
            if (i == std::string::npos) break;
        } else if (src.compare(i, 2, "/*") == 0) {
            const size_t end = src.find("*/", i + 2);
            const size_t stop = end == std::string::npos ? src.size() : end + 2;
            // A block comment is jumped over in one step, so its newlines are counted here to keep
            // later line numbers right.
            line += size_t(std::count(src.begin() + long(i), src.begin() + long(stop), '\n'));
            i = stop;
        } else if (src[i] == '\'') {
            // Character literals are stepped over so that '"' doesn't open a string; the character
            // after a backslash is skipped too, so '\'' doesn't end early.
            for (++i; i < src.size() && src[i] != '\''; ++i)
                if (src[i] == '\\') ++i;
            ++i;
        } else if (src[i] == '"') {
            std::string text;
            const size_t end = readLiteral(src, i, text);
            // The visitor gets the starting line, before newlines inside the literal are added.
            // Adjacent literals arrive as separate visits.
            visit(text, line);
            line += size_t(std::count(src.begin() + long(i), src.begin() + long(std::min(end, src.size())), '\n'));
            i = end;
        } else {
            line += src[i] == '\n';
            ++i;
        }
    }
}

}  // namespace kvtest
