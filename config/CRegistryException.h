// SPDX-License-Identifier: GPL-3.0-or-later
// The one error type of the registry layer: a failed registry operation
// raises it with the system error code; GetDescription gives the operator's
// text. Thrown by value and caught by reference.
#pragma once

#include <exception>
#include <string>

class CRegistryException : public std::exception {
public:
    explicit CRegistryException(long code);
    // With the operator's detail text (what changed meanwhile, for 1306).
    CRegistryException(long code, std::string detail);
    ~CRegistryException() override = default;

    long Code() const { return m_code; }
    const std::string& Detail() const { return m_detail; }
    // "A problem was encountered trying to access the system registry. Error
    // number N occurred" and then " - " and the explanation, or ".".
    std::string GetDescription() const;
    const char* what() const noexcept override;

private:
    long m_code;
    std::string m_message;      // fixed explanation for codes that have one
    std::string m_description;  // composed once for what()
    std::string m_detail;
};
