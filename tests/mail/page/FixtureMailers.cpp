// SPDX-License-Identifier: GPL-3.0-or-later
// Fixture mailer libraries for the mailer check, one per FIXTURE_KIND:
//   1  records what reaches it; Connect fails with a text naming its arguments
//   2  CreateSMTPMailer gives null
//   3  exports CreateSMTPMailer only
//   4  exports neither function
// Kinds 1 and 2 append their calls to the file named by VS_MAILER_RECORD.
#include "mail/SMTPMailer.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {

void Record(const std::string& line) {
    const char* record = std::getenv("VS_MAILER_RECORD");
    if (record == nullptr) return;
    if (std::FILE* file = std::fopen(record, "a")) {
        std::fprintf(file, "%s\n", line.c_str());
        std::fclose(file);
    }
}

struct Recording {
    SMTPMailer base;
    std::uint32_t timeout;
    std::string error;
};

void Unused(SMTPMailer*) {}
int Connect(SMTPMailer* self, const char* server, std::uint32_t port) {
    auto* mailer = reinterpret_cast<Recording*>(self);
    mailer->error = "timeout=" + std::to_string(mailer->timeout) + " server=" + server + " port=" + std::to_string(port);
    Record("connect");
    return 0;
}
int Finish(SMTPMailer*) {
    Record("finish");
    return 1;
}
const char* ErrorText(SMTPMailer* self) { return reinterpret_cast<Recording*>(self)->error.c_str(); }
const SMTPMailerOperations kOperations = {Unused, Connect, Unused, Finish, ErrorText};

}  // namespace

#if FIXTURE_KIND == 1
EXPORT SMTPMailer* CreateSMTPMailer(void*, void*, std::uint32_t timeout) {
    Record("create " + std::to_string(timeout));
    return &(new Recording{{&kOperations}, timeout, {}})->base;
}
EXPORT void DeleteSMTPMailer(SMTPMailer** mailer) {
    Record(*mailer ? "delete" : "delete null");
    delete reinterpret_cast<Recording*>(*mailer);
    *mailer = nullptr;
}
#elif FIXTURE_KIND == 2
EXPORT SMTPMailer* CreateSMTPMailer(void*, void*, std::uint32_t) {
    Record("create null");
    return nullptr;
}
EXPORT void DeleteSMTPMailer(SMTPMailer** mailer) { Record(*mailer ? "delete" : "delete null"); }
#elif FIXTURE_KIND == 3
EXPORT SMTPMailer* CreateSMTPMailer(void*, void*, std::uint32_t) { return nullptr; }
#else
EXPORT int SomethingElse() { return 0; }
#endif
