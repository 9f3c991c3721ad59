#pragma once

#include <memory>
#include <string>

namespace platform {

// A shared library loaded at run time; unloaded when the object goes.
class DynamicLibrary {
public:
    // Loads by bare library name ("libfoo.so") from the system library path. A name holding a '/' is
    // refused, so nothing is ever loaded from the working directory or from a path read out of a file.
    static std::unique_ptr<DynamicLibrary> openSystem(const std::string& name, std::string& error);
    // Loads `name` from one directory. Only tests use it, to put a stand-in library in place.
    static std::unique_ptr<DynamicLibrary> openInDirectory(const std::string& directory, const std::string& name,
                                                           std::string& error);

    ~DynamicLibrary();
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;

    // The address of an exported symbol, or null when the library has none of that name.
    void* symbol(const char* name) const;

private:
    explicit DynamicLibrary(void* handle) : handle_(handle) {}
    static std::unique_ptr<DynamicLibrary> load(const std::string& file, std::string& error);

    void* handle_;
};

}  // namespace platform
