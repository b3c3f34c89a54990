// Hooks of the whole-process tests and the start-up benchmark, inert unless
// their environment variables are set:
//   VESTREL_TEST_EVENT_LOG=FILE        appends "sheet-shown CAPTION" once the
//                                      sheet has painted, and "activated" each
//                                      time another start brings it to the front
//   VESTREL_TEST_CLOSE_SHEET=ok|cancel presses OK or Cancel once the sheet has
//                                      painted
//   VESTREL_TEST_COUNTS=1              also appends "counts MOMENT round-trips=N
//                                      registry-calls=M" (remote round trips and
//                                      Reg* calls of the process so far) when the
//                                      configuration root is open ("opened"), the
//                                      sheet is shown ("shown") and at the end
//                                      ("exit")
//   VESTREL_TEST_BUTTONS=1             also appends "buttons ID=on|off ..." once
//                                      the sheet is shown: the push buttons of
//                                      the page in front, by control id
// (Message boxes are recorded by VESTREL_TEST_MESSAGE_LOG, platform/ui.)
#pragma once

#include <QString>

class CPropertySheet;

// Watches the sheet's first painting for the hooks above.
void WatchSheetForTests(CPropertySheet& sheet);

// Appends one line to the event log, when there is one.
void NoteTestEvent(const QString& event);

// Appends the counts line for moment, when VESTREL_TEST_COUNTS is set.
void NoteTestCounts(const QString& moment);
