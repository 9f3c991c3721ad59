/*
 * Escapes text for two places in a page, markup and inline scripts, which need different forms
 * because a script element does not decode entities. Both functions copy byte by byte, which
 * leaves UTF-8 sequences intact.
 */
#include "report/HtmlText.h"

namespace report {

// Not idempotent: "&lt;" becomes "&amp;lt;", so escape each text once.
std::string htmlEscape(const std::string& text) {
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// In valid JSON these characters occur only inside strings, where the escapes decode to the same
// text.
std::string jsonStringForHtml(const std::string& json) {
    std::string out;
    out.reserve(json.size());
    for (const char c : json) {
        switch (c) {
            case '<':
                out += "\\u003c";
                break;
            case '>':
                out += "\\u003e";
                break;
            case '&':
                out += "\\u0026";
                break;
            default:
                out += c;
        }
    }
    return out;
}

}  // namespace report
