// SPDX-License-Identifier: GPL-3.0-or-later
// The shared file, directory, path, INI and operating-system questions.
// None of them reports an error beyond its result: a failure gives false,
// empty text or the default. Paths use '/'.
#pragma once

#include <string>
#include <string_view>

// True when the path, trailing white space removed, names an existing
// directory that can be listed; false for an empty path and for a file.
bool IsDirectory(std::string_view path);

// True when the path's attributes can be read and it is not a directory.
bool FileExists(std::string_view path);

// Creates the file, or empties an existing one (mode 0666 less the umask for
// a new file). True when that succeeded.
bool CreateEmptyFile(std::string_view path);

// The directory part of the path with its trailing '/' ("/srv/bin/" for
// "/srv/bin/vsadmin"); empty text for a bare file name.
std::string DirectoryOf(std::string_view path);

// Splits the path into its directory (without the one trailing '/', except
// that a file directly in the root gives "/"), its base name, and its
// extension without the dot: the text after the base name's last '.', empty
// when there is none or the name ends in '.'. A name's leading dot (".conf")
// belongs to the base name.
void SplitPath(std::string_view path, std::string* directory, std::string* baseName, std::string* extension);

// The platform family: 0, the family with services and system data sources,
// which every Linux system is. Whether a service manager can be reached is
// platform::HasServiceManager().
int GetOSFamily();

// The INI entry's text without one pair of enclosing quotes (double or
// single), or the default without its trailing blanks when the file, the
// section or the key is missing or the file cannot be read; either cut to
// 254 characters. A file name without a '/' means that file in the system
// directory (platform::SystemDirectory()). Only this read drops quotes; the
// INI engine itself reads and writes values raw.
std::string ReadIniText(std::string_view section, std::string_view key, std::string_view defaultValue,
                        std::string_view fileName);

// Writes the INI entry, creating the file (readable and writable by its owner
// only) and the section when missing; the file name as for ReadIniText. True
// on success; on failure the file is unchanged, false is returned and the
// thread's last error (platform::GetLastError) holds the system error code.
bool WriteIniText(std::string_view section, std::string_view key, std::string_view text,
                  std::string_view fileName);

// The path that ReadIniText and WriteIniText use for a file name.
std::string IniFilePath(std::string_view fileName);
