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

// Opens a file for writing in a directory that others may write (the mail
// tree, the log directory): a symbolic link as its last component is never
// followed, and only a regular file with no other name is used. flags:
// O_WRONLY or O_RDWR, with O_APPEND when wanted, or O_RDONLY to read an
// existing file. A missing file is created (except for O_RDONLY, which then
// fails with ENOENT), mode 0666 less the umask; with groupShared it then
// gets the group of its directory and its group may write it. The descriptor, or -1 with errno
// set: ELOOP for a link, EINVAL for what is no regular file, EMLINK for a
// file with further names (hard links). *created tells whether it was made.
int OpenPlainFile(std::string_view path, int flags, bool groupShared = false, bool* created = nullptr);

// Creates the file, or empties an existing one, opened as OpenPlainFile
// does; a file that is refused is left as it is. True when that succeeded;
// else false with errno set.
bool CreateEmptyFile(std::string_view path, bool groupShared = false);

// Why an OpenPlainFile or CreateEmptyFile of path failed with errno error, in
// a sentence for a detail text or standard error.
std::string DescribeFileError(std::string_view path, int error);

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
