// SPDX-License-Identifier: GPL-3.0-or-later
// A tiny program for the single-instance tests, built on CApplication:
//   instance_probe serve TITLE     shows a window titled TITLE and answers on its
//                                  socket ("listening", then "activated" per request;
//                                  "busy" and exit 4 when another instance answers)
//   instance_probe activate TITLE  "found" and exit 0 if a window TITLE answered,
//                                  else "not found" and exit 3
//   instance_probe cmdline ARGS... prints the command-line text and the caption
#include "platform/ui/CApplication.h"
#include "platform/ui/CInstanceServer.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/SingleInstance.h"

#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

void Say(const char* line) {
    std::printf("%s\n", line);
    std::fflush(stdout);
}

class Probe : public CApplication {
public:
    Probe(const char* mode, const char* title) : CApplication("Probe Caption"), m_mode(mode), m_title(title) {}

    bool InitInstance() override {
        if (std::strcmp(m_mode, "activate") == 0) {
            const bool found = FindAndActivateWindow(QString::fromUtf8(m_title));
            Say(found ? "found" : "not found");
            exitCode = found ? 0 : 3;
            return false;
        }
        if (std::strcmp(m_mode, "cmdline") == 0) {
            std::printf("[%s] [%s]\n", GetCommandLine().toUtf8().constData(), ApplicationCaption().toUtf8().constData());
            return false;
        }
        return Serve();
    }

    int exitCode = 0;

private:
    bool Serve() {
        m_window = std::make_unique<QWidget>();
        m_window->setWindowTitle(QString::fromUtf8(m_title));
        m_server = std::make_unique<CInstanceServer>(QString::fromUtf8(m_title));
        if (!m_server->Listen()) {
            Say("busy");
            exitCode = 4;
            return false;
        }
        m_server->SetWindow(m_window.get());
        m_server->SetActivatedHandler([] { Say("activated"); });
        m_window->show();
        QTimer::singleShot(60000, m_window.get(), &QWidget::close);  // never outlive a broken test
        Say("listening");
        return true;
    }

    const char* m_mode;
    const char* m_title;
    std::unique_ptr<QWidget> m_window;
    std::unique_ptr<CInstanceServer> m_server;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    Probe probe(argv[1], argc > 2 ? argv[2] : "");
    const int code = probe.Run(argc, argv);
    return code != 0 ? code : probe.exitCode;
}
