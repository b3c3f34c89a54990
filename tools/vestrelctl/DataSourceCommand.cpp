// SPDX-License-Identifier: GPL-3.0-or-later
// show datasources and the datasource commands over the Data Sources page's
// rules: the catalogue, the checked changes of the definitions, the settings
// record and Verify.
#include "tools/vestrelctl/DataSourceCommand.h"

#include "config/CRegistryException.h"
#include "config/CheckedChange.h"
#include "config/RegistryMessage.h"
#include "datasources/CDataSourceCatalog.h"
#include "datasources/DataSourceChanges.h"
#include "datasources/DataSourceConversion.h"
#include "datasources/DataSourceSettings.h"
#include "datasources/DataSourceVerification.h"
#include "platform/FieldText.h"
#include "platform/odbc/OdbcDrivers.h"
#include "platform/SystemError.h"
#include "tools/vestrelctl/CtlBase.h"
#include "tools/vestrelctl/CtlValues.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>

namespace {

// Runs the datasource commands, from their arguments to the printed answer and exit status.
// RunDataSource picks the command and lets only list through for another machine. The setup,
// delete and settings commands share one path: options are taken out of args, the data source is
// looked up, its state is read with the conditions seen, a base given replaces those conditions,
// and a dry run stops before the write. Refusals come back as values, while registry failures are
// thrown by the write and turned into a status here. The settings record needs the session's
// administration opened before it is loaded.
constexpr const char* kRemoteReason = "For another machine the Data Sources page only lists its data sources.";

// The settings record's values as the dialog shows them, under the stored
// names; the password is never shown.

CtlJson SettingsJson(const DataSourceSettings& settings) {
    CtlJson values = {{"DBUserID", settings.userId}};
    // The record holds the permissions the other way round from the dialog: a field of 0 shows as
    // 1, and any other value shows as 0. RunSettings turns them back when it takes a value, so the
    // two places must change together.
    for (const DataSourceSwitch& permission : kPermissionSwitches) values[permission.name] = settings.*permission.allowed == 0 ? 1 : 0;
    values[kAllowAllSql] = settings.sqlRestriction == 0 ? 1 : 0;
    // The two check boxes as the dialog shows them.
    values[kAllowActions] = platform::CheckBoxState(settings.allowInsertUpdateActions);
    // Reduced to a check box state like the value above it. RunSettings reduces its edited copy in
    // the same way, so a stored number that is merely unusual does not count as a change when
    // before and after are compared.
    values[kMaintainConnect] = platform::CheckBoxState(settings.maintainConnections);
    return values;
}

// The base of a data source's commands in the form of every base: the
// definition's key as a listed section (its path after kDefinitionMark),
// the settings' key as a section and its values as values.
constexpr const char* kDefinitionMark = "ODBC:";

// Relies on the order of the conditions: a key condition opens a section, and the value conditions
// of a definition that follow it belong to that section. A value must therefore come after its own
// key.
void AddConditions(RecordingSettingsStore::Records& records, const SeenConditions& conditions, bool definition) {
    for (const auto& condition : conditions) {
        if (condition.key) {
            records.sections.push_back({(definition ? kDefinitionMark : "") + condition.path, condition.seen.present,
                                        false, {}});
        } else if (definition && !records.sections.empty()) {
            // Definition values stay inside their section, so they carry no path of their own.
            // DecodeDataSourceBase gives them the section's path again.
            records.sections.back().values.emplace_back(condition.valueName, condition.seen);
        } else {
            // Settings values go into the common list with their full path, by which
            // DecodeDataSourceBase finds the section they belong to.
            records.values.push_back({condition.path, condition.valueName, condition.seen, std::string()});
        }
    }
}

// Puts both sets of conditions into one base. Only the mark in front of a definition's path tells
// them apart afterwards, so the flags passed here must agree with what DecodeDataSourceBase looks
// for.
std::string EncodeDataSourceBase(const SeenConditions& definition, const SeenConditions& settings) {
    RecordingSettingsStore::Records records;
    AddConditions(records, definition, true);
    AddConditions(records, settings, false);
    return EncodeBase(records);
}

// False with error set when text is no base of the data source dsn.
bool DecodeDataSourceBase(const std::string& text, const std::string& dsn, SeenConditions& definition,
                          SeenConditions& settings, std::string& error) {
    RecordingSettingsStore::Records records;
    if (!DecodeBase(text, records, error)) {
        error = "the base is not one that datasource show gives: " + error;
        return false;
    }
    // The backslash makes the match cover the whole last part of the path: for the data source
    // Sales a path ending in \Sales fits, but one ending in \PreSales does not. Both sides are
    // folded, so letter case does not matter.
    const std::string ending = platform::FoldName("\\" + dsn);
    bool found = false;
    for (const auto& section : records.sections) {
        platform::RegistryBatch seen;
        if (section.section.starts_with(kDefinitionMark)) {
            const std::string path = section.section.substr(std::string(kDefinitionMark).size());
            // One definition section with the right ending is enough, and a later section that
            // does not match leaves found true.
            found = found || platform::FoldName(path).ends_with(ending);
            seen.ExpectKey(path, section.present);
            for (const auto& [name, value] : section.values) seen.conditions.push_back({false, path, name, value});
            // Conditions are appended, never replaced, so the callers clear a list that already
            // holds what was just read. Otherwise the fresh conditions would be required along
            // with those of the base.
            definition.insert(definition.end(), seen.conditions.begin(), seen.conditions.end());
        } else {
            // The key's condition goes in before its values, the same order that AddConditions
            // needs when it encodes.
            seen.ExpectKey(section.section, section.present);
            for (const auto& value : records.values)
                if (value.section == section.section) seen.conditions.push_back({false, value.section, value.name, value.seen});
            settings.insert(settings.end(), seen.conditions.begin(), seen.conditions.end());
        }
    }
    // Without this check, a base taken from one data source could be given to a command for
    // another. By now the output lists may already be filled, so a caller must not use them after
    // false.
    if (!found) {
        error = "the base is not that of the data source '" + dsn + "' (see datasource show " + dsn + " --json)";
        return false;
    }
    return true;
}

// Opens a file in binary mode, so line ends arrive as stored and ReadPasswordPair has to take off
// a carriage return itself. Standard input always gives true, and an empty input is then an empty
// text.
bool ReadWhole(const std::string& file, std::string& text) {
    if (file == "-") {
        text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
        return true;
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// The failure of a catalogue operation as the page's box shows it: refused
// with the registry error's text and its detail; an unreachable machine or
// busy store is 4.
int FailCatalog(CtlSession& session, const CatalogError& error) {
    // A data source that is not found counts as a refusal (status 1), not as an unreachable store.
    // Every code other than the two named here ends as status 4.
    const CtlStatus status = error.code == platform::kErrorFileNotFound     ? CtlStatus::Refused
                             : error.code == platform::kErrorAccessDenied ? CtlStatus::AccessDenied
                                                                          : CtlStatus::Unreachable;
    return session.Fail(status, error.message, error.detail);
}

// A refusal by a check is always status 1, whatever its reason. Failures of the registry take
// FailChange instead, which chooses the status by the error's code.
int FailRefusal(CtlSession& session, const DataSourceRefusal& refusal) {
    return session.Fail(CtlStatus::Refused, refusal.message, refusal.detail);
}

// A refused change as the page's box says it: the registry message with the
// consequence; 1306 is the conflict with the change made elsewhere.
int FailChange(CtlSession& session, const CRegistryException& error, const char* consequence) {
    // Only a conflict carries the consequence in its message. Other codes get the common message
    // for that code, with the error's own detail.
    if (error.Code() != platform::kErrorChangedMeanwhile) return session.FailRegistry(error.Code(), error.Detail());
    // The exception itself is passed on, not just its code, because this overload can also list
    // the places changed elsewhere in the JSON error.
    return session.FailRegistry(error, RegistryMessage(error.Code(), consequence));
}

// The driver of a listed system data source, as the page's commands look it
// up first; false after the failure was reported.
bool LookUpDriver(CtlSession& session, CDataSourceCatalog& catalog, const std::string& dsn, std::string& driver,
                  int& status) {
    if (catalog.GetSystemDriver(dsn, driver)) return true;
    // status is set only on failure. Callers start it at 0 and read it only after false, when the
    // message has already been printed, so they just return it.
    status = FailCatalog(session, catalog.LastError());
    return false;
}

// --name VALUE or --name=VALUE taken out of args.
std::optional<std::string> TakeOption(std::vector<std::string>& args, const std::string& name, bool& missing) {
    missing = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        // The next argument is the value whatever it looks like, even when it starts with dashes.
        // A flag that must not be swallowed this way has to be taken out earlier, as RunAdd does
        // with --dry-run.
        if (args[i] == name) {
            if (i + 1 >= args.size()) {
                missing = true;
                return std::nullopt;
            }
            // The value is copied before the erase, which moves the later arguments down and would
            // leave a reference pointing at something else.
            std::string value = args[i + 1];
            args.erase(args.begin() + static_cast<long>(i), args.begin() + static_cast<long>(i) + 2);
            return value;
        }
        // With the equals sign an empty value is possible: "--description=" gives an empty text,
        // not a missing one. The match includes the sign, so "--driverx=1" is not taken for
        // --driver.
        if (args[i].starts_with(name + "=")) {
            std::string value = args[i].substr(name.size() + 1);
            args.erase(args.begin() + static_cast<long>(i));
            return value;
        }
    }
    // nullopt with missing false means that the option is not there. A caller must look at missing
    // as well, since an option without its value also gives nullopt.
    return std::nullopt;
}

// Takes out the first match only. A repeated flag stays in args and is left to the command's own
// argument checks.
bool TakeFlag(std::vector<std::string>& args, const std::string& name) {
    for (auto it = args.begin(); it != args.end(); ++it) {
        if (*it == name) {
            args.erase(it);
            return true;
        }
    }
    return false;
}

int RunList(CtlSession& session, std::vector<std::string>& args) {
    if (!args.empty()) return session.Usage("datasource list takes no arguments");
    CDataSourceCatalog catalog(session.MachineName());
    // The constructor does not report a failed connection by itself. A message left in LastError
    // is the sign of it, and it is looked at before the first listing.
    if (!catalog.LastError().message.empty()) return FailCatalog(session, catalog.LastError());
    std::vector<std::string> names;
    if (!catalog.ListSystemDataSources(names)) return FailCatalog(session, catalog.LastError());
    SortAsListed(names);
    std::string text;
    for (const std::string& name : names) text += name + "\n";
    return session.Print({{"datasources", names}}, text);
}

// A system data source's definition as show gives it: its driver and its
// attributes (DSN left out); null when the catalogue does not list it.
CtlJson DefinitionJson(CDataSourceCatalog& catalog, const std::string& dsn) {
    std::string driver;
    AttributeMap attributes;
    // The attributes are read only when the driver was found. Either failure gives null, which the
    // answers use for "no such data source" in before and after.
    if (!catalog.GetSystemDriver(dsn, driver) || !catalog.ReadSystemAttributes(dsn, attributes)) return nullptr;
    attributes.erase("DSN");
    CtlJson attributeJson = CtlJson::object();
    for (const auto& [name, value] : attributes) attributeJson[name] = value;
    return {{"driver", driver}, {"attributes", attributeJson}};
}

int RunShowOne(CtlSession& session, const std::string& dsn) {
    // The empty machine name stands for this machine. RunDataSource has already refused the
    // command for any other.
    CDataSourceCatalog catalog{std::string()};
    std::string driver;
    int status = 0;
    if (!LookUpDriver(session, catalog, dsn, driver, status)) return status;
    AttributeMap attributes;
    if (!catalog.ReadSystemAttributes(dsn, attributes)) return FailCatalog(session, catalog.LastError());
    // These conditions go into the base printed below. A later setup, delete or settings command
    // given that base can then tell whether something changed in between.
    const SeenConditions definition = ReadSystemDataSourceSeen(dsn);
    // The context of the settings record; showing reads and writes nothing.
    session.Admin(CtlSession::Access::Read);
    // Leave keeps the read free of writes, so that showing a data source needs no more than the
    // read access asked for above.
    const DataSourceSettings settings = LoadDataSourceSettings(dsn, CredentialRead::Leave);
    attributes.erase("DSN");
    CtlJson attributeJson = CtlJson::object();
    std::string text = "Driver=" + driver + "\n";
    for (const auto& [name, value] : attributes) {
        attributeJson[name] = value;
        text += name + "=" + value + "\n";
    }
    const CtlJson values = SettingsJson(settings);
    text += "\n";
    for (const auto& [name, value] : values.items())
        text += name + "=" + (value.is_string() ? value.get<std::string>() : value.dump()) + "\n";
    // Text output tells only whether a password is set, as "(set)" or nothing, and the JSON answer
    // does the same with passwordSet. The password itself must not reach either of them.
    text += std::string("DBPassword=") + (settings.password.empty() ? "" : "(set)") + "\n";
    return session.Print({{"datasource", dsn},
                          {"driver", driver},
                          {"attributes", attributeJson},
                          {"values", values},
                          {"passwordSet", !settings.password.empty()},
                          {"base", EncodeDataSourceBase(definition, settings.seen)}},
                         text);
}

int RunAdd(CtlSession& session, std::vector<std::string>& args) {
    bool missing = false;
    // Options are taken out first, so that what remains is the name followed by the attributes,
    // wherever the options stood.
    const bool dryRun = TakeFlag(args, "--dry-run");
    const std::optional<std::string> driver = TakeOption(args, "--driver", missing);
    if (missing) return session.Usage("--driver needs the driver's name (see odbcinst -q -d)");
    const std::optional<std::string> description = TakeOption(args, "--description", missing);
    if (missing) return session.Usage("--description needs a text");
    if (args.empty()) return session.Usage("datasource add needs the data source's name");
    NewDataSource source;
    source.name = args[0];
    source.driver = driver.value_or(std::string());
    source.description = description.value_or(std::string());
    for (std::size_t i = 1; i < args.size(); ++i) {
        // The first equals sign divides name and value, so "Options=a=b" gives the name Options
        // and the value "a=b". An equals sign at the start would mean an empty name and is
        // refused.
        const std::size_t equals = args[i].find('=');
        if (args[i].starts_with("-") || equals == std::string::npos || equals == 0)
            return session.Usage("datasource add takes ATTRIBUTE=VALUE, not \"" + args[i] + "\"");
        source.attributes.emplace_back(args[i].substr(0, equals), args[i].substr(equals + 1));
    }
    // Created only while no data source of the name exists: nothing before.
    CtlJson answer = {{"datasource", source.name}, {"driver", source.driver}, {"changed", true}, {"before", nullptr}};
    // A dry run makes the check without the creation. Its "after" is put together from the
    // arguments, since there is nothing in the catalogue to read yet.
    if (dryRun) {
        if (const std::optional<DataSourceRefusal> refusal = CheckNewDataSource(source))
            return FailRefusal(session, *refusal);
        CtlJson attributes = CtlJson::object();
        // The description is shown among the attributes under this name. An attribute of the same
        // name given as an argument is set later and replaces it in this answer.
        if (!source.description.empty()) attributes["Description"] = source.description;
        for (const auto& [name, value] : source.attributes) attributes[name] = value;
        CtlJson dry = answer;
        dry["after"] = {{"driver", source.driver}, {"attributes", attributes}};
        dry["dryRun"] = true;
        return session.Print(dry, "Would create the system data source '" + source.name + "'.");
    }
    try {
        // There are two ways to fail: a refusal by the rules is returned and gives status 1, while
        // a registry error is thrown and gets its status from its code.
        if (const std::optional<DataSourceRefusal> refusal = CreateDataSource(source))
            return FailRefusal(session, *refusal);
    } catch (const CRegistryException& error) {
        return FailChange(session, error, kConsequenceDataSourceNotCreated);
    }
    // The answer's "after" is read back through a new catalogue, so it shows what the store now
    // lists and not what was asked for. It is null if the data source cannot be read.
    CDataSourceCatalog catalog{std::string()};
    answer["after"] = DefinitionJson(catalog, source.name);
    return session.Print(answer, "Created the system data source '" + source.name + "'.");
}

int RunDelete(CtlSession& session, std::vector<std::string>& args) {
    WriteOptions options;
    std::string error;
    if (!CtlSession::TakeWriteOptions(args, options, error)) return session.Usage(error);
    if (options.keepTheirs) return session.Usage("--keep-theirs has no meaning for a delete (use --force)");
    if (args.size() != 1) return session.Usage("datasource delete takes one data source name");
    const std::string& dsn = args[0];
    CDataSourceCatalog catalog{std::string()};
    std::string driver;
    int status = 0;
    if (!LookUpDriver(session, catalog, dsn, driver, status)) return status;
    // Without a base, the delete is conditional on the definition as it is at this moment, so only
    // a change between this read and the removal is a conflict.
    SeenConditions seen = ReadSystemDataSourceSeen(dsn);
    // With --force a base is ignored and the conditions just read stay in place. Otherwise the
    // base takes over, and a change made since that base was given is a conflict too.
    if (options.base && !options.force) {
        // Filled because the decoder returns both sets, then dropped: settings changed since the
        // base do not stand in the way of deleting the definition.
        SeenConditions settings;
        seen.clear();
        if (!DecodeDataSourceBase(*options.base, dsn, seen, settings, error)) return session.Usage(error);
    }
    // Built before the removal, because the definition can no longer be read from the catalogue
    // afterwards.
    const CtlJson answer = {
        {"datasource", dsn}, {"changed", true}, {"before", DefinitionJson(catalog, dsn)}, {"after", nullptr}};
    if (options.dryRun) {
        CtlJson dry = answer;
        dry["dryRun"] = true;
        return session.Print(dry, "Would delete the system data source '" + dsn + "'.");
    }
    try {
        RemoveSystemDataSource(dsn, driver, seen);
    } catch (const CRegistryException& failure) {
        return FailChange(session, failure, kConsequenceDataSourceNotDeleted);
    }
    return session.Print(answer, "Deleted the system data source '" + dsn + "'.");
}

// The setup's rows: the attributes read, in their order, with the values
// given over them (a name matched as odbc.ini matches it, without letter
// case), the new ones after them, the removed ones left out.
AttributeRows SetupRows(const DataSourceSetup& read, const AttributeRows& given,
                        const std::vector<std::string>& removed) {
    const auto same = [](const std::string& a, const std::string& b) {
        return platform::FoldName(a) == platform::FoldName(b);
    };
    // Starts from a copy of the rows read, so attributes that the command does not name keep their
    // value and their place.
    AttributeRows rows(read.attributes.begin(), read.attributes.end());
    for (const auto& [name, value] : given) {
        const auto found =
            std::find_if(rows.begin(), rows.end(), [&](const auto& row) { return same(row.first, name); });
        // Only the value is replaced, and the name keeps its stored spelling: a stored Server=a
        // with server=b given becomes Server=b and no second row.
        if (found != rows.end()) found->second = value;
        else rows.emplace_back(name, value);
    }
    // Removal comes last and so wins: an attribute both given a value and named by --remove is
    // left out. A name that no row has changes nothing.
    std::erase_if(rows, [&](const auto& row) {
        return std::any_of(removed.begin(), removed.end(),
                           [&](const std::string& name) { return same(row.first, name); });
    });
    return rows;
}

// Gives the same form as DefinitionJson, which RunSetup needs in order to compare the planned
// definition with the stored one.
CtlJson RowsJson(const std::string& driver, const AttributeRows& rows) {
    CtlJson attributes = CtlJson::object();
    for (const auto& [name, value] : rows) attributes[name] = value;
    return {{"driver", driver}, {"attributes", attributes}};
}

int RunSetup(CtlSession& session, std::vector<std::string>& args) {
    WriteOptions options;
    std::string error;
    if (!CtlSession::TakeWriteOptions(args, options, error)) return session.Usage(error);
    if (options.keepTheirs)
        return session.Usage(
            "--keep-theirs has no meaning for a setup, which writes the definition whole (use --force)");
    bool missing = false;
    const std::optional<std::string> driverGiven = TakeOption(args, "--driver", missing);
    if (missing) return session.Usage("--driver needs the driver's name (see odbcinst -q -d)");
    std::vector<std::string> removed;
    while (const std::optional<std::string> name = TakeOption(args, "--remove", missing)) removed.push_back(*name);
    // The loop ends on nullopt, both when no --remove is left and when the last one lacks its
    // name. Only missing tells the two apart.
    if (missing) return session.Usage("--remove needs an attribute's name");
    if (args.empty()) return session.Usage("datasource setup needs the data source's name");
    const std::string dsn = args[0];
    AttributeRows given;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::size_t equals = args[i].find('=');
        if (args[i].starts_with("-") || equals == std::string::npos || equals == 0)
            return session.Usage("datasource setup takes ATTRIBUTE=VALUE, not \"" + args[i] + "\"");
        given.emplace_back(args[i].substr(0, equals), args[i].substr(equals + 1));
    }
    // As the page's Setup: the driver of the listed data source first.
    CDataSourceCatalog catalog{std::string()};
    std::string stored;
    int status = 0;
    if (!LookUpDriver(session, catalog, dsn, stored, status)) return status;
    // Reads the attributes together with the conditions they were seen under. The rows to write
    // are built from these attributes, so they have to be read before SetupRows runs.
    DataSourceSetup read = ReadDataSourceSetup(dsn, stored);
    // A base replaces only the conditions. The rows are still built from the attributes read just
    // now, and --force keeps the conditions of that same read.
    if (options.base && !options.force) {
        SeenConditions settings;
        read.seen.clear();
        if (!DecodeDataSourceBase(*options.base, dsn, read.seen, settings, error)) return session.Usage(error);
    }
    // A name given twice, and a removal of DSN or Driver, are refused by the attribute check.
    if (const std::optional<std::string> problem = CheckAttributes(given))
        return session.Fail(CtlStatus::Refused, *problem);
    // Each name is checked in a list of its own, so naming one attribute twice with --remove is
    // not taken for a duplicate.
    for (const std::string& name : removed) {
        if (const std::optional<std::string> problem = CheckAttributes({{name, std::string()}}))
            return session.Fail(CtlStatus::Refused, *problem);
    }
    const std::string driver = driverGiven.value_or(stored);
    const AttributeRows rows = SetupRows(read, given, removed);
    // Runs before the dry run's exit, so a dry run reports the same refusal of the driver or the
    // rows that a real run would meet here.
    if (const std::optional<DataSourceRefusal> refusal = CheckDataSourceSetup(read, driver, rows))
        return FailRefusal(session, *refusal);
    const std::optional<platform::OdbcDriver> installed = platform::FindInstalledDriver(driver);
    const CtlJson before = DefinitionJson(catalog, dsn);
    // The driver's name is taken from the installed driver that was found and not from the text
    // typed, because the result is compared with the stored definition.
    const CtlJson after = RowsJson(installed->name, rows);
    CtlJson answer = {{"datasource", dsn}, {"changed", after != before}, {"before", before}, {"after", after}};
    // Ends before the write when nothing would differ, so a repeated setup leaves the store alone
    // and still returns status 0.
    if (after == before)
        return session.Print(answer, "No change: '" + dsn + "' already has this driver and these attributes.");
    if (options.dryRun) {
        answer["dryRun"] = true;
        return session.Print(answer, "Would change the system data source '" + dsn + "'.");
    }
    try {
        if (const std::optional<DataSourceRefusal> refusal = ChangeDataSource(read, driver, rows))
            return FailRefusal(session, *refusal);
    } catch (const CRegistryException& failure) {
        // The conflict is separated first because it has a status of its own and lists the places.
        // What remains is reported as a refused setup: status 5 for access denied and 1 for every
        // other code, not the 4 that FailChange could give.
        if (failure.Code() == platform::kErrorChangedMeanwhile)
            return session.FailRegistry(failure, RegistryMessage(failure.Code(), kConsequenceSettingsNotSaved));
        const CtlStatus refused =
            failure.Code() == platform::kErrorAccessDenied ? CtlStatus::AccessDenied : CtlStatus::Refused;
        return session.Fail(refused, SetupRefusedText(dsn, driver), failure.Detail());
    }
    // As the page does after every Setup.
    RepairPartialDataSource(catalog, dsn);
    // Read again after the repair, and replaces the "after" planned from the rows, so the answer
    // shows the definition as it finally stands.
    answer["after"] = DefinitionJson(catalog, dsn);
    return session.Print(answer, "Changed the system data source '" + dsn + "'.");
}

// The password and its confirmation from a file or standard input: the
// first line, and the second when there is one (else the same again).
bool ReadPasswordPair(const std::string& file, std::string& password, std::string& confirmation) {
    std::string text;
    if (!ReadWhole(file, text)) return false;
    // Returns the text up to the next line feed, without a carriage return at its end, and moves
    // pos past it. For "abc\r\nabd\n" the first call gives "abc" and moves pos to 5, and the
    // second gives "abd".
    const auto line = [&](std::size_t& pos) {
        const std::size_t end = text.find('\n', pos);
        std::string result = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        if (!result.empty() && result.back() == '\r') result.pop_back();
        pos = end == std::string::npos ? text.size() : end + 1;
        return result;
    };
    std::size_t pos = 0;
    password = line(pos);
    // "abc\n" leaves nothing after the first line, so the password confirms itself. "abc\n\n" has
    // a second line that is empty, and the confirmation is then empty and differs.
    confirmation = pos < text.size() ? line(pos) : password;
    return true;
}

int RunSettings(CtlSession& session, std::vector<std::string>& args) {
    WriteOptions options;
    std::string error;
    if (!CtlSession::TakeWriteOptions(args, options, error)) return session.Usage(error);
    bool missing = false;
    const std::optional<std::string> user = TakeOption(args, "--user", missing);
    if (missing) return session.Usage("--user needs the user ID");
    const bool passwordStdin = TakeFlag(args, "--password-stdin");
    const std::optional<std::string> passwordFile = TakeOption(args, "--password-file", missing);
    if (missing) return session.Usage("--password-file needs a file");
    if (passwordStdin && passwordFile) return session.Usage("--password-stdin and --password-file exclude each other");
    // Runs after the two accepted options were taken out, so anything still starting this way is a
    // password typed as an argument or a repeated option. The message does not repeat the
    // argument, which may contain the password.
    for (const std::string& arg : args) {
        if (arg.starts_with("--password"))
            return session.Usage("a password is never taken from the command line: use --password-stdin or "
                                 "--password-file FILE");
    }
    if (args.empty()) return session.Usage("datasource settings needs the data source's name");
    const std::string dsn = args[0];
    // The values given, in the dialog's order.
    CtlJson given = CtlJson::object();
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::size_t equals = args[i].find('=');
        if (args[i].starts_with("-") || equals == std::string::npos || equals == 0)
            return session.Usage("datasource settings takes NAME=VALUE, not \"" + args[i] + "\"");
        // A name given twice keeps its last value. The names are checked only later, against those
        // of the loaded record.
        given[args[i].substr(0, equals)] = args[i].substr(equals + 1);
    }
    CDataSourceCatalog catalog{std::string()};
    std::string driver;
    int status = 0;
    if (!LookUpDriver(session, catalog, dsn, driver, status)) return status;
    session.Admin(CtlSession::WriteAccess(options));  // the context of the settings record
    // Nothing is written before the checked change (the base's conditions
    // would see it): credentials that only the tree holds are moved by the save.
    const DataSourceSettings loaded = LoadDataSourceSettings(dsn, CredentialRead::Leave);
    // loaded stays untouched as the state to compare with, and all changes go into this copy. The
    // copy also takes over the conditions seen, which guard the save when no base is given.
    DataSourceSettings edited = loaded;
    // As the dialog's check boxes give them back on OK.
    edited.allowInsertUpdateActions = platform::CheckBoxState(loaded.allowInsertUpdateActions);
    edited.maintainConnections = platform::CheckBoxState(loaded.maintainConnections);
    // Starts as the stored password, so the pair check further down passes when no new password
    // was given.
    std::string confirmation = loaded.password;
    if (passwordStdin || passwordFile) {
        // The flag alone leaves passwordFile empty, and "-" then stands for standard input.
        if (!ReadPasswordPair(passwordFile.value_or("-"), edited.password, confirmation))
            return session.Usage("cannot read the password file " + passwordFile.value_or("-"));
    }
    if (user) edited.userId = *user;
    const CtlJson before = SettingsJson(loaded);
    for (const auto& [name, value] : given.items()) {
        // The names shown for the record are also the names accepted, matched exactly. The user ID
        // is among them but has an option of its own, so it is turned away here and left out of
        // the list in the message.
        if (!before.contains(name) || name == "DBUserID") {
            std::string names;
            for (const auto& [known, ignored] : before.items())
                if (known != "DBUserID") names += (names.empty() ? "" : ", ") + known;
            return session.Usage("unknown value name \"" + name + "\" (names: " + names + "; --user for DBUserID)");
        }
        int state = 0;
        // The values from the command line are texts, so only "0" and "1" pass here, not "true".
        if (!CheckStateOf(value, state)) return session.Usage(name + " takes 0 or 1");
        bool known = false;
        for (const DataSourceSwitch& permission : kPermissionSwitches) {
            if (name == permission.name) {
                // Turns the dialog's state back into the record's: 1 for allowed is stored as 0.
                // SettingsJson then shows that 0 as 1 again.
                edited.*permission.allowed = state == 0 ? 1 : 0;
                known = true;
            }
        }
        if (known) continue;
        // This value is reversed like the permissions, whereas the two below are stored as given.
        // Giving 1 sets sqlRestriction to 0.
        if (name == kAllowAllSql) edited.sqlRestriction = state == 0 ? 1 : 0;
        if (name == kAllowActions) edited.allowInsertUpdateActions = state;
        if (name == kMaintainConnect) edited.maintainConnections = state;
    }
    // The dialog's one check, when OK is pressed.
    if (const std::optional<std::string> refused = CheckPasswordPair(edited.password, confirmation))
        return session.Fail(CtlStatus::Refused, *refused);
    // A password given and not storable would be lost after the switches were written.
    if (passwordStdin || passwordFile) {
        if (const std::optional<std::string> refused = CheckPasswordStorable())
            return session.Fail(CtlStatus::Refused, *refused);
    }
    // The save then depends on what the base saw and not on the record as loaded above. The
    // definition's conditions are decoded as well but play no part in saving settings.
    if (options.base && !options.force) {
        SeenConditions definition;
        edited.seen.clear();
        if (!DecodeDataSourceBase(*options.base, dsn, definition, edited.seen, error)) return session.Usage(error);
        if (options.keepTheirs) {
            // What another program changed since the base stays as it left it.
            const std::string path = loaded.seen.empty() ? std::string() : loaded.seen.front().path;
            // Compares what the base saw of a value with what was loaded now. A value without a
            // condition counts as a default Seen, so one missing on both sides is unchanged.
            const auto changedElsewhere = [&](const char* name) {
                const platform::RegistryBatch::Seen* was = FindSeen(edited.seen, path, name);
                const platform::RegistryBatch::Seen* now = FindSeen(loaded.seen, path, name);
                return (was ? *was : platform::RegistryBatch::Seen()) != (now ? *now : platform::RegistryBatch::Seen());
            };
            for (const DataSourceSwitch& permission : kPermissionSwitches) {
                // Where another program changed the value, the loaded one replaces the one given.
                // If the base saw 0 and the record now holds 1, the 1 stays whatever the command
                // asked for.
                if (changedElsewhere(permission.name)) edited.*permission.allowed = loaded.*permission.allowed;
            }
            if (changedElsewhere(kAllowAllSql)) edited.sqlRestriction = loaded.sqlRestriction;
            if (changedElsewhere(kAllowActions)) edited.allowInsertUpdateActions = loaded.allowInsertUpdateActions;
            if (changedElsewhere(kMaintainConnect)) edited.maintainConnections = loaded.maintainConnections;
            // The values changed elsewhere have been adopted, so the save now depends on the
            // current state. With the base's conditions kept, those very changes would make it
            // fail as a conflict.
            edited.seen = loaded.seen;
        }
    }
    const CtlJson after = SettingsJson(edited);
    // The password does not appear in the JSON values, so it is compared on its own. Otherwise a
    // new password alone would be reported as no change and not saved.
    const bool passwordChanged = edited.password != loaded.password;
    const bool changed = after != before || passwordChanged;
    CtlJson answer = {{"datasource", dsn}, {"changed", changed}, {"before", before}, {"after", after},
                      {"passwordChanged", passwordChanged}};
    // Nothing is saved here, so credentials that only the tree holds are not moved either. That
    // happens only along with a real change.
    if (!changed) return session.Print(answer, "No change: the settings of '" + dsn + "' already hold these values.");
    if (options.dryRun) {
        answer["dryRun"] = true;
        return session.Print(answer, "Would change the settings of '" + dsn + "'.");
    }
    try {
        SaveDataSourceSettings(dsn, edited);
    } catch (const CRegistryException& failure) {
        return FailChange(session, failure, kConsequenceSettingsNotSaved);
    }
    return session.Print(answer, "Changed the settings of '" + dsn + "'.");
}

