// SPDX-License-Identifier: GPL-3.0-or-later
// The connection progress window.
#include "datasources/CConnectionProgressDialog.h"

#include "platform/odbc/ConnectionAttempt.h"
#include "platform/ui/DialogIds.h"

#include "ui_ConnectionProgressDialog.h"

#include <QLabel>
#include <QSocketNotifier>

// Keeps a window open while a connection attempt delivers its report through a descriptor.
// OnInitDialog sets the texts and lets the event loop watch that descriptor; each activation reads
// more of the report, and the complete report ends the dialog with IDOK. OnCancel stops the
// attempt instead. The attempt is held by reference and must outlive the dialog, while the name is
// copied.
CConnectionProgressDialog::CConnectionProgressDialog(platform::ConnectionAttempt& attempt, const std::string& dsn,
                                                     QWidget* parent)
    : CDialog(UiForm<Ui::ConnectionProgressDialog>(), parent), m_attempt(attempt), m_dataSourceName(dsn) {}

CConnectionProgressDialog::~CConnectionProgressDialog() = default;

void CConnectionProgressDialog::OnInitDialog() {
    CDialog::OnInitDialog();
    GetWindow()->setWindowTitle(QStringLiteral("Verify Data Source"));
    GetDlgItem<QLabel>(IDC_MESSAGE)
        ->setText(QStringLiteral("Connecting to '%1'...").arg(QString::fromStdString(m_dataSourceName)));
    // The watcher goes with the window; it is off while the report is read,
    // which closes the descriptor at its end.
    auto* watcher = new QSocketNotifier(m_attempt.ReportDescriptor(), QSocketNotifier::Read, GetWindow());
    QObject::connect(watcher, &QSocketNotifier::activated, watcher, [this, watcher] {
        watcher->setEnabled(false);
        if (m_attempt.ReadReport()) {
            EndDialog(IDOK);
            return;
        }
        // Reached only while the report is incomplete. After the last read the descriptor is
        // closed, so the watcher must stay off then.
        watcher->setEnabled(true);
    });
}

void CConnectionProgressDialog::OnCancel() {
    // The attempt is stopped before the base class ends the dialog.
    m_attempt.Cancel();
    CDialog::OnCancel();
}
