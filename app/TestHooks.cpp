// SPDX-License-Identifier: GPL-3.0-or-later
// The hooks of vestrel-admin-test, the program the whole-process tests and the
// benchmarks run; inert unless their environment variables are set:
//   VESTREL_TEST_EVENT_LOG=FILE        appends "sheet-shown CAPTION" once the
//                                      sheet has painted, and "activated" each
//                                      time another start brings it to the front
//   VESTREL_TEST_CLOSE_SHEET=ok|cancel presses OK or Cancel once the sheet has
//                                      painted; after an OK that left it open,
//                                      appends "still-open" and presses Cancel
//   VESTREL_TEST_COUNTS=1              also appends "counts MOMENT round-trips=N
//                                      registry-calls=M" (remote round trips and
//                                      Reg* calls of the process so far) when the
//                                      configuration root is open ("opened"), the
//                                      sheet is shown ("shown") and at the end
//                                      ("exit")
//   VESTREL_TEST_BUTTONS=1             also appends "buttons ID=on|off ..." once
//                                      the sheet is shown: the push buttons of
//                                      the page in front, by control id
//   VESTREL_TEST_MESSAGE_LOG=FILE      shows no box: appends each as one line
//                                      "caption<TAB>icon<TAB>buttons<TAB>owner|no-owner<TAB>text",
//                                      then "<TAB>detail" for a box with a detail
//                                      (backslashes doubled, line
//                                      breaks written as \n) and answers it with
//                                      its first button
// The installed vestrel-admin links NoProgramHooks.cpp instead.
#include "app/CAdminApp.h"
#include "app/ProgramHooks.h"
#include "platform/ui/MessageBox.h"
#include "platform/registry/Registry.h"
#include "platform/remote/RemoteConnection.h"
#include "platform/ui/ControlId.h"
#include "platform/ui/CPropertyPage.h"
#include "platform/ui/CPropertySheet.h"
#include "platform/ui/DialogIds.h"

#include <QEvent>
#include <QFile>
#include <QObject>
#include <QPointer>
#include <QPushButton>
#include <QStringList>
#include <QTimer>

#include <map>

namespace {

void NoteTestEvent(const QString& event);
void NoteTestCounts(const QString& moment);

// "buttons ID=on|off ..." for the push buttons of the page in front.
void NoteButtons(const CPropertySheet& sheet) {
    if (qEnvironmentVariableIsEmpty("VESTREL_TEST_BUTTONS")) return;
    const CPropertyPage* page = sheet.GetActivePage();
    if (!page || !page->GetWindow()) return;
    std::map<int, bool> states;
    for (const QPushButton* button : page->GetWindow()->findChildren<QPushButton*>())
        if (const int id = ControlIdOf(button)) states[id] = button->isEnabled();
    QString line = "buttons";
    for (const auto& [id, enabled] : states) line += QString(" %1=%2").arg(id).arg(enabled ? "on" : "off");
    NoteTestEvent(line);
}

// Acts once, right after the sheet's first paint event has been handled.
class FirstPaintWatcher : public QObject {
public:
    FirstPaintWatcher(CPropertySheet& sheet, QString closeWith)
        : QObject(&sheet), m_sheet(&sheet), m_closeWith(std::move(closeWith)) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_sheet && event->type() == QEvent::Paint && !m_seen) {
            m_seen = true;
            QTimer::singleShot(0, this, [this] { OnShown(); });
        }
        return false;
    }

