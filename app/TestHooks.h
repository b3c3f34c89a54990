// Hooks of the whole-process tests and the start-up benchmark, inert unless
// their environment variables are set:
//   VESTREL_TEST_EVENT_LOG=FILE        appends "sheet-shown CAPTION" once the
//                                      sheet has painted, and "activated" each
//                                      time another start brings it to the front
//   VESTREL_TEST_CLOSE_SHEET=ok|cancel presses OK or Cancel once the sheet has
//                                      painted
// (Message boxes are recorded by VESTREL_TEST_MESSAGE_LOG, platform/ui.)
#pragma once

#include <QString>

class CPropertySheet;

// Watches the sheet's first painting for the hooks above.
void WatchSheetForTests(CPropertySheet& sheet);

// Appends one line to the event log, when there is one.
void NoteTestEvent(const QString& event);
