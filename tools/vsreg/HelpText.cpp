// SPDX-License-Identifier: GPL-3.0-or-later
// vsreg's --help text: every command, option, format rule, the exit status
// and the environment.
#include "tools/vsreg/HelpText.h"

#include <iostream>

namespace vsreg {

// Holds the tool's help as one block of text and prints it whole, or cuts one command's part out
// of it, beside the version line. PrintHelp(command) finds its part by searching this very text,
// so the layout matters to the code: a command's heading starts a line with two spaces and
// "vsreg", and its part runs to the next blank line. A heading laid out otherwise is not found,
// and a blank line inside a part cuts it short there. The printing functions return 0, which
// commands such as RunHistory pass on as their exit status.
std::string_view HelpText() {
    // The raw string needs its HELP delimiter because the text itself holds a closing parenthesis
    // followed by a quote, as in "(Default)", which would end a plain raw string there.
    // Backslashes stand for themselves, so \0 is two characters and no terminator that would
    // shorten the view. The literal lives as long as the program, and so the view stays valid.
    // Some passages repeat facts of the code and have to change with it: the TIME forms are read
    // by ParseSince, and "a thousand at a time" is kPage in ReadHistory.
    return R"HELP(Usage: vsreg COMMAND ARGUMENTS...
The command-line tool of the Vestrel registry store.

  vsreg query KEY [/v NAME | /ve] [/s] [/json]
      Shows the key's values (name, type, data) and its subkeys; /json prints
      a list of {"key", "values", "subkeys"} objects instead.
      /v NAME  only the value NAME          /ve  only the default value
      /s       the whole subtree (with /v or /ve: every key holding that value)
      The default (empty-named) value shows as "(Default)". Data: text as it
      is, REG_MULTI_SZ items joined by \0, REG_DWORD and REG_QWORD as 0x hex,
      everything else as hex digits. Other types show as REG_UNKNOWN(n).

  vsreg add KEY [/v NAME | /ve] [/t TYPE] [/d DATA] [/f] [/expect JSON]
      Creates the key (every missing level) and, with /v or /ve, sets a value.
      TYPE is REG_SZ (the default), REG_EXPAND_SZ, REG_MULTI_SZ, REG_DWORD,
      REG_QWORD, REG_BINARY or REG_NONE. DATA: text for REG_SZ and
      REG_EXPAND_SZ (stored with one zero byte after it); for REG_MULTI_SZ
      items separated by the two characters \0; for REG_DWORD and REG_QWORD a
      decimal or 0x hex number (0 without /d); for REG_BINARY and REG_NONE
      hex digits, an even count. An existing value is only replaced with /f.
      /expect JSON  write only while the value still reads as JSON, the form
               query /json shows ({"type": ..., "data": ...}, or null for no
               value); else nothing changes and the error is 1306. Also with
               delete /v or /ve.

  vsreg delete KEY [/v NAME | /ve | /va] [/f] [/expect JSON]
      Deletes the value NAME, the default value, every value of the key (/va),
      or without those options the key with every key below it. vsreg never
      asks: without /f it refuses and changes nothing. A key holding
      Software\ODBC\ODBC.INI (an odbc.ini file) is not deleted.

  vsreg export KEY FILE [/y] [/json]
      Writes the key and its subtree to FILE in the .reg format
      ("Windows Registry Editor Version 5.00") as the format defines it:
      UTF-16LE text with a byte order mark and CRLF line ends. Data that a
      quoted string cannot carry exactly is written as hex(N) bytes (text
      types as UTF-16LE code units), so an import gives back exactly the
      stored data; text-typed data that is not UTF-8 is written as the bytes
      stored, in hex of its type.
      An existing FILE is only replaced with /y. With /json FILE holds the
      same keys and values as {"keys": [{"key", "values"}...]}.

  vsreg import FILE [\\MACHINE] [/json]
      Applies a .reg file to this machine, or to MACHINE (a file's keys never
      name a machine themselves): "Windows Registry Editor Version 5.00" or
      "REGEDIT4" (UTF-8, or UTF-16LE with a byte order mark; 8-bit REGEDIT4
      text that is not UTF-8 is read as Windows-1252), CRLF, LF or CR line
      ends. Lines: [KEY] creates a key, [-KEY] deletes a key tree,
      "name"="text" (\\, \", \n and \r escapes), @= for the default value,
      dword:xxxxxxxx, hex:.. and hex(N):.. with backslash line continuations
      after a comma, "name"=- deletes a value; ';' starts a comment, and so
      does '#' at the start of a line. In a version 5 UTF-16LE file, hex(1),
      hex(2) and hex(7) data is UTF-16LE text and is stored as UTF-8.
      The whole file is checked first: an error names the file, line and
      column and nothing is changed. The changes to one hive are applied all or
      nothing, and so are those to one odbc.ini file (Software\ODBC\ODBC.INI,
      a batch of its own). A file that spans several is applied hive by hive
      and file by file: a failing one leaves those before it applied. [-KEY]
      of the odbc.ini subtree or of a key above it is refused: the files
      stay. With /json it prints {"changeSet": SET, "changed": true|false}
      (null when the machine keeps no journal): whether it changed anything.

  vsreg history [KEY] [/s] [/since TIME] [/user NAME] [/json]
      Lists the changes journaled for KEY (with /s its subtree too; no KEY:
      the whole HKLM), newest first: time (UTC), change set, user, program,
      action, key, value and the old and new type and data. Credentials and
      ODBC attributes show as "(data not kept)", data longer than
      JournalValueBytes (default 65536) by its length and SHA-256. TIME is
      YYYY-MM-DD or YYYY-MM-DDTHH:MM[:SS] (UTC) or an age such as 7d, 12h or
      30m. Every vsreg command, every sheet OK or Apply and every batch is one
      change set. The journal of each hive keeps JournalEntries entries
      (default 100000), JournalDays days (default 366) and JournalBytes bytes
      of entries (default 67108864), settings of vestrel.conf [Settings] in
      the system directory; 0 lifts a bound, and a value that is no whole
      number gives the default and a line on standard error. The entries are
      read and printed a thousand at a time.

  vsreg undo SET [\\MACHINE] [/f]
      Reverts the change set SET in every hive: values back as they were,
      keys it made removed, keys it deleted restored, as one batch per hive
      (itself a new change set). When something it changed has changed again
      since, it names those and changes nothing unless /f is given. A change
      set holding entries without data (credentials, ODBC attributes), or one
      that would have to put back data kept by its length and digest only,
      is refused whole.

  vsreg diff A B [/s] [/json]
      Compares A and B, each a key (\\MACHINE\... for another machine) or a
      .reg file (its first key is its top): "< PATH" only in A, "> PATH" only
      in B, "! PATH: NAME = A-DATA | B-DATA" different, paths relative to the
      top, ordered by path and value name. /s compares whole subtrees. Exit
      status 0 when equal, 1 when different, 2 on trouble.

  vsreg serve
      The remote helper: speaks the framed registry protocol on standard
      input and output for an administrator or vsreg on another machine, which
      starts it over ssh. It works on this machine's stores with the rights of
      the user it runs as, offers registry operations only, and ends when its
      input ends.

  vsreg --help | -h | /?
      Shows this text.

  vsreg --version
      Shows vsreg's version.

KEY is ROOT[\SUBKEY...] (at most 512 levels) with ROOT one of HKLM, HKCU, HKU
or HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER, HKEY_USERS (any letter case); \\MACHINE\ROOT\... names a key
of another machine's registry, reached by running "vsreg serve" there over
ssh (MACHINE is a host name as ssh takes it). Options may be written /x or -x,
in any case.

Software\ODBC\ODBC.INI of HKLM and HKCU and .DEFAULT\Software\ODBC\ODBC.INI of
HKU are unixODBC's odbc.ini files (system, user, default profile), in every
command and on every machine: a data source section is a key of text values,
"ODBC Data Sources" lists the sections with their Driver entries. Keys that
earlier versions wrote into the store under these paths stay there, hidden by
the files: /store (query, add, delete, export, import, history, undo, diff;
this machine only) works on the store's own keys instead, e.g. to export them and
import them into the file.

Exit status: 0 on success, 1 on any failure (diff: see above). A failure prints exactly one line
on standard error naming the key, value or file and the error code with its
meaning, e.g. "vsreg: HKLM\Software\X: error 2 (the registry key or value
does not exist)"; for error 1722 the line goes on with why the connection to
the machine failed. Nothing is printed on success except query output.

Environment:
  VESTREL_REGISTRY_DIR  directory of the machine hive (HKLM, machine.db) and of
                        the users hive (HKU, users.db); default
                        /var/lib/vestrel/registry
  XDG_CONFIG_HOME       the current user's hive (HKCU) is user.db in
                        $XDG_CONFIG_HOME/vestrel; default ~/.config/vestrel
  VESTREL_SSH           the program that reaches another machine; default ssh
  VESTREL_REMOTE_TIMEOUT  seconds to wait for another machine's answer
)HELP";
}