private:
    void OnShown() {
        if (!m_sheet) return;
        NoteTestEvent("sheet-shown " + m_sheet->windowTitle());
        // VESTREL_TEST_TAB=N brings tab N to the front before its buttons are noted.
        bool tabGiven = false;
        const int tab = qEnvironmentVariableIntValue("VESTREL_TEST_TAB", &tabGiven);
        if (tabGiven) m_sheet->SetActivePage(tab);
        NoteButtons(*m_sheet);
        NoteTestCounts("shown");
        const int id = m_closeWith == "ok" ? IDOK : m_closeWith == "cancel" ? IDCANCEL : 0;
        if (QPushButton* button = id ? m_sheet->GetButton(id) : nullptr) button->click();
        // An OK that did not end the run (what it wrote failed) is followed by Cancel.
        if (id == IDOK && m_sheet && m_sheet->isVisible()) {
            NoteTestEvent("still-open");
            m_sheet->GetButton(IDCANCEL)->click();
        }
    }

    QPointer<CPropertySheet> m_sheet;
    QString m_closeWith;
    bool m_seen = false;
};

void WatchSheetForTests(CPropertySheet& sheet) {
    const QString closeWith = qEnvironmentVariable("VESTREL_TEST_CLOSE_SHEET");
    if (closeWith.isEmpty() && qEnvironmentVariableIsEmpty("VESTREL_TEST_EVENT_LOG")) return;
    sheet.installEventFilter(new FirstPaintWatcher(sheet, closeWith));
}

void NoteTestEvent(const QString& event) {
    const QString path = qEnvironmentVariable("VESTREL_TEST_EVENT_LOG");
    if (path.isEmpty()) return;
    QFile log(path);
    if (!log.open(QIODevice::Append | QIODevice::Text)) return;
    log.write((event + '\n').toUtf8());
}

void NoteTestCounts(const QString& moment) {
    if (qEnvironmentVariableIsEmpty("VESTREL_TEST_COUNTS")) return;
    NoteTestEvent(QString("counts %1 round-trips=%2 registry-calls=%3")
                      .arg(moment)
                      .arg(platform::remote::RemoteConnection::RoundTrips())
                      .arg(platform::RegistryCallCount()));
}

const char* IconName(MessageIcon icon) {
    switch (icon) {
    case MessageIcon::Exclamation: return "exclamation";
    case MessageIcon::Information: return "information";
    case MessageIcon::Question: return "question";
    case MessageIcon::Stop: return "stop";
    case MessageIcon::None: break;
    }
    return "none";
}

const char* ButtonsName(MessageButtons buttons) {
    switch (buttons) {
    case MessageButtons::Ok: return "ok";
    case MessageButtons::OkCancel: return "ok-cancel";
    case MessageButtons::YesNo: return "yes-no";
    case MessageButtons::YesNoCancel: return "yes-no-cancel";
    case MessageButtons::RetryCancel: return "retry-cancel";
    case MessageButtons::Named: return "named";
    }
    return "ok";
}

int LogMessageBox(const QString& path, const MessageBoxCall& call) {
    QFile log(path);
    if (log.open(QIODevice::Append)) {
        const auto escaped = [](QString text) {
            return text.replace(u'\\', QStringLiteral("\\\\")).replace(u'\n', QStringLiteral("\\n"));
        };
        QStringList fields{call.caption, IconName(call.icon), ButtonsName(call.buttons),
                           call.owner ? "owner" : "no-owner", escaped(call.text)};
        if (!call.detail.isEmpty()) fields.append(escaped(call.detail));
        const QString line = fields.join(u'\t');
        log.write((line + u'\n').toUtf8());
    }
    return FirstButtonAnswer(call.buttons);
}

}  // namespace

void InstallProgramHooks(CAdminApp& app) {
    const QString messageLog = qEnvironmentVariable("VESTREL_TEST_MESSAGE_LOG");
    if (!messageLog.isEmpty())
        SetMessageBoxHandler([messageLog](const MessageBoxCall& call) { return LogMessageBox(messageLog, call); });
    AdminAppHooks hooks;
    hooks.reached = [](const QString& moment) { NoteTestCounts(moment); };
    hooks.activated = [] { NoteTestEvent("activated"); };
    hooks.sheetCreated = [](CPropertySheet& sheet) { WatchSheetForTests(sheet); };
    app.SetHooks(std::move(hooks));
}
