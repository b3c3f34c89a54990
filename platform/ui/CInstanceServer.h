// SPDX-License-Identifier: GPL-3.0-or-later
// The answering side of the single-instance rule: listens on the socket for the
// window title (SingleInstance.h) and, when a new start asks, brings the window to
// the front.
#pragma once

#include "platform/ui/CLocalSocket.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class QSocketNotifier;

class CInstanceServer {
public:
    explicit CInstanceServer(const QString& title);
    ~CInstanceServer();
    CInstanceServer(const CInstanceServer&) = delete;
    CInstanceServer& operator=(const CInstanceServer&) = delete;

    // Starts listening. A socket left behind by an ended program is replaced. Returns
    // false when another running program answers on it or the socket cannot be made.
    bool Listen();

    // The window to bring to the front; may be set after Listen (requests before it
    // are answered without activating anything).
    void SetWindow(QWidget* window);

    // Called after each activation (tests and diagnostics).
    void SetActivatedHandler(std::function<void()> handler);

private:
    class Connection;

    void OnNewConnection();
    void Activate();

    QString m_path;
    CLocalSocket m_socket;
    // Parent of the listening notifier and of the connections.
    std::unique_ptr<QObject> m_owner;
    QPointer<QWidget> m_window;
    std::function<void()> m_activated;
};