// Also the fallback of the overload below, so a command without a part of its own still gets the
// whole text and exit status 0.
int PrintHelp() {
    std::cout << HelpText();
    return 0;
}

// Prints the command's heading and what follows it up to the blank line, between a "Usage:" line
// and a pointer to the full text. The search compares only the beginning of the heading, so
// command has to be the full name as the help text spells it: "history" finds its own part, but
// "h" would find that part too.
int PrintHelp(std::string_view command) {
    std::string_view text = HelpText();
    // The newline and the two spaces tie the match to a heading. Mentions inside a sentence, such
    // as "Every vsreg command" or the "vsreg serve" in the paragraph about KEY, follow other
    // characters and do not match.
    std::string heading = "\n  vsreg " + std::string(command);
    std::size_t start = text.find(heading);
    if (start == std::string_view::npos) return PrintHelp();
    // Steps over the newline that belonged to the search text, so the printed part begins with the
    // heading's two spaces and no empty line follows "Usage:".
    ++start;
    // The search has to begin at start, as the first blank line of the text lies before the first
    // command's part.
    std::size_t end = text.find("\n\n", start);
    // The + 1 keeps the first of the two newlines, which ends the part's last line: with start 100
    // and end 150, the 51 characters 100 to 150 are printed. The string after it begins with a
    // newline of its own, which makes the blank line before the pointer. If no blank line follows
    // the part, end is npos and substr takes the rest of the text.
    std::cout << "Usage:\n" << text.substr(start, end == std::string_view::npos ? end : end - start + 1)
              << "\nKEY, the exit status and the environment: see vsreg --help.\n";
    return 0;
}

// VESTREL_VERSION has to be supplied by the build; it is streamed on its own, so it can be of any
// type that std::ostream prints.
int PrintVersion() {
    std::cout << "vsreg " << VESTREL_VERSION << '\n';
    return 0;
}

}  // namespace vsreg
