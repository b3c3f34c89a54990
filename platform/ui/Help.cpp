// SPDX-License-Identifier: GPL-3.0-or-later
// Opening help contexts and the topics window in the one help viewer.
#include "platform/ui/Help.h"

#include "platform/ui/CHelpViewer.h"
#include "platform/ui/HelpFile.h"
#include "platform/ui/MessageBox.h"

#include <QApplication>
#include <QPointer>

namespace {

// Answers help requests through one viewer window that is reused. Each Show function first offers
// its request to the handler, and with one installed it returns true without touching the viewer.
// Otherwise OpenViewer hands out the present viewer or makes one.
std::function<void(const HelpRequest&)>& Handler() {
    static std::function<void(const HelpRequest&)> handler;
    return handler;
}

// The guarded pointer turns null when the viewer is destroyed, by whatever way, so the next
// request makes a new one instead of using a dead window.
QPointer<CHelpViewer>& Viewer() {
    static QPointer<CHelpViewer> viewer;
    return viewer;
}

// The viewer, made on first use; nullptr (the operator told) without help files.
CHelpViewer* OpenViewer() {
    if (Viewer()) return Viewer();
    // The lookup is repeated on each request until a viewer exists; a failure is not remembered.
    const HelpFile help = HelpFile::ForThisProgram();
    if (!help.IsValid()) {
        AfxMessageBox(QApplication::activeModalWidget(), QObject::tr("The help files of the program could not be found."),
                      QString(), MessageIcon::Exclamation, MessageButtons::Ok);
        return nullptr;
    }
    Viewer() = new CHelpViewer(help);
    return Viewer();
}

}  // namespace

bool ShowHelpContext(int context) {
    if (Handler()) {
        Handler()(HelpRequest{HelpRequest::Kind::Context, context});
        return true;
    }
    CHelpViewer* viewer = OpenViewer();
    if (!viewer) return false;
    const QString page = viewer->Help().PageForContext(context);
    if (page.isEmpty()) {
        AfxMessageBox(QApplication::activeModalWidget(),
                      QObject::tr("There is no help topic for this item (help context %1).").arg(context), QString(),
                      MessageIcon::Exclamation, MessageButtons::Ok);
        return false;
    }
    viewer->ShowPage(page);
    return true;
}

bool ShowHelpTopics() {
    if (Handler()) {
        Handler()(HelpRequest{HelpRequest::Kind::Topics, 0});
        return true;
    }
    CHelpViewer* viewer = OpenViewer();
    if (!viewer) return false;
    viewer->ShowTopics();
    return true;
}

// Deleting does nothing when there is no viewer, and the pointer clears itself, so repeated calls
// are harmless.
void CloseHelpViewer() { delete Viewer().data(); }

void SetHelpRequestHandler(std::function<void(const HelpRequest&)> handler) { Handler() = std::move(handler); }
