#pragma once
// Which way mail leaves the program under each value of the MailTransport setting
// (TMailTransport): through the local mail session, straight to the SMTP server, or not at all.
// Every window and the invitation sending ask here, so that they agree on it. A value that is
// none of them (a damaged settings file) answers false to each question.

// mtOutlook and mtMapi: the mail session carries the mail, with its address book and name check.
bool SendsThroughMailSession(int transport);

// mtSmtp: the program hands the mail to the SMTP server of the settings itself.
bool SendsBySmtp(int transport);

// mtManual: nothing is sent; the user hands out the questionnaire's address.
bool SendsNoMail(int transport);
