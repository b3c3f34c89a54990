// The environment-driven test hooks of the administrator.
#include "app/TestHooks.h"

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
#include <QTimer>

#include <map>

namespace {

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
        : QObject(&sheet), m_Sheet(&sheet), m_CloseWith(std::move(closeWith)) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_Sheet && event->type() == QEvent::Paint && !m_Seen) {
            m_Seen = true;
            QTimer::singleShot(0, this, [this] { OnShown(); });
        }
        return false;
    }

private:
    void OnShown() {
        if (!m_Sheet) return;
        NoteTestEvent("sheet-shown " + m_Sheet->windowTitle());
        // VESTREL_TEST_TAB=N brings tab N to the front before its buttons are noted.
        bool tabGiven = false;
        const int tab = qEnvironmentVariableIntValue("VESTREL_TEST_TAB", &tabGiven);
        if (tabGiven) m_Sheet->SetActivePage(tab);
        NoteButtons(*m_Sheet);
        NoteTestCounts("shown");
        const int id = m_CloseWith == "ok" ? IDOK : m_CloseWith == "cancel" ? IDCANCEL : 0;
        if (QPushButton* button = id ? m_Sheet->GetButton(id) : nullptr) button->click();
    }

    QPointer<CPropertySheet> m_Sheet;
    QString m_CloseWith;
    bool m_Seen = false;
};

}  // namespace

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
