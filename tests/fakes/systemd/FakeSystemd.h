// SPDX-License-Identifier: GPL-3.0-or-later
// The tests' remote control of the fake systemd (fake_systemd.py) on the bus
// that with-fake-systemd.sh exports in VESTREL_SERVICE_BUS. Every call that the
// fake refuses throws std::runtime_error, so a broken fixture fails loudly.
#pragma once

#include <string>
#include <vector>

class FakeSystemd {
public:
    FakeSystemd();
    ~FakeSystemd();

    // True when VESTREL_SERVICE_BUS names a bus on which the fake runs.
    bool IsRunning() const;

    // Adds or replaces a unit; an empty path gives systemd's escaped path.
    // Returns the unit's object path.
    std::string AddUnit(const std::string& name, const std::string& loadState, const std::string& activeState,
                        const std::string& subState, const std::string& path = "");
    // Sets the state at once, cancelling steps still to come.
    void SetUnitState(const std::string& name, const std::string& activeState, const std::string& subState);
    // The states a start or stop request walks through, each step
    // "ActiveState SubState delay-ms" (the delay comes before the step).
    void ScriptStart(const std::string& name, const std::vector<std::string>& steps);
    void ScriptStop(const std::string& name, const std::vector<std::string>& steps);
    // Makes a manager method fail with a D-Bus error name; empty allows it again.
    void DenyMethod(const std::string& method, const std::string& errorName);
    // Makes a manager method answer late (the whole fake waits meanwhile).
    void SetReplyDelay(const std::string& method, unsigned milliseconds);
    // Removes every unit, script, refusal and delay and empties the call log.
    void Clear();
    // The calls of a manager method (GetUnit, LoadUnit, StartUnit, StopUnit) as
    // "arg1 arg2", oldest first; for an empty method, every manager call as
    // "Method arg1 arg2".
    std::vector<std::string> Calls(const std::string& method = "");
    // Empties the call log only.
    void ClearCalls();

private:
    std::vector<std::string> Invoke(const char* method, const std::vector<std::string>& arguments,
                                    const std::vector<std::vector<std::string>>& lists = {},
                                    const std::vector<unsigned>& numbers = {});

    std::string m_connectionName;
};
