// The environment-driven test hooks of the administrator.
#include "app/TestHooks.h"

#include "platform/ui/CPropertySheet.h"
#include "platform/ui/DialogIds.h"

#include <QEvent>
#include <QFile>
#include <QObject>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

namespace {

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
