// SPDX-License-Identifier: GPL-3.0-or-later
// show and set: the generic commands around the pages' show and set functions.
#include "tools/vestrelctl/ShowSetCommand.h"

#include "tools/vestrelctl/CtlBase.h"
#include "tools/vestrelctl/CtlPages.h"
#include "tools/vestrelctl/CtlValues.h"

#include <algorithm>
#include <fstream>
#include <iostream>
#include <iterator>
#include <set>

namespace {

// Prints the values of one page or of all pages, and changes one page's values through that page's
// own functions. RunShow runs the show functions over one recording store and adds its records to
// the answer as the base. RunSet gathers values from the words and from --input, then gives
// ApplyChange a write step that lays them over the shown values and calls the page's set.
std::string PageNames() {
    std::string names;
    for (const CtlPage& page : CtlPages()) names += (names.empty() ? "" : ", ") + std::string(page.name);
    return names;
}

// A text goes out bare, because dump would put quotes round it; numbers and structures are written
// as JSON.
std::string ValueText(const CtlJson& value) {
    return value.is_string() ? value.get<std::string>() : value.dump();
}

// NAME=VALUE lines as set takes them back; a list of texts or numbers gives
// one line per entry (no entry: one empty NAME=).
std::string ValuesText(const CtlJson& values) {
    std::string text;
    for (const auto& [name, value] : values.items()) {
        // none_of is true for an empty array, so an empty list counts as lines and gives one bare
        // NAME=. A list holding even one object or array is printed whole, as JSON on a single
        // line.
        const bool lines = value.is_array() && std::none_of(value.begin(), value.end(), [](const CtlJson& entry) {
                               return entry.is_structured();
                           });
        if (!lines) {
            text += name + "=" + ValueText(value) + "\n";
            continue;
        }
        if (value.empty()) text += name + "=\n";
        for (const CtlJson& entry : value) text += name + "=" + ValueText(entry) + "\n";
    }
    return text;
}

}  // namespace

int RunShow(CtlSession& session, std::vector<std::string>& args) {
    if (args.size() > 1) return session.Usage("show takes at most one page (" + PageNames() + ")");
    const CtlPage* only = nullptr;
    if (!args.empty()) {
        only = FindCtlPage(args[0]);
        if (!only) return session.Usage("unknown page \"" + args[0] + "\" (pages: " + PageNames() + ")");
    }
    RecordingSettingsStore& settings = session.Settings(CtlSession::Access::Read);
    CtlJson answer = CtlJson::object();
    std::string text;
    if (only) {
        const CtlJson values = only->show(session, settings);
        answer = {{"page", only->name}, {"values", values}};
        text = ValuesText(values);
    } else {
        CtlJson pages = CtlJson::object();
        for (const CtlPage& page : CtlPages()) {
            pages[page.name] = page.show(session, settings);
            text += std::string(text.empty() ? "" : "\n") + "[" + page.name + "]\n" + ValuesText(pages[page.name]);
        }
        answer["pages"] = pages;
    }
    // Reads over a lost connection give defaults: nothing they say is shown.
    if (session.ConnectionLost()) return session.FailConnectionLost();
    // Exported after the show calls, so that the base covers the reads behind the values printed.
    answer["base"] = EncodeBase(settings.ExportRecords());
    return session.Print(answer, text);
}

int RunSet(CtlSession& session, std::vector<std::string>& args) {
    WriteOptions options;
    std::string error;
    if (!CtlSession::TakeWriteOptions(args, options, error)) return session.Usage(error);
    if (args.empty()) return session.Usage("set needs a page (" + PageNames() + ")");
    const CtlPage* page = FindCtlPage(args[0]);
    if (!page) return session.Usage("unknown page \"" + args[0] + "\" (pages: " + PageNames() + ")");
    // A page without a set function can only be shown, and brings its own text to say so.
    if (!page->set) return session.Usage(page->setRefusal);
    // The values given: NAME=VALUE (the text as typed) and the object of --input.
    CtlJson given = CtlJson::object();
    std::set<std::string> typed;  // the names given on the command line
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--input") {
            if (i + 1 >= args.size()) return session.Usage("--input needs a file (- for standard input)");
            std::string text;
            // The increment also steps over the file name, so the loop does not take it for a
            // NAME=VALUE.
            if (!ReadInputText(args[++i], text)) return session.Usage("cannot read the input file " + args[i]);
            // With exceptions off, broken JSON gives a discarded value, which the object test
            // below refuses too.
            const CtlJson input = CtlJson::parse(text, nullptr, false);
            if (!input.is_object()) return session.Usage("the input is no JSON object of the page's values");
            // These names are not entered in typed, so the first NAME=VALUE for one of them
            // replaces the file's value instead of making a list with it. Values from the file
            // likewise replace those given before it.
            for (const auto& [name, value] : input.items()) given[name] = value;
            continue;
        }
        const std::size_t equals = arg.find('=');
        // A leading '-' is refused even with an '=' in the word, so a mistyped option is not taken
        // for a value name.
        if (arg.starts_with("-") || equals == std::string::npos || equals == 0)
            return session.Usage("set takes NAME=VALUE, not \"" + arg + "\"");
        // A name given again makes a list of the texts (a page's list value).
        const std::string name = arg.substr(0, equals);
        const CtlJson value = arg.substr(equals + 1);
        // For a=1 a=2 a=3 the first stores "1", the second wraps it and gives ["1","2"], and the
        // third appends "3".
        if (!typed.insert(name).second) {
            if (!given[name].is_array()) given[name] = CtlJson::array({given[name]});
            given[name].push_back(value);
        } else {
            given[name] = value;
        }
    }
    if (given.empty()) return session.Usage("set " + std::string(page->name) + " needs NAME=VALUE or --input");
    const auto show = [&](SettingsStore& settings) { return page->show(session, settings); };
    std::string unknown;
    const auto write = [&](SettingsStore& settings, SettingsStore& start) {
        // What the page showed (or the base saw), with the given values over it.
        CtlJson values = page->show(session, start);
        for (const auto& [name, value] : given.items()) {
            // The names the page's show gives are the only ones accepted, and an unknown one ends
            // the write before the page's set is called.
            if (!values.contains(name)) {
                std::string names;
                for (const auto& [known, ignored] : values.items()) names += (names.empty() ? "" : ", ") + known;
                return CtlSession::Verdict{CtlStatus::Usage,
                                           "unknown value name \"" + name + "\" of the page " + page->name +
                                               " (names: " + names + ")",
                                           std::string()};
            }
            values[name] = value;
        }
        // The page's set gets the full object, with the values not given as they were shown. That
        // is why the set functions can use at() for their names, and why unchanged values pass
        // their checks again.
        return page->set(session, settings, values);
    };
    return session.ApplyChange(options, show, write, std::string("the page ") + page->name);
}
