#pragma once

#include <string>

// The SMTP server the program sends through and whom it sends as. It travels whole: from the
// settings store to the Options window and back, and to every mail sender.
struct SmtpSettings {
    std::string Server;          // "SMTP Server Address"
    int Port = 25;               // "SMTP Port"
    int SslMode = 0;             // "SMTP SSL Mode": 0 none, 1 STARTTLS, 2 TLS from the first byte
    bool AuthRequired = false;   // "SMTP Authentication Required"
    std::string AccountName;     // "SMTP Account Name"
    std::string Password;        // "SMTP Password"
    std::string EmailAddress;    // "SMTP E-mail Address": the sender
    std::string FullName;        // "SMTP Full Name": the sender's name
    std::string CaFile;          // "SMTP CA File": PEM file of a private CA the server's certificate comes from
    bool operator==(const SmtpSettings &) const = default;
};
