#pragma once
// A questionnaire's files on disk and its copy on the service: the companions named after it,
// deleting both and downloading a published one that has no local file.

#include <string>

#include "engine/questionnaires/local_survey.h"

struct TavloSvcSettings;

// Deletes the published copy (when the entry has a server id) and then the local file with its
// companions. A service or network failure raises ETavloServerException and deletes nothing.
void DeleteTavlo(const TLocalLumSurvey &entry, const TavloSvcSettings &settings);

// Fetches a published questionnaire that has no local file, saves it in `surveysFolder` (named
// after its publishing stamp, made unique when another questionnaire already has that name) and
// fills the entry. Service and network failures raise ETavloServerException; the entry is then
// unchanged.
void DownloadTavlo(TLocalLumSurvey &entry, const std::string &surveysFolder,
                   const TavloSvcSettings &settings);

// The path `fileName` with its last extension replaced by `ext` (".htm").
std::string ChangeFileExt(const std::string &fileName, const std::string &ext);
// Where DownloadTavlo saves a questionnaire with server id `id` published at `stamp`: the stamp
// name, unless a file there holds another questionnaire; then the first free "<stamp>-<n>".
std::string DownloadFileName(const std::string &surveysFolder, const std::string &stamp, int id);
// The invitation kept beside the questionnaire `surveyFile`: its extension changed to ".htm".
// The editor saves it there, the main window loads it from there and Send mails it from there.
std::string InvitationFileOf(const std::string &surveyFile);
// The folder (with "/") and trimmed base name of `fileName` followed by `suffix` ("rpt.htm").
std::string CompanionFileName(const std::string &fileName, const std::string &suffix);
