/*
 * Parses and writes JSON with limits on size and nesting, reporting failures as translated text
 * instead of exceptions. The parser drives a document builder that counts open containers and can
 * stop it midway. Results are assigned only on success, so a failed call leaves the caller's `out`
 * as it was.
 */
#include "dsp/core/JsonText.h"

#include <new>
#include <nlohmann/json.hpp>

#include "dsp/core/TranslationHook.h"

namespace dsp {

namespace {

using Json = nlohmann::json;
using DomBuilder = nlohmann::detail::json_sax_dom_parser<Json>;

// The library's own document builder, stopped before a value nests deeper than the limit and
// remembering where the text went wrong.
class BoundedBuilder : public DomBuilder {
public:
    // With false, the base builder records a syntax error instead of throwing it.
    explicit BoundedBuilder(Json& root) : DomBuilder(root, false) {}

    // The depth check comes first, so a container over the limit is never built; returning false
    // makes the library stop parsing.
    bool start_object(size_t length) { return enter() && DomBuilder::start_object(length); }
    bool start_array(size_t length) { return enter() && DomBuilder::start_array(length); }
    bool end_object() {
        --depth_;
        return DomBuilder::end_object();
    }
    bool end_array() {
        --depth_;
        return DomBuilder::end_array();
    }
    template <class Exception>
    bool parse_error(size_t position, const std::string& token, const Exception& ex) {
        errorAt_ = position;
        return DomBuilder::parse_error(position, token, ex);
    }

    bool tooDeep() const { return tooDeep_; }
    size_t errorAt() const { return errorAt_; }

private:
    bool enter() {
        if (++depth_ <= kJsonMaxDepth) return true;
        tooDeep_ = true;
        return false;
    }

    size_t depth_ = 0;
    bool tooDeep_ = false;
    size_t errorAt_ = 0;
};

}  // namespace

bool parseJson(std::string_view text, Json& out, std::string& error, JsonTrailing trailing) {
    if (text.size() > kJsonMaxTextBytes) {
        error = korvessan::trFmt("JSON 文本有 %llu 字节，超过 %llu MiB 的上限，不予解析",
                                 (unsigned long long)text.size(), (unsigned long long)(kJsonMaxTextBytes >> 20));
        return false;
    }
    Json parsed;
    BoundedBuilder builder(parsed);
    bool ok = false;
    try {
        // The fifth argument makes text after the value an error when set; the last one keeps
        // comments from being accepted.
        ok = Json::sax_parse(text.begin(), text.end(), &builder, nlohmann::json::input_format_t::json,
                             trailing == JsonTrailing::Refuse, false);
    } catch (const nlohmann::json::exception&) {
        ok = false;
    } catch (const std::bad_alloc&) {
        error = korvessan::trText("内存不足，JSON 文本没能解析完");
        return false;
    }
    // Checked before the general failure, because a depth stop also leaves `ok` false but records
    // no error position.
    if (builder.tooDeep()) {
        error = korvessan::trFmt("JSON 嵌套超过 %zu 层，不予解析", kJsonMaxDepth);
        return false;
    }
    if (!ok || builder.is_errored()) {
        error = korvessan::trFmt("不是有效的 JSON：第 %zu 字节附近出错", builder.errorAt());
        return false;
    }
    out = std::move(parsed);
    return true;
}

bool dumpJson(const Json& value, int indent, std::string& out, std::string& error, JsonBadUtf8 badUtf8) {
    try {
        // Any negative indent means one compact line, and non-ASCII text is written unescaped. In
        // strict mode invalid UTF-8 throws, which the handler below turns into an error; in
        // replace mode it becomes U+FFFD.
        out = value.dump(
            indent < 0 ? -1 : indent, ' ', false,
            badUtf8 == JsonBadUtf8::Replace ? Json::error_handler_t::replace : Json::error_handler_t::strict);
    } catch (const nlohmann::json::exception&) {
        error = korvessan::trText("JSON 里有不是有效 UTF-8 的文本，写不出来");
        return false;
    }
    return true;
}

}  // namespace dsp
