/*
 * Moves an AccountSettings between the settings store and memory. Loading reads each value from
 * `dataKey` and unscrambles the password, while saving writes the same value names into an already
 * opened key and scrambles it. Both use the same key name, so a saved password loads back
 * unchanged.
 */
#include "engine/settings/account_settings.h"

#include "foundation/scrambler.h"
#include "platform/settings.h"

namespace {

// Key name of the shift that hides the account password in the settings.
const char *const kPasswordKey = "vuf";

}  // namespace

AccountSettings LoadAccountSettings(const SettingsStore &store, const std::string &dataKey)
{
    auto text = [&](const char *name) { return store.ReadString(dataKey, name); };
    AccountSettings account;
    account.Email = text(kEmailValue);
    account.Password = UnscrambleText(text(kPasswordValue), kPasswordKey);
    account.FirstName = text(kFirstNameValue);
    account.LastName = text(kLastNameValue);
    account.SubAccount = text(kSubAccountValue);
    // A missing sub-account number reads as 0, the value publishing does not accept.
    account.SubAccountIdent = store.ReadInteger(dataKey, kSubAccountIdentValue, 0);
    return account;
}

void SaveAccountSettings(const AccountSettings &account, SettingsKey &key)
{
    key.WriteString(kEmailValue, account.Email);
    key.WriteString(kPasswordValue, ScrambleText(account.Password, kPasswordKey));
    key.WriteString(kFirstNameValue, account.FirstName);
    key.WriteString(kLastNameValue, account.LastName);
    key.WriteString(kSubAccountValue, account.SubAccount);
    key.WriteInteger(kSubAccountIdentValue, account.SubAccountIdent);
}
