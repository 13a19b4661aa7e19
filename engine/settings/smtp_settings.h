#pragma once
// The SMTP server the program sends through and whom it sends as, with the names its values are
// stored under, how they are read and written, and the rules that turn what a form holds into
// values. The stored names, the boxes of the SMTP settings form and the reading and writing all
// go by one list of the text settings, so a new one is a field of SmtpSettings, a row in that
// list, its place in the form's arrangements and its use.

#include <span>
#include <string>

class SettingsKey;
class SettingsStore;

// The names of the values that are not text in the program's "Data" key (the text ones are in
// SmtpTextSettings()). Stored files rely on these texts.
inline constexpr char kSmtpPortKey[] = "SMTP Port";
inline constexpr char kSmtpSslModeKey[] = "SMTP SSL Mode";
inline constexpr char kSmtpAuthRequiredKey[] = "SMTP Authentication Required";

// The SMTP port used when none (or none that can be connected to) is given.
constexpr int kDefaultSmtpPort = 25;

// Values of SmtpSettings::SslMode.
enum TSmtpSslMode : int {
    smNone = 0,      // plain connection
    smStartTls = 1,  // plain until STARTTLS ("TLS" in the forms)
    smTls = 2,       // encrypted from the first byte ("SSL" in the forms)
};

// It travels whole: from the settings store to the SMTP settings form and back, and to every
// mail sender.
struct SmtpSettings {
    std::string Server;
    int Port = kDefaultSmtpPort;
    TSmtpSslMode SslMode = smNone;  // an unknown stored mode is read as smTls
    bool AuthRequired = false;
    std::string AccountName;
    std::string Password;
    std::string EmailAddress;    // the sender
    std::string FullName;        // the sender's name
    std::string CaFile;          // PEM file of a private CA the server's certificate comes from
    bool operator==(const SmtpSettings &) const = default;
};

// One text setting of the SMTP server: where it lives, its stored name and its box in the SMTP
// settings form.
struct SmtpTextSetting {
    std::string SmtpSettings::*Field;
    const char *Key;      // name in the program's "Data" key; stored files rely on it
    const char *Caption;  // the form's label, with its access key
    const char *BoxName;  // object name of the form's box
    bool Secret;          // typed unseen, as a password
};

// Every text setting of SmtpSettings.
std::span<const SmtpTextSetting> SmtpTextSettings();

// Reads the SMTP values of `dataKey`; missing or unusable ones give the defaults above, except
// that an SSL mode stored but not known (another number, or no number) is read as smTls.
SmtpSettings LoadSmtpSettings(const SettingsStore &store, const std::string &dataKey);
// Writes every SMTP value into `key`.
void SaveSmtpSettings(const SmtpSettings &smtp, SettingsKey &key);

// Port, when it is one from 1 to 65535; else kDefaultSmtpPort.
int SmtpPortOrDefault(int port);
// The SMTP port typed into a box: 25 unless the text is a whole number from 1 to 65535.
int SmtpPortFromText(const std::string &text);
// `mode` when it is one of TSmtpSslMode; else smTls, which never sends the password in the clear.
TSmtpSslMode KnownSmtpSslMode(int mode);
// The SSL mode of a form's secure-connection buttons: the checked button's mode (`checked` is
// one of TSmtpSslMode, or -1 when none is checked). With none checked the `current` mode stays,
// made known by KnownSmtpSslMode.
TSmtpSslMode SmtpSslModeFromButtons(int checked, int current);
