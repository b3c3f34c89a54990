// SPDX-License-Identifier: GPL-3.0-or-later
/* The interface between the administrator (and the server) and a mailer
 * library. A mailer library exports CreateSMTPMailer and DeleteSMTPMailer
 * with C linkage; the object CreateSMTPMailer returns begins with a pointer to
 * its table of operations, a plain C struct, so no compiler's object layout is
 * relied on. Plain C: a mailer library in C or C++ includes this file. */
#ifndef VESTREL_SMTP_MAILER_H
#define VESTREL_SMTP_MAILER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct SMTPMailer SMTPMailer;

/* The table of operations, by position. Each receives the object first.
 * Entries 0 and 2 belong to the server's own use of the mailer; the
 * administrator calls entries 1, 3 and 4 only. */
typedef struct SMTPMailerOperations {
    /* 0 */ void (*Reserved0)(SMTPMailer* self);
    /* 1: opens the connection to the SMTP server; nonzero on success. */
    int (*Connect)(SMTPMailer* self, const char* serverName, uint32_t port);
    /* 2 */ void (*Reserved2)(SMTPMailer* self);
    /* 3: ends the session on the open connection; nonzero when the check may
     *    be reported as successful. */
    int (*Finish)(SMTPMailer* self);
    /* 4: the last failure as zero-terminated text, valid until the object is
     *    destroyed; never null. */
    const char* (*GetErrorText)(SMTPMailer* self);
} SMTPMailerOperations;

/* Every mailer object begins with this field. */
struct SMTPMailer {
    const SMTPMailerOperations* operations;
};

/* mainWindow and instance are passed through unchanged (the administrator
 * passes its window's and program's handles, or null). timeoutMilliseconds
 * bounds each wait of the connection. Null when no mailer could be made. */
typedef SMTPMailer* (*CreateSMTPMailerFunction)(void* mainWindow, void* instance, uint32_t timeoutMilliseconds);

/* Destroys the object *mailer points to; nothing for null. */
typedef void (*DeleteSMTPMailerFunction)(SMTPMailer** mailer);

#define SMTP_MAILER_CREATE_NAME "CreateSMTPMailer"
#define SMTP_MAILER_DELETE_NAME "DeleteSMTPMailer"

SMTPMailer* CreateSMTPMailer(void* mainWindow, void* instance, uint32_t timeoutMilliseconds);
void DeleteSMTPMailer(SMTPMailer** mailer);

#ifdef __cplusplus
}
#endif

#endif
