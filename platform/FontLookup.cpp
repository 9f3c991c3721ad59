/*
 * Asks fontconfig for its best match at regular weight, then accepts the match only if it carries
 * the requested family name, because FcFontMatch falls back to other families.
 */
#include "platform/FontLookup.h"

#include <fontconfig/fontconfig.h>

#include <mutex>

namespace platform {

bool findFontFace(const std::string& family, FontFace& face) {
    static std::mutex lock;  // fontconfig's default configuration is not safe to share between threads
    std::lock_guard<std::mutex> guard(lock);
    // The configuration is loaded and destroyed within each call, so a call is costly but sees the
    // fonts installed at that moment.
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (!config) return false;
    bool found = false;
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddInteger(pattern, FC_WEIGHT, FC_WEIGHT_REGULAR);
    // FcFontMatch expects both substitutions to have been applied to the pattern.
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(config, pattern, &result);
    if (match) {
        FcChar8* file = nullptr;
        int index = 0;
        bool sameFamily = false;
        FcChar8* name = nullptr;
        // A font may list several family names, so each is compared, byte for byte and with case.
        for (int i = 0; FcPatternGetString(match, FC_FAMILY, i, &name) == FcResultMatch; ++i)
            if (family == reinterpret_cast<const char*>(name)) sameFamily = true;
        if (sameFamily && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
            FcPatternGetInteger(match, FC_INDEX, 0, &index);
            // Copied here because the string belongs to the match, which is destroyed below.
            face.file = reinterpret_cast<const char*>(file);
            face.index = index;
            found = true;
        }
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
    FcConfigDestroy(config);
    return found;
}

}  // namespace platform
