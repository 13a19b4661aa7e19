#pragma once
// The SMTP server the program sends through and whom it sends as, with the names its values are
// stored under, how they are read and written, and the rules that turn what a form holds into
// values. A new SMTP setting is a field and a key here, a line each in the reading and writing,
// and a field of the SMTP settings form.

#include <string>

class SettingsKey;
class SettingsStore;

// The names of the values in the program's "Data" key. Stored files rely on these texts.
inline constexpr char kSmtpServerKey[] = "SMTP Server Address";
inline constexpr char kSmtpPortKey[] = "SMTP Port";
inline constexpr char kSmtpSslModeKey[] = "SMTP SSL Mode";
inline constexpr char kSmtpAuthRequiredKey[] = "SMTP Authentication Required";
inline constexpr char kSmtpAccountNameKey[] = "SMTP Account Name";
inline constexpr char kSmtpPasswordKey[] = "SMTP Password";
inline constexpr char kSmtpEmailAddressKey[] = "SMTP E-mail Address";
inline constexpr char kSmtpFullNameKey[] = "SMTP Full Name";
inline constexpr char kSmtpCaFileKey[] = "SMTP CA File";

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
