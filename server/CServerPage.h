// SPDX-License-Identifier: GPL-3.0-or-later
// The Server page of the administrator sheet: the three server-control
// commands over the server's service, and the two request limits of the
// configuration section Server, read when the page is built and written on
// OK and Apply.
#pragma once

#include "platform/ui/CPropertyPage.h"
#include "server/ServerControl.h"
#include "server/ServerSettings.h"
#include "server/ServiceController.h"
#include "server/ServiceDescriptor.h"

#include <QPointer>
#include <QString>

#include <string>

class QPushButton;

class CServerPage : public CPropertyPage {
public:
    static constexpr int IDD = 1537;
    // The controls of the layout (resources/ServerPage.ui), by id.
    static constexpr int IDC_START = 1046;
    static constexpr int IDC_STOP = 1047;
    static constexpr int IDC_RESTART = 1048;
    static constexpr int IDC_LIMIT_REQUESTS = 1070;
    static constexpr int IDC_MAX_REQUESTS = 1069;
    static constexpr int IDC_LIMIT_TIME = 1071;
    static constexpr int IDC_MAX_SECONDS = 1011;

    // Reads LimitRequests, MaxRequests, LimitTime and MaxSeconds of Server
    // through the administration context's settings store, each with its
    // default (1, 15, 1, 60).
    CServerPage();
    ~CServerPage() override;

    void DoDataExchange(CDataExchange& dx) override;
    void OnInitDialog() override;
    // Writes the four values, clears the modified mark and turns Cancel into
    // Close.
    void OnOK() override;

    // The four values as decimal text, in the order LimitRequests,
    // MaxRequests, LimitTime, MaxSeconds. Write failures are not reported.
    void SaveSettings();
    // Reads the four values again, shows them and clears the modified mark.
    void ReloadSettings();

    // The server-control commands. Each blocks under the wait cursor while it
    // waits (up to 20 s per wait); success beeps and refreshes the buttons,
    // failure shows the system's code and leaves the buttons as they were.
    void StartServer();
    void StopServer();
    void RestartServer();
    // Enables Start for a stopped or stopping service, Stop and Restart for
    // any other state; disables all three on a system without a service
    // manager, and after a failed status query (which is reported); disabled
    // buttons say why in their tooltip.
    void UpdateServerButtons();

private:
    // A command with its wait cursor, then the beep and the buttons, or its
    // failure.
    void RunCommand(ServerCommand command);
    void ReportFailure(const std::string& message, long code);
    // The tooltip of the three commands, which says why they are disabled
    // (empty while the service's state decides).
    void SetButtonTips(const QString& tip);
    void EnableButtons(bool start, bool stop, bool restart);

    QPointer<QPushButton> m_stopButton;
    QPointer<QPushButton> m_startButton;
    QPointer<QPushButton> m_restartButton;
    ServerSettings m_settings;
    ServiceDescriptor m_serviceDescriptor;
    ServiceController m_serviceController;
};
