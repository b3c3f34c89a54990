// SPDX-License-Identifier: GPL-3.0-or-later
// The helper's location, its report format, and one blocking attempt.
#include "platform/odbc/ConnectionTest.h"

#include "platform/SystemDirectory.h"
#include "platform/odbc/ConnectionAttempt.h"

#include <unistd.h>

#include <charconv>

namespace platform {

namespace {

#ifndef VESTREL_LIBEXEC_DIR
// Finds the helper program, turns a connection result into report text and back, and runs one
// attempt to its end. A report is one R line with the return code, then one D line per diagnostic
// with state, native error and message separated by tabs. Escaping keeps tabs and line ends inside
// a text from passing for separators, so the parser splits first and unescapes afterwards. Parsing
// stops at the first malformed line, and the result then holds only what came before it.
#define VESTREL_LIBEXEC_DIR "/usr/libexec/vestrel"
#endif

constexpr const char* kHelperName = "vestrel-odbc-connect";

// The backslash is escaped too, so that a backslash followed by the letter n in a text stays
// distinct from a line feed.
std::string Escape(std::string_view text) {
    std::string escaped;
    for (char c : text) {
        switch (c) {
        case '\\': escaped += "\\\\"; break;
        case '\n': escaped += "\\n"; break;
        case '\r': escaped += "\\r"; break;
        case '\t': escaped += "\\t"; break;
        default: escaped += c;
        }
    }
    return escaped;
}

bool Unescape(std::string_view text, std::string* plain) {
    plain->clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            *plain += text[i];
            continue;
        }
        // A backslash at the very end has no letter to go with it.
        if (++i == text.size()) return false;
        switch (text[i]) {
        case '\\': *plain += '\\'; break;
        case 'n': *plain += '\n'; break;
        case 'r': *plain += '\r'; break;
        case 't': *plain += '\t'; break;
        default: return false;
        }
    }
    return true;
}

bool ParseNumber(std::string_view text, long* value) {
    if (text.empty()) return false;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), *value);
    // from_chars stops at the first character that is no digit, so "12x" parses as 12 and is
    // refused by the comparison with the end.
    return error == std::errc() && end == text.data() + text.size();
}

}  // namespace

std::string ConnectionHelperPath() {
    std::string program = ProgramPath();
    // Without a slash, find_last_of gives npos, and adding 1 wraps to 0, which leaves just the
    // helper's name.
    std::string beside = program.substr(0, program.find_last_of('/') + 1) + kHelperName;
    if (!program.empty() && ::access(beside.c_str(), X_OK) == 0) return beside;
    return std::string(VESTREL_LIBEXEC_DIR) + "/" + kHelperName;
}

std::string FormatConnectionReport(const ConnectionResult& result) {
    std::string report = "R " + std::to_string(result.returnCode) + "\n";
    for (const OdbcDiagnostic& record : result.diagnostics) {
        report += "D " + Escape(record.sqlState) + "\t" + std::to_string(record.nativeError) + "\t" +
                  Escape(record.message) + "\n";
    }
    return report;
}

bool ParseConnectionReport(std::string_view report, ConnectionResult* result) {
    *result = ConnectionResult();
    bool sawCode = false;
    while (!report.empty()) {
        std::size_t end = report.find('\n');
        if (end == std::string_view::npos) return false;  // a cut-off last line
        std::string_view line = report.substr(0, end);
        report.remove_prefix(end + 1);
        if (line.size() < 2 || line[1] != ' ') return false;
        std::string_view rest = line.substr(2);
        if (line[0] == 'R' && !sawCode) {
            long code = 0;
            // The code must fit a signed 16-bit integer.
            if (!ParseNumber(rest, &code) || code < -32768 || code > 32767) return false;
            result->returnCode = static_cast<int>(code);
            sawCode = true;
            continue;
        }
        // Refuses a second R line as well as a D line that comes before the R line.
        if (line[0] != 'D' || !sawCode) return false;
        std::size_t tab1 = rest.find('\t');
        // For "08001", tab, "0", tab, "x" the tabs are at 5 and 7, so the number is the 1
        // character from 6. Further tabs would stay in the message.
        std::size_t tab2 = tab1 == std::string_view::npos ? tab1 : rest.find('\t', tab1 + 1);
        if (tab2 == std::string_view::npos) return false;
        OdbcDiagnostic record;
        if (!Unescape(rest.substr(0, tab1), &record.sqlState) ||
            !ParseNumber(rest.substr(tab1 + 1, tab2 - tab1 - 1), &record.nativeError) ||
            !Unescape(rest.substr(tab2 + 1), &record.message)) {
            return false;
        }
        result->diagnostics.push_back(std::move(record));
    }
    // An empty report gives false, which is how Finish notices a helper that wrote nothing.
    return sawCode;
}

ConnectionResult TestConnection(const std::string& helperPath, const std::string& dsn, const std::string& userId,
                                const std::string& password) {
    // The temporary attempt lives until Finish has returned, and its destructor then finds the
    // helper already reaped.
    return ConnectionAttempt(helperPath, dsn, userId, password).Finish();
}

}  // namespace platform
