// SPDX-License-Identifier: GPL-3.0-or-later
// The application object: start-up of one administration run. InitInstance
// keeps to one local administrator window, reads the command line, connects
// to the administered machine, opens the configuration root, publishes the
// administration context, runs the sheet and tears everything down.
#pragma once

#include "config/Administration.h"
#include "config/CRegistryException.h"
#include "platform/ui/CApplication.h"

#include <QString>

#include <functional>
#include <memory>
#include <string>

class CInstanceServer;
class CPropertySheet;

// What the test build of the program watches (app/TestHooks.cpp); the
// installed program sets none.
struct AdminAppHooks {
    std::function<void(const QString& moment)> reached;  // "opened", "exit"
    std::function<void()> activated;                     // another start asked for the window
    std::function<void(CPropertySheet& sheet)> sheetCreated;  // before its modal run
};

class CAdminApp : public CApplication {
public:
    // The title of the local administrator's window, also the caption of
    // message boxes without one of their own.
    static constexpr char kTitle[] = "Vestrel Administrator";

    CAdminApp();
    ~CAdminApp() override;

    // What vestrel-admin prints when onlyArgument is its only argument:
    // usage for "--help", the version for "--version", else empty (a normal
    // start).
    static std::string InformationFor(const std::string& onlyArgument);

    // The whole run; always returns false. A CRegistryException from
    // connecting, opening the root or building and running the sheet is
    // reported in an ownerless box with FailureDetail as its detail (also one
    // line on standard error), and the run ends with exit code 1.
    bool InitInstance() override;

    // "--remote" followed by white space or the end, at the start of text, is
    // the long form of -r. Otherwise finds "-r", else "-R", anywhere in text.
    // The machine name is all of the text after the option with white space
    // trimmed and at most two leading backslashes removed (possibly empty).
    // False and an empty name when no option occurs.
    static bool ParseCommandLine(const std::string& text, std::string& machineName);

    // "Vestrel Administrator", with " - " and the machine name when an
    // option was found.
    static QString CaptionFor(bool optionFound, const std::string& machineName);

    // The text of start-up's failure box: the unreachable-machine text for
    // 1722, else the error's description.
    static QString FailureMessage(const CRegistryException& error, const std::string& machineName);

    void SetHooks(AdminAppHooks hooks) { m_hooks = std::move(hooks); }
    // The detail of start-up's failure box: for 1722 the connection's own
    // reason (remoteReason, possibly empty); else what the code means for the
    // machine hive, naming its file (local) or the machine.
    static QString FailureDetail(const CRegistryException& error, const std::string& machineName,
                                 const std::string& remoteReason);

private:
    // Single instance: true when this run must end because a local
    // administrator answers (before or, in a race, right after this run
    // tried to listen).
    bool HandOverToRunningInstance(const QString& caption);
    // Brings the local administrator running on this display to the front and
    // says so on standard error; false when none answers.
    static bool ActivateRunningAdministrator();
    static void ReportConnectionFailure();
    void OpenAdministration(bool optionFound, const std::string& machineName);
    void RunSheet(const QString& caption);
    void TearDown();

    void Reached(const QString& moment) const {
        if (m_hooks.reached) m_hooks.reached(moment);
    }

    AdminAppHooks m_hooks;
    std::unique_ptr<CInstanceServer> m_instanceServer;
    std::unique_ptr<Administration> m_administration;
};
