// SPDX-License-Identifier: GPL-3.0-or-later
// Modal runs and the guard that carries handler exceptions out of Qt's event loop.
#include "platform/ui/ModalRun.h"

#include "platform/ui/DialogIds.h"

#include <QDialog>

#include <utility>

namespace {
thread_local ModalRun* tCurrent = nullptr;
}

ModalRun::ModalRun(QDialog& window) : m_window(window), m_outer(tCurrent) { tCurrent = this; }

ModalRun::~ModalRun() { tCurrent = m_outer; }

int ModalRun::Exec() {
    const int result = m_window.exec();
    if (m_pending) std::rethrow_exception(std::exchange(m_pending, nullptr));
    return result;
}

void ModalRun::Guard(const std::function<void()>& handler) {
    try {
        handler();
    } catch (...) {
        if (!tCurrent) throw;
        if (!tCurrent->m_pending) tCurrent->m_pending = std::current_exception();
        tCurrent->m_window.QDialog::done(IDCANCEL);
    }
}
