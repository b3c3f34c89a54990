// SPDX-License-Identifier: GPL-3.0-or-later
// A temporary machine for the tests of the sheet and its pages: the registry,
// user and system directories point into a fresh temporary directory, the
// administration is opened on the local registry as start-up opens it, and
// its context is published for the object's lifetime.
#pragma once

#include "config/Administration.h"

#include <memory>
#include <string>

class TestAdministration {
public:
    // machineName: the context's machine name (not empty: a remote
    // administration, though the store stays local).
    explicit TestAdministration(const std::string& machineName = "");
    ~TestAdministration();
    TestAdministration(const TestAdministration&) = delete;
    TestAdministration& operator=(const TestAdministration&) = delete;

    SettingsStore& Settings() { return m_administration->Settings(); }
    RegistryKey& Root() { return m_administration->Root(); }
    Administration& Admin() { return *m_administration; }
    const std::string& Directory() const { return m_directory; }

    // The text of a value below the configuration root; "<missing>" when the
    // key or the value does not exist.
    std::string Value(const std::string& section, const std::string& name) const;
    // Whether the key of a section below the configuration root exists.
    bool HasSection(const std::string& section) const;
    void SetValue(const std::string& section, const std::string& name, const std::string& text);

private:
    std::string m_directory;
    std::unique_ptr<Administration> m_administration;
};