int RunVerify(CtlSession& session, std::vector<std::string>& args) {
    bool missing = false;
    const std::optional<std::string> timeoutText = TakeOption(args, "--login-timeout", missing);
    if (missing) return session.Usage("--login-timeout needs a number of seconds");
    std::optional<unsigned int> timeout;
    if (timeoutText) {
        char* end = nullptr;
        const unsigned long seconds = std::strtoul(timeoutText->c_str(), &end, 10);
        // The whole text must be a number: "30s" stops at the s and is refused. 0 and 86401 are
        // out of range, and a number too large for strtoul comes back as its maximum and is
        // refused as well.
        if (timeoutText->empty() || *end != '\0' || seconds == 0 || seconds > 86400)
            return session.Usage("--login-timeout takes a number of seconds from 1 to 86400");
        timeout = static_cast<unsigned int>(seconds);
    }
    if (args.size() != 1) return session.Usage("datasource verify takes one data source name");
    const std::string& dsn = args[0];
    session.Admin(CtlSession::Access::Read);  // the context of the credential reads, which write nothing
    const std::unique_ptr<platform::ConnectionAttempt> attempt = StartVerification(dsn, CredentialRead::Leave);
    bool timedOut = false;
    if (timeout) {
        // False means that no report came in time. Without --login-timeout this wait is skipped
        // and the attempt gets no limit from this command.
        if (!attempt->WaitForReport(std::chrono::seconds(*timeout))) {
            // As the progress window's Cancel does.
            attempt->Cancel();
            timedOut = true;
        }
    }
    // Called after a cancel too, since the result is taken from here in every case.
    const platform::ConnectionResult result = attempt->Finish();
    CtlJson diagnostics = CtlJson::array();
    std::string records;
    // The array is created beforehand and stays empty when the diagnostics are not to be shown, so
    // the JSON error has the field either way.
    if (ShowsDiagnostics(result)) {
        for (const platform::OdbcDiagnostic& record : result.diagnostics) {
            diagnostics.push_back(
                {{"sqlState", record.sqlState}, {"nativeError", record.nativeError}, {"message", record.message}});
            records += record.sqlState + ": " + record.message + "\n";
        }
    }
    // The result decides, not timedOut: an attempt that still comes back as verified after the
    // time ran out is reported as a success.
    if (IsVerified(result)) {
        return session.Print({{"datasource", dsn}, {"verified", true}, {"message", VerifiedText(dsn)}},
                             VerifiedText(dsn));
    }
    std::string detail = records;
    // An attempt ended by the time limit was cancelled by this command, so the limit is given as
    // the reason in place of the general text for a cancelled one.
    if (timedOut) detail += "No answer within " + std::to_string(*timeout) + " seconds: the attempt was ended.\n";
    else if (attempt->Cancelled()) detail += std::string(kCancelledDetail) + "\n";
    if (!result.failure.empty()) detail += result.failure + "\n";
    return session.Fail(CtlStatus::Refused, FailedText(dsn), detail, {{"diagnostics", diagnostics}});
}

}  // namespace

