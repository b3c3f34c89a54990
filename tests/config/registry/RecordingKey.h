// SPDX-License-Identifier: GPL-3.0-or-later
// A key object that forwards to a real key and records the keys deleted
// (the log given) and created (creates) through it; beforeBatch, when set,
// runs before each batch is forwarded (another program's write).
#pragma once

#include "platform/registry/Registry.h"

#include <functional>
#include <string>
#include <vector>

// Stands in front of a real key and passes every call on with its result unchanged, so code under
// test behaves as usual while the test watches. Names are noted before the inner call, so attempts
// that fail are recorded too. Deletions and the destroyed flag go to variables of the test and can
// be checked after the object is gone; creates is a member and must be read while it lives.
class RecordingKey : public platform::KeyObject {
public:
    // The log and the flag are held by reference and must outlive this object. The inner key is
    // neither copied nor closed here.
    RecordingKey(HKEY inner, std::vector<std::string>& log, bool& destroyed)
        : m_inner(inner), m_log(log), m_destroyed(destroyed) {}
    ~RecordingKey() override { m_destroyed = true; }

    long Open(std::string_view subKey, REGSAM access, KeyObject** result) override {
        // The result is the inner key's own object, not a recording one, so what is done through
        // the opened subkey is not recorded.
        return m_inner->Open(subKey, access, result);
    }
    long Create(std::string_view subKey, KeyObject** result) override {
        creates.push_back(std::string(subKey));
        return m_inner->Create(subKey, result);
    }
    long EnumKey(std::uint32_t index, std::string& name, std::uint32_t room) override {
        return m_inner->EnumKey(index, name, room);
    }
    long EnumValue(std::uint32_t index, std::string& name, std::uint32_t nameRoom, std::uint32_t& type,
                   std::vector<std::uint8_t>& data, std::uint32_t dataRoom) override {
        return m_inner->EnumValue(index, name, nameRoom, type, data, dataRoom);
    }
    long QueryValue(std::string_view name, std::uint32_t& type, std::vector<std::uint8_t>& data,
                    std::uint32_t room) override {
        return m_inner->QueryValue(name, type, data, room);
    }
    long SetValue(std::string_view name, std::uint32_t type, const std::uint8_t* data, std::size_t size) override {
        return m_inner->SetValue(name, type, data, size);
    }
    long DeleteValue(std::string_view name) override { return m_inner->DeleteValue(name); }
    long DeleteKey(std::string_view subKey) override {
        m_log.push_back(std::string(subKey));
        return m_inner->DeleteKey(subKey);
    }
    long ApplyBatch(const platform::RegistryBatch& batch) override {
        // Runs after the caller has built its batch and before the inner key sees it, which is
        // just where another program's write could fall.
        if (beforeBatch) beforeBatch();
        return m_inner->ApplyBatch(batch);
    }
    long ApplyConditionalBatch(const platform::RegistryBatch& batch,
                               std::vector<platform::BatchConflict>& conflicts) override {
        // A write made by the hook is in place before the inner key checks the batch's conditions,
        // so it can show up as a conflict.
        if (beforeBatch) beforeBatch();
        return m_inner->ApplyConditionalBatch(batch, conflicts);
    }

    std::vector<std::string> creates;
    std::function<void()> beforeBatch;

private:
    HKEY m_inner;
    std::vector<std::string>& m_log;
    bool& m_destroyed;
};
