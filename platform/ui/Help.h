// SPDX-License-Identifier: GPL-3.0-or-later
// Opening the program's help: a context's page or the topics window, in the help
// viewer (CHelpViewer). Tests install a handler that records the requests instead.
#pragma once

#include <functional>

struct HelpRequest {
    enum class Kind { Context, Topics };
    Kind kind = Kind::Topics;
    int context = 0;  // for Kind::Context
};

// Shows the page of context in the help viewer. Returns false when the help
// directory or the context's page is missing; the operator was told in a message
// box then.
bool ShowHelpContext(int context);

// Shows the topics window listing every help page. Returns false when the help
// directory is missing (the operator was told).
bool ShowHelpTopics();

// Closes and destroys the help viewer if it exists; CApplication calls it before
// the program ends.
void CloseHelpViewer();

// Test hook: with a handler installed nothing is shown; the handler gets each
// request and the Show functions return true. An empty function removes it.
void SetHelpRequestHandler(std::function<void(const HelpRequest&)> handler);
