// The Server page of the administrator sheet: the three server-control
// commands over the server's service, and the two request limits of the
// configuration section Server, read when the page is built and written on
// OK and Apply.
#pragma once

#include "platform/ui/CPropertyPage.h"
#include "server/ServiceController.h"
#include "server/ServiceDescriptor.h"

#include <QPointer>
#include <QString>

class QPushButton;

class CServerPage : public CPropertyPage {
public:
    static constexpr int IDD = 1537;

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

    // The server-control commands. Each blocks under the wait cursor while it
    // waits (up to 20 s per wait); success beeps and refreshes the buttons,
    // failure shows the system's code and leaves the buttons as they were.
    void StartServer();
    void StopServer();
    void RestartServer();
    // Enables Start for a stopped or stopping service, Stop and Restart for
    // any other state; disables all three on a system without a service
    // manager, and after a failed status query (which is reported).
    void UpdateServerButtons();

private:
    void ReportFailure(const char* message);
    void EnableButtons(bool start, bool stop, bool restart);

    QPointer<QPushButton> m_StopButton;
    QPointer<QPushButton> m_StartButton;
    QPointer<QPushButton> m_RestartButton;
    unsigned int m_MaxRequests = 15;
    int m_LimitRequests = 1;
    int m_LimitTime = 1;
    unsigned int m_MaxSeconds = 60;
    ServiceDescriptor m_ServiceDescriptor;
    ServiceController m_ServiceController;
};
