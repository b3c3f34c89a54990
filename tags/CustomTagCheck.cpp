// SPDX-License-Identifier: GPL-3.0-or-later
// The ordered checks of a typed custom tag and its normal form.
#include "tags/CustomTagCheck.h"

#include "config/AdminContext.h"
#include "config/FileFunctions.h"
#include "config/TrimBlanks.h"
#include "platform/SystemError.h"
#include "platform/library/SharedLibrary.h"

namespace {

constexpr char kPrefix[] = "VSX_";

constexpr char kPrefixMissing[] = "The name of your custom tag must begin with the prefix VSX_ (e.g. VSX_MYTAG) ";
constexpr char kBackslashInName[] = "The name of your custom tag must not contain a backslash (\\).";
constexpr char kLibraryMissing[] = "The Library DLL you have specified does not exist.";

std::string NameTooLong() {
    return "The name of your custom tag is too long: at most " + std::to_string(kMaxTagNameBytes) +
           " bytes can be stored.";
}

std::string Duplicate(const std::string& name) {
    return "The custom tag " + name + " already exists. Please choose a different tag name.";
}

std::string DescriptionTooLong() {
    return "The description is too long: at most " + std::to_string(kMaxDescriptionBytes) +
           " bytes can be stored, each line break counting as two.";
}

std::string LibraryInvalid(long code) {
    return "The Library DLL you have specified is not a valid DLL (Windows NT error number " + std::to_string(code) +
           " occurred while attempting to load the library).";
}

std::string ProcedureMissing(const std::string& library) {
    return "The procedure you specified was not found in the library " + library +
           ".\n\nNote: In order to export a procedure from a library you need to add an EXPORTS entry for it in the "
           "library module definition file (.DEF).";
}

std::string ProcedureFailed(long code, const std::string& procedure, const std::string& library) {
    return "Windows NT error number " + std::to_string(code) + " occurred while attempting to get address of procedure '" +
           procedure + "' in library '" + library + "'.";
}

// Line breaks as the server and older configurations store them.
std::string StoredLineBreaks(const std::string& text) {
    // A bare LF gains a CR in front, while an existing CR LF pair comes out unchanged, so
    // converting twice gives the same text. For "a\nb\r\nc" the result is "a\r\nb\r\nc". A CR with
    // no LF after it is copied as it stands.
    std::string stored;
    stored.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;  // its LF follows
        if (text[i] == '\n') stored += '\r';
        stored += text[i];
    }
    return stored;
}

// The file the existence check looked at: a path without a directory part is
// taken in the working directory, not searched for by the loader.
std::string LoadablePath(const std::string& path) {
    // A name without a slash would make the loader search its library directories, so it could
    // load another file than the one FileExists saw. "libtag.so" becomes "./libtag.so";
    // "/opt/tags/libtag.so" and "tags/libtag.so" stay as they are.
    if (path.find('/') != std::string::npos) return path;
    return "./" + path;
}

std::optional<CustomTagCheckFailure> CheckLibrary(const CustomTag& tag) {
    if (!FileExists(tag.libraryPath)) return CustomTagCheckFailure{CustomTagField::LibraryPath, kLibraryMissing, {}};
    platform::SharedLibrary library;
    if (!library.Load(LoadablePath(tag.libraryPath))) {
        return CustomTagCheckFailure{CustomTagField::LibraryPath, LibraryInvalid(platform::GetLastError()),
                                     library.ErrorDetail()};
    }
    // The error code and the loader's text are taken right after the look-up and before Free,
    // since a later call into the loader may replace them. The pointer is compared with null and
    // then dropped, because it means nothing once the library is freed.
    const bool found = library.FindProcedure(tag.procedureName.c_str()) != nullptr;
    const long code = platform::GetLastError();
    std::string detail = library.ErrorDetail();
    library.Free();
    if (found) return std::nullopt;
    // Only the code for a missing procedure gets the text about the EXPORTS entry; another code is
    // reported by its number.
    std::string message = code == platform::kErrorProcNotFound
                              ? ProcedureMissing(tag.libraryPath)
                              : ProcedureFailed(code, tag.procedureName, tag.libraryPath);
    return CustomTagCheckFailure{CustomTagField::ProcedureName, std::move(message), std::move(detail)};
}

}  // namespace

void NormaliseCustomTag(CustomTag& tag) {
    tag.libraryPath = TrimBlanks(tag.libraryPath);
    tag.description = StoredLineBreaks(tag.description);
}

std::optional<CustomTagCheckFailure> CheckCustomTag(const CustomTag& tag, const std::string& previousName) {
    const std::string& name = tag.name;
    const auto nameFailure = [](std::string message) {
        return CustomTagCheckFailure{CustomTagField::Name, std::move(message), {}};
    };
    // The terminating zero is left out of the length, so four bytes are compared, letter case
    // included. A name shorter than the prefix, such as "VSX", compares unequal and fails here
    // too.
    if (name.compare(0, sizeof kPrefix - 1, kPrefix) != 0) return nameFailure(kPrefixMissing);
    // A backslash would make the key name a path to a key further down.
    if (name.find('\\') != std::string::npos) return nameFailure(kBackslashInName);
    if (name.size() > kMaxTagNameBytes) return nameFailure(NameTooLong());
    // The comparison comes first, so a tag saved under its old name does not find its own key and
    // report itself as a duplicate.
    if (name != previousName && CustomTagExists(name)) return nameFailure(Duplicate(name));
    // The size is measured in the stored form, so the limit holds also for a tag that was not
    // normalised first: 2047 bare line feeds count as 4094 bytes and pass, 2048 count as 4096 and
    // are refused.
    if (StoredLineBreaks(tag.description).size() > kMaxDescriptionBytes)
        return CustomTagCheckFailure{CustomTagField::Description, DescriptionTooLong(), {}};
    // The path belongs to the administered machine, so a look at this machine's files would say
    // nothing about it.
    if (GetAdminContext().IsRemote()) return std::nullopt;
    return CheckLibrary(tag);
}
