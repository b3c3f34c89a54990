// SPDX-License-Identifier: GPL-3.0-or-later
// Calls the fake systemd's control methods (interface org.freedesktop.DBus.Mock).
#include "tests/fakes/systemd/FakeSystemd.h"

#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusConnectionInterface>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusObjectPath>

#include <cstdlib>
#include <stdexcept>

namespace {

// Turns each control call into one blocking D-Bus call and returns the reply as plain strings. The
// constructor opens a named connection, and later calls look it up again through m_connectionName.
// The other public methods only arrange their arguments for Invoke, which does the sending, the
// error check and the unpacking.
QStringList ToStringList(const std::vector<std::string>& texts) {
    QStringList list;
    for (const std::string& text : texts) list << QString::fromStdString(text);
    return list;
}

}  // namespace

FakeSystemd::FakeSystemd() : m_connectionName("fake-systemd-control") {
    const char* address = std::getenv("VESTREL_SERVICE_BUS");
    // With the variable unset or empty no connection is opened and nothing is thrown; IsRunning
    // then gives false, so a test can ask before it calls anything else.
    if (address != nullptr && *address != '\0')
        QDBusConnection::connectToBus(QString::fromUtf8(address), QString::fromStdString(m_connectionName));
}

// Qt keeps named connections in a table for the whole process, so without this the connection
// would outlive the object.
FakeSystemd::~FakeSystemd() { QDBusConnection::disconnectFromBus(QString::fromStdString(m_connectionName)); }

bool FakeSystemd::IsRunning() const {
    QDBusConnection connection(QString::fromStdString(m_connectionName));
    // The connection has to be tested first, since interface() gives a null pointer when no
    // connection has this name.
    return connection.isConnected() &&
           connection.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.systemd1")).value();
}

std::vector<std::string> FakeSystemd::Invoke(const char* method, const std::vector<std::string>& arguments,
                                             const std::vector<std::vector<std::string>>& lists,
                                             const std::vector<unsigned>& numbers) {
    // The service name and object path are systemd's own; only the interface sets control calls
    // apart from manager calls.
    QDBusMessage message = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.systemd1"), QStringLiteral("/org/freedesktop/systemd1"),
        QStringLiteral("org.freedesktop.DBus.Mock"), QString::fromUtf8(method));
    // The order is fixed as strings, lists, numbers, and D-Bus matches arguments by position and
    // type. SetReplyDelay thus sends a string and an unsigned integer, and an empty group adds
    // nothing.
    for (const std::string& argument : arguments) message << QString::fromStdString(argument);
    for (const auto& list : lists) message << ToStringList(list);
    for (unsigned number : numbers) message << number;
    QDBusMessage reply = QDBusConnection(QString::fromStdString(m_connectionName)).call(message);
    // A missing reply, such as after a timeout, also arrives as an error message and throws here.
    if (reply.type() != QDBusMessage::ReplyMessage)
        throw std::runtime_error("fake systemd " + std::string(method) + ": " + reply.errorMessage().toStdString());
    std::vector<std::string> result;
    for (const QVariant& value : reply.arguments()) {
        // An object path needs its own branch because QVariant::toString() gives an empty text for
        // it. A list is flattened, one result entry per element.
        if (value.userType() == qMetaTypeId<QDBusObjectPath>())
            result.push_back(value.value<QDBusObjectPath>().path().toStdString());
        else if (value.userType() == QMetaType::QStringList)
            for (const QString& text : value.toStringList()) result.push_back(text.toStdString());
        else
            result.push_back(value.toString().toStdString());
    }
    return result;
}

std::string FakeSystemd::AddUnit(const std::string& name, const std::string& loadState, const std::string& activeState,
                                 const std::string& subState, const std::string& path) {
    // An empty reply makes at(0) throw std::out_of_range.
    return Invoke("AddUnit", {name, loadState, activeState, subState, path}).at(0);
}

void FakeSystemd::SetUnitState(const std::string& name, const std::string& activeState, const std::string& subState) {
    Invoke("SetUnitState", {name, activeState, subState});
}

void FakeSystemd::ScriptStart(const std::string& name, const std::vector<std::string>& steps) {
    // The inner braces make the steps one list argument, so even an empty script is sent as an
    // empty array.
    Invoke("ScriptStart", {name}, {steps});
}

void FakeSystemd::ScriptStop(const std::string& name, const std::vector<std::string>& steps) {
    Invoke("ScriptStop", {name}, {steps});
}

void FakeSystemd::DenyMethod(const std::string& method, const std::string& errorName) {
    Invoke("DenyMethod", {method, errorName});
}

void FakeSystemd::SetReplyDelay(const std::string& method, unsigned milliseconds) {
    // The empty braces hold the place of the lists, so that the delay reaches the numbers.
    Invoke("SetReplyDelay", {method}, {}, {milliseconds});
}

void FakeSystemd::Clear() { Invoke("ClearFake", {}); }

std::vector<std::string> FakeSystemd::Calls(const std::string& method) { return Invoke("Calls", {method}); }

void FakeSystemd::ClearCalls() { Invoke("ClearCalls", {}); }
