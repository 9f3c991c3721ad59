/*
 * Owns one dlopen handle per object: both public openers end in load, which returns either an
 * object with a live handle or null with the reason in error.
 */
#include "platform/DynamicLibrary.h"

#include <dlfcn.h>

namespace platform {

std::unique_ptr<DynamicLibrary> DynamicLibrary::load(const std::string& file, std::string& error) {
    error.clear();
    // RTLD_NOW makes unresolved functions fail here and not at their first call; RTLD_LOCAL keeps
    // the library's symbols from resolving those of libraries loaded later.
    void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = ::dlerror();
        error = why ? why : file;
        return nullptr;
    }
    return std::unique_ptr<DynamicLibrary>(new DynamicLibrary(handle));
}

std::unique_ptr<DynamicLibrary> DynamicLibrary::openSystem(const std::string& name, std::string& error) {
    if (name.empty() || name.find('/') != std::string::npos) {
        error = name + ": not a bare library name";
        return nullptr;
    }
    return load(name, error);
}

std::unique_ptr<DynamicLibrary> DynamicLibrary::openInDirectory(const std::string& directory, const std::string& name,
                                                                std::string& error) {
    return load(directory + "/" + name, error);
}

// Addresses obtained from symbol must not be used past this point.
DynamicLibrary::~DynamicLibrary() { ::dlclose(handle_); }

void* DynamicLibrary::symbol(const char* name) const { return ::dlsym(handle_, name); }

}  // namespace platform
