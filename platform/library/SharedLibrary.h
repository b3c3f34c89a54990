// SPDX-License-Identifier: GPL-3.0-or-later
// A dynamically loaded library owned by one object: loaded with dlopen
// (RTLD_NOW | RTLD_LOCAL), its procedures looked up by name, freed when the
// object is destroyed or Free is called. Failures set the thread's last error
// (platform::GetLastError) to 126, 193 or 127 as the rest of the program expects.
#pragma once

#include <string>
#include <string_view>

namespace platform {

class SharedLibrary {
public:
    SharedLibrary() = default;
    // Loads the library at once; IsLoaded() and the last error tell the outcome.
    explicit SharedLibrary(std::string_view name) { Load(name); }
    ~SharedLibrary() { Free(); }

    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;
    SharedLibrary(SharedLibrary&& other) noexcept;
    SharedLibrary& operator=(SharedLibrary&& other) noexcept;

    // Frees any library held, then loads the named one. A name with a '/' is
    // used as the path it is; a bare file name is looked for beside the running
    // program first, then by the system's library search. False on failure,
    // with the last error set: 126 when no such file (or a library it needs)
    // can be found, an empty name included; 5 when the file may not be read;
    // 193 when the file is not a loadable library.
    bool Load(std::string_view name);

    // Load for a name that someone else chose (another machine's
    // configuration): a path is loaded only when OpenProtectedFile passes it,
    // and then exactly the file it checked, through its descriptor; else
    // false with its code (5 when another user can change what the path
    // names) and its words as the detail. A bare name loads as Load does.
    bool LoadProtected(std::string_view name);

    // The procedure's address; null when it is not exported (last error 127)
    // or no library is loaded (last error 6).
    void* FindProcedure(const char* name);

    template <typename Function>
    Function FindProcedureAs(const char* name) {
        return reinterpret_cast<Function>(FindProcedure(name));
    }

    // Unloads the library, if one is held. Safe to call more than once.
    void Free();

    bool IsLoaded() const { return m_handle != nullptr; }

    // The loader's own words for the last failure of this object (dlerror's
    // text), for detail texts and logs; empty after a success.
    const std::string& ErrorDetail() const { return m_errorDetail; }

private:
    bool Fail(long code, std::string detail);

    void* m_handle = nullptr;
    std::string m_errorDetail;
};

}  // namespace platform