// Gives the page's values in the same form as datasource list. They come from the catalogue of the
// session's machine, so the settings store passed in is not used.
CtlJson ShowDataSourcesPage(CtlSession& session, SettingsStore&) {
    CDataSourceCatalog catalog(session.MachineName());
    std::vector<std::string> names;
    catalog.ListSystemDataSources(names);
    SortAsListed(names);
    return {{"datasources", names}};
}


int RunDataSource(CtlSession& session, std::vector<std::string>& args) {
    if (args.empty()) return session.Usage("datasource needs a command: list, show, add, setup, delete, settings, verify");
    const std::string command = args[0];
    // The commands take their options out of this copy, so the caller's args stay as they were.
    std::vector<std::string> rest(args.begin() + 1, args.end());
    if (command == "list") return RunList(session, rest);
    const bool known = command == "show" || command == "add" || command == "setup" || command == "delete" ||
                       command == "settings" || command == "verify";
    // Checked before the machine, so a misspelt command is a usage error (status 2) for another
    // machine as well, not status 6.
    if (!known) return session.Usage("unknown datasource command \"" + command + "\"");
    if (session.IsRemote()) return session.RefuseForRemote("datasource " + command, kRemoteReason);
    if (command == "show") {
        if (rest.size() != 1) return session.Usage("datasource show takes one data source name");
        return RunShowOne(session, rest[0]);
    }
    if (command == "add") return RunAdd(session, rest);
    if (command == "setup") return RunSetup(session, rest);
    if (command == "delete") return RunDelete(session, rest);
    if (command == "settings") return RunSettings(session, rest);
    // verify is what remains once every other known name has returned. A new command needs both an
    // entry in known and its own branch above this line, or it would run as verify.
    return RunVerify(session, rest);
}
