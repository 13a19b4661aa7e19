#pragma once
// The web-service account the program works for: who the user is, the password the service
// knows, and the sub-account questionnaires are published into. It travels whole: from the
// settings store to the Options and the account window and back, and to every web-service call
// and publishing.

#include <string>

class SettingsKey;
class SettingsStore;

// The names of the account's values in the program's "Data" key. Stored files rely on these texts.
inline constexpr char kEmailValue[] = "Email";
inline constexpr char kPasswordValue[] = "CRC";  // the account password, scrambled
inline constexpr char kFirstNameValue[] = "FirstName";
inline constexpr char kLastNameValue[] = "LastName";
inline constexpr char kSubAccountValue[] = "SubAccount";
inline constexpr char kSubAccountIdentValue[] = "SubAccountIdent";

struct AccountSettings {
    std::string Email;        // account user id (its e-mail address)
    std::string Password;     // account password, in clear; stored scrambled
    std::string FirstName;
    std::string LastName;
    std::string SubAccount;   // name of the account's first sub-account
    int SubAccountIdent = 0;  // number of that sub-account; publishing needs one above 0
    bool operator==(const AccountSettings &) const = default;
};

// Reads the account values of `dataKey`; missing ones are empty (the number 0).
AccountSettings LoadAccountSettings(const SettingsStore &store, const std::string &dataKey);
// Writes every account value into `key`, the password scrambled.
void SaveAccountSettings(const AccountSettings &account, SettingsKey &key);
