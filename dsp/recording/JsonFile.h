#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>

namespace dsp {

// Whole-file JSON documents. Result codes: 0 read, replaced or merged; 1 missing (read_file); 2 created
// (write_atomic, check_or_overwrite_file); 3 failure. No texts: the caller words the message. Nothing
// throws; a text that is not valid UTF-8 is a failure (3) on both sides.
struct JsonFile {
    // Written with an indent of 4 through the atomic replace, creating missing folders on the way: the
    // target is always either the old file or the whole new one, and no temporary file stays behind.
    static int write_atomic(const std::string& path, const nlohmann::json& document);
    // Parses the first value of the file, ignoring any text after it (within the bounded parse's limits);
    // `document` is replaced only on 0.
    static int read_file(const std::string& path, nlohmann::json& document);
    // Creates the file with `values`, or merges `values` into the object it holds (objects member by
    // member and recursively; everything else replaced whole) and writes it back.
    static int check_or_overwrite_file(const std::string& path, const nlohmann::json& values);
};

}  // namespace dsp
