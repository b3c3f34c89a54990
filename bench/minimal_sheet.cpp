// SPDX-License-Identifier: GPL-3.0-or-later
// The yardstick of the start-up benchmark: a Qt dialog with the administrator's
// six-tab layout (OK, Cancel, Apply, Help) and no logic, which closes itself
// right after it has first been painted.
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Closes the dialog once its first paint event has been handled.
class CloseAfterPaint : public QObject {
public:
    // The dialog becomes the parent and deletes the filter, so main creates it with new and never
    // frees it.
    explicit CloseAfterPaint(QDialog& dialog) : QObject(&dialog), m_Dialog(dialog) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        // m_Seen lets only the first paint through, so later repaints do not queue another accept.
        if (watched == &m_Dialog && event->type() == QEvent::Paint && !m_Seen) {
            m_Seen = true;
            // A filter runs before the dialog handles the event. The zero timer puts accept off
            // until the event loop turns again, after this paint.
            QTimer::singleShot(0, &m_Dialog, &QDialog::accept);
        }
        // Returning false passes the event on, so the dialog still paints itself.
        return false;
    }

private:
    QDialog& m_Dialog;
    bool m_Seen = false;
};

// Without controls the page holds just an empty layout. Widgets and layouts created here end up
// owned by the page through the layouts they are added to.
QWidget* MakeTab(bool withControls) {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    if (!withControls) return page;
    auto* control = new QGroupBox("Server Control");
    auto* buttons = new QHBoxLayout(control);
    for (const char* text : {"&Start", "S&top", "&Restart"}) buttons->addWidget(new QPushButton(text));
    layout->addWidget(control);
    auto* settings = new QGroupBox("Server Settings");
    auto* rows = new QVBoxLayout(settings);
    for (const char* text : {"Allow a maximum of ", "Timeout requests after"}) {
        auto* row = new QHBoxLayout;
        row->addWidget(new QCheckBox(text));
        row->addWidget(new QLineEdit);
        row->addWidget(new QLabel("requests."));
        rows->addLayout(row);
    }
    layout->addWidget(settings);
    layout->addStretch();
    return page;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QDialog dialog;
    dialog.setWindowTitle("Vestrel Administrator");
    auto* tabs = new QTabWidget;
    const char* titles[] = {"Data Sources", "   Server   ", "Debugging", "    Mail    ", "VSX Tags", "Mappings"};
    // Only the first tab, the one in front when the dialog opens, gets controls. The bound must
    // match the number of titles.
    for (int i = 0; i < 6; ++i) tabs->addTab(MakeTab(i == 0), titles[i]);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    for (const char* text : {"OK", "Cancel", "&Apply", "Help"}) buttons->addWidget(new QPushButton(text));
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(tabs);
    layout->addLayout(buttons);
    // Installed before exec, so the first paint cannot be missed.
    dialog.installEventFilter(new CloseAfterPaint(dialog));
    dialog.exec();
    return 0;
}
