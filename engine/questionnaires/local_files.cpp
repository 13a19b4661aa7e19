#include "engine/questionnaires/local_files.h"

#include <filesystem>
#include <fstream>

#include "engine/service/tavlo_service.h"
#include "foundation/exceptions.h"
#include "foundation/sys_utils.h"
#include "foundation/text_utils.h"
#include "foundation/utf8.h"
#include "foundation/xml_dom.h"
#include "questionnaire/survey.h"

namespace fs = std::filesystem;

std::string ChangeFileExt(const std::string &fileName, const std::string &ext)
{
    const size_t slash = fileName.find_last_of('/');
    const size_t dot = fileName.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return fileName + ext;
    return fileName.substr(0, dot) + ext;
}

std::string InvitationFileOf(const std::string &surveyFile)
{
    return ChangeFileExt(surveyFile, ".htm");
}

std::string CompanionFileName(const std::string &fileName, const std::string &suffix)
{
    const size_t slash = fileName.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "" : fileName.substr(0, slash + 1);
    return folder + GetFileNameWithoutExt(fileName) + suffix;
}

namespace {

void RemoveIfPresent(const std::string &path)
{
    std::error_code ec;
    fs::remove(path, ec); // a file that cannot be deleted is left alone on purpose
}

void DeleteLocalFiles(const std::string &fileName)
{
    RemoveIfPresent(InvitationFileOf(fileName));
    for (const char *ext : {".adr", ".cds"})
        RemoveIfPresent(ChangeFileExt(fileName, ext));
    // A journal left beside the answers table would otherwise be replayed into a later table
    // that happens to get the same name.
    RemoveIfPresent(ChangeFileExt(fileName, ".cds-journal"));
    for (const char *suffix : {"rpt.htm", "erpt.htm", "erpt.adr"})
        RemoveIfPresent(CompanionFileName(fileName, suffix));
    RemoveIfPresent(fileName);
}

} // namespace

void DeleteTavlo(const TLocalLumSurvey &entry, const TavloSvcSettings &settings)
{
    if (entry.SurveyId != -1) {
        RunTavloSvcCall(TavloSvcCaller::Delete, [&] {
            CreateTavloSvcProxy("", "", settings)->ZqDeleteTavlo({entry.SurveyId});
        });
    }
    if (!entry.FileName.empty())
        DeleteLocalFiles(entry.FileName);
}

namespace {

// Id of the questionnaire in a file; -2 when it cannot be read (never a real id).
int IdOfFile(const std::string &fileName)
{
    try {
        std::unique_ptr<TZqSurvey4> doc = TZqSurvey4::CreateNew();
        doc->LoadFromFile(fileName);
        return doc->GetID();
    } catch (const std::exception &) {
        return -2;
    }
}

} // namespace

std::string DownloadFileName(const std::string &surveysFolder, const std::string &stamp, int id)
{
    const std::string base = surveysFolder + "/" + stamp;
    std::string candidate = base + ".zqx";
    // The stamp alone is not unique (a missing or repeated publishing date): never let one
    // questionnaire overwrite another and inherit its answers and invitation.
    for (int n = 1; fs::exists(candidate) && IdOfFile(candidate) != id; ++n)
        candidate = base + "-" + std::to_string(n) + ".zqx";
    return candidate;
}

void DownloadTavlo(TLocalLumSurvey &entry, const std::string &surveysFolder,
                   const TavloSvcSettings &settings)
{
    const std::string xml = RunTavloSvcCall(TavloSvcCaller::Download, [&] {
        return CreateTavloSvcProxy("", "", settings)->ZqDownloadTavlo(entry.SurveyId);
    });
    std::unique_ptr<TZqSurvey4> doc = TZqSurvey4::CreateNew();
    doc->SetXML(DecodeUTF8(xml));

    const TDateTime published = doc->GetDateTime(spPublishedDate);
    const std::string fileName =
        DownloadFileName(surveysFolder, DateTimeToStampMS(published), doc->GetID());
    doc->SaveToFile(fileName);

    const std::string title = doc->GetLanguageString(spTitle);
    entry.FileName = fileName;
    entry.SurveyUrl = doc->GetString(spSurveyUrl);
    entry.Title = title.empty() ? "(Untitled)" : title;
    entry.DateSaved = published;
    entry.DateSent = published;
    entry.SurveyId = doc->GetID();
}
