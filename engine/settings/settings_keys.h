#pragma once
// Where the program keeps its settings: the keys of the settings store and the names of their
// values, each spelled here once. Stored files rely on these texts; never change one. The SMTP
// values' names live beside the SMTP settings (engine/settings/smtp_settings.h), the account's
// beside the account (engine/settings/account_settings.h), the proxy's in the list of its
// settings (engine/settings/proxy_settings.cpp).

// The program's key.
inline constexpr char kTavloSettingsKey[] = "\\Software\\Talquist\\tavlo";
// Its subkey holding the program-wide settings.
inline constexpr char kTavloDataKey[] = "\\Software\\Talquist\\tavlo\\Data";
// The key shared by the maker's programs that fetch from the web.
inline constexpr char kTransferSettingsKey[] = "\\Software\\Talquist\\Talquist Internet Transfer";

// ---- values of kTavloSettingsKey (and of kTransferSettingsKey) --------------------------------
inline constexpr char kTavloSvcUrlSetting[] = "Service Address";  // the web service's base address
inline constexpr char kUserAgentValue[] = "UserAgent";

// ---- subkeys of kTavloSettingsKey holding a window's placement ---------------------------------
inline constexpr char kMainWindowPlacement[] = "MainWindow";
inline constexpr char kOptionsPlacement[] = "Options";
inline constexpr char kEditorPlacement[] = "Editor";
inline constexpr char kReportWriterPlacement[] = "ReportWriter";

// ---- values of kTavloDataKey -----------------------------------------------------------------
inline constexpr char kQuestionLimitValue[] = "QuestionLimit";
inline constexpr char kMailTransportValue[] = "Mail Transport";
inline constexpr char kSendIndividuallyValue[] = "Send Individually";
inline constexpr char kSendAsBccValue[] = "Send as BCC";
inline constexpr char kDraftSortOrderValue[] = "Draft Sort Order";
inline constexpr char kSentSortOrderValue[] = "Sent Sort Order";
inline constexpr char kDraftSortAscendingValue[] = "Draft Sort Ascending";
inline constexpr char kSentSortAscendingValue[] = "Sent Sort Ascending";
inline constexpr char kDisplayGettingStartedValue[] = "Display Getting Started";
inline constexpr char kOverrideGettingStartedValue[] = "Override Getting Started";
inline constexpr char kSortResponsesValue[] = "Sort Responses";  // the results window's check box
