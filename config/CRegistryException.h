// SPDX-License-Identifier: GPL-3.0-or-later
// The one error type of the registry layer: a failed registry operation
// raises it with the system error code; GetDescription gives the operator's
// text. Thrown by value and caught by reference.
#pragma once

#include "platform/registry/BatchConflict.h"

#include <exception>
#include <string>
#include <vector>

class CRegistryException : public std::exception {
public:
    explicit CRegistryException(long code);
    // With the operator's detail text (what changed meanwhile, for 1306).
    CRegistryException(long code, std::string detail);
    // A change made elsewhere (1306): the detail and each place concerned,
    // its path in full.
    CRegistryException(long code, std::string detail, std::vector<platform::BatchConflict> conflicts);
    ~CRegistryException() override = default;

    long Code() const { return m_code; }
    const std::string& Detail() const { return m_detail; }
    const std::vector<platform::BatchConflict>& Conflicts() const { return m_conflicts; }
    // "A problem was encountered trying to access the system registry. Error
    // number N occurred" and then " - " and the explanation, or ".".
    std::string GetDescription() const;
    const char* what() const noexcept override;

private:
    long m_code;
    std::string m_message;      // fixed explanation for codes that have one
    std::string m_description;  // composed once for what()
    std::string m_detail;
    std::vector<platform::BatchConflict> m_conflicts;
};
